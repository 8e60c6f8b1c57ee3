// Makes the multi-language inputs of the syntax benchmark from real files,
// keeping only what the syntax engine parses without errors in any layer
// (JSDoc layers aside: the JavaScript grammar's injections hand every
// comment to the JSDoc grammar, which rejects most of those that are not
// JSDoc), and checks the result whole:
//
//   syntax_inputs page OUT JS_LIST CSS_LIST    an HTML page of at least 5 MB whose
//       <script> and <style> elements hold the JavaScript files and pieces of the
//       stylesheets (at least 1,000 of each), cycling through them
//   syntax_inputs markdown OUT MD_LIST         at least 2 MB of Markdown files
//   syntax_inputs javascript OUT JS_LIST       at least 5 MB of JavaScript files
//
// The lists name one file a line.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "SyntaxTestSupport.h"

using namespace syntax_test;

namespace {

std::vector<std::string> readList(const char *path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty())
      out.push_back(line);
  }
  return out;
}

// Layers with errors other than JSDoc ones, and JSDoc ones.
struct Errors {
  unsigned layers = 0;
  unsigned jsdoc = 0;
};

Errors check(const MorvLanguageSet *set, const char *language, const std::string &utf8) {
  Document document(set, language, widen(utf8));
  Errors errors;
  if (!document.parse()) {
    errors.layers = 1;
    return errors;
  }
  const int32_t jsdoc = morv_language_set_find(set, "jsdoc");
  for (const MorvSyntaxLayer &layer : layers(document.syntax.get())) {
    if (layer.flags & MorvSyntaxLayerHasError) {
      (int32_t(layer.language) == jsdoc ? errors.jsdoc : errors.layers)++;
    }
  }
  return errors;
}

bool contains(const std::string &text, const char *needle) {
  std::string lower = text;
  for (char &c : lower)
    c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find(needle) != std::string::npos;
}

// A stylesheet cut into pieces of about `size` bytes, each ending after a rule at the top level.
std::vector<std::string> pieces(const std::string &css, size_t size) {
  std::vector<std::string> out;
  size_t start = 0, depth = 0;
  bool comment = false;
  for (size_t i = 0; i < css.size(); ++i) {
    if (comment) {
      if (css.compare(i, 2, "*/") == 0)
        comment = false, ++i;
      continue;
    }
    if (css.compare(i, 2, "/*") == 0) {
      comment = true;
      ++i;
    } else if (css[i] == '{') {
      depth++;
    } else if (css[i] == '}' && depth > 0 && --depth == 0 && i + 1 - start >= size) {
      out.push_back(css.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start < css.size() && css.size() - start > size / 4)
    out.push_back(css.substr(start));
  return out;
}

int page(const char *out, const char *jsList, const char *cssList) {
  SetPtr set = shippedSet();
  std::vector<std::string> scripts, styles;
  for (const std::string &path : readList(jsList)) {
    const std::string js = readFile(path);
    if (js.empty() || contains(js, "</script") || contains(js, "<!--") ||
        js.compare(0, 2, "#!") == 0)
      continue;
    if (check(set.get(), "javascript", js).layers == 0)
      scripts.push_back(js);
  }
  for (const std::string &path : readList(cssList)) {
    for (const std::string &css : pieces(readFile(path), 2500)) {
      if (contains(css, "</style"))
        continue;
      if (check(set.get(), "css", css).layers == 0)
        styles.push_back(css);
    }
  }
  std::fprintf(stderr, "syntax_inputs: %zu clean scripts, %zu clean stylesheet pieces\n",
               scripts.size(), styles.size());
  if (scripts.empty() || styles.empty())
    return 1;
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<title>Generated page</title>\n</head>\n<body>\n";
  size_t n = 0;
  while (html.size() < 5000000 || n < 1000) {
    const std::string id = std::to_string(n);
    html += "<section id=\"s" + id + "\">\n<h2>Part " + id +
            "</h2>\n<p>Some <em>text</em> of part " + id + ", with <a href=\"#s" + id +
            "\">a link</a> &amp; an entity.</p>\n<style>\n" + styles[n % styles.size()] +
            "\n</style>\n<script>\n" + scripts[n % scripts.size()] + "\n</script>\n</section>\n";
    n++;
  }
  html += "</body>\n</html>\n";
  const Errors errors = check(set.get(), "html", html);
  std::fprintf(
      stderr,
      "syntax_inputs: page of %zu bytes, %zu sections; layers with errors: %u (and %u JSDoc)\n",
      html.size(), n, errors.layers, errors.jsdoc);
  if (errors.layers != 0)
    return 1;
  std::ofstream(out, std::ios::binary) << html;
  return 0;
}

// Concatenates the files that are clean on their own up to `least` bytes, then checks the whole.
int concatenate(const char *out, const char *list, const char *language, size_t least) {
  SetPtr set = shippedSet();
  std::string text;
  unsigned files = 0;
  for (const std::string &path : readList(list)) {
    if (text.size() >= least)
      break;
    std::string file = readFile(path);
    if (file.empty() || file.compare(0, 2, "#!") == 0)
      continue;
    if (file.back() != '\n')
      file += '\n';
    if (check(set.get(), language, file).layers != 0)
      continue;
    text += file + "\n";
    files++;
  }
  const Errors errors = check(set.get(), language, text);
  std::fprintf(
      stderr,
      "syntax_inputs: %s of %zu bytes from %u files; layers with errors: %u (and %u JSDoc)\n",
      language, text.size(), files, errors.layers, errors.jsdoc);
  if (text.size() < least || errors.layers != 0)
    return 1;
  std::ofstream(out, std::ios::binary) << text;
  return 0;
}

int markdown(const char *out, const char *mdList) {
  SetPtr set = shippedSet();
  std::string text;
  unsigned files = 0;
  for (const std::string &path : readList(mdList)) {
    if (text.size() >= 2000000)
      break;
    std::string md = readFile(path);
    if (md.empty())
      continue;
    if (md.back() != '\n')
      md += '\n';
    if (check(set.get(), "markdown", md).layers != 0)
      continue;
    text += md + "\n";
    files++;
  }
  const Errors errors = check(set.get(), "markdown", text);
  std::fprintf(
      stderr,
      "syntax_inputs: markdown of %zu bytes from %u files; layers with errors: %u (and %u JSDoc)\n",
      text.size(), files, errors.layers, errors.jsdoc);
  if (text.size() < 2000000 || errors.layers != 0)
    return 1;
  std::ofstream(out, std::ios::binary) << text;
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "page" && argc == 5)
    return page(argv[2], argv[3], argv[4]);
  if (mode == "markdown" && argc == 4)
    return markdown(argv[2], argv[3]);
  if (mode == "javascript" && argc == 4)
    return concatenate(argv[2], argv[3], "javascript", 5000000);
  std::fprintf(stderr, "usage: syntax_inputs page OUT JS_LIST CSS_LIST | markdown OUT MD_LIST | "
                       "javascript OUT JS_LIST\n");
  return 2;
}
