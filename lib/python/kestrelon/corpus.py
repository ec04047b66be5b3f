# SPDX-License-Identifier: MIT
"""Converts a tree of files to UTF-8, or only reports on it: python3 -m kestrelon.corpus SRC DST

Each regular file under SRC is detected; unless --report-only, its text is converted to UTF-8 (mojibake undone
too with --repair) and written to the same place under DST, beside the final name first and renamed when whole,
so that no file is ever half written. Files that read as no known text are not written. The report (CSV, or JSON
lines with --format jsonl; standard output unless --report FILE) has a row per file, sorted by file: file, verdict
(the encoding, or "unknown"), confidence, language, done (what was done).

Where it runs:
  (neither)           in this process
  --workers N         on a Dask cluster of N worker processes on this machine, started and stopped here
  --scheduler ADDR    on a running Dask cluster (tcp://host:8786), which may span many hosts: start
                      `dask scheduler` on one and `dask worker tcp://host:8786` on each, with this module installed
                      everywhere and SRC and DST at the same paths on every host (a shared file system)
The files are handed out in batches (--batch), each done whole by one worker with the same code as in one process,
so the converted files and the report are the same whichever way it ran.

Exit status: 0 when every file was read (and written), 1 when one could not be, 2 for a wrong command line.
"""

import argparse
import csv
import io
import json
import os
import sys
import tempfile
from typing import Dict, Iterable, List, Optional

import kestrelon

FIELDS = ("file", "verdict", "confidence", "language", "done")


def list_files(src: str) -> List[str]:
    """The regular files under `src`, as paths relative to it, sorted; symbolic links are not followed."""
    found = []
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for name in files:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                found.append(os.path.relpath(path, src))
    found.sort()
    return found


def _write_beside(path: str, data: bytes, mode: int) -> None:
    folder = os.path.dirname(path)
    os.makedirs(folder, exist_ok=True)
    fd, temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".", suffix=".part")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fchmod(f.fileno(), mode)
            os.fsync(f.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def process_file(src: str, dst: Optional[str], rel: str, repair: bool) -> Dict[str, str]:
    """One file: its row of the report, after writing its UTF-8 under `dst` (None: only report)."""
    row = {"file": rel, "verdict": "", "confidence": "", "language": "", "done": ""}
    path = os.path.join(src, rel)
    try:
        with open(path, "rb") as f:
            data = f.read()
            mode = os.fstat(f.fileno()).st_mode & 0o777
    except OSError as e:
        row["done"] = "failed: cannot read: " + e.strerror
        return row
    found = kestrelon._detection(data)
    verdict = found.encoding.decode()
    row["verdict"] = verdict
    row["confidence"] = "%.4f" % found.confidence
    row["language"] = found.language.decode()
    if verdict == "unknown":
        row["done"] = "skipped: not text"
        return row
    source = found.source.decode()
    try:
        text = kestrelon.convert(data, source, "utf-8")
    except kestrelon.ConversionError as e:
        row["done"] = "skipped: %s" % e
        return row
    done = ["as it is" if source == "utf-8" else "converted from " + source]
    if repair:
        text, steps = kestrelon._repair_bytes(text)
        done += ["undid " + step for step in steps]
    if dst is None:
        row["done"] = "reported (would be " + "; ".join(done) + ")"
        return row
    try:
        _write_beside(os.path.join(dst, rel), text, mode)
    except OSError as e:
        row["done"] = "failed: cannot write: " + e.strerror
        return row
    row["done"] = "; ".join(done)
    return row


def process_batch(src: str, dst: Optional[str], rels: List[str], repair: bool) -> List[Dict[str, str]]:
    """A batch of files, as one task: what a worker runs."""
    return [process_file(src, dst, rel, repair) for rel in rels]


def batches(items: List[str], size: int) -> List[List[str]]:
    return [items[k:k + size] for k in range(0, len(items), size)]


def run(src: str, dst: Optional[str], repair: bool = False, workers: int = 0, scheduler: Optional[str] = None,
        batch: int = 64) -> List[Dict[str, str]]:
    """The rows of the report, sorted by file, after doing the work where asked (in this process when `workers`
    is 0 and `scheduler` None)."""
    parts = batches(list_files(src), batch)
    if not workers and not scheduler:
        rows = [row for part in parts for row in process_batch(src, dst, part, repair)]
    else:
        rows = _run_on_dask(parts, src, dst, repair, workers, scheduler)
    rows.sort(key=lambda row: row["file"])
    return rows


def _run_on_dask(parts: List[List[str]], src: str, dst: Optional[str], repair: bool, workers: int,
                 scheduler: Optional[str]) -> List[Dict[str, str]]:
    from dask.distributed import Client, LocalCluster

    cluster = None
    if scheduler:
        client = Client(scheduler)
    else:
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None)
        client = Client(cluster)
    try:
        # pure=False: a batch is work with effects (the files it writes), to be done each time it is asked for.
        futures = client.map(process_batch, [src] * len(parts), [dst] * len(parts), parts,
                             [repair] * len(parts), pure=False)
        return [row for rows in client.gather(futures) for row in rows]
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


def write_report(rows: Iterable[Dict[str, str]], out: io.TextIOBase, form: str) -> None:
    if form == "jsonl":
        for row in rows:
            out.write(json.dumps(row, ensure_ascii=False) + "\n")
        return
    writer = csv.DictWriter(out, fieldnames=FIELDS, lineterminator="\n")
    writer.writeheader()
    writer.writerows(rows)


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m kestrelon.corpus",
                                     description="Detects the encoding of every file under SRC and writes its "
                                                 "text in UTF-8 to the same place under DST, with a report.")
    parser.add_argument("src", metavar="SRC")
    parser.add_argument("dst", metavar="DST", nargs="?", help="not with --report-only")
    parser.add_argument("--report-only", action="store_true", help="detect and report; write no files")
    parser.add_argument("--repair", action="store_true", help="undo mojibake too")
    parser.add_argument("--report", metavar="FILE", help="where the report goes (standard output by default)")
    parser.add_argument("--format", choices=("csv", "jsonl"), default="csv")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--workers", type=int, metavar="N", default=0, help="a local Dask cluster of N processes")
    where.add_argument("--scheduler", metavar="ADDRESS", help="a running Dask cluster's scheduler")
    parser.add_argument("--batch", type=int, default=64, metavar="N", help="files per task on Dask (64)")
    args = parser.parse_args(argv)
    if (args.dst is None) != args.report_only:
        parser.error("give DST, or --report-only without it")
    if not os.path.isdir(args.src):
        parser.error("SRC is not a folder: " + args.src)
    if args.workers < 0 or args.batch < 1:
        parser.error("--workers and --batch take a positive number")
    if args.dst is not None and os.path.realpath(args.dst) == os.path.realpath(args.src):
        parser.error("DST must not be SRC")

    rows = run(args.src, args.dst, args.repair, args.workers, args.scheduler, args.batch)
    if args.report:
        with open(args.report + ".part", "w", encoding="utf-8", errors="surrogateescape", newline="") as out:
            write_report(rows, out, args.format)
        os.replace(args.report + ".part", args.report)
    else:
        out = io.TextIOWrapper(sys.stdout.buffer, encoding="utf-8", errors="surrogateescape", newline="")
        write_report(rows, out, args.format)
        out.flush()
        out.detach()
    return 1 if any(row["done"].startswith("failed") for row in rows) else 0


if __name__ == "__main__":
    sys.exit(main())
