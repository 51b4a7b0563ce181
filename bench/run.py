#!/usr/bin/env python3
"""The data-set benchmark: runs every program on every work and grid size,
checks their results against ours and prints one table.

Programs: our routines, libf2c's statements and the limits (bench-peers), and
a gfortran program (bench-gfortran); each runs in a process of its own, so
that its peak memory is its own. Each program times only its work, after one
warm-up run, and reports the median and minimum of its timed runs.

Checks: every read program must leave the same values (a checksum) as ours;
every write program must write the same bytes as ours, where they are defined
to be equal (see compare_written). A failed check or a crash makes the exit
status 1; times are never judged.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

WORKS = ["read-text-1", "read-text-2", "read-binary-2", "read-binary-3",
         "write-text-2", "write-binary-2"]
PROGRAMS = ["ours", "libf2c", "gfortran", "limit"]
# About 10^3, 10^4, 10^5 cells, and the largest grid our users read; the
# smaller grids are not square and their rows not whole lines of eight fields.
SIZES = [(31, 33), (99, 101), (316, 317), (1001, 1001)]
PER_LINE = 8


def parse_size(text):
    nx, _, ny = text.partition("x")
    return int(nx), int(ny)


def run_program(command):
    """Runs one program; returns the fields of its result line, or raises
    RuntimeError."""
    proc = subprocess.run(command, stdout=subprocess.PIPE, text=True)
    if proc.returncode != 0:
        raise RuntimeError("%s ended with status %d" % (" ".join(command), proc.returncode))
    for line in proc.stdout.splitlines():
        if line.startswith("result "):
            return dict(f.split("=", 1) for f in line.split()[1:])
    raise RuntimeError("%s printed no result" % " ".join(command))


def text_header_lines(nx, ny):
    """Lines ahead of the value records: title, three code records, the count,
    two user records, each axis with its count, dimensions and flag."""
    def lines(count):
        return max(1, -(-count // PER_LINE))
    return 7 + 1 + lines(nx) + 1 + lines(ny) + 2


def unsigned_zeros(text, digits):
    """A zero of either sign as our routines and libf2c write it: without a sign."""
    zero = "0." + "0" * digits + "E+00"
    return text.replace("-" + zero, " " + zero)


def reframe_f2c(data):
    """libf2c's records (8-byte length words, as Debian builds it) in 4-byte words."""
    out = bytearray()
    at = 0
    while at < len(data):
        length = int.from_bytes(data[at:at + 8], "little")
        word = length.to_bytes(4, "little")
        out += word + data[at + 8:at + 8 + length] + word
        at += 16 + length
    return bytes(out)


def compare_written(work, program, ours, theirs, grid):
    """None when `theirs` holds what `ours` holds, else what differs.

    - libf2c writes the same bytes, its binary records framed with 8-byte
      length words instead of our 4-byte ones: compared after reframing.
    - gfortran writes the same bytes, except that it writes a negative zero
      with a minus sign, which our routines and libf2c leave out: its zero
      fields are compared without their sign.
    - The text limit is only the value records, with to_chars's lower-case
      exponent letter (and the sign of a negative zero); the binary limit is
      only the payload of the pair record.
    """
    if work.startswith("write-text"):
        ours = ours.decode("ascii")
        theirs = theirs.decode("ascii")
        if program == "limit":
            ours = "".join(ours.splitlines(True)[text_header_lines(*grid):])
            theirs = theirs.replace("e", "E")
        if program in ("gfortran", "limit"):
            theirs = unsigned_zeros(unsigned_zeros(theirs, 4), 6)
    else:
        if program == "libf2c":
            theirs = reframe_f2c(theirs)
        if program == "limit":
            length = int.from_bytes(ours[-4:], "little")
            ours = ours[-4 - length:-4]
    if ours == theirs:
        return None
    at = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b),
              min(len(ours), len(theirs)))
    return "differs from ours at byte %d (%d and %d bytes)" % (at, len(theirs), len(ours))


def format_time(ns):
    if ns >= 1e9:
        return "%.2f s" % (ns / 1e9)
    if ns >= 1e6:
        return "%.3g ms" % (ns / 1e6)
    return "%.3g us" % (ns / 1e3)


