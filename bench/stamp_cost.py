#!/usr/bin/env python3
"""What a start pays to learn whether the jars of a start-up cache changed,
two ways, over 200 jars (as many as a large desktop application has):
  stat        the file's volume, number, size and times (one lstat each)
  directory   a check sum of the zip central directory (open, read its end
              record and the directory, hash it)
Prints the median over 15 rounds of each, per start (all 200 jars) and per
jar. The jars are made here: 200 of 20 to 2000 entries each.

    bench/stamp_cost.py [--jars 200] [--rounds 15]
"""

import argparse
import os
import statistics
import struct
import tempfile
import time
import zipfile
import zlib


def make_jars(folder, count):
    jars = []
    for i in range(count):
        path = os.path.join(folder, "lib%03d.jar" % i)
        entries = 20 + (i * 37) % 1980
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for e in range(entries):
                z.writestr("org/example/p%d/Class%d.class" % (i, e), b"\xca\xfe\xba\xbe" + bytes(200))
        jars.append(path)
    return jars


def by_stat(jars):
    facts = []
    for jar in jars:
        st = os.lstat(jar)
        facts.append((st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns))
    return facts


def by_directory(jars):
    sums = []
    for jar in jars:
        with open(jar, "rb") as f:
            f.seek(0, 2)
            size = f.tell()
            tail = min(size, 65557)
            f.seek(size - tail)
            end = f.read(tail)
            at = end.rfind(b"PK\x05\x06")
            length, offset = struct.unpack_from("<II", end, at + 12)
            f.seek(offset)
            sums.append(zlib.crc32(f.read(length)))
    return sums


def median_ms(function, jars, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        function(jars)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jars", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        jars = make_jars(folder, args.jars)
        total = sum(os.path.getsize(j) for j in jars)
        print("%d jars, %.1f MB" % (len(jars), total / 1e6))
        for name, function in (("stat", by_stat), ("directory", by_directory)):
            function(jars)  # warm the file system's cache
            ms = median_ms(function, jars, args.rounds)
            print("%-10s %8.2f ms per start  %7.1f us per jar" % (name, ms, ms * 1000 / len(jars)))


if __name__ == "__main__":
    main()
