#!/bin/sh
# The emulator through which CTest runs every Windows program: Wine, with the
# environment that the caller sets (cmake/MorvWine.cmake).
#
# Wine now and then ends a process while it starts, silently and before any
# of the program's code runs. A test that meets that fails and runs once more
# (the windows test preset); but a failed listing of a GoogleTest program's
# cases (--gtest_list_tests), which CTest runs before any test, stops the
# whole run. So a listing is tried up to three times, and only the output of
# the attempt that succeeded is passed on. Everything else runs once, as it
# would without this script.
case " $* " in
*" --gtest_list_tests "*)
  for attempt in 1 2 3; do
    if output=$(wine "$@"); then
      printf '%s\n' "$output"
      exit 0
    else
      status=$?
    fi
    echo "wine-run.sh: listing the cases of $1 failed with exit code $status (attempt $attempt of 3)" >&2
  done
  exit "$status"
  ;;
esac
exec wine "$@"
