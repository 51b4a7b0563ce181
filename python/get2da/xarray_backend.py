"""The xarray backend of get2da (engine="get2da") and the way back, from_xarray().

    ds = xr.open_dataset("grid.dat", engine="get2da", data_set=2)
    ds = xr.open_dataset("frames.bin", engine="get2da", data_set="all")  # stacked
    get2da.write("copy.bin", get2da.from_xarray(ds), binary=True)

A data set becomes a Dataset with the data variables `z` (the values) and
`z_error` (their errors) on the dimensions (y, x); the coordinates `x` and `y`
are the points, or for bin boundaries the bin centres with CF bounds
`x_bnds` and `y_bnds` of shape (n, 2) on (x, bnds) and (y, bnds).
"""

from __future__ import annotations

import os
import re
import threading
from typing import Optional

import numpy as np
import xarray as xr
from xarray.backends import BackendArray, BackendEntrypoint
from xarray.core import indexing

import get2da as _g

VALUES, ERRORS = "z", "z_error"
BOUNDS_DIM = "bnds"
STACK_DIM = "data_set"
# Variables whose netCDF form carries no fill value: every number is data
# (a NaN of the binary format keeps its bits).
_NO_FILL = {"_FillValue": None}
# A second caption that reads as a unit: one word of the characters units
# are written with ("meV", "1/A", "counts/s", "m^2", "%", "deg C" is not).
_UNIT = re.compile(r"[A-Za-z0-9/^*.+\-()%°µÅΩ_]+")


def _is_unit(text: str) -> bool:
    return bool(_UNIT.fullmatch(text))


def _caption_attrs(caption: str, caption2: str) -> dict:
    attrs = {}
    if caption:
        attrs["long_name"] = str(caption)
    if caption2:
        attrs["units" if _is_unit(caption2) else "caption2"] = str(caption2)
    return attrs


class _Reading:
    """The data sets behind one Dataset, read when first needed, once, and
    kept: data set `number` of a file (from 1), or every one (number None).
    starts holds where each begins, so a later read goes straight there.
    Pickled (to dask.distributed workers) it carries only where to read."""

    def __init__(self, path, number, capacity, binary, starts, sets=None):
        self.path, self.number, self.capacity = path, number, capacity
        self.binary, self.starts = binary, starts
        self._lock = threading.Lock()
        self._sets = sets

    def __getstate__(self):
        return {"path": self.path, "number": self.number, "capacity": self.capacity,
                "binary": self.binary, "starts": self.starts}

    def __setstate__(self, state):
        self.__init__(**state)

    def array(self, field):
        with self._lock:
            if self._sets is None:
                self._sets = self._read()
            arrays = [getattr(ds, field) for ds in self._sets]
        # Layout flag 1 has no errors in the file: zeros, made when asked for.
        arrays = [np.zeros(ds.data.shape, np.float32) if a is None else a
                  for a, ds in zip(arrays, self._sets)]
        return arrays[0] if self.number is not None else np.stack(arrays)

    def _read(self):
        raw = os.fsencode(self.path)
        f = _g._File(raw, self.binary, self.capacity, self.path)
        try:
            sets = []
            first = self.number or 1
            for index, (offset, line) in enumerate(self.starts, first):
                f.seek(_g._Position(offset, line), index - 1)
                sets.append(f.read(zero_errors=False))
            return sets
        finally:
            f.close()


def _open_sets(path, number, capacity):
    """The data sets for a Dataset (number None: all) and the _Reading of
    their values. Each is read here without its values (the library keeps
    the Z code of the file in its report); its values are read from where
    it begins on first access. Earlier data sets are passed over (binary:
    their values unread); with
    number None, a text data set is passed over again to reach the next
    (a binary read without values already stands there). An input that
    cannot seek (a pipe) is read whole, since its copy goes away."""
    raw = _g._path(path)
    bound = None if capacity is None else tuple(int(c) for c in capacity)
    seekable = _g._seekable(raw, detect=True)
    with seekable as readable:
        eager = readable != raw
        f = _g._File(readable, seekable.binary, bound, path)
        try:
            headers, starts, whole = [], [], []
            while number is None or f.number < number:
                if number is not None and f.number < number - 1:
                    # Binary: a read without values passes over them unread.
                    passed = f.read(header_only=True) if f.binary and not eager else (
                        f.pass_over())
                    if passed is None:
                        break
                    continue
                start = f.position()
                ds = f.read(header_only=not eager)
                if ds is None:
                    break
                if eager:
                    whole.append(ds)
                elif f.binary and f.last_report.file_end == _g._END_INSIDE_RECORD:
                    # The file ends inside the values passed over: read them
                    # now, so the library says where.
                    f.seek(start, f.number - 1)
                    whole.append(f.read())
                    ds = whole[-1]
                elif number is None and not f.binary:
                    f.seek(start, f.number - 1)
                    f.pass_over()
                headers.append(ds)
                starts.append((start.offset, start.line))
            binary = f.binary
        finally:
            f.close()
    full = whole if len(whole) == len(headers) else None
    return headers, _Reading(path, number, bound, binary, starts, full)


