#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Whether two builds of the detector give the same verdicts, byte for byte: for making it faster without changing
what it says.

The samples are those of bench/detect/accuracy.py (the evaluation part's Cyrillic samples and the windows of text in
other scripts), and beside them inputs that take the detector's other paths: files of two encodings by lines (1251
lines, then UTF-8 ones, and the other way round), inputs larger than what is read whole, and random bytes. Both
programs are kestrelon_detect_samples built from the two versions; every line they print (name, confidence,
text or binary, language, cost, known or unknown, and the mixed verdict) must be the same.

Usage: bench/detect/same_verdicts.py OLD_PROGRAM NEW_PROGRAM [--samples FILE] [--count N] [--foreign-count N]
The samples are written to FILE (default: a temporary file) unless it exists, so that later runs reuse them.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import accuracy  # noqa: E402


def other_paths():
    """Inputs beside the samples: of two encodings by lines, larger than what is read whole, random bytes."""
    rng = random.Random(17)
    parts = accuracy._style_streams("evaluation")[2]
    lines = [line for line in parts["ru"]["mixed"].split("\n") if line.strip()]
    extra = []
    for count in (2, 3, 5, 10, 40, 200):
        for _ in range(20):
            start = rng.randrange(0, len(lines) - 2 * count)
            first, second = "\n".join(lines[start:start + count]), "\n".join(lines[start + count:start + 2 * count])
            extra.append(first.encode("cp1251", "replace") + b"\n" + second.encode("utf-8"))
            extra.append(first.encode("utf-8") + b"\n" + second.encode("koi8_r", "replace"))
    stream = parts["ru"]["mixed"]
    for size in (70_000, 300_000, 1 << 20):
        text = (stream * (1 + 2 * size // max(1, len(stream))))[:size]
        for codec in ("utf-8", "cp1251", "koi8_r", "cp866", "utf-16-le"):
            extra.append(text.encode(codec, "replace")[:size])
        extra.append(b"x" * (size - 300) + text[:150].encode("cp1251", "replace"))
    for size in (8, 16, 64, 256, 4096, 100_000):
        for _ in range(30):
            extra.append(bytes(rng.randrange(256) for _ in range(size)))
    return extra


def write_samples(path, count, foreign_count):
    subprocess.run([os.path.join(accuracy.ROOT, "scripts", "deps"), "--corpus"], check=True)
    payloads = [s.data for s in accuracy.make_samples(count, "evaluation")]
    payloads += [s.data for s in accuracy.foreign_samples(foreign_count)]
    payloads += other_paths()
    with open(path, "wb") as f:
        for data in payloads:
            f.write(len(data).to_bytes(4, "little") + data)
    return len(payloads)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--samples", help="the file of samples: made if missing, else reused")
    parser.add_argument("--count", type=int, default=200, help="Cyrillic samples a cell (default 200)")
    parser.add_argument("--foreign-count", type=int, default=200, help="windows a language, encoding and size")
    args = parser.parse_args()
    path = args.samples or os.path.join(tempfile.mkdtemp(prefix="kestrelon-verdicts-"), "samples.bin")
    if not os.path.exists(path):
        print(f"same_verdicts: {write_samples(path, args.count, args.foreign_count)} samples in {path}",
              file=sys.stderr)
    old, new = ([subprocess.run([p, path], check=True, capture_output=True).stdout.split(b"\n")
                 for p in (args.old, args.new)])
    differ = [k for k, (a, b) in enumerate(zip(old, new)) if a != b]
    print(f"{len(old) - 1} samples, {len(differ)} verdicts differ" + ("" if len(old) == len(new) else
                                                                     f"; {len(old)} lines against {len(new)}"))
    for k in differ[:20]:
        print(f"  sample {k}: {old[k].decode(errors='replace')}  |  {new[k].decode(errors='replace')}")
    return 0 if not differ and len(old) == len(new) else 1


if __name__ == "__main__":
    sys.exit(main())
