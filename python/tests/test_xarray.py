"""The package as installed, the xarray backend, from_xarray and netCDF round
trips, many files with dask. Files are written by the library (get2da.write,
the bundled examples) and compared bit for bit with get2da.read."""

import importlib.metadata
import os
import unittest
import warnings

import numpy as np
import xarray as xr

import get2da
from get2da import xarray_backend
from temp_dir import TempDirTest

EXAMPLES = os.environ.get("EXAMPLES_DIR",
                          os.path.join(os.path.dirname(__file__), "..", "..", "examples"))
# NaN payloads, infinities, negative zero, denormals: the binary format keeps them.
ODD_BITS = np.array([0x7FC00001, 0xFFC12345, 0x7F800000, 0xFF800000, 0x80000000, 0x00000001,
                     0x007FFFFF, 0x3F800000, 0xC2F6E979, 0x7F7FFFFF, 0x3DCCCCCD, 0x4479C000],
                    dtype=np.uint32).view(np.float32)


def bits(a):
    return np.ascontiguousarray(a, np.float32).view(np.uint32)


def data_set(seed, ny, nx, x_bins, y_bins, iflag=3, odd=False, **fields):
    rng = np.random.default_rng(seed)
    values = rng.standard_normal((ny, nx)).astype(np.float32)
    if odd:
        values.flat[:min(values.size, len(ODD_BITS))] = ODD_BITS[:values.size]
    defaults = dict(
        longtitle1=f"Data set {seed}", longtitle2="first user record", longtitle3="second",
        xcaption="Energy transfer", xcaption2="meV", ycaption="Momentum transfer",
        ycaption2="1/A", zcaption="Intensity", zcaption2="arbitrary units", ixcode=3,
        iycode=-7, izcode=12, iflag=iflag)
    defaults.update(fields)
    return get2da.DataSet(
        data=values, e=np.abs(rng.standard_normal((ny, nx))).astype(np.float32),
        x=np.cumsum(rng.random(nx + x_bins) + 0.1).astype(np.float32) - 3,
        y=np.cumsum(rng.random(ny + y_bins) + 0.1).astype(np.float32),
        **defaults)


class Package(unittest.TestCase):
    def test_installed_with_its_version_and_the_engine(self):
        venv = os.environ.get("GET2DA_VENV")
        if venv:  # under ctest: the package installed into the venv
            self.assertTrue(os.path.realpath(get2da.__file__).startswith(os.path.realpath(venv)),
                            get2da.__file__)
            self.assertEqual(get2da.__version__, os.environ["GET2DA_VERSION"])
        self.assertEqual(importlib.metadata.version("get2da"), get2da.__version__)
        self.assertIn("get2da", xr.backends.list_engines())