class _Values(BackendArray):
    """The values or the errors of a Dataset, as its _Reading gives them."""

    def __init__(self, shape, reading, field):
        self.shape = tuple(shape)
        self.dtype = np.dtype(np.float32)
        self.reading, self.field = reading, field

    def __getitem__(self, key):
        return indexing.explicit_indexing_adapter(key, self.shape, indexing.IndexingSupport.BASIC,
                                                  self._getitem)

    def _getitem(self, key):
        return self.reading.array(self.field)[key]


def _coordinate(name: str, values: np.ndarray, cells: int, caption: str, caption2: str,
                code: int):
    """The coordinate variable of an axis and, for boundaries, its bounds."""
    attrs = {**_caption_attrs(caption, caption2), "axis": name.upper(), "code": int(code)}
    values = np.asarray(values, np.float32)
    if len(values) == cells + 1 and cells >= 0:
        centres = ((values[:-1].astype(np.float64) + values[1:]) / 2).astype(np.float32)
        bounds = np.stack([values[:-1], values[1:]], axis=1)
        attrs["bounds"] = f"{name}_bnds"
        coordinate = xr.Variable((name,), centres, attrs, encoding=dict(_NO_FILL))
        return coordinate, xr.Variable((name, BOUNDS_DIM), bounds, encoding=dict(_NO_FILL))
    return xr.Variable((name,), values, attrs, encoding=dict(_NO_FILL)), None


def _dataset_attrs(ds) -> dict:
    attrs = {"title": str(ds.longtitle1), "user_record_count": int(ds.nuserecs)}
    if ds.nuserecs >= 1:
        attrs["user_record_1"] = str(ds.longtitle2)
    if ds.nuserecs >= 2:
        attrs["user_record_2"] = str(ds.longtitle3)
    attrs["layout_flag"] = int(ds.iflag)
    return attrs


def _same_axes(a, b) -> Optional[str]:
    """What differs between the axes of two data sets, or None."""
    for name in ("x", "y"):
        u, v = getattr(a, name), getattr(b, name)
        if len(u) != len(v):
            return f"{name} has {len(v)} coordinates, not {len(u)}"
        if not np.array_equal(u.view(np.uint32), v.view(np.uint32)):
            return f"its {name} coordinates differ"
    if a.data.shape != b.data.shape:
        return f"its grid is {b.data.shape[0]} x {b.data.shape[1]}"
    return None