def format_ratio(a, b):
    return "%.2f" % (a / b) if a is not None and b else "-"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build-bench", help="the benchmark build directory")
    parser.add_argument("--sizes", help="grids as NXxNY,... (default: %s)"
                        % ",".join("%dx%d" % s for s in SIZES))
    parser.add_argument("--smallest", action="store_true",
                        help="only the smallest grid, 7 runs: a quick check that all builds and agrees")
    parser.add_argument("--works", default=",".join(WORKS))
    parser.add_argument("--programs", default=",".join(PROGRAMS))
    parser.add_argument("--reps", type=int, default=9, help="timed runs at least (default 9)")
    parser.add_argument("--min-time", type=float, default=0.2,
                        help="seconds each program keeps repeating for, up to 1000 runs (default 0.2)")
    parser.add_argument("--rounds", type=int, default=3,
                        help="times every program is started in turn, to spread the noise of a "
                             "shared machine over all of them (default 3)")
    parser.add_argument("--threads", type=int, default=8,
                        help="files read by this many threads at once against the same reads one "
                             "after another, at the largest grid (default 8; 0: none)")
    parser.add_argument("--markdown", help="also write the table to this file, as Markdown")
    parser.add_argument("--work-dir", help="where the files go (default: a fresh directory in the build)")
    args = parser.parse_args()

    sizes = [parse_size(s) for s in args.sizes.split(",")] if args.sizes else SIZES
    if args.smallest:
        sizes = sizes[:1]
        args.reps, args.min_time, args.rounds = 7, 0.0, 1
    works = args.works.split(",")
    programs = args.programs.split(",")
    bench_dir = os.path.join(args.build, "bench")
    peers = os.path.join(bench_dir, "bench-peers")
    gfortran = os.path.join(bench_dir, "bench-gfortran")
    for exe in (peers, gfortran):
        if not os.access(exe, os.X_OK):
            sys.exit("run.py: %s is not built (make bench)" % exe)
    work_root = args.work_dir or tempfile.mkdtemp(prefix="work-", dir=bench_dir)
    os.makedirs(work_root, exist_ok=True)

    rows, failures, thread_rows = [], [], []
    try:
        for nx, ny in sizes:
            dir_ = os.path.join(work_root, "%dx%d" % (nx, ny))
            os.makedirs(dir_, exist_ok=True)
            subprocess.run([peers, "generate", dir_, str(nx), str(ny)], check=True)
            rounds = {work: [] for work in works}
            for _ in range(args.rounds):
                for work in works:
                    results = {}
                    for program in programs:
                        if program == "gfortran":
                            command = [gfortran, work]
                        else:
                            command = [peers, "run", program, work]
                        command += [dir_, str(nx), str(ny), str(args.reps), str(args.min_time)]
                        try:
                            results[program] = run_program(command)
                        except RuntimeError as e:
                            failures.append(str(e))
                    failures += check(work, results, dir_, (nx, ny))
                    rounds[work].append(results)
                    for program in programs:
                        out = os.path.join(dir_, "out-%s-%s" % (work, program))
                        if os.path.exists(out):
                            os.remove(out)
            for work in works:
                rows += table_rows(work, nx * ny, merge_rounds(rounds[work]), programs)
            if args.threads > 0 and (nx, ny) == sizes[-1]:
                for work in THREAD_WORKS:
                    command = [peers, "threads", work, dir_, str(nx), str(ny), str(args.reps),
                               str(args.min_time), str(args.threads)]
                    try:
                        thread_rows.append(thread_row(run_program(command), (nx, ny)))
                    except RuntimeError as e:
                        failures.append(str(e))
            if not args.work_dir:
                shutil.rmtree(dir_)
    finally:
        if not args.work_dir:
            shutil.rmtree(work_root, ignore_errors=True)

    rows.sort(key=lambda r: (works.index(r[0]), int(r[1])))
    print_table(rows, args)
    print_thread_table(thread_rows, args)
    if failures:
        print("\nFAILED:", file=sys.stderr)
        for f in failures:
            print("  " + f, file=sys.stderr)
        sys.exit(1)


THREAD_WORKS = ["read-text-2", "read-binary-2"]
THREAD_HEADER = ["work", "grid", "files", "one after another", "threads at once", "speed-up", "cores"]


def thread_row(result, grid):
    sequential, threaded = int(result["sequential_ns"]), int(result["threaded_ns"])
    return [result["work"], "%dx%d" % grid, result["threads"], format_time(sequential),
            format_time(threaded), "%.2fx" % (sequential / threaded if threaded else 0.0),
            result["nproc"]]


def print_thread_table(rows, args):
    """The threads row: N copies of a file read by N threads at once (each on a
    unit of its own) against the same N reads one after another, in one process."""
    if not rows:
        return
    widths = [max(len(h), *(len(r[i]) for r in rows)) for i, h in enumerate(THREAD_HEADER)]
    def line(cells):
        return "  ".join(c.ljust(w) if i < 2 else c.rjust(w) for i, (c, w) in
                         enumerate(zip(cells, widths)))
    print()
    print(line(THREAD_HEADER))
    print(line(["-" * w for w in widths]))
    for r in rows:
        print(line(r))
    note = ("Copies of the input file, each connected on a unit of its own (get2da_open_unit), "
            "read whole by as many threads at once and one after another, in turn in one "
            "process: medians of at least %d runs of each; cores as the process sees them."
            % args.reps)
    print("\n" + note)
    if args.markdown:
        write_markdown(args.markdown, "a", THREAD_HEADER, rows, note)


