"""A tour of get2da in Python, notebook-sized: read, write, xarray, netCDF, dask.

    python3 examples/python/xarray_tour.py [OUTPUT_FOLDER]

Runs on the bundled examples; writes its files into OUTPUT_FOLDER (a
temporary folder by default). Each paragraph is a notebook cell.
"""

import os
import sys
import tempfile
import warnings

import numpy as np
import xarray as xr

import get2da

here = os.path.dirname(os.path.abspath(__file__))
examples = os.path.join(here, "..")
out = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="get2da-tour-")

# 1. Every data set of a file, as numpy arrays.
for ds in get2da.read(os.path.join(examples, "several.dat")):
    print(f"{ds.longtitle1!r}: {ds.data.shape[1]} x {ds.data.shape[0]}, iflag {ds.iflag}, "
          f"x {'boundaries' if ds.ixmode else 'points'}, mean {ds.data.mean():.3f}")

# 2. Write a new data set, binary (every bit) and text (5 significant digits).
ny, nx = 40, 60
x = np.linspace(-3, 3, nx + 1, dtype=np.float32)           # column boundaries
y = np.linspace(0, 2, ny, dtype=np.float32)                # row points
centres = (x[:-1] + x[1:]) / 2
values = np.exp(-centres[None, :] ** 2) * np.cos(np.pi * y[:, None])
made = get2da.DataSet(data=values.astype(np.float32), e=np.full((ny, nx), 0.01, np.float32),
                      x=x, y=y, longtitle1="A made-up peak", xcaption="Energy", xcaption2="meV",
                      ycaption="Time", ycaption2="s", zcaption="Intensity", zcaption2="counts")
get2da.write(os.path.join(out, "peak.bin"), [made], binary=True)
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    get2da.write(os.path.join(out, "peak.dat"), [made])
print("text write:", caught[0].message if caught else "no digits lost")

# 3. The same file in xarray: z and z_error on (y, x), bin centres with bounds.
ds = xr.open_dataset(os.path.join(out, "peak.bin"), engine="get2da")
print(ds)
print("boundaries kept exactly:", np.array_equal(ds.x_bnds[:, 0], x[:-1]))
print("peak at x =", float(ds.z.max("y").idxmax("x")))

# 4. All data sets of a file stacked along data_set, lazily, as dask arrays.
frames = xr.open_dataset(os.path.join(examples, "several.dat"), engine="get2da",
                         data_set="all", chunks={})
print(frames.z)
print("mean per frame:", frames.z.mean(("y", "x")).compute().values)

# 5. To netCDF and back to a data-set file, bit for bit.
ds.to_netcdf(os.path.join(out, "peak.nc"))
back = xr.open_dataset(os.path.join(out, "peak.nc"))
get2da.write(os.path.join(out, "again.bin"), [get2da.from_xarray(back)], binary=True)
with open(os.path.join(out, "peak.bin"), "rb") as f, open(os.path.join(out, "again.bin"), "rb") as g:
    same = f.read() == g.read()
print("netCDF round trip gives the same binary file:", same)
assert same

# 6. Many files at once, read in parallel on dask's threads.
paths = []
for i in range(8):
    paths.append(os.path.join(out, f"run{i}.bin"))
    get2da.write(paths[-1], [get2da.DataSet(**{**vars(made), "data": made.data * (i + 1)})],
                 binary=True)
runs = xr.open_mfdataset(paths, engine="get2da", parallel=True, combine="nested",
                         concat_dim="run")
print("mean over runs:", float(runs.z.mean()))
print("files in", out)