def open_get2da(path, data_set=1, capacity=None, drop_variables=None) -> xr.Dataset:
    """The Dataset of data set `data_set` (from 1) of the file at path, or
    of every data set stacked along `data_set` when data_set is "all"."""
    path = os.fspath(path)
    stacked = isinstance(data_set, str)
    if stacked and data_set != "all":
        raise ValueError(f'get2da: data_set is a number from 1 or "all", not {data_set!r}')
    number = None
    if not stacked:
        number = int(data_set)
        if number < 1:
            raise ValueError(f"get2da: data sets are counted from 1, not {number}")
    sets, reading = _open_sets(path, number, capacity)
    if not sets:
        where = "holds no data set" if stacked else f"has no data set {number}"
        raise ValueError(f"get2da: {path} {where}")
    first = sets[0]
    if stacked:
        for index, ds in enumerate(sets[1:], 2):
            differs = _same_axes(first, ds)
            if differs:
                raise ValueError(f"get2da: cannot stack the data sets of {path}: data set "
                                 f"{index} has other axes than data set 1 ({differs})")
    ny, nx = first.data.shape
    variables = {}
    for name, values, cells, captions, code in (
            ("x", first.x, nx, (first.xcaption, first.xcaption2), first.ixcode),
            ("y", first.y, ny, (first.ycaption, first.ycaption2), first.iycode)):
        coordinate, bounds = _coordinate(name, values, cells, *captions, code)
        variables[name] = coordinate
        if bounds is not None:
            variables[f"{name}_bnds"] = bounds
    dims = ((STACK_DIM,) if stacked else ()) + ("y", "x")
    shape = ((len(sets),) if stacked else ()) + (ny, nx)
    zattrs = {**_caption_attrs(first.zcaption, first.zcaption2), "code": int(first.izcode),
              "ancillary_variables": ERRORS}
    eattrs = {"long_name": f"error of {first.zcaption}" if first.zcaption else "error"}
    if "units" in zattrs:
        eattrs["units"] = zattrs["units"]
    chunks = dict(zip(dims, (1,) + shape[1:] if stacked else shape))
    for name, field, attrs in ((VALUES, "data", zattrs), (ERRORS, "e", eattrs)):
        data = indexing.LazilyIndexedArray(_Values(shape, reading, field))
        variables[name] = xr.Variable(dims, data, attrs,
                                      encoding={**_NO_FILL, "preferred_chunks": chunks})
    coords = [n for n in variables if n not in (VALUES, ERRORS)]
    if stacked:
        variables[STACK_DIM] = xr.Variable((STACK_DIM,),
                                           np.arange(1, len(sets) + 1, dtype=np.int32))
        # Each data set's own texts, named as ds2d's netCDF files name them.
        per_set = {
            "data_set_title": np.array([str(d.longtitle1) for d in sets], dtype=str),
            "data_set_user_record_count": np.array([d.nuserecs for d in sets], dtype=np.int32),
            "data_set_user_record_1": np.array([str(d.longtitle2) for d in sets], dtype=str),
            "data_set_user_record_2": np.array([str(d.longtitle3) for d in sets], dtype=str),
        }
        for name, values in per_set.items():
            variables[name] = xr.Variable((STACK_DIM,), values)
        coords += [STACK_DIM, *per_set]
    if drop_variables:
        for name in drop_variables:
            variables.pop(name, None)
        coords = [n for n in coords if n in variables]
    result = xr.Dataset({n: v for n, v in variables.items() if n not in coords},
                        coords={n: variables[n] for n in coords}, attrs=_dataset_attrs(first))
    if not stacked:
        result.attrs["data_set"] = number
    return result


def looks_like_data_set_file(path) -> bool:
    """Whether the file at path begins like a data-set file: the framing of a
    binary data-set file (ds2d's rule), or the code records of a text one."""
    try:
        with open(path, "rb") as f:
            head = f.read(1024)
            if _g._is_binary(path):
                return True
    except (OSError, TypeError, ValueError):
        return False
    lines = head.split(b"\n")
    if len(lines) < 6:
        return False
    # The X, Y and Z code records and the user-record count begin with an
    # integer of three columns.
    return all(re.fullmatch(rb" *[-+]?\d+", line[:3]) for line in lines[1:5])


class Get2daBackendEntrypoint(BackendEntrypoint):
    """xarray's engine "get2da": the data sets of text and binary data-set files."""

    description = "Two-dimensional data sets of the get2da text and binary formats"
    open_dataset_parameters = ("filename_or_obj", "drop_variables", "data_set", "capacity")

    def open_dataset(self, filename_or_obj, *, drop_variables=None, data_set=1, capacity=None):
        return open_get2da(filename_or_obj, data_set=data_set, capacity=capacity,
                           drop_variables=drop_variables)

    def guess_can_open(self, filename_or_obj):
        if not isinstance(filename_or_obj, (str, os.PathLike)):
            return False
        return looks_like_data_set_file(filename_or_obj)


# ---------------------------------------------------------------------------
# Back from xarray.


