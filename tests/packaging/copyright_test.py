#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Debian copyright file is machine-readable (DEP-5) and names the terms of every data file of the source:
each file under data/ (but its README) is matched by a stanza of its own, not by the program's "Files: *", and
every licence a stanza names is given its text. A data file added without its terms is named.
Usage: copyright_test.py COPYRIGHT_FILE DATA_DIR"""

import fnmatch
import os
import sys


def paragraphs(text):
    out, fields, key = [], {}, None
    for line in text.splitlines() + [""]:
        if not line.strip():
            if fields:
                out.append(fields)
            fields, key = {}, None
        elif line[0] in " \t":
            fields[key] += "\n" + line.strip()
        else:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return out


def main():
    copyright_file, data_dir = sys.argv[1], sys.argv[2]
    paras = paragraphs(open(copyright_file, encoding="utf-8").read())
    problems = []
    if not paras or not paras[0].get("Format", "").startswith("https://www.debian.org/doc/packaging-manuals/copyright-format/1.0"):
        problems.append("the first paragraph has no Format: field of DEP-5")
    files = [p for p in paras if "Files" in p]
    texts = {p["License"].split("\n")[0] for p in paras if "Files" not in p and "License" in p and "\n" in p["License"]}
    for p in files:
        if "Copyright" not in p or "License" not in p:
            problems.append("Files: %s lacks Copyright: or License:" % p["Files"])
            continue
        for name in p["License"].split("\n")[0].replace(" and ", " or ").split(" or "):
            if name.strip() not in texts and "\n" not in p["License"]:
                problems.append("Files: %s names licence %s with no text" % (p["Files"], name))
    root = os.path.dirname(os.path.abspath(data_dir))
    for folder, _, names in os.walk(data_dir):
        for name in names:
            path = os.path.relpath(os.path.join(folder, name), root)
            if path == "data/README.md" or name.startswith(".") or "__pycache__" in path:
                continue
            owners = [p for p in files if p["Files"] != "*" and any(fnmatch.fnmatch(path, g) for g in p["Files"].split())]
            if not owners:
                problems.append("%s: no stanza names its own terms" % path)
    for p in problems:
        print("FAIL:", p)
    print("%d stanzas, %d problems" % (len(files), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
