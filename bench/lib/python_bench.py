#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Python module beside the detectors Python users have, and the corpus run beside kestrelon-conv.

1. Detection, in one process on the same samples: kestrelon.detect, chardet.detect and charset-normalizer's
   from_bytes().best(). The samples are bench/detect/accuracy.py's, from the evaluation part of the corpus
   (scripts/detect_corpus.py): 8 to 4096 bytes of Russian, Ukrainian and Belarusian text in three styles, in every
   encoding that holds the language, and ASCII. Right is accuracy.py's rule (the name decodes the bytes to exactly
   the text). Time per call over all samples; MB/s over the 4096-byte ones. Then kestrelon.detect on the 4096-byte
   samples in one thread and in two, which only gains when the library lets go of the GIL.
2. The corpus run on --files files (10,000) of the same text, 256 to 4096 bytes each, in all those encodings:
   python3 -m kestrelon.corpus in one process; on a local Dask cluster of two workers (started by the run, and
   already running); and kestrelon-conv -f auto -t utf-8 --in-place -r on a copy of the tree. Files per second, and
   per worker beside the tool's (one process).

Usage: bench/lib/python_bench.py [--count N] [--files N] [--library PATH] [--program PATH] [--only detect|corpus]
  --library: libkestrelon.so.0 of a release build (build/release/lib/libkestrelon.so.0)
  --program: kestrelon-conv of a release build (build/bin/kestrelon-conv)
Needs scripts/deps --corpus (the corpus and the peers). Run it on a quiet machine with Debian's /usr/bin/python3.
"""

import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench", "detect"))
sys.path.insert(0, os.path.join(ROOT, "lib", "python"))


def detectors():
    import chardet
    import charset_normalizer

    import kestrelon

    def normalizer(data):
        best = charset_normalizer.from_bytes(data).best()
        return best.encoding if best else ""

    return [
        ("kestrelon", lambda data: kestrelon.detect(data)["encoding"] or ""),
        ("chardet", lambda data: chardet.detect(data)["encoding"] or ""),
        ("charset-normalizer", normalizer),
    ]


def bench_detect(samples):
    import accuracy

    import kestrelon

    large = [s for s in samples if s.size == 4096]
    large_bytes = sum(len(s.data) for s in large)
    print(f"== detection: {len(samples)} samples of the evaluation part, {len(large)} of 4096 bytes")
    print(f"{'detector':<20} {'right':>8} {'per call':>12} {'MB/s (4 KiB)':>14}")
    figures = {}
    for name, detect in detectors():
        start = time.perf_counter()
        answers = [detect(s.data) for s in samples]
        per_call = (time.perf_counter() - start) / len(samples)
        start = time.perf_counter()
        for s in large:
            detect(s.data)
        rate = large_bytes / (time.perf_counter() - start) / 1e6
        right = sum(accuracy.decodes_right(s, a) for s, a in zip(samples, answers)) / len(samples)
        figures[name] = (per_call, rate)
        print(f"{name:<20} {right * 100:7.1f}% {per_call * 1e6:9.1f} µs {rate:14.2f}")
    ours = figures["kestrelon"]
    for name, (per_call, rate) in figures.items():
        if name != "kestrelon":
            print(f"kestrelon beside {name}: {per_call / ours[0]:.0f}x faster per call, {ours[1] / rate:.0f}x per MB")

    data = [s.data for s in large] * 20
    for threads in (1, 2):
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            start = time.perf_counter()
            list(pool.map(kestrelon.detect, data, chunksize=64))
            rate = len(data) * 4096 / (time.perf_counter() - start) / 1e6
        print(f"kestrelon.detect in {threads} thread{'s' if threads > 1 else ''}: {rate:.1f} MB/s")


def make_tree(samples, root, count):
    rng = random.Random(22)
    texts = [s for s in samples if s.size >= 256]
    for k in range(count):
        s = rng.choice(texts)
        folder = os.path.join(root, f"d{k % 100:02d}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"f{k:05d}.txt"), "wb") as f:
            f.write(s.data)


def timed(command, env=None):
    start = time.perf_counter()
    subprocess.run(command, check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def bench_corpus(samples, files, program, env):
    with tempfile.TemporaryDirectory() as work:
        src = os.path.join(work, "src")
        make_tree(samples, src, files)
        module = [sys.executable, "-m", "kestrelon.corpus"]
        rates = {}

        rates["one process"] = (files / timed(module + [src, os.path.join(work, "one")], env), 1)
        rates["Dask, 2 local workers (started by the run)"] = (
            files / timed(module + ["--workers", "2", src, os.path.join(work, "dask")], env), 2)

        from dask.distributed import LocalCluster
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
            rates["Dask, 2 local workers (already running)"] = (
                files / timed(module + ["--scheduler", cluster.scheduler_address, src,
                                        os.path.join(work, "dask2")], env), 2)

        copy = os.path.join(work, "copy")
        shutil.copytree(src, copy)
        rates["kestrelon-conv -r"] = (files / timed([program, "-f", "auto", "-t", "utf-8", "--in-place", "-r",
                                                     copy]), 1)
        same = subprocess.run(["diff", "-r", os.path.join(work, "one"), os.path.join(work, "dask")]).returncode == 0
        tool = rates["kestrelon-conv -r"][0]
        print(f"== corpus run: {files} files of 256 to 4096 bytes (one process and Dask give the same files: {same})")
        print(f"{'run':<45} {'files/s':>9} {'per worker':>11} {'of the tool':>12}")
        for name, (rate, workers) in rates.items():
            print(f"{name:<45} {rate:9.0f} {rate / workers:11.0f} {rate / workers / tool * 100:11.0f}%")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--count", type=int, default=10, help="samples per language, style, encoding and size")
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--library", default=os.path.join(ROOT, "build", "release", "lib", "libkestrelon.so.0"))
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "bin", "kestrelon-conv"))
    parser.add_argument("--only", choices=("detect", "corpus"))
    args = parser.parse_args()
    os.environ["KESTRELON_LIBRARY"] = os.path.abspath(args.library)
    env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "lib", "python"))

    import accuracy

    samples = accuracy.make_samples(args.count, "evaluation")
    if args.only != "corpus":
        bench_detect(samples)
    if args.only != "detect":
        bench_corpus(samples, args.files, os.path.abspath(args.program), env)


if __name__ == "__main__":
    main()
