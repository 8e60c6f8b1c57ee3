#!/usr/bin/env python3
"""Checks the test command's count of cases (scripts/count-cases.py) on
made-up reports: a CTest JUnit report and the JUnit reports that CTest tests
leave per case. Usage: count-cases-check.py <count-cases.py>"""
import os
import subprocess
import sys
import tempfile


def ctest_case(name, status, skipped=None):
    inner = f'<skipped message="{skipped}"/>' if skipped else ""
    return f'<testcase name="{name}" classname="{name}" time="1" status="{status}">{inner}</testcase>'


def junit_report(*cases):
    body = "".join(f'<testcase name="{name}" classname="c" time="0.1">{inner}</testcase>'
                   for name, inner in cases)
    return f'<?xml version="1.0" encoding="UTF-8"?><testsuite name="JUnit Jupiter">{body}</testsuite>'


PASS = ""
FAIL = '<failure message="expected 1">trace</failure>'
ERROR = '<error message="boom" type="java.lang.IllegalStateException">trace</error>'
SKIP = "<skipped/>"

# Each case: the CTest report's test cases, the files under junit-cases/,
# and the expected "passed failed skipped".
CASES = [
    ("CTest verdicts",
     [ctest_case("a", "run"), ctest_case("b", "fail"), ctest_case("c", "run")], {}, "2 1 0"),
    ("a missing program or a failed fixture fails, a skip does not, a disabled test is nowhere",
     [ctest_case("a", "notrun", "Fixture dependency failed"), ctest_case("b", "notrun", "Unable to find executable"),
      ctest_case("c", "notrun", "SKIP_REGULAR_EXPRESSION_MATCHED"), ctest_case("d", "notrun", "SKIP_RETURN_CODE=77"),
      ctest_case("e", "disabled")],
     {}, "0 2 2"),
    ("a test's own cases replace it, over several reports",
     [ctest_case("bridge_jna", "fail"), ctest_case("other", "run")],
     {"bridge_jna/TEST-junit-jupiter.xml": junit_report(("x", PASS), ("y", FAIL), ("z", ERROR), ("w", SKIP)),
      "bridge_jna/TEST-junit-vintage.xml": junit_report(("v", PASS), ("u", PASS))},
     "4 2 1"),
    ("a failed test whose cases all passed counts one failure more",
     [ctest_case("bridge_jna", "fail")],
     {"bridge_jna/TEST-junit-jupiter.xml": junit_report(("x", PASS), ("y", PASS))}, "2 1 0"),
    ("a passed test counts its cases only",
     [ctest_case("bridge_jna", "run")],
     {"bridge_jna/TEST-junit-jupiter.xml": junit_report(("x", PASS), ("y", PASS), ("z", PASS))}, "3 0 0"),
    ("a directory without reports leaves CTest's verdict",
     [ctest_case("bridge_jna", "fail")], {"bridge_jna/output.txt": "no report"}, "0 1 0"),
    ("only TEST-*.xml files are reports",
     [ctest_case("t", "run")],
     {"t/TEST-a.xml": junit_report(("x", PASS)), "t/summary.xml": junit_report(("y", FAIL))}, "1 0 0"),
    ("reports of a test that is not in CTest's report are not counted",
     [ctest_case("a", "run")], {"gone/TEST-junit-jupiter.xml": junit_report(("x", FAIL))}, "1 0 0"),
    ("a report cut short counts as one failure",
     [ctest_case("t", "fail")],
     {"t/TEST-a.xml": junit_report(("x", PASS), ("y", PASS)), "t/TEST-b.xml": "<testsuite><testcase name="},
     "2 1 0"),
]

# Each case: CTest's output of a run that repeats a failed test until it
# passes, and the tests that --retried names.
RETRIED = [
    ("a test that failed and then passed is named; one that failed every attempt is not",
     """    Start 1: flaky
1/4 Test #1: flaky ......................***Failed    0.50 sec
some output
    Start 1: flaky
    Test #1: flaky ......................   Passed    0.40 sec
2/4 Test #2: steady .....................   Passed    0.10 sec
3/4 Test #3: broken .....................***Failed    0.20 sec
    Test #3: broken .....................***Failed    0.20 sec
4/4 Test #4: slow .......................***Timeout  60.00 sec
    Test #4: slow .......................   Passed    1.00 sec
""", ["flaky", "slow"]),
    ("a run without repeats names nothing",
     "1/2 Test #1: a ....   Passed    0.1 sec\n2/2 Test #2: b ....***Exception: SegFault  0.1 sec\n", []),
]


def check_retried(counter):
    failed = 0
    for name, output, expected in RETRIED:
        with tempfile.TemporaryDirectory() as build:
            path = os.path.join(build, "ctest.log")
            with open(path, "w", encoding="utf-8") as f:
                f.write(output)
            run = subprocess.run([sys.executable, counter, "--retried", path],
                                 capture_output=True, text=True)
            actual = run.stdout.split()
            if run.returncode != 0 or actual != expected:
                failed += 1
                print(f"FAIL {name}: expected {expected}, got {actual} (exit {run.returncode})")
            else:
                print(f"ok   {name}: {actual}")
    return failed


def main():
    counter = sys.argv[1]
    failed = check_retried(counter)
    for name, ctest_cases, files, expected in CASES:
        with tempfile.TemporaryDirectory() as build:
            with open(os.path.join(build, "junit.xml"), "w", encoding="utf-8") as f:
                f.write('<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="(empty)">'
                        + "".join(ctest_cases) + "</testsuite>\n")
            for path, text in files.items():
                path = os.path.join(build, "junit-cases", path)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            run = subprocess.run([sys.executable, counter, build], capture_output=True, text=True)
            actual = run.stdout.strip()
            if run.returncode != 0 or actual != expected:
                failed += 1
                print(f"FAIL {name}: expected '{expected}', got '{actual}' (exit {run.returncode})"
                      f"{': ' + run.stderr.strip() if run.stderr.strip() else ''}")
            else:
                print(f"ok   {name}: {actual}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