class Backend(TempDirTest):
    def assert_matches(self, ds, want):
        """ds (from the backend) holds exactly the DataSet want (from read)."""
        ny, nx = want.data.shape
        self.assertEqual(dict(ds.z.sizes), {"y": ny, "x": nx})
        np.testing.assert_array_equal(bits(ds.z.values), bits(want.data))
        np.testing.assert_array_equal(bits(ds.z_error.values), bits(want.e))
        for name, mode in (("x", want.ixmode), ("y", want.iymode)):
            axis = getattr(want, name)
            if mode:
                bounds = ds[f"{name}_bnds"].values
                self.assertEqual(ds[name].attrs["bounds"], f"{name}_bnds")
                np.testing.assert_array_equal(bits(bounds[:, 0]), bits(axis[:-1]))
                np.testing.assert_array_equal(bits(bounds[:, 1]), bits(axis[1:]))
                np.testing.assert_array_equal(ds[name].values,
                                              ((axis[:-1].astype(float) + axis[1:]) / 2)
                                              .astype(np.float32))
            else:
                self.assertNotIn(f"{name}_bnds", ds.variables)
                np.testing.assert_array_equal(bits(ds[name].values), bits(axis))
        self.assertEqual(ds.attrs["title"], want.longtitle1)
        self.assertEqual(ds.attrs["layout_flag"], want.iflag)
        self.assertEqual(ds.attrs["user_record_count"], want.nuserecs)
        self.assertEqual((ds.x.attrs["code"], ds.y.attrs["code"], ds.z.attrs["code"]),
                         (want.ixcode, want.iycode, want.izcode))
        self.assertEqual(ds.z.attrs["ancillary_variables"], "z_error")

    def test_each_data_set_of_the_examples_in_both_formats(self):
        for name in ("several.dat", "grid-bins.dat", "grid-points.dat"):
            text = os.path.join(EXAMPLES, name)
            sets = list(get2da.read(text))
            binary = self.path(name + ".bin")
            get2da.write(binary, sets, binary=True)
            for path in (text, binary):
                for number, want in enumerate(get2da.read(path), 1):
                    with self.subTest(path=path, data_set=number):
                        with xr.open_dataset(path, engine="get2da", data_set=number) as ds:
                            self.assert_matches(ds, want)
                            self.assertEqual(ds.attrs["data_set"], number)
        with self.assertRaisesRegex(ValueError, "has no data set 4"):
            xr.open_dataset(os.path.join(EXAMPLES, "several.dat"), engine="get2da", data_set=4)
        with self.assertRaisesRegex(ValueError, "counted from 1"):
            xr.open_dataset(os.path.join(EXAMPLES, "several.dat"), engine="get2da", data_set=0)

    def test_attributes_of_the_captions(self):
        ds = xr.open_dataset(os.path.join(EXAMPLES, "grid-bins.dat"), engine="get2da")
        want = next(get2da.read(os.path.join(EXAMPLES, "grid-bins.dat")))
        self.assertEqual(ds.x.attrs["long_name"], want.xcaption)
        self.assertEqual(ds.attrs["user_record_1"], want.longtitle2)
        self.assertEqual(ds.attrs["user_record_2"], want.longtitle3)
        points = xr.open_dataset(os.path.join(EXAMPLES, "grid-points.dat"), engine="get2da")
        # "degrees C" is not one word of a unit: it stays a caption of its own.
        self.assertEqual(points.z.attrs.get("caption2"), "degrees C")
        self.assertNotIn("units", points.z.attrs)
        self.assertEqual(points.x.attrs["units"], "mm")
        for text, unit in (("meV", True), ("1/A", True), ("counts/s", True), ("m^2", True),
                           ("degrees C", False), ("", False), ("per pixel", False)):
            self.assertEqual(xarray_backend._is_unit(text), unit, text)

    def test_lazy_with_preferred_chunks_and_dask(self):
        path = self.path("two.bin")
        get2da.write(path, [data_set(1, 4, 5, 1, 0), data_set(2, 6, 7, 0, 1)], binary=True)
        ds = xr.open_dataset(path, engine="get2da", data_set=2)
        self.assertNotIsInstance(ds.z.variable._data, np.ndarray)
        self.assertEqual(ds.z.encoding["preferred_chunks"], {"y": 6, "x": 7})
        chunked = xr.open_dataset(path, engine="get2da", data_set=2, chunks={})
        import dask.array
        self.assertIsInstance(chunked.z.data, dask.array.Array)
        self.assertEqual(chunked.z.data.chunks, ((6,), (7,)))
        want = list(get2da.read(path))[1]
        np.testing.assert_array_equal(bits(chunked.z.compute().values), bits(want.data))
        np.testing.assert_array_equal(bits(ds.z_error[1:3, 2:].values), bits(want.e[1:3, 2:]))

    def test_binary_values_are_read_from_their_position_on_first_access(self):
        path = self.path("two.bin")
        sets = [data_set(13, 3, 4, 0, 0, iflag=1, izcode=41), data_set(14, 3, 4, 1, 1, iflag=1,
                                                                         izcode=-42)]
        get2da.write(path, sets, binary=True)
        ds = xr.open_dataset(path, engine="get2da", data_set=2)
        self.assertEqual(ds.z.attrs["code"], -42)
        # Other values in place of data set 2's, after the open: they are
        # what the first access gives.
        with open(path, "r+b") as f:
            content = f.read()
            at = content.rindex(sets[1].data.tobytes())
            f.seek(at)
            f.write((sets[1].data * 2).tobytes())
        np.testing.assert_array_equal(bits(ds.z.values), bits(sets[1].data * 2))

    def test_text_open_reads_no_values_and_first_access_reads_the_data_set(self):
        path = self.path("five.dat")
        sets = [data_set(30 + i, 3, 4, 1 - i % 2, 0, izcode=40 + i) for i in range(5)]
        for d in sets:
            d.data, d.e = np.round(d.data * 16) / 16, np.round(d.e * 16) / 16
            d.x, d.y = np.round(d.x * 4) / 4, np.round(d.y * 4) / 4
        get2da.write(path, sets)
        sets = list(get2da.read(path))  # negative zeros come back as zeros
        calls = []
        read, pass_over = get2da._File.read, get2da._File.pass_over

        def counted_read(f, header_only=False, **options):
            calls.append("header" if header_only else "read")
            return read(f, header_only, **options)

        def counted_pass_over(f):
            calls.append("pass")
            return pass_over(f)

        import pickle
        from unittest import mock
        with mock.patch.object(get2da._File, "read", counted_read), \
                mock.patch.object(get2da._File, "pass_over", counted_pass_over):
            ds = xr.open_dataset(path, engine="get2da", data_set=5)
            # Earlier data sets passed over, data set 5 read without values.
            self.assertEqual(calls, ["pass"] * 4 + ["header"])
            self.assertEqual(ds.z.attrs["code"], 44)
            np.testing.assert_array_equal(bits(ds.x_bnds.values[:, 0]), bits(sets[4].x[:-1]))
            got = ds.z.values
            self.assertEqual(calls, ["pass"] * 4 + ["header", "read"])
            np.testing.assert_array_equal(bits(got), bits(sets[4].data))
            np.testing.assert_array_equal(bits(ds.z_error.values), bits(sets[4].e))
            self.assertEqual(calls.count("read"), 1)
            # Pickled (to a worker), the values are read where the data set begins.
            again = pickle.loads(pickle.dumps(xr.open_dataset(path, engine="get2da",
                                                              data_set=3)))
            np.testing.assert_array_equal(bits(again.z.values), bits(sets[2].data))
            # A binary file's earlier data sets are passed over by reads
            # without values, which leave their values unread.
            binary = self.path("five.bin")
            get2da.write(binary, sets, binary=True)
            del calls[:]
            ds = xr.open_dataset(binary, engine="get2da", data_set=5)
            self.assertEqual(calls, ["header"] * 5)
            np.testing.assert_array_equal(bits(ds.z.values), bits(sets[4].data))
            self.assertEqual(calls, ["header"] * 5 + ["read"])

    def test_damaged_values_raise_on_first_access_of_a_text_data_set(self):
        path = self.path("bad.dat")
        good = data_set(50, 2, 3, 0, 0, iflag=1)
        good.data = np.round(good.data * 16) / 16
        good.x, good.y = np.arange(3, dtype=np.float32), np.arange(2, dtype=np.float32)
        get2da.write(path, [good, good])
        with open(path, "rb") as f:
            content = f.read()
        at = content.rindex(b"E")  # the last value's exponent, of data set 2
        with open(path, "wb") as f:
            f.write(content[:at] + b"x" + content[at + 1:])
        ds = xr.open_dataset(path, engine="get2da", data_set=2)
        self.assertEqual(ds.z.attrs["code"], 12)
        with self.assertRaises(get2da.Get2daError) as raised:
            ds.z.values
        self.assertEqual(raised.exception.data_set, 2)
        self.assertEqual(raised.exception.record, "values")

    def test_binary_file_cut_inside_the_values_raises_on_open(self):
        path = self.path("cut.bin")
        get2da.write(path, [data_set(60, 3, 4, 0, 0, iflag=2)], binary=True)
        with open(path, "rb") as f:
            content = f.read()
        for cut, raises in ((len(content) - 10, True), (len(content) - 2, False)):
            with self.subTest(cut=cut):
                with open(path, "wb") as f:
                    f.write(content[:cut])
                if raises:
                    with self.assertRaises(get2da.Get2daError) as raised:
                        xr.open_dataset(path, engine="get2da")
                    self.assertEqual(raised.exception.record, "values")
                else:  # only the trailing length word is cut: the values are whole
                    ds = xr.open_dataset(path, engine="get2da")
                    self.assertEqual(ds.z.shape, (3, 4))
                    with self.assertRaises(get2da.Get2daError):
                        xr.open_dataset(path, engine="get2da", data_set="all")

    def test_guess_can_open_by_content(self):
        binary = self.path("grid")  # no telling extension
        get2da.write(binary, [data_set(3, 2, 3, 0, 0)], binary=True)
        csv = self.path("table.dat")
        with open(csv, "w") as f:
            f.write("a,b,c\n1,2,3\n4,5,6\n7,8,9\n1,1,1\n2,2,2\n3,3,3\n")
        netcdf = self.path("grid.nc")
        xr.open_dataset(binary, engine="get2da").to_netcdf(netcdf)
        engine = xarray_backend.Get2daBackendEntrypoint()
        for path, can in ((binary, True), (os.path.join(EXAMPLES, "several.dat"), True),
                          (csv, False), (netcdf, False), (self.path("missing"), False)):
            self.assertEqual(engine.guess_can_open(path), can, path)
        # Without an engine, xarray asks each one and takes this one.
        with xr.open_dataset(os.path.join(EXAMPLES, "grid-points.dat")) as ds:
            self.assertIn("z_error", ds)

    def test_stack_along_data_set(self):
        path = os.path.join(EXAMPLES, "several.dat")
        sets = list(get2da.read(path))
        ds = xr.open_dataset(path, engine="get2da", data_set="all")
        self.assertEqual(ds.z.dims, ("data_set", "y", "x"))
        self.assertEqual(ds.data_set.values.tolist(), [1, 2, 3])
        self.assertEqual(ds.data_set_title.values.tolist(), [d.longtitle1 for d in sets])
        self.assertEqual(ds.data_set_user_record_count.values.tolist(),
                         [d.nuserecs for d in sets])
        self.assertEqual(ds.data_set_user_record_1.values.tolist(), [d.longtitle2 for d in sets])
        self.assertEqual(ds.data_set_user_record_2.values.tolist(), [d.longtitle3 for d in sets])
        for i, want in enumerate(sets):
            np.testing.assert_array_equal(bits(ds.z[i].values), bits(want.data))
            np.testing.assert_array_equal(bits(ds.z_error[i].values), bits(want.e))
        mixed = self.path("mixed.bin")
        get2da.write(mixed, [data_set(4, 3, 4, 0, 0), data_set(5, 3, 4, 0, 0),
                             data_set(6, 3, 4, 1, 0)], binary=True)
        with self.assertRaisesRegex(ValueError, r"data set 2 has other axes than data set 1"):
            xr.open_dataset(mixed, engine="get2da", data_set="all")


