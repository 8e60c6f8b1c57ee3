#!/usr/bin/env bash
# The main job: sets up, builds a Release morv, libmorv-ts.so, every grammar
# and the viewer, lays out an application image and starts it. morv starts
# the JVM, whose viewer parses the given file (by default demo/files/orders.html,
# a page whose style and script hold CSS, JavaScript, a regular expression,
# JSDoc comments and html and css tagged templates) in its language (by its
# extension: .html, .md, .js, .css, .json, .java, .py; Java for others) and
# every language injected into it, through libmorv-ts.so, and prints it
# painted, with a summary of what each language painted; then it replays
# random edits through the keystroke loop. The image is a single-instance
# one: the viewer then stays and listens, and a second morv start with
# another file hands that file to it instead of starting a JVM of its own;
# the script prints how long that took beside a full start of the same
# image, and ends the viewer with a third start (--quit).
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
cmake --build "$BUILD_DIR" -j "$JOBS" --target morv morv-ts "${GRAMMARS[@]/#/tree-sitter-}" \
  morv-launcher-java morv-demo-viewer >/dev/null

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
cp "$BUILD_DIR/demo/viewer.jar" "$BUILD_DIR/bindings/java/morv-ts.jar" \
  "$BUILD_DIR/bindings/java/morv-launcher.jar" "$IMAGE/app/"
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
cp "$ROOT/demo/files/orders.html" "$ROOT/tests/bridge/fixtures/control-flow.js" "$IMAGE/app/files/"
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
app.classpath=$APPDIR/morv-launcher.jar
app.mainclass=morv.demo.Viewer
app.single-instance=true

[JavaOptions]
java-options=--add-modules=morv.ts
java-options=-Dmorv.demo.appdir=$APPDIR
java-options=-Djna.library.path=$APPDIR
java-options=-Xshare:auto

[ArgOptions]
arguments=$APPDIR/files/orders.html
EOF

# Instances live in the user's runtime directory; the demo's own keeps
# them apart from any other run.
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
viewer_log=$XDG_RUNTIME_DIR/viewer.log
viewer_pid=
cleanup() {
  if [ -n "$viewer_pid" ] && kill -0 "$viewer_pid" 2>/dev/null; then
    kill "$viewer_pid" 2>/dev/null || true
    wait "$viewer_pid" 2>/dev/null || true
  fi
  rm -rf "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT
now_ns() { date +%s%N; }
millis() { awk -v ns="$1" 'BEGIN { printf "%.1f", ns / 1e6 }'; }

# A full start of the image, for comparison: no instance runs yet, so it
# becomes one, and its JVM runs the viewer's main (--hello) and ends.
started=$(now_ns)
"$IMAGE/morv" --hello >/dev/null
full=$(( $(now_ns) - started ))

# Command-line arguments replace the configured one, the demo page.
file=${file:-$IMAGE/app/files/orders.html}
echo "demo: $IMAGE/morv --stay $file" >&2
"$IMAGE/morv" --stay "$file" > >(tee "$viewer_log") &
viewer_pid=$!
# It listens once it has shown the file and replayed the edits, which takes
# a while for a file of megabytes: wait as long as it runs. Its line is the
# last one of the log so far.
until tail -c 4096 "$viewer_log" 2>/dev/null | grep -q '^viewer: listening'; do
  kill -0 "$viewer_pid" 2>/dev/null || { echo "demo: the viewer ended early" >&2; exit 1; }
  sleep 0.1
done

# The hand-off: a second start of the same image with another file.
echo "demo: $IMAGE/morv control-flow.js (from $IMAGE/app/files)" >&2
started=$(now_ns)
rc=0
(cd "$IMAGE/app/files" && "$IMAGE/morv" control-flow.js) || rc=$?
handoff=$(( $(now_ns) - started ))
sleep 0.5
# The first hand-off also pays for the first run of the viewer's handler in
# its JVM; later ones show what a hand-off itself costs. Each waits until the
# viewer has painted the file before, which would otherwise hold up the
# request (the viewer takes requests one after another).
later=()
for _ in 1 2 3 4 5; do
  sleep 0.3
  started=$(now_ns)
  (cd "$IMAGE/app/files" && "$IMAGE/morv" control-flow.js) >/dev/null
  later+=("$(millis $(( $(now_ns) - started )))")
done
sleep 0.5
echo
echo "demo: the second start handed [control-flow.js] to the running viewer and ended with $rc" \
  "in $(millis "$handoff") ms (five more of the same: ${later[*]} ms);"
echo "demo: a full start of the same image (its JVM up to the viewer's main) took $(millis "$full") ms" \
  "(first hand-off / full start: $(awk -v a="$handoff" -v b="$full" 'BEGIN { printf "%.3f", a / b }'))"

"$IMAGE/morv" --quit
wait "$viewer_pid"
viewer_pid=
