# SPDX-License-Identifier: MIT
"""python3 -m kestrelon.corpus: the same files and report in one process and on a local Dask cluster of two
worker processes; the converted text as Python's codecs read the originals."""

import csv
import io
import json
import os
import subprocess
import sys

import pytest

from kestrelon import corpus

RU = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n"
UK = "Чуєш їх, доцю, га? Кумедна ж ти, прощайся без ґольфів!\n"

# (path under SRC, bytes, what DST holds afterwards (None: nothing), the report's verdict and done)
TREE = [
    ("a/koi8.txt", (RU * 3).encode("koi8-r"), RU * 3, "koi8-r", "converted from koi8-r"),
    ("a/b/cp1251.txt", (UK * 3).encode("cp1251"), UK * 3, "windows-1251", "converted from windows-1251"),
    ("a/b/c/dos.txt", (RU * 3).encode("cp866"), RU * 3, "ibm866", "converted from ibm866"),
    ("utf16.txt", (RU * 2).encode("utf-16"), RU * 2, "utf-16le", "converted from utf-16"),
    ("utf8.txt", (UK * 2).encode(), UK * 2, "utf-8", "as it is"),
    ("ascii.txt", b"plain\n", "plain\n", "ascii", "as it is"),
    ("empty.txt", b"", "", "ascii", "as it is"),
    ("mojibake.txt", (RU * 2).encode().decode("cp1251").encode(), RU * 2, "utf-8",
     "as it is; undid utf-8 read as windows-1251"),
    ("program.bin", b"\x7fELF\x02\x01\x01\x00" + b"\x00" * 24, None, "unknown", "skipped: not text"),
    ("name \xd0\xbc\xd0\xb8\xd1\x80.txt".encode("latin-1").decode("utf-8"), (RU * 2).encode("koi8-r"), RU * 2,
     "koi8-r", "converted from koi8-r"),
]


@pytest.fixture()
def src(tmp_path):
    root = tmp_path / "src"
    for name, data, *_ in TREE:
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return root


def run(*args):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([sys.executable, "-m", "kestrelon.corpus", *map(str, args)], env=env,
                          capture_output=True, check=False)


def tree(root):
    return {os.path.relpath(os.path.join(d, f), root): open(os.path.join(d, f), "rb").read()
            for d, _, files in os.walk(root) for f in files}


def test_one_process_and_two_dask_workers_give_the_same_files_and_report(src, tmp_path):
    results = []
    for label, where in (("one process", []), ("local cluster", ["--workers", "2", "--batch", "3"])):
        dst = tmp_path / label
        done = run("--repair", *where, src, dst)
        assert done.returncode == 0, done.stderr.decode()
        results.append((tree(dst), done.stdout))
    assert results[0] == results[1]

    files, report = results[0]
    assert files == {name: text.encode() for name, _, text, *_ in TREE if text is not None}
    rows = list(csv.DictReader(io.StringIO(report.decode())))
    assert [r["file"] for r in rows] == sorted(name for name, *_ in TREE)
    by_name = {r["file"]: r for r in rows}
    for name, _, _, verdict, done in TREE:
        assert (by_name[name]["verdict"], by_name[name]["done"]) == (verdict, done), name


def test_report_only_writes_nothing_and_tells_what_it_would_do(src, tmp_path):
    report = tmp_path / "report.jsonl"
    done = run("--report-only", "--format", "jsonl", "--report", report, src)
    assert done.returncode == 0 and done.stdout == b""
    rows = [json.loads(line) for line in report.read_text().splitlines()]
    assert len(rows) == len(TREE)
    assert rows[0] == {"file": "a/b/c/dos.txt", "verdict": "ibm866", "confidence": rows[0]["confidence"],
                       "language": "ru", "done": "reported (would be converted from ibm866)"}
    assert sorted(os.listdir(tmp_path)) == ["report.jsonl", "src"]


def test_files_are_replaced_whole_and_nothing_is_left_beside(src, tmp_path):
    dst = tmp_path / "dst"
    (dst / "a").mkdir(parents=True)
    (dst / "a" / "koi8.txt").write_bytes(b"an older version, longer than the new one" * 100)
    assert run(src, dst).returncode == 0
    assert (dst / "a" / "koi8.txt").read_text() == RU * 3
    assert not [f for f in tree(dst) if f.endswith(".part")]


@pytest.mark.parametrize("label,args", [
    ("no DST", ["SRC"]),
    ("DST with --report-only", ["--report-only", "SRC", "DST"]),
    ("DST is SRC", ["SRC", "SRC"]),
    ("both ways of running on Dask", ["--workers", "2", "--scheduler", "tcp://127.0.0.1:1", "SRC", "DST"]),
])
def test_wrong_command_lines(label, args, src, tmp_path):
    done = run(*[src if a == "SRC" else tmp_path / "dst" if a == "DST" else a for a in args])
    assert done.returncode == 2, done.stderr.decode()
    assert not (tmp_path / "dst").exists()


def test_a_file_that_cannot_be_written_fails_the_run(src, tmp_path):
    dst = tmp_path / "dst"
    dst.mkdir()
    (dst / "utf8.txt").mkdir()  # a folder where the file should go: the rename fails
    done = run(src, dst)
    assert done.returncode == 1
    assert b"utf8.txt,utf-8,1.0000,uk,failed: cannot write: Is a directory" in done.stdout
    assert (dst / "ascii.txt").read_bytes() == b"plain\n"
