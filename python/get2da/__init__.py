"""Two-dimensional data sets in the get2da text and binary formats.

    import get2da

    for ds in get2da.read("grid.dat"):          # text or binary, told apart by content
        print(ds.longtitle1, ds.data.shape)     # values and errors shaped (ny, nx)
    get2da.write("grid.bin", datasets, binary=True)

read() yields one DataSet per data set of a file; write() writes DataSet
objects. A file the reader cannot take, or a data set the writer refuses,
raises Get2daError with the message line the library wrote and the status code
it stored. The module calls libget2da through ctypes: GET2DA_LIBRARY names the
library to load; otherwise it is the one installed with this module, or the
one the dynamic loader finds.

The library writes its message lines to standard output (file descriptor 1).
Around each call this module sends descriptor 1 to a temporary file, so the
lines reach Python (DataSet.messages, Get2daError.messages) and never mix with
the program's own output. Output that another thread writes to descriptor 1
during such a call is taken along with them. Calls into the library are
serialised by a lock: the library is not re-entrant.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import dataclasses
import os
import sys
import tempfile
import threading
from typing import Iterable, Iterator, Optional

import warnings

import numpy as np

from ._version import __version__

__all__ = ["DataSet", "Get2daError", "PrecisionWarning", "read", "write", "from_xarray",
           "NO_MORE_DATA_SETS", "FAILED", "__version__"]

# The library's file name as the loader finds it, by its major version.
_SONAME = "libget2da.so." + __version__.split(".")[0]

# Status codes the routines store over a code of the file.
NO_MORE_DATA_SETS = 998
FAILED = 999

# The capacities the module entry reads with: X and Y coordinates, values.
DEFAULT_CAPACITY = (1000, 1000, 1001 * 1001)

_TITLE_LEN = 80
_CAPTION_LEN = 40
_CAPTIONS = ("xcaption", "xcaption2", "ycaption", "ycaption2", "zcaption", "zcaption2")
# Character arguments in argument order, with their fixed lengths.
_STRINGS = (("longtitle1", _TITLE_LEN),) + tuple((c, _CAPTION_LEN) for c in _CAPTIONS) + (
    ("longtitle2", _TITLE_LEN),
    ("longtitle3", _TITLE_LEN),
)
_LENGTHS = tuple(n for _, n in _STRINGS)
# Units the module may use: above the preconnected ones and the entry's 52.
_UNITS = tuple(u for u in range(99, 9, -1) if u != 52)
_INT32 = (-(2**31), 2**31 - 1)
# The first words of the line a reader writes when no data set is left: the
# status 998 alone does not tell, since a file may carry 998 as a code.
_NO_MORE_DATA_SETS_LINE = "ERROR - NO MORE DATA SETS IN FILE"
# Fills the title before each read: a byte of it changed shows that the reader
# took part of a title record before the file ended.
_UNTOUCHED = b"\x01"


class PrecisionWarning(UserWarning):
    """write() to the text format drops digits: values and errors keep 5
    significant digits there, coordinates 7."""


class Get2daError(Exception):
    """A data set the library could not read or write.

    message is the first message line the library wrote (without its leading
    blank), messages all of them, status the status code (999 for a failure;
    0 when the library stored none; 998 for a file that ends inside a record
    where the next data set would begin).
    """

    def __init__(self, message: str, status: int, messages: Optional[list] = None,
                 reason: str = ""):
        super().__init__(f"{reason}: {message} (status {status})" if reason else
                         f"{message} (status {status})")
        self.message = message
        self.status = status
        self.messages = list(messages) if messages else [message]


@dataclasses.dataclass
class DataSet:
    """One data set: a grid of ny rows by nx columns with one error per value.

    x has nx coordinates (one per column) or nx + 1 (column boundaries), y
    likewise ny or ny + 1. Strings are without their trailing blanks. scale is
    written to the file and applied by the reader, so a DataSet from read()
    holds scaled values and scale 1.0. iflag is the layout of values and
    errors in a text or binary file: 1 values only (errors read back as 0),
    2 value and error pairs, 3 all values then all errors; write() takes 1
    when e is None and 3 otherwise. nuserecs is the number of user records
    (at most two are kept, in longtitle2 and longtitle3); write() takes it
    from the user records given when it is None. messages holds the lines the
    reader wrote for this data set, such as a warning that an axis was cut.
    """

    data: np.ndarray
    e: Optional[np.ndarray] = None
    x: Optional[np.ndarray] = None
    y: Optional[np.ndarray] = None
    longtitle1: str = ""
    longtitle2: str = ""
    longtitle3: str = ""
    xcaption: str = ""
    xcaption2: str = ""
    ycaption: str = ""
    ycaption2: str = ""
    zcaption: str = ""
    zcaption2: str = ""
    ixcode: int = 0
    iycode: int = 0
    izcode: int = 0
    nuserecs: Optional[int] = None
    iflag: Optional[int] = None
    scale: float = 1.0
    messages: list = dataclasses.field(default_factory=list)

    @property
    def ixmode(self) -> int:
        """0 for one X coordinate per column, 1 for column boundaries."""
        return len(self.x) - self.data.shape[1] if self.x is not None else 0

    @property
    def iymode(self) -> int:
        """0 for one Y coordinate per row, 1 for row boundaries."""
        return len(self.y) - self.data.shape[0] if self.y is not None else 0


# ---------------------------------------------------------------------------
# The library and the calls into it.

_lock = threading.RLock()
_lib = None
_libc = ctypes.CDLL(None)
_units_in_use: set = set()
# The file that descriptor 1 goes to during a call, one per process.
_capture = None


def _library():
    global _lib
    with _lock:
        if _lib is None:
            _lib = _load_library()
        return _lib


def _load_library():
    path = os.environ.get("GET2DA_LIBRARY")
    if not path:
        here = os.path.dirname(os.path.abspath(__file__))
        try:
            from ._location import LIBRARY  # written by `cmake --install`
        except ImportError:
            beside = os.path.join(here, _SONAME)
            path = beside if os.path.exists(beside) else (
                ctypes.util.find_library("get2da") or _SONAME)
        else:
            path = os.path.normpath(os.path.join(here, LIBRARY))
    lib = ctypes.CDLL(path)
    p, i = ctypes.c_void_p, ctypes.c_int
    for name in ("get2da_", "get2db_"):
        getattr(lib, name).argtypes = [p] * 24 + [i] * 9
        getattr(lib, name).restype = None
    for name in ("put2da_", "put2db_"):
        getattr(lib, name).argtypes = [p] * 25 + [i] * 9
        getattr(lib, name).restype = None
    lib.uopen_.argtypes = [p] * 5 + [i] * 3
    lib.uopen_.restype = None
    lib.uclose_.argtypes = [p, p]
    lib.uclose_.restype = None
    return lib


def _flush_stdout():
    for stream in (sys.stdout, sys.__stdout__):
        if stream is not None:
            try:
                stream.flush()
            except (OSError, ValueError):
                pass
    _libc.fflush(None)


def _captured(call) -> list:
    """Runs call() with descriptor 1 on a temporary file; returns the lines
    written there, each without its line feed and its leading blank."""
    global _capture
    with _lock:
        _flush_stdout()
        if _capture is None or _capture[0] != os.getpid():
            _capture = (os.getpid(), tempfile.TemporaryFile(buffering=0))
        capture = _capture[1]
        capture.seek(0)
        capture.truncate()
        try:
            saved = os.dup(1)
        except OSError:  # descriptor 1 closed: it is closed again afterwards
            saved = None
        os.dup2(capture.fileno(), 1)
        try:
            call()
        finally:
            _libc.fflush(None)
            if saved is None:
                os.close(1)
            else:
                os.dup2(saved, 1)
                os.close(saved)
        capture.seek(0)
        text = capture.read().decode("latin-1")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [line[1:] if line.startswith(" ") else line for line in lines]


class _Unit:
    """A unit of the library connected to a file, with a number of its own."""

    def __init__(self, path: bytes, status: str, form: str):
        with _lock:
            free = [u for u in _UNITS if u not in _units_in_use]
            if not free:
                raise RuntimeError("get2da: every unit is in use")
            self.number = ctypes.c_int(free[0])
            _units_in_use.add(free[0])
        iostat = ctypes.c_int(0)
        st, fm = status.encode(), form.encode()
        try:
            with _lock:
                _library().uopen_(ctypes.addressof(self.number), path, st, fm,
                                  ctypes.addressof(iostat), len(path), len(st), len(fm))
        except BaseException:
            self._release()
            raise
        if iostat.value != 0:
            self._release()
            shown = os.fsdecode(path)
            if 1 <= iostat.value <= 99:  # the system's error number
                raise OSError(iostat.value, os.strerror(iostat.value), shown)
            raise Get2daError(f"cannot open {shown}: error {iostat.value}", iostat.value)

    def close(self):
        if self.number is None:
            return
        iostat = ctypes.c_int(0)
        with _lock:
            _library().uclose_(ctypes.addressof(self.number), ctypes.addressof(iostat))
        self._release()
        if iostat.value != 0:
            raise Get2daError(f"closing the file failed: error {iostat.value}", iostat.value)

    def _release(self):
        with _lock:
            _units_in_use.discard(self.number.value)
        self.number = None


def _path(path) -> bytes:
    raw = os.fsencode(path)
    if b"\0" in raw:
        raise ValueError("get2da: a file name cannot hold a NUL byte")
    if raw.endswith(b" "):
        raise ValueError("get2da: a file name cannot end with a blank (the library drops it)")
    return raw


def _int32(name: str, value) -> int:
    v = int(value)
    if not _INT32[0] <= v <= _INT32[1]:
        raise ValueError(f"get2da: {name} = {v} does not fit a 32-bit integer")
    return v


# ---------------------------------------------------------------------------
# Reading.


def read(path, binary: Optional[bool] = None, *, capacity=DEFAULT_CAPACITY) -> Iterator[DataSet]:
    """Yields every data set of the file at path, in order.

    binary: True for the binary format, False for the text format, None to
    tell them apart by content: a file that begins with the framing of a
    binary record (a length word L, L bytes, L again) is binary, any other
    text. capacity: the most X coordinates, Y coordinates and values a data
    set may have; a larger data set raises Get2daError. The file is opened
    when iteration begins and closed when it ends; standard input, a pipe or
    another input that cannot seek is first copied to a temporary file.
    """
    raw = _path(path)
    caps = tuple(_int32("capacity", c) for c in capacity)
    if len(caps) != 3 or min(caps) < 0:
        raise ValueError("get2da: capacity is three counts of 0 or more")
    return _read_file(raw, binary, caps)


def _read_file(path: bytes, binary: Optional[bool], caps) -> Iterator[DataSet]:
    """Yields the data sets of the file; a pipe or another input that cannot
    seek is first copied whole to a temporary file, which the library reads
    (so telling the format apart consumes nothing)."""
    copy = None
    try:
        with open(path, "rb") as f:
            if not f.seekable():
                copy = tempfile.NamedTemporaryFile(prefix="get2da-", delete=False)
                with copy:
                    while True:
                        block = f.read(1 << 20)
                        if not block:
                            break
                        copy.write(block)
                path = os.fsencode(copy.name)
            elif binary is None:
                binary = _looks_binary(f, f.read(8))
        if binary is None:
            with open(path, "rb") as f:
                binary = _looks_binary(f, f.read(8))
        yield from _read(path, bool(binary), caps)
    finally:
        if copy is not None:
            os.unlink(copy.name)


def _looks_binary(f, head: bytes) -> bool:
    """Whether a file begins with the framing of a binary data-set file: a
    length word L of 0 or more found again after L bytes of payload. head
    holds the first bytes of the seekable file f."""
    if len(head) < 4:
        return False
    length = int.from_bytes(head[:4], "little", signed=True)
    if length < 0:
        return False
    if len(head) >= 8 + length:
        return head[4 + length:8 + length] == head[:4]
    f.seek(4 + length)
    return f.read(4) == head[:4]


def _ends_with_whole_record(path: bytes) -> bool:
    """Whether a binary file ends with a whole record: its last four bytes are
    a length word L found again L bytes before them. An empty file does."""
    with open(path, "rb") as f:
        size = f.seek(0, os.SEEK_END)
        if size == 0:
            return True
        if size < 8:
            return False
        f.seek(size - 4)
        word = f.read(4)
        length = int.from_bytes(word, "little", signed=True)
        at = size - 8 - length
        if length < 0 or at < 0:
            return False
        f.seek(at)
        return f.read(4) == word


def _read(path: bytes, binary: bool, caps) -> Iterator[DataSet]:
    lib = _library()
    get = lib.get2db_ if binary else lib.get2da_
    unit = _Unit(path, "OLD", "UNFORMATTED" if binary else "FORMATTED")
    try:
        # Arrays and fields shared by the calls; each data set gets copies.
        x = np.zeros(max(caps[0], 1), np.float32)
        y = np.zeros(max(caps[1], 1), np.float32)
        data = np.zeros(max(caps[2], 1), np.float32)
        e = np.zeros(max(caps[2], 1), np.float32)
        names = ("ndata", "izcode", "iflag", "nxc", "ixmode", "ixcode", "nyc", "iymode", "iycode",
                 "nuserecs")
        while True:
            ints = {n: ctypes.c_int(0) for n in names}
            ints["nxc"].value, ints["nyc"].value, ints["ndata"].value = caps
            texts = {n: ctypes.create_string_buffer(b" " * length, length) for n, length in _STRINGS}
            ctypes.memset(texts["longtitle1"], _UNTOUCHED[0], _TITLE_LEN)
            a = {n: ctypes.addressof(v) for n, v in ints.items()}
            t = {n: ctypes.addressof(v) for n, v in texts.items()}
            args = (ctypes.addressof(unit.number), x.ctypes.data, y.ctypes.data, data.ctypes.data,
                    e.ctypes.data, a["ndata"], a["izcode"], a["iflag"], a["nxc"], a["ixmode"],
                    a["ixcode"], a["nyc"], a["iymode"], a["iycode"], t["longtitle1"],
                    t["xcaption"], t["xcaption2"], t["ycaption"], t["ycaption2"], t["zcaption"],
                    t["zcaption2"], a["nuserecs"], t["longtitle2"], t["longtitle3"]) + _LENGTHS
            lines = _captured(lambda: get(*args))
            v = {n: c.value for n, c in ints.items()}
            if v["izcode"] == NO_MORE_DATA_SETS and lines and lines[0].startswith(
                    _NO_MORE_DATA_SETS_LINE):
                title = texts["longtitle1"].raw
                if title != _UNTOUCHED * _TITLE_LEN or (binary and not _ends_with_whole_record(path)):
                    raise Get2daError(lines[0], NO_MORE_DATA_SETS, lines,
                                      reason="the file ends inside a record")
                return
            if lines and FAILED in (v["izcode"], v["ixcode"], v["iycode"]):
                raise Get2daError(lines[0], FAILED, lines)
            nx, ny = v["nxc"] - v["ixmode"], v["nyc"] - v["iymode"]
            if v["nxc"] < 0 or v["nyc"] < 0 or nx < 0 or ny < 0 or nx * ny != v["ndata"]:
                raise Get2daError(f"the axes ({v['nxc']} and {v['nyc']} coordinates) do not "
                                  f"describe the grid of {v['ndata']} values", FAILED, lines)
            n = v["ndata"]
            strings = {name: _text(texts[name].raw) for name, _ in _STRINGS}
            yield DataSet(data=data[:n].reshape(ny, nx).copy(), e=e[:n].reshape(ny, nx).copy(),
                          x=x[:v["nxc"]].copy(), y=y[:v["nyc"]].copy(), ixcode=v["ixcode"],
                          iycode=v["iycode"], izcode=v["izcode"], nuserecs=v["nuserecs"],
                          iflag=v["iflag"], scale=1.0, messages=lines, **strings)
    finally:
        unit.close()


def from_xarray(ds):
    """The DataSet of an xarray Dataset (see get2da.xarray_backend.from_xarray)."""
    from .xarray_backend import from_xarray as convert
    return convert(ds)


# ---------------------------------------------------------------------------
# Writing.


class _Text(str):
    """A text field as read: the string, and the bytes it came from, which
    write() puts back as they were (a field read as Latin-1 would otherwise
    go out in UTF-8)."""

    raw: bytes

    def __new__(cls, raw: bytes):
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            text = raw.decode("latin-1")
        self = super().__new__(cls, text)
        self.raw = raw
        return self

    def __reduce__(self):
        return (_Text, (self.raw,))


def _text(raw: bytes) -> str:
    """A field's bytes without their trailing blanks, as UTF-8 where they are
    valid UTF-8 and as Latin-1 otherwise."""
    return _Text(raw.rstrip(b" "))


def _field(name: str, value, length: int) -> bytes:
    """The bytes of a text field: those it was read from, the bytes given, or
    the string in UTF-8; blank-filled to its length."""
    if isinstance(value, _Text):
        raw = value.raw
    elif isinstance(value, (bytes, bytearray)):
        raw = bytes(value)
    else:
        try:
            raw = str(value).encode("utf-8", errors="surrogateescape")
        except UnicodeEncodeError as error:
            raise ValueError(f"get2da: {name} cannot be written as bytes: {error}") from None
    if len(raw) > length:
        raise ValueError(f"get2da: {name} takes {len(raw)} bytes; its field holds {length}")
    return raw.ljust(length, b" ")


def _digits_lost(a: np.ndarray, digits: int) -> int:
    """How many numbers of a do not come back whole from the text format with
    `digits` significant digits (as printf's %.*E writes them)."""
    a = np.ravel(a).astype(np.float32)
    if a.size == 0:
        return 0
    with np.errstate(all="ignore"):
        v = a.astype(np.float64)
        exponent = np.floor(np.log10(np.abs(np.where(v == 0, 1, v))))
        step = 10.0 ** (exponent - (digits - 1))
        near = (np.round(v / step) * step).astype(np.float32)
    doubt = np.flatnonzero(~(near == a) & np.isfinite(a))
    if doubt.size:  # decided exactly by the written text itself
        text = np.char.mod(f"%.{digits - 1}E", v[doubt])
        doubt = doubt[text.astype(np.float64).astype(np.float32) != a[doubt]]
    return int(doubt.size + np.count_nonzero(~np.isfinite(a)))


def _axis(name: str, values, cells: int) -> np.ndarray:
    if values is None:
        return np.arange(cells, dtype=np.float32)
    a = np.ascontiguousarray(values, dtype=np.float32)
    if a.ndim != 1 or len(a) not in (cells, cells + 1):
        raise ValueError(f"get2da: {name} needs {cells} coordinates (points) or {cells + 1} "
                         f"(boundaries), not {a.shape}")
    return a


def _writer_arguments(ds: DataSet, binary: bool):
    data = np.ascontiguousarray(ds.data, dtype=np.float32)
    if data.ndim != 2:
        raise ValueError(f"get2da: data must be two-dimensional (ny, nx), not {data.shape}")
    ny, nx = data.shape
    if ds.e is None:
        e = np.zeros_like(data)
    else:
        e = np.ascontiguousarray(ds.e, dtype=np.float32)
        if e.shape != data.shape:
            raise ValueError(f"get2da: e has the shape {e.shape}, data {data.shape}")
    x, y = _axis("x", ds.x, nx), _axis("y", ds.y, ny)
    iflag = ds.iflag if ds.iflag is not None else (1 if ds.e is None else 3)
    if iflag not in (1, 2, 3):
        raise ValueError(f"get2da: iflag is 1, 2 or 3, not {iflag}")
    nuserecs = ds.nuserecs
    if nuserecs is None:
        nuserecs = 2 if ds.longtitle3 else 1 if ds.longtitle2 else 0
    ints = {"ixcode": ds.ixcode, "iycode": ds.iycode, "izcode": ds.izcode, "nuserecs": nuserecs,
            "ndata": data.size, "nxc": len(x), "nyc": len(y), "iflag": iflag,
            "ixmode": len(x) - nx, "iymode": len(y) - ny}
    ints = {k: _int32(k, v) for k, v in ints.items()}
    if not binary:
        # Wider numbers would come out as asterisks in their text fields.
        for k in ("ixcode", "iycode", "izcode"):
            if not -99 <= ints[k] <= 999:
                raise ValueError(f"get2da: {k} = {ints[k]} does not fit the text format (-99 to 999)")
        if max(len(x), len(y)) > 99999 or max(nx, ny) > 999999:
            raise ValueError("get2da: the grid is too large for the text format")
        # NAN, INF and -INF are written, but the text reader does not take them.
        written = [("data", data), ("x", x), ("y", y), ("scale", ds.scale)]
        if iflag != 1:
            written.append(("e", e))
        for k, a in written:
            if not np.all(np.isfinite(np.float32(a) if k == "scale" else a)):
                raise ValueError(f"get2da: {k} holds a value the text format cannot carry "
                                 "(not a number or infinite); the binary format keeps it")
    fields = {name: _field(name, getattr(ds, name), length) for name, length in _STRINGS}
    return data, e, x, y, float(np.float32(ds.scale)), ints, fields


def write(path, datasets: Iterable[DataSet], binary: bool = False) -> None:
    """Writes the data sets, in order, to a new file at path (an existing
    file is replaced): the text format, or the binary format when binary is
    True. A data set the writer refuses raises Get2daError; the file then
    holds the data sets before it and part of that one.

    Each data set is written with iflag as given, or 1 (values only) when e
    is None and 3 otherwise; nuserecs as given, or from the user records that
    are not empty; at most two user records are written. The binary format
    keeps every bit. The text format keeps 5 significant digits of values and
    errors and 7 of coordinates (998001 comes back as 998000) and writes a
    negative zero as 0: write() then issues a PrecisionWarning naming the
    data set and how many numbers lose digits. Text fields are written as
    the bytes they were read from, as bytes given, or as UTF-8; a field
    longer than its 80 or 40 bytes, and input the text format cannot carry
    (a code outside -99 to 999, a value that is not finite), raise ValueError
    before anything is written."""
    raw = _path(path)
    if isinstance(datasets, DataSet):
        datasets = [datasets]
    prepared = [_writer_arguments(ds, binary) for ds in datasets]
    for number, (data, e, x, y, _, ints, _) in enumerate(prepared, 1):
        if not binary:
            lost = (_digits_lost(x, 7) + _digits_lost(y, 7) + _digits_lost(data, 5) +
                    (_digits_lost(e, 5) if ints["iflag"] != 1 else 0))
            if lost:
                warnings.warn(f"get2da: data set {number}: {lost} "
                              f"{'number loses' if lost == 1 else 'numbers lose'} digits in the "
                              "text format (7 significant digits for coordinates, 5 for values "
                              "and errors); the binary format keeps every bit",
                              PrecisionWarning, stacklevel=2)
        if ints["nuserecs"] > 2:
            warnings.warn(f"get2da: data set {number}: only 2 of its {ints['nuserecs']} user "
                          "records are written", PrecisionWarning, stacklevel=2)
    lib = _library()
    put = lib.put2db_ if binary else lib.put2da_
    unit = _Unit(raw, "REPLACE", "UNFORMATTED" if binary else "FORMATTED")
    try:
        for data, e, x, y, scale, ints, fields in prepared:
            c = {k: ctypes.c_int(v) for k, v in ints.items()}
            cscale = ctypes.c_float(scale)
            a = {k: ctypes.addressof(v) for k, v in c.items()}
            args = (ctypes.addressof(unit.number), a["iflag"], x.ctypes.data, y.ctypes.data,
                    data.ctypes.data, e.ctypes.data, ctypes.addressof(cscale), a["ndata"],
                    a["izcode"], a["nxc"], a["ixmode"], a["ixcode"], a["nyc"], a["iymode"],
                    a["iycode"], fields["longtitle1"], fields["xcaption"], fields["xcaption2"],
                    fields["ycaption"], fields["ycaption2"], fields["zcaption"],
                    fields["zcaption2"], a["nuserecs"], fields["longtitle2"],
                    fields["longtitle3"]) + _LENGTHS
            lines = _captured(lambda: put(*args))
            if lines:
                raise Get2daError(lines[0], FAILED, lines)
    finally:
        unit.close()