def _axis_from(ds: xr.Dataset, dim: str, cells: int):
    """The coordinates of the file's axis along dim: points, or boundaries
    from CF bounds; None when the Dataset has no coordinate there."""
    if dim not in ds.variables:
        return None, {}
    coordinate = ds.variables[dim]
    if coordinate.ndim != 1 or not np.issubdtype(coordinate.dtype, np.number):
        raise ValueError(f"get2da: the coordinate {dim} is not a 1-D array of numbers, so it "
                         "is neither points nor boundaries")
    bounds_name = coordinate.attrs.get("bounds")
    if bounds_name is None:
        return np.asarray(coordinate.values, np.float32), coordinate.attrs
    if bounds_name not in ds.variables:
        raise ValueError(f"get2da: the coordinate {dim} names the bounds {bounds_name}, which "
                         "the Dataset does not hold")
    bounds = np.asarray(ds.variables[bounds_name].values, np.float32)
    if bounds.shape != (cells, 2):
        raise ValueError(f"get2da: the bounds {bounds_name} have the shape {bounds.shape}, not "
                         f"({cells}, 2)")
    if cells and not np.array_equal(bounds[1:, 0].view(np.uint32), bounds[:-1, 1].view(np.uint32)):
        raise ValueError(f"get2da: the bounds {bounds_name} are not adjacent bins (each one "
                         "beginning where the one before ends), so the axis is neither points "
                         "nor boundaries")
    if cells == 0:
        return np.zeros(0, np.float32), coordinate.attrs
    return np.concatenate([bounds[:, 0], bounds[-1:, 1]]), coordinate.attrs


def _captions(attrs) -> tuple:
    return (str(attrs.get("long_name", "")),
            str(attrs.get("units", attrs.get("caption2", ""))))


def from_xarray(ds: xr.Dataset) -> "_g.DataSet":
    """The DataSet (for get2da.write) of a Dataset as the backend gives it,
    or one made by hand: values `z` (or the one 2-D data variable), errors
    from its ancillary_variables or `z_error` (optional), 1-D coordinates
    with optional CF bounds, and the attributes the backend writes."""
    if isinstance(ds, xr.DataArray):
        ds = ds.to_dataset(name=ds.name or VALUES)
    if VALUES in ds.data_vars:
        name = VALUES
    else:
        candidates = [n for n, v in ds.data_vars.items() if v.ndim == 2 and not n.endswith("_bnds")]
        if len(candidates) != 1:
            raise ValueError("get2da: the Dataset has no variable z and not exactly one 2-D data "
                             f"variable to take as the values ({sorted(map(str, ds.data_vars))})")
        name = candidates[0]
    values = ds[name].variable
    if values.ndim != 2:
        raise ValueError(f"get2da: the values {name} have {values.ndim} dimensions "
                         f"{values.dims}; a data set is 2-D (y, x)"
                         + (f": select one with .isel({values.dims[0]}=...)" if values.ndim == 3
                            else ""))
    ydim, xdim = values.dims
    ny, nx = values.shape
    errors_name = str(values.attrs.get("ancillary_variables", ERRORS)).split()
    errors_name = errors_name[0] if errors_name else ERRORS
    errors = None
    if errors_name in ds.variables:
        ev = ds.variables[errors_name]
        if ev.dims != values.dims:
            raise ValueError(f"get2da: the errors {errors_name} lie on {ev.dims}, the values on "
                             f"{values.dims}")
        errors = np.asarray(ev.values, np.float32)
    x, xattrs = _axis_from(ds, xdim, nx)
    y, yattrs = _axis_from(ds, ydim, ny)
    attrs = ds.attrs
    nuserecs = attrs.get("user_record_count")
    iflag = attrs.get("layout_flag")
    if errors is None:
        iflag = 1
    fields = {
        "longtitle1": ("title", attrs.get("title", "")),
        "longtitle2": ("user_record_1", attrs.get("user_record_1", "")),
        "longtitle3": ("user_record_2", attrs.get("user_record_2", "")),
    }
    for axis, vattrs in (("x", xattrs), ("y", yattrs), ("z", values.attrs)):
        first, second = _captions(vattrs)
        fields[f"{axis}caption"] = (f"long_name of {axis}", first)
        fields[f"{axis}caption2"] = (f"units (or caption2) of {axis}", second)
    for field, (what, text) in fields.items():
        length = _g._TITLE_LEN if field.startswith("longtitle") else _g._CAPTION_LEN
        try:
            _g._field(field, text, length)
        except ValueError:
            size = len(str(text).encode("utf-8", errors="replace"))
            raise ValueError(f"get2da: the {what} takes {size} bytes in UTF-8; its field holds "
                             f"{length}") from None
    return _g.DataSet(
        data=np.asarray(values.values, np.float32), e=errors, x=x, y=y,
        ixcode=int(xattrs.get("code", 0)), iycode=int(yattrs.get("code", 0)),
        izcode=int(values.attrs.get("code", 0)),
        nuserecs=None if nuserecs is None else int(nuserecs),
        iflag=None if iflag is None else int(iflag),
        **{field: text for field, (_, text) in fields.items()})
