"""Many files in Python: a plain loop of get2da.read against
xr.open_mfdataset(..., engine="get2da", parallel=True) on dask's threads.

    python_many_files.py [--files 50] [--size 1001] [--threads 8] [--smallest]

Writes FILES text data-set files of SIZE x SIZE values (iflag 1, through the
library), then times, each REPEAT times after a warm-up read of every file:
  loop       list(get2da.read(path)) for each file, one after another;
  pool       the same reads on THREADS threads (concurrent.futures);
  mfdataset  open_mfdataset with parallel=True and .load(), dask's threaded
             scheduler with THREADS workers.
Prints the medians and their ratios to the loop (the target is 5x on 8
threads), once with open_mfdataset's defaults, once with the options
xarray recommends for many files of one layout, and once with those options
and the chunks computed as one array a file, as the loop gives them (.load()
stacks them into one array afterwards, on one thread: a copy and the page
faults of a new array of every value); the results are compared bit for
bit. Times are not judged: the machine is shared.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

import numpy as np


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

        def loop():
            return [next(get2da.read(p)).data for p in paths]

        def pool():
            # The same reads on THREADS threads of the standard library, no
            # xarray or dask: what the package itself gains from threads.
            from concurrent.futures import ThreadPoolExecutor
            with ThreadPoolExecutor(args.threads) as threads:
                return tuple(threads.map(lambda p: next(get2da.read(p)).data[None], paths))

        def mfdataset(as_list=False, **options):
            def run():
                with dask.config.set(scheduler="threads", num_workers=args.threads):
                    ds = xr.open_mfdataset(paths, engine=Get2daBackendEntrypoint, parallel=True,
                                           combine="nested", concat_dim="file", **options)
                    if as_list:
                        # One array a file, as the loop gives them: no
                        # stacking of the chunks into one array afterwards.
                        return dask.compute(*ds.z.data.to_delayed().ravel().tolist())
                    return ds.z.load().values
            return run

        # The options xarray's documentation recommends for many files of one
        # layout: their coordinates are taken from the first, not compared.
        fast = dict(coords="minimal", compat="override", join="override")
        works = (("loop", loop), ("pool", pool), ("mfdataset", mfdataset()), ("mfdataset-minimal", mfdataset(**fast)),
                 ("mfdataset-list", mfdataset(True, **fast)))
        results = {}
        times = {}
        for name, work_fn in works:
            results[name] = work_fn()  # warm-up: the page cache, imports
            runs = []
            for _ in range(args.repeat):
                start = time.perf_counter()
                work_fn()
                runs.append(time.perf_counter() - start)
            times[name] = runs
        want = np.stack(results["loop"])
        for name in ("pool", "mfdataset", "mfdataset-minimal", "mfdataset-list"):
            got = results[name]
            got = np.concatenate(got) if isinstance(got, tuple) else got
            if not np.array_equal(want.view(np.uint32), got.reshape(want.shape).view(np.uint32)):
                print(f"python many files: {name} gave other values than get2da.read")
                return 1
        loop_t = statistics.median(times["loop"])
        cores = len(os.sched_getaffinity(0))
        try:
            load = f", load average {os.getloadavg()[0]:.1f}"
        except OSError:
            load = ""
        print(f"\nPython, {args.files} text files of {n} x {n} values ({size / 1e6:.1f} MB each), "
              f"{cores} cores{load}, medians of {args.repeat}:")
        print(f"  {'loop of get2da.read':52s} {loop_t:7.3f} s  ({loop_t / args.files * 1e3:.1f} ms a file)")
        for name, label in (("pool", "the loop's reads on a pool of threads"),
                            ("mfdataset", "open_mfdataset(parallel=True) + load"),
                            ("mfdataset-minimal", "the same, coords minimal, compat and join override"),
                            ("mfdataset-list", "the same, the chunks computed as one array a file")):
            t = statistics.median(times[name])
            print(f"  {label:52s} {t:7.3f} s  {loop_t / t:5.2f}x")
        print(f"  ({args.threads} dask threads; the target is 5x on 8 threads)")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
