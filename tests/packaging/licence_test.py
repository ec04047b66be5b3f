#!/usr/bin/env python3
"""Every source file of the project names its licence in its first lines: 'SPDX-License-Identifier: MIT' (after a
'#!' line or a doctype where the file has one). Data files, fuzz corpora and what the build makes are not sources.
Usage: licence_test.py SOURCE_DIR"""
import os
import sys

TAG = "SPDX-License-Identifier: MIT"
SKIPPED_FOLDERS = {".git", "build", "dist", "node_modules", "data", "corpus", "__pycache__", ".cache"}
SOURCE_ENDINGS = (".cpp", ".h", ".c", ".js", ".mjs", ".css", ".html", ".py", ".sh", ".cmake")


def is_source(path):
    name = os.path.basename(path)
    if name.endswith(SOURCE_ENDINGS) or name == "CMakeLists.txt":
        return True
    if "." in name:
        return False
    try:
        with open(path, "rb") as f:
            return f.read(2) == b"#!"  # a script without an ending: scripts/test, bench/ui/run, ...
    except OSError:
        return False


def main(root):
    missing = []
    count = 0
    for folder, folders, files in os.walk(root):
        folders[:] = sorted(f for f in folders if f not in SKIPPED_FOLDERS and not f.startswith("build"))
        for name in sorted(files):
            path = os.path.join(folder, name)
            if os.path.islink(path) or not is_source(path):
                continue
            count += 1
            with open(path, encoding="utf-8", errors="replace") as f:
                head = [f.readline() for _ in range(3)]
            if not any(TAG in line for line in head):
                missing.append(os.path.relpath(path, root))
    for path in missing:
        print(f"FAIL: {path}: no '{TAG}' in its first lines")
    print(f"{count} source files, {len(missing)} without the licence line")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
