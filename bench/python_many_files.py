"""Many files in Python: a plain loop of get2da.read against
xr.open_mfdataset(..., engine="get2da", parallel=True) on dask's threads.

    python_many_files.py [--files 50] [--size 1001] [--threads 8] [--smallest]

Writes FILES text data-set files of SIZE x SIZE values (iflag 1, through the
library), then times each work REPEAT times after a warm-up run of it and
prints the medians, each against the loop that does the same work in numpy:

  reads      the loop of get2da.read (one array a file), and the same reads
             on a pool of THREADS threads (concurrent.futures): what the
             package itself gains from threads, without xarray or dask;
  (a) load   one array of every file's values: the loop and np.stack, against
             open_mfdataset + .load() (dask computes the chunks on THREADS
             threads, then stacks them into one new array on one thread: a
             copy and the page faults of every value), with open_mfdataset's
             defaults and with the options xarray recommends for many files
             of one layout; and the chunks computed as one array a file
             (no stacking);
  (b) mean   the mean over the files, value by value: the loop summing in
             numpy, against open_mfdataset + .mean("file") computed by dask
             on THREADS threads, the typical use of many files;
  (c) means  one mean a file: the loop, against .mean(("y", "x")) by dask,
             each file read and reduced in a task of its own.
The means skip no NaN (skipna=False), as numpy's do.

The target (5x on 8 threads) is judged on the open_mfdataset rows of (b) and
(c): a computation over the files that dask runs in parallel. Every row
prints its ratio, and the rows below 5x say so. Loaded values are compared
bit for bit with get2da.read, means to within rounding. Times are not
judged: the machine is shared.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

import numpy as np

TARGET = 5.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--files", type=int, default=50)
    parser.add_argument("--size", type=int, default=1001)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--smallest", action="store_true",
                        help="8 files of 101 x 101, once: a quick check that it runs")
    args = parser.parse_args()
    if args.smallest:
        args.files, args.size, args.repeat = 8, 101, 1

    import dask
    import xarray as xr

    import get2da
    from get2da.xarray_backend import Get2daBackendEntrypoint

    work = tempfile.mkdtemp(prefix="get2da-bench-")
    try:
        rng = np.random.default_rng(1)
        n = args.size
        # Five significant digits at most: the text format keeps them whole.
        values = (rng.integers(-99999, 100000, size=(n, n)) / 1000).astype(np.float32)
        first = os.path.join(work, "f000.dat")
        get2da.write(first, [get2da.DataSet(data=values, x=np.arange(n, dtype=np.float32),
                                            y=np.arange(n, dtype=np.float32),
                                            longtitle1="bench")])
        paths = [first]
        for i in range(1, args.files):
            paths.append(os.path.join(work, f"f{i:03d}.dat"))
            shutil.copyfile(first, paths[-1])
        size = os.path.getsize(first)

        def values_of(path):
            return next(get2da.read(path)).data

        def loop():
            return [values_of(p) for p in paths]

        def pool():
            from concurrent.futures import ThreadPoolExecutor
            with ThreadPoolExecutor(args.threads) as threads:
                return list(threads.map(values_of, paths))

        def loop_stack():
            return np.stack([values_of(p) for p in paths])

        def loop_mean():
            # Summed in float32, as dask sums the chunks.
            total = np.zeros((n, n), np.float32)
            for p in paths:
                total += values_of(p)
            return total / np.float32(len(paths))

        def loop_means():
            return np.array([values_of(p).mean(dtype=np.float64) for p in paths])

        # The options xarray's documentation recommends for many files of one
        # layout: their coordinates are taken from the first, not compared.
        fast = dict(coords="minimal", compat="override", join="override")

        def mfdataset(what, **options):
            def run():
                with dask.config.set(scheduler="threads", num_workers=args.threads):
                    ds = xr.open_mfdataset(paths, engine=Get2daBackendEntrypoint, parallel=True,
                                           combine="nested", concat_dim="file", **options)
                    if what == "load":
                        return ds.z.load().values
                    if what == "list":
                        # One array a file, as the loop gives them.
                        return list(dask.compute(*ds.z.data.to_delayed().ravel().tolist()))
                    if what == "mean":
                        return ds.z.mean("file", skipna=False).values
                    return ds.z.mean(("y", "x"), skipna=False, dtype=np.float64).values
            return run

        sections = (
            ("reads: one array a file", "list", (
                ("loop", "loop of get2da.read", loop),
                ("pool", f"the same reads on a pool of {args.threads} threads", pool),
                ("mf-list", "open_mfdataset(parallel=True), each chunk computed alone",
                 mfdataset("list", **fast)))),
            ("(a) one stacked array of every file's values", "load", (
                ("loop-stack", "loop of get2da.read + np.stack", loop_stack),
                ("mf-load", "open_mfdataset(parallel=True) + .load()", mfdataset("load")),
                ("mf-load-minimal", "the same, coords minimal, compat and join override",
                 mfdataset("load", **fast)))),
            ("(b) the mean over the files, value by value  [a 5x target row]", "mean", (
                ("loop-mean", "loop of get2da.read, summed in numpy", loop_mean),
                ("mf-mean", "open_mfdataset(parallel=True) + .mean(\"file\")",
                 mfdataset("mean")),
                ("mf-mean-minimal", "the same, coords minimal, compat and join override",
                 mfdataset("mean", **fast)))),
            ("(c) one mean a file  [a 5x target row]", "means", (
                ("loop-means", "loop of get2da.read, .mean() of each", loop_means),
                ("mf-means", "the same in dask: .mean((\"y\", \"x\")), coords minimal etc.",
                 mfdataset("means", **fast)))),
        )
        results, times = {}, {}
        for _, _, rows in sections:
            for name, _, work_fn in rows:
                results[name] = work_fn()  # warm-up: the page cache, imports
                runs = []
                for _ in range(args.repeat):
                    start = time.perf_counter()
                    work_fn()
                    runs.append(time.perf_counter() - start)
                times[name] = statistics.median(runs)

        want = np.stack(results["loop"])
        for _, kind, rows in sections:
            reference = results[rows[0][0]]
            for name, _, _ in rows:
                got = np.asarray(results[name]) if kind != "list" else np.stack(results[name])
                if kind in ("list", "load"):
                    same = np.array_equal(want.view(np.uint32),
                                          got.reshape(want.shape).view(np.uint32))
                else:
                    same = np.allclose(got, reference, rtol=1e-5, atol=1e-6)
                if not same:
                    print(f"python many files: {name} gave other values than get2da.read")
                    return 1

        cores = len(os.sched_getaffinity(0))
        try:
            load = f", load average {os.getloadavg()[0]:.1f}"
        except OSError:
            load = ""
        print(f"\nPython, {args.files} text files of {n} x {n} values ({size / 1e6:.1f} MB each), "
              f"{cores} cores{load}, {args.threads} threads, medians of {args.repeat}; "
              "each ratio against the first row of its section:")
        missed = []
        for title, kind, rows in sections:
            print(f"  {title}")
            base = times[rows[0][0]]
            for i, (name, label, _) in enumerate(rows):
                t = times[name]
                if i == 0:
                    print(f"    {label:62s} {t:7.3f} s  ({t / args.files * 1e3:.1f} ms a file)")
                    continue
                mark = ""
                if base / t < TARGET:
                    mark = "  below 5x"
                    if kind in ("mean", "means"):
                        missed.append(name)
                print(f"    {label:62s} {t:7.3f} s  {base / t:5.2f}x{mark}")
        verdict = "met" if not missed else f"missed ({', '.join(missed)})"
        print(f"  target: (b) and (c) at least {TARGET:g}x on 8 threads: {verdict}")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