def write_markdown(path, mode, header, rows, note):
    """A table and its note in Markdown: a new file ("w"), or after what the
    file holds ("a"), a blank line between."""
    with open(path, mode) as f:
        f.write(("\n" if mode == "a" else "") + "| " + " | ".join(header) + " |\n")
        f.write("|" + "---|" * len(header) + "\n")
        for r in rows:
            f.write("| " + " | ".join(r) + " |\n")
        f.write("\n" + note + "\n")


def check(work, results, dir_, grid):
    """What went wrong in one work, as lines for the report."""
    failures = []
    ours = results.get("ours")
    if ours is None:
        return failures
    for program, r in results.items():
        if program == "ours":
            continue
        where = "%s, %s, %dx%d" % (work, program, *grid)
        if work.startswith("read"):
            if r["checksum"] != ours["checksum"]:
                failures.append("%s: checksum %s, ours %s" % (where, r["checksum"], ours["checksum"]))
        else:
            with open(os.path.join(dir_, "out-%s-ours" % work), "rb") as f:
                ours_bytes = f.read()
            with open(os.path.join(dir_, "out-%s-%s" % (work, program)), "rb") as f:
                theirs = f.read()
            difference = compare_written(work, program, ours_bytes, theirs, grid)
            if difference:
                failures.append("%s: written file %s" % (where, difference))
    return failures


def merge_rounds(rounds):
    """One result per program from its results of every round: the median of
    the rounds' medians, the least minimum, the most memory and allocations,
    and the runs of all rounds."""
    merged = {}
    for program in set().union(*rounds):
        got = [r[program] for r in rounds if program in r]
        if len(got) < len(rounds):
            continue  # failed in some round: reported as failed
        medians = sorted(float(r["median_ns"]) for r in got)
        mid = len(medians) // 2
        median = medians[mid] if len(medians) % 2 else (medians[mid - 1] + medians[mid]) / 2
        merged[program] = {
            "median_ns": median,
            "min_ns": min(float(r["min_ns"]) for r in got),
            "peak_kib": max(int(r["peak_kib"]) for r in got),
            **{key: max(int(r[key]) for r in got)
               for key in ("allocs", "alloc_bytes", "unit_allocs", "unit_alloc_bytes")},
            "reps": str(sum(int(r["reps"]) for r in got)),
        }
    return merged


def table_rows(work, cells, results, programs):
    def median(p):
        return float(results[p]["median_ns"]) if p in results else None
    rows = []
    for program in programs:
        r = results.get(program)
        if r is None:
            rows.append([work, str(cells), program, "failed"] + ["-"] * (len(HEADER) - 4))
            continue
        med, low = float(r["median_ns"]), float(r["min_ns"])
        allocs = unit_allocs = "-"
        if int(r["allocs"]) >= 0:
            allocs = "%s (%s B)" % (r["allocs"], r["alloc_bytes"])
            unit_allocs = "%s (%s B)" % (r["unit_allocs"], r["unit_alloc_bytes"])
        rows.append([work, str(cells), program, format_time(med), format_time(low),
                     format_ratio(med, median("libf2c")), format_ratio(med, median("limit")),
                     "%.1f" % (med / cells), "%.1f" % (int(r["peak_kib"]) / 1024.0), allocs, unit_allocs, r["reps"]])
    return rows


HEADER = ["work", "cells", "program", "median", "minimum", "/libf2c", "/limit", "ns/cell",
          "peak MiB", "allocs: routine", "allocs: UOPEN+UCLOSE", "runs"]


def print_table(rows, args):
    widths = [max(len(h), *(len(r[i]) for r in rows)) if rows else len(h)
              for i, h in enumerate(HEADER)]
    def line(cells):
        return "  ".join(c.ljust(w) if i < 3 else c.rjust(w) for i, (c, w) in
                         enumerate(zip(cells, widths)))
    print(line(HEADER))
    print(line(["-" * w for w in widths]))
    previous = None
    for r in rows:
        if previous and (r[0], r[1]) != previous:
            print()
        previous = (r[0], r[1])
        print(line(r))
    started = "once" if args.rounds == 1 else "%d times in turn with the others" % args.rounds
    note = ("Each program started %s, each time at least %d "
            "timed runs after a warm-up: median of the medians, least minimum; ratios of "
            "medians within this run; peak resident memory of the program's whole process; "
            "heap allocations of one call of our routine, and of UOPEN and UCLOSE around it "
            "(the most of any run)."
            % (started, args.reps))
    print("\n" + note)
    if args.markdown:
        write_markdown(args.markdown, "w", HEADER, rows, note)


if __name__ == "__main__":
    main()
