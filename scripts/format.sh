#!/usr/bin/env bash
# Formats the project's C and C++ sources with its .clang-format, or, with
# --check, changes nothing and lists each file that differs from its
# formatted self (exit 1 if there is one). The formatter is pinned to
# clang-format 14, Debian bookworm's, since its versions differ in what they
# produce; CLANG_FORMAT names another.
#
#   bash scripts/format.sh [--check]
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
check=0
case ${1:-} in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "format: $CLANG_FORMAT not found: run scripts/setup.sh" >&2
  exit 2
fi

# The tree is the one this script lies in; a copy elsewhere formats nothing.
if [ ! -f "$ROOT/.clang-format" ]; then
  echo "format: $ROOT has no .clang-format: run the script of the tree to format" >&2
  exit 2
fi
cd "$ROOT"
# The tracked sources, or in a tree without git every source outside the
# build and the fetched packages.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.c' '*.h' '*.cpp' '*.hpp' ':!:third_party/*')
else
  mapfile -d '' files < <(find . \( -path ./build -o -path ./third_party \) -prune -o \
    -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) -print0)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "format: no sources found under $ROOT" >&2
  exit 2
fi

if [ $check = 0 ]; then
  "$CLANG_FORMAT" -i --style=file "${files[@]}"
  exit 0
fi
unformatted=0
for f in "${files[@]}"; do
  if ! "$CLANG_FORMAT" --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "format: $f is not formatted (bash scripts/format.sh formats it)" >&2
    unformatted=$((unformatted + 1))
  fi
done
if [ $unformatted -gt 0 ]; then
  echo "format: $unformatted of ${#files[@]} files are not formatted" >&2
  exit 1
fi
echo "format: ${#files[@]} files formatted"
