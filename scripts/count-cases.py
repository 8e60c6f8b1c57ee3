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
"""
import glob
import os
import sys
import xml.etree.ElementTree as ET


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


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: count-cases.py <suite build directory>")
    print(*count(sys.argv[1]))