class BackToXarray(TempDirTest):
    def test_netcdf_round_trip_bit_for_bit(self):
        sets = [data_set(7, 5, 6, 1, 1, iflag=2, odd=True), data_set(8, 3, 4, 0, 0, iflag=3),
                data_set(9, 2, 2, 1, 0, iflag=1, odd=True, longtitle2="", longtitle3="")]
        sets[2].e = None
        sets[2].nuserecs = 0
        original = self.path("orig.bin")
        get2da.write(original, sets, binary=True)
        for number in range(1, len(sets) + 1):
            with self.subTest(data_set=number):
                ds = xr.open_dataset(original, engine="get2da", data_set=number)
                netcdf = self.path(f"{number}.nc")
                ds.to_netcdf(netcdf)
                import netCDF4
                with netCDF4.Dataset(netcdf) as nc:
                    for name, var in nc.variables.items():
                        self.assertNotIn("_FillValue", var.ncattrs(), name)
                back = xr.open_dataset(netcdf)
                for name in ds.variables:
                    self.assertIn(name, back.variables)
                    a, b = ds[name].values, back[name].values
                    self.assertEqual(a.dtype, b.dtype, name)
                    np.testing.assert_array_equal(a.view(np.uint8), b.view(np.uint8), name)
                    self.assertEqual(ds[name].attrs, back[name].attrs, name)
                self.assertEqual(ds.attrs, back.attrs)
                copy = self.path(f"{number}.bin")
                get2da.write(copy, [get2da.from_xarray(back)], binary=True)
                single = self.path(f"{number}-alone.bin")
                get2da.write(single, [list(get2da.read(original))[number - 1]], binary=True)
                with open(copy, "rb") as f, open(single, "rb") as g:
                    self.assertEqual(f.read(), g.read())

    def test_a_dataset_made_by_hand(self):
        ds = xr.Dataset({"counts": (("q", "t"), np.arange(6, dtype=np.float64).reshape(2, 3))},
                        coords={"t": [1.0, 2.0, 4.0], "q": [0.5, 0.75]},
                        attrs={"title": "By hand"})
        ds.t.attrs.update(long_name="Time", units="s")
        d = get2da.from_xarray(ds)
        self.assertEqual((d.data.shape, d.e, d.iflag, d.longtitle1, d.xcaption, d.xcaption2),
                         ((2, 3), None, 1, "By hand", "Time", "s"))
        np.testing.assert_array_equal(d.x, [1, 2, 4])
        np.testing.assert_array_equal(d.y, [0.5, 0.75])
        bins = xr.Dataset({"z": (("y", "x"), np.ones((1, 2), np.float32))},
                          coords={"x": ("x", [0.5, 1.5], {"bounds": "x_bnds"}),
                                  "x_bnds": (("x", "bnds"), [[0, 1], [1, 2]])})
        self.assertEqual(get2da.from_xarray(bins).x.tolist(), [0, 1, 2])

    def test_what_cannot_become_a_data_set(self):
        good = xr.open_dataset(os.path.join(EXAMPLES, "grid-bins.dat"), engine="get2da").load()
        gaps = good.copy(deep=True)
        gaps["x_bnds"].values[3, 1] += 0.25
        cases = [
            ("3-D", xr.open_dataset(os.path.join(EXAMPLES, "several.dat"), engine="get2da",
                                    data_set="all"), r"3 dimensions .*isel\(data_set"),
            ("bins with gaps", gaps, "not adjacent bins"),
            ("text coordinate", good.assign_coords(x=[f"c{i}" for i in range(12)]),
             "neither points nor boundaries"),
            ("title too long in UTF-8", good.assign_attrs(title="é" * 41),
             "title takes 82 bytes in UTF-8; its field holds 80"),
            ("caption too long", good.assign(z=good.z.assign_attrs(long_name="c" * 41)),
             "long_name of z takes 41 bytes"),
            ("no values", xr.Dataset({"a": ("x", [1.0])}), "no variable z"),
        ]
        for what, ds, message in cases:
            with self.subTest(what):
                with self.assertRaisesRegex(ValueError, message):
                    get2da.from_xarray(ds)


