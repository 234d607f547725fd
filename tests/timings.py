"""Prints the time of each CTest label and of the whole run, after
tests/run.sh. Tests run side by side: a label's time is the sum of its tests'
times; the run's time is the wall clock from the start of tests/run.sh
(displays and Wine prefixes included).

    python3 tests/timings.py JUNIT_XML RUN_START_EPOCH
(in the build tree: the labels come from ctest --show-only=json-v1)
"""

import json
import subprocess
import sys
import time
import xml.etree.ElementTree as ET


def labels_of_tests():
    shown = subprocess.run(["ctest", "--show-only=json-v1"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=120, check=True)
    labels = {}
    for test in json.loads(shown.stdout).get("tests", []):
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS":
                labels[test["name"]] = list(prop.get("value") or [])
    return labels


def main():
    junit, run_start = sys.argv[1], float(sys.argv[2])
    wall = time.time() - run_start
    labels = labels_of_tests()
    totals = {}
    slowest = {}
    for case in ET.parse(junit).getroot().iter("testcase"):
        name = case.get("name")
        seconds = float(case.get("time") or 0)
        for label in labels.get(name) or ["(no label)"]:
            count, total = totals.get(label, (0, 0.0))
            totals[label] = (count + 1, total + seconds)
            if seconds > slowest.get(label, ("", -1.0))[1]:
                slowest[label] = (name, seconds)
    print("\nTime per label (the sum of its tests' times; tests run side by side):")
    for label in sorted(totals):
        count, total = totals[label]
        name, seconds = slowest[label]
        print("  %-8s %4d tests %8.1f s   slowest: %s %.1f s" % (label, count, total, name, seconds))
    print("Whole run: %.1f s (%d min %02d s) wall clock" % (wall, int(wall) // 60, int(wall) % 60))
    return 0


if __name__ == "__main__":
    sys.exit(main())
