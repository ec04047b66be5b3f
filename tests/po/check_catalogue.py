#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every message kestrelon-conv says has its form in the catalogue LANG.po, translated, not fuzzy, with the same
placeholders as the English text; a message missing is named with where it is said.
Usage: check_catalogue.py XGETTEXT PO_FILE SOURCE..."""

import re
import subprocess
import sys


def entries(text):
    """(msgid, msgid_plural, [msgstr...], fuzzy, references) of each entry of a .po or .pot text."""
    found = []
    for block in text.split("\n\n"):
        fields, key, fuzzy, refs = {}, None, False, []
        for line in block.splitlines():
            if line.startswith("#,") and "fuzzy" in line:
                fuzzy = True
            elif line.startswith("#:"):
                refs += line[2:].split()
            elif line.startswith("#~"):
                key = None  # an obsolete entry
                fields = {}
                break
            else:
                m = re.match(r'^(msgid|msgid_plural|msgstr(?:\[\d+\])?) "(.*)"$', line)
                if m:
                    key = m.group(1)
                    fields[key] = m.group(2)
                elif key and line.startswith('"'):
                    fields[key] += line[1:-1]
        if "msgid" in fields and fields["msgid"]:
            strs = [v for k, v in sorted(fields.items()) if k.startswith("msgstr")]
            found.append((fields["msgid"], fields.get("msgid_plural"), strs, fuzzy, refs))
    return found


def placeholders(text):
    return sorted(re.findall(r"%(?:\d+\$)?[-+ #0]*\d*(?:\.\d+)?[a-zA-Z%]", text))


def main():
    xgettext, po_file, sources = sys.argv[1], sys.argv[2], sys.argv[3:]
    pot = subprocess.run([xgettext, "--language=C++", "--keyword=_", "--keyword=N_", "--keyword=ngettext:1,2",
                          "--from-code=UTF-8", "-o", "-"] + sources, check=True, capture_output=True, text=True).stdout
    po = {e[0]: e for e in entries(open(po_file, encoding="utf-8").read())}
    problems = []
    for msgid, plural, _, _, refs in entries(pot):
        where = " ".join(refs)
        if msgid not in po:
            problems.append("no Russian form (%s): %s" % (where, msgid))
            continue
        _, po_plural, strs, fuzzy, _ = po[msgid]
        if fuzzy or not strs or any(not s for s in strs):
            problems.append("untranslated or fuzzy (%s): %s" % (where, msgid))
            continue
        for s in strs:
            english = plural if plural and placeholders(plural) != placeholders(msgid) else msgid
            if placeholders(s) != placeholders(msgid) and placeholders(s) != placeholders(english):
                problems.append("placeholders differ (%s): %s -> %s" % (where, msgid, s))
    for p in problems:
        print(p.replace("\\n", "\n    "))
    print("%d messages, %d problems" % (len(entries(pot)), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