class TextFields(TempDirTest):
    def test_utf8_where_valid_else_latin1_and_bytes_kept(self):
        path = self.path("fields.bin")
        d = data_set(10, 2, 2, 0, 0, longtitle1="Température 295 K", xcaption=b"Temp\xe9rature")
        get2da.write(path, [d], binary=True)
        with open(path, "rb") as f:
            raw = f.read()
        self.assertIn("Température".encode("utf-8"), raw)
        self.assertIn(b"Temp\xe9rature ", raw)
        got, = get2da.read(path)
        self.assertEqual((got.longtitle1, got.xcaption), ("Température 295 K", "Température"))
        copy = self.path("copy.bin")
        get2da.write(copy, [got], binary=True)
        with open(copy, "rb") as f:
            self.assertEqual(f.read(), raw)  # the Latin-1 field goes back as its own bytes
        for what, change in (("80 bytes in UTF-8", dict(longtitle1="é" * 41)),
                             ("caption", dict(zcaption="€" * 14)),
                             ("unencodable", dict(ycaption="\ud800x"))):
            with self.subTest(what):
                with self.assertRaises(ValueError):
                    get2da.write(self.path("refused"), [data_set(11, 2, 2, 0, 0, **change)])

    def test_text_write_warns_when_digits_are_lost(self):
        exact = data_set(12, 2, 2, 0, 0, iflag=3)
        exact.data = np.array([[1.5, -2.25], [998000, 0.0001]], np.float32)
        exact.e = np.array([[0, 1], [2, 3]], np.float32)
        exact.x = np.array([0.1, 0.2], np.float32)  # 7 digits for coordinates
        exact.y = np.array([1, 2], np.float32)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            get2da.write(self.path("exact.dat"), [exact])
        lossy = get2da.DataSet(**{**vars(exact), "data": np.array([[998001, 1], [2, 3]], np.float32)})
        flag1 = get2da.DataSet(**{**vars(exact), "e": None, "iflag": None})
        flag1.data = np.array([[1, 2], [3, 4]], np.float32)
        flag1.x = np.array([0.1, 0.12345678], np.float32)
        with self.assertWarnsRegex(get2da.PrecisionWarning,
                                   r"data set 2: 1 number loses digits .*5 for values"):
            get2da.write(self.path("lossy.dat"), [exact, lossy])
        got = list(get2da.read(self.path("lossy.dat")))
        self.assertEqual(got[1].data[0, 0], 998000)
        with self.assertWarnsRegex(get2da.PrecisionWarning, r"data set 1: 1 number loses"):
            get2da.write(self.path("flag1.dat"), [flag1])
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            get2da.write(self.path("lossy.bin"), [lossy], binary=True)


