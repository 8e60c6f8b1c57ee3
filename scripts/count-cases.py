#!/usr/bin/env python3
"""Counts the test cases of one suite's run: prints "<passed> <failed> <skipped>".

Reads CTest's JUnit report <build>/junit.xml. A CTest test is one case,
unless it left JUnit reports of its own cases (TEST-*.xml, as JUnit's
console launcher writes them) in <build>/junit-cases/<CTest test name>/:
then each <testcase> there is one case, failed when it holds a <failure> or
an <error>, skipped when it holds a <skipped>; a report that cannot be read
counts as one failed case. A CTest test that failed although none of its
reported cases did (its program crashed after them, say) counts as one
failed case more, so that no failure goes uncounted.

CTest's own verdicts: "run" passed; "fail" failed; "notrun" failed (a
program missing, or a fixture it needs failed), unless CTest skipped it on
purpose (a skip expression or return code matched, as for a GoogleTest case
that calls GTEST_SKIP); disabled tests count nowhere. The counts are those of
CTest's summary.

With --retried <CTest output>, prints instead the names of the tests that
failed an attempt and passed a later one (a suite whose test preset repeats
a failed test until it passes), one per line: the summary names them, so
that a flaky test is seen although it did not fail the run.
"""
import glob
import os
import re
import sys
import xml.etree.ElementTree as ET

# CTest's line for the end of one attempt: "12/40 Test #7: name ....   Passed
# 0.10 sec", without the count for an attempt after the first.
ATTEMPT = re.compile(r"^\s*(?:\d+/\d+ )?Test +#\d+: (\S+) \.+(?:\*\*\*)?\s*(\w+)")


def reported_cases(directory):
    passed = failed = skipped = 0
    for report in sorted(glob.glob(os.path.join(glob.escape(directory), "TEST-*.xml"))):
        try:
            root = ET.parse(report).getroot()
        except ET.ParseError:
            # Cut short, as by a run that was killed while writing it.
            failed += 1
            continue
        for case in root.iter("testcase"):
            if case.find("failure") is not None or case.find("error") is not None:
                failed += 1
            elif case.find("skipped") is not None:
                skipped += 1
            else:
                passed += 1
    return passed, failed, skipped


def ctest_verdict(test):
    status = test.get("status")
    if status == "run":
        return "passed"
    if status == "notrun":
        skip = test.find("skipped")
        message = skip.get("message", "") if skip is not None else ""
        return "skipped" if message.startswith("SKIP_") else "failed"
    if status == "disabled":
        return None
    return "failed"


def count(build):
    passed = failed = skipped = 0
    cases_root = os.path.join(build, "junit-cases")
    for test in ET.parse(os.path.join(build, "junit.xml")).getroot().iter("testcase"):
        verdict = ctest_verdict(test)
        cases = os.path.join(cases_root, test.get("name", ""))
        if os.path.isdir(cases) and glob.glob(os.path.join(glob.escape(cases), "TEST-*.xml")):
            p, f, s = reported_cases(cases)
            if verdict == "failed" and f == 0:
                f = 1
            passed, failed, skipped = passed + p, failed + f, skipped + s
        elif verdict is not None:
            passed += verdict == "passed"
            failed += verdict == "failed"
            skipped += verdict == "skipped"
    return passed, failed, skipped


def retried(output):
    failed_once = []
    passed = set()
    with open(output, encoding="utf-8", errors="replace") as f:
        for line in f:
            match = ATTEMPT.match(line)
            if not match:
                continue
            name, verdict = match.groups()
            if verdict == "Passed":
                passed.add(name)
            elif name not in failed_once:
                failed_once.append(name)
    return [name for name in failed_once if name in passed]


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--retried":
        for name in retried(sys.argv[2]):
            print(name)
    elif len(sys.argv) == 2:
        print(*count(sys.argv[1]))
    else:
        sys.exit("usage: count-cases.py <suite build directory> | --retried <CTest output>")
