#!/usr/bin/env python3
"""The hand-off of a second start against a full start of the same image.

Uses the demo image (scripts/demo.sh lays it out; a single-instance image
whose viewer listens through morv-launcher.jar). A full start is `morv
--hello` with no instance running (its own runtime directory stays empty):
the launcher becomes the instance, starts the JVM, and the viewer's main
greets and ends. A hand-off is the same command while a viewer instance
listens (`morv --stay` in another runtime directory): the start hands its
arguments over, the viewer greets and completes the request at once, and
the start ends with its answer. Both are whole-process wall times, measured
alternately in one run (each goes first in every other round, so drifts in
load hit both alike); the figure is the ratio of their medians, goal at most
1/20. The time of creating a process at all (printed as /bin/true, measured
the same way) is part of both.

    python3 bench/launcher-linux/handoff.py [--image DIR] [--runs N] [--warmup N]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run_once(argv, env, check_output):
    """Wall time of one whole process; its output when `check_output`, which
    costs a pipe that the measured runs go without."""
    out = subprocess.PIPE if check_output else subprocess.DEVNULL
    start = time.perf_counter()
    child = subprocess.Popen(argv, env=env, stdout=out, stderr=subprocess.DEVNULL)
    text = child.stdout.read().decode("utf-8", "replace") if check_output else ""
    _, status, _ = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if check_output:
        child.stdout.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(argv)} ended with {os.waitstatus_to_exitcode(status)}")
    return wall, text


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", default=os.path.join(ROOT, "build", "release", "demo-image"))
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--warmup", type=int, default=5)
    opts = parser.parse_args()

    morv = os.path.join(opts.image, "morv")
    if not os.access(morv, os.X_OK):
        sys.exit(f"{morv} not found: run scripts/demo.sh first")
    base = {k: v for k, v in os.environ.items()
            if k not in ("VARNO_DEBUG", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS",
                         "LD_LIBRARY_PATH")}
    with tempfile.TemporaryDirectory() as cold_dir, tempfile.TemporaryDirectory() as live_dir:
        os.chmod(cold_dir, 0o700)
        os.chmod(live_dir, 0o700)
        cold = dict(base, XDG_RUNTIME_DIR=cold_dir)
        live = dict(base, XDG_RUNTIME_DIR=live_dir)
        viewer_log = os.path.join(live_dir, "viewer.log")
        with open(viewer_log, "wb") as log:
            viewer = subprocess.Popen([morv, "--stay"], env=live, stdout=log, stderr=subprocess.STDOUT)
        try:
            for _ in range(600):
                with open(viewer_log, "rb") as log:
                    if b"viewer: listening" in log.read():
                        break
                if viewer.poll() is not None:
                    sys.exit("the viewer ended before it listened")
                time.sleep(0.1)
            else:
                sys.exit("the viewer did not listen within a minute")

            subjects = {"full start": cold, "hand-off": live}
            floor = []
            for _ in range(opts.runs):
                floor.append(run_once(["/bin/true"], base, False)[0] * 1000)
            wall = {name: [] for name in subjects}
            for i in range(opts.warmup + opts.runs):
                order = list(subjects) if i % 2 == 0 else list(subjects)[::-1]
                for name in order:
                    warming = i < opts.warmup
                    seconds, out = run_once([morv, "--hello"], subjects[name], warming)
                    # A full start greets itself; a hand-off leaves that to
                    # the viewer (which counts them all below).
                    if warming and ("Hello from the morv demo image" in out) != (name == "full start"):
                        sys.exit(f"{name}: not what it should be; its output: {out!r}")
                    if not warming:
                        wall[name].append(seconds * 1000)
        finally:
            subprocess.run([morv, "--quit"], env=live, stdout=subprocess.DEVNULL)
            viewer.wait(timeout=60)
        with open(viewer_log, "rb") as log:
            taken = log.read().count(b"viewer: received [--hello]")
        if taken != opts.warmup + opts.runs:
            sys.exit(f"the viewer took {taken} requests, not {opts.warmup + opts.runs}")

    print(f"input: {morv} --hello, {opts.runs} runs of each after {opts.warmup} warm-up runs")
    for name, ms in wall.items():
        print(f"{name}: wall median {statistics.median(ms):.2f} ms, mean {statistics.mean(ms):.2f}, "
              f"min {min(ms):.2f}, max {max(ms):.2f}")
    print(f"/bin/true (creating a process at all): wall median {statistics.median(floor):.2f} ms")
    ratio = statistics.median(wall["hand-off"]) / statistics.median(wall["full start"])
    print(f"ratio of medians hand-off / full start: {ratio:.4f} (1/{1 / ratio:.0f}; goal: at most 1/20, "
          f"{'met' if ratio <= 0.05 else 'missed'})")


if __name__ == "__main__":
    main()
