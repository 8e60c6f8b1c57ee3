#!/usr/bin/env bash
# The whole test run: set-up, then the workflow (configure, build, test) of
# the native suite (ASan + UBSan), the Windows suite (MinGW-w64, under Wine)
# and the fuzz targets. Exits non-zero when anything fails; ends with the
# counts of each suite's cases (scripts/count-cases.py says what counts).
# The windows suite runs a failed test once more (a Wine process now and then
# dies while it starts); the summary names every test that needed it.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
JOBS=${JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$JOBS CTEST_PARALLEL_LEVEL=$JOBS

"$ROOT/scripts/setup.sh" || exit 1

suites=(native windows fuzz)
declare -A summary
total_pass=0; total_fail=0; rc=0

for s in "${suites[@]}"; do
  echo "=== $s suite"
  # The test presets write CTest's JUnit report here, and tests that run
  # their own cases write theirs under junit-cases/; both are removed first,
  # so a suite that fails before its tests run has no counts at all.
  report="build/$s/junit.xml"
  output="build/$s/workflow.log"
  rm -rf "$report" "build/$s/junit-cases"
  mkdir -p "build/$s"
  cmake --workflow --preset "$s" 2>&1 | tee "$output"; status=${PIPESTATUS[0]}
  passed=0; failures=0; skipped=0
  if [ -f "$report" ]; then
    if counts=$(python3 "$ROOT/scripts/count-cases.py" "build/$s"); then
      read -r passed failures skipped <<<"$counts"
    else
      status=1
    fi
  fi
  if [ "$status" -ne 0 ]; then
    verdict=FAILED; rc=1
    # A suite that failed without a failed test (it did not configure or
    # build) counts as one failure.
    [ "$failures" -eq 0 ] && failures=1
  else
    verdict=ok
  fi
  total_pass=$((total_pass + passed)); total_fail=$((total_fail + failures))
  skips=
  [ "$skipped" -gt 0 ] && skips=", $skipped skipped"
  summary[$s]="$s: $passed passed, $failures failed$skips ($verdict)"
  retried=$(python3 "$ROOT/scripts/count-cases.py" --retried "$output" | paste -sd ' ' -)
  [ -n "$retried" ] && summary[$s]+=$'\n'"  passed on a second attempt: $retried"
done

echo
echo "=== summary"
for s in "${suites[@]}"; do
  echo "${summary[$s]}"
done
echo "$total_pass passed, $total_fail failed"
exit $rc
