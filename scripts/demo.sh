#!/usr/bin/env bash
# The main job: sets up, builds a Release morv, libmorv-ts.so, every grammar
# and the viewer, lays out an application image and starts it. morv starts
# the JVM, whose viewer parses the given file (by default demo/files/orders.html,
# a page whose style and script hold CSS, JavaScript, a regular expression,
# JSDoc comments and html and css tagged templates) in its language (by its
# extension: .html, .md, .js, .css, .json, .java, .py; Java for others) and
# every language injected into it, through libmorv-ts.so, and prints it
# painted, with a summary of what each language painted; then it replays
# random edits through the keystroke loop.
#
#   bash scripts/demo.sh [file]
#
# Environment: BUILD_DIR (default build/release), IMAGE_DIR (default
# <build dir>/demo-image), MORV_JAVA_HOME (default the Debian OpenJDK 17),
# NO_COLOR (set: plain text), SKIP_SETUP=1 (skip scripts/setup.sh).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build/release}
IMAGE=${IMAGE_DIR:-$BUILD_DIR/demo-image}
JDK=${MORV_JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
JOBS=${JOBS:-$(nproc)}

# Resolved before anything changes directory.
file=
if [ $# -gt 0 ]; then
  if [ ! -f "$1" ]; then
    echo "demo: $1: no such file" >&2
    exit 1
  fi
  file=$(realpath -- "$1")
  shift
fi

if [ "${SKIP_SETUP:-0}" != 1 ]; then
  "$ROOT/scripts/setup.sh"
fi

GRAMMARS=(html javascript css regex jsdoc markdown markdown-inline json java python)

echo "demo: building morv, morv-ts, the grammars and the viewer in $BUILD_DIR" >&2
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DMORV_TESTS=OFF -DMORV_DEMO=ON \
  -DJava_JAVAC_EXECUTABLE="$JDK/bin/javac" -DJava_JAR_EXECUTABLE="$JDK/bin/jar" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target morv morv-ts "${GRAMMARS[@]/#/tree-sitter-}" morv-demo-viewer >/dev/null

# The image: morv at its root, the application beside it in app/, and a
# runtime of its own made by jlink (only the modules the viewer uses), so
# the image does not depend on the JDK it was built with; its class-data
# sharing archive spares every start the parsing of the core classes.
stamp="$IMAGE/runtime/.morv-jdk"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$JDK" ]; then
  echo "demo: creating the runtime with jlink" >&2
  rm -rf "$IMAGE/runtime"
  mkdir -p "$IMAGE"
  "$JDK/bin/jlink" --add-modules java.base,java.logging \
    --generate-cds-archive --strip-debug --no-header-files --no-man-pages --output "$IMAGE/runtime"
  echo "$JDK" >"$stamp"
fi
rm -rf "$IMAGE/app/src" "$IMAGE/app/queries"
mkdir -p "$IMAGE/app/files"
install -m 755 "$BUILD_DIR/linux/morv" "$IMAGE/morv"
cp "$BUILD_DIR/parse-bridge/libmorv-ts.so" "$IMAGE/app/"
cp "$BUILD_DIR/demo/viewer.jar" "$BUILD_DIR/bindings/java/morv-ts.jar" "$IMAGE/app/"
cp "$(readlink -f /usr/share/java/jna.jar)" "$IMAGE/app/jna.jar"
# Each grammar with the queries its package ships, as the editor uses them
# (queries/<language>/, the language named as injections name it).
for grammar in "${GRAMMARS[@]}"; do
  cp "$BUILD_DIR/parse-bridge/libtree-sitter-$grammar.so" "$IMAGE/app/"
  case $grammar in
    markdown*) package=$ROOT/third_party/node_modules/@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-$grammar ;;
    *) package=$ROOT/third_party/node_modules/tree-sitter-$grammar ;;
  esac
  mkdir -p "$IMAGE/app/queries/${grammar//-/_}"
  for query in highlights injections locals; do
    if [ -f "$package/queries/$query.scm" ]; then
      cp "$package/queries/$query.scm" "$IMAGE/app/queries/${grammar//-/_}/"
    fi
  done
done
cp "$ROOT/demo/files/orders.html" "$IMAGE/app/files/"
# Debian's JNA keeps its native part (libjna-jni) outside the jar, in the JNI
# directory that the Debian JVM lists in java.library.path by default. The
# Java library runs as the module morv.ts from the module path, JNA as the
# automatic module com.sun.jna beside it; the viewer reads them from the
# class path.
cat >"$IMAGE/app/morv.cfg" <<'EOF'
[Application]
app.classpath=$APPDIR/viewer.jar
app.modulepath=$APPDIR/morv-ts.jar
app.modulepath=$APPDIR/jna.jar
app.mainclass=morv.demo.Viewer

[JavaOptions]
java-options=--add-modules=morv.ts
java-options=-Dmorv.demo.appdir=$APPDIR
java-options=-Djna.library.path=$APPDIR
java-options=-Xshare:auto

[ArgOptions]
arguments=$APPDIR/files/orders.html
EOF

echo "demo: $IMAGE/morv ${file:-(demo/files/orders.html)}" >&2
if [ -n "$file" ]; then
  exec "$IMAGE/morv" "$file" "$@"
else
  exec "$IMAGE/morv"
fi