class ManyFiles(TempDirTest):
    def files(self, count):
        paths = []
        for i in range(count):
            paths.append(self.path(f"f{i:02d}.{'bin' if i % 2 else 'dat'}"))
            d = data_set(20 + i, 8, 9, 1, 0, iflag=2)
            d.x, d.y = np.arange(10, dtype=np.float32), np.arange(8, dtype=np.float32)
            d.data = np.round(d.data * 16) / 16  # exact in the text format too
            d.e = np.round(d.e * 16) / 16
            get2da.write(paths[-1], [d], binary=bool(i % 2))
        return paths

    def test_open_mfdataset_in_parallel_on_threads(self):
        paths = self.files(6)
        want = np.stack([next(get2da.read(p)).data for p in paths])
        ds = xr.open_mfdataset(paths, engine="get2da", parallel=True, combine="nested",
                               concat_dim="file")
        import dask
        with dask.config.set(scheduler="threads", num_workers=4):
            got = ds.z.values
        np.testing.assert_array_equal(bits(got), bits(want))

    def test_distributed_workers_compute_a_mean(self):
        from dask.distributed import Client, LocalCluster
        paths = self.files(4)
        want = np.mean(np.stack([next(get2da.read(p)).data for p in paths]).astype(np.float64))
        with LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                          dashboard_address=None) as cluster, Client(cluster):
            ds = xr.open_mfdataset(paths, engine="get2da", parallel=True, combine="nested",
                                   concat_dim="file")
            got = float(ds.z.astype(np.float64).mean().compute())
        self.assertEqual(got, want)


if __name__ == "__main__":
    unittest.main()
