#!/usr/bin/env python3
"""Writes jar_fixtures.h: small archives made by Python's zipfile (an
independent writer) for the jar reader's unit tests. Run it again after a
change here: python3 tests/unit/jar_fixtures.py > tests/unit/jar_fixtures.h"""

import io
import zipfile

MANIFEST = (b"Manifest-Version: 1.0\r\nMain-Class: vorn.test.Hello\r\n"
            b"SplashScreen-Image: images/spl\r\n ash.png\r\n\r\n"
            b"Name: other\r\nSplashScreen-Image: wrong.png\r\n\r\n")
IMAGE = b"\x89PNG\r\n\x1a\n not really a picture 0123456789"


def notes():
    # The same text the test makes (jar_file_test.cpp, notesText).
    return "".join("line %d: %s\n" % (i, "splash image manifest jar entry"[i % 7:]) for i in range(40)).encode()


def archive(zip64=False):
    saved = zipfile.ZIP64_LIMIT
    if zip64:
        zipfile.ZIP64_LIMIT = 0  # every offset "too large": 64-bit records throughout
    try:
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w") as z:
            z.writestr(zipfile.ZipInfo("META-INF/MANIFEST.MF"), MANIFEST, zipfile.ZIP_DEFLATED)
            z.writestr(zipfile.ZipInfo("images/splash.png"), IMAGE, zipfile.ZIP_STORED)
            z.writestr(zipfile.ZipInfo("notes.txt"), notes(), zipfile.ZIP_DEFLATED)
        return out.getvalue()
    finally:
        zipfile.ZIP64_LIMIT = saved


def literal(name, data):
    lines = []
    for i in range(0, len(data), 24):
        lines.append('    "' + "".join("\\x%02x" % b for b in data[i:i + 24]) + '"')
    return "const std::string %s(\n%s,\n    %d);\n" % (name, "\n".join(lines), len(data))


print("// Made by jar_fixtures.py (Python's zipfile); do not edit.")
print("#pragma once\n\n#include <string>\n\nnamespace jar_fixtures {\n")
print(literal("kJar", archive()))
print(literal("kJar64", archive(zip64=True)))
print(literal("kImage", IMAGE))
print("}  // namespace jar_fixtures")
