"""Two-dimensional data sets in the get2da text and binary formats.

    import get2da

    for ds in get2da.read("grid.dat"):          # text or binary, told apart by content
        print(ds.longtitle1, ds.data.shape)     # values and errors shaped (ny, nx)
    get2da.write("grid.bin", datasets, binary=True)

read() yields one DataSet per data set of a file; write() writes DataSet
objects. A file the reader cannot take, or a data set the writer refuses,
raises Get2daError, which says where the file is wrong and carries the
library's message lines and status code. The module calls libget2da through
ctypes: GET2DA_LIBRARY names the library to load; otherwise it is the one
installed with this module, or the one the dynamic loader finds.

The library's message lines reach Python through its message sink of the
calling thread (DataSet.messages, Get2daError.messages), never standard
output. Each open file has a unit of its own, with a lock of its own: reads
of different files from different threads run at the same time.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import dataclasses
import os
import tempfile
import threading
import types
import warnings
from typing import Iterable, Iterator, Optional

import numpy as np

from ._version import __version__

__all__ = ["DataSet", "Get2daError", "PrecisionWarning", "read", "write", "from_xarray",
           "NO_MORE_DATA_SETS", "FAILED", "__version__"]

# The library's file name as the loader finds it, by its major version.
_SONAME = "libget2da.so." + __version__.split(".")[0]

# Status codes the routines store over a code of the file.
NO_MORE_DATA_SETS = 998
FAILED = 999

# The capacities the arrays of a read begin with: X and Y coordinates, values.
# A data set that declares more is read again with room for it. numpy leaves
# the pages of an array it does not touch unallocated.
_FIRST_CAPACITY = (1 << 16, 1 << 16, 1 << 22)

_TITLE_LEN = 80
_CAPTION_LEN = 40
_CAPTIONS = ("xcaption", "xcaption2", "ycaption", "ycaption2", "zcaption", "zcaption2")
# Character arguments in argument order, with their fixed lengths.
_STRINGS = (("longtitle1", _TITLE_LEN),) + tuple((c, _CAPTION_LEN) for c in _CAPTIONS) + (
    ("longtitle2", _TITLE_LEN),
    ("longtitle3", _TITLE_LEN),
)
_LENGTHS = tuple(n for _, n in _STRINGS)
# Where each field stands in the one blank-filled buffer a read passes.
_OFFSETS = tuple(sum(_LENGTHS[:i]) for i in range(len(_LENGTHS)))
_BLANKS = b" " * sum(_LENGTHS)
# The integer arguments of a reader, in argument order (nuserecs last).
_INTS = {name: i for i, name in enumerate(("ndata", "izcode", "iflag", "nxc", "ixmode", "ixcode",
                                             "nyc", "iymode", "iycode", "nuserecs"))}
_INT32 = (-(2**31), 2**31 - 1)
# The ranges of the text format's integer fields (GET2DA_TEXT_..._MIN and
# _MAX in get2da.h): codes, axis counts, grid sizes.
_TEXT_CODES = (-99, 999)
_TEXT_AXIS_COUNTS = (-9999, 99999)
_TEXT_GRID_SIZES = (-99999, 999999)
# What the library's report says of a file's end and of an axis.
_END_AT_BOUNDARY, _END_IN_FIRST_RECORD, _END_INSIDE_RECORD = 1, 2, 4
_AXIS_FAILED = 3
# The records of a data set, as the report numbers them.
_RECORDS = (None, "title", "X code record", "Y code record", "Z code record",
            "user-record count", "user record", "X axis count", "X coordinates",
            "Y axis count", "Y coordinates", "dimensions record", "flag record", "values",
            "errors")


class PrecisionWarning(UserWarning):
    """write() to the text format drops digits: values and errors keep 5
    significant digits there, coordinates 7."""


class Get2daError(Exception):
    """A data set the library could not read or write.

    str() says where: the file, the data set (from 1), the record, the line
    and columns (text) or the byte offset (binary), the text found and the
    descriptor it was read under, and the library's message line. message is
    the first message line the library wrote (without its leading blank),
    messages all of them, status the status code (999 for a failure; 0 when
    the library stored none; 998 for a file that ends inside a record where
    the next data set would begin). data_set, record, line, offset, columns
    (first, last), field, descriptor and outcome (the library's outcome
    number) are those of the failed statement, None where not known.
    """

    def __init__(self, message: str, status: int, messages: Optional[list] = None,
                 reason: str = "", **where):
        detail = f"{message} (status {status})" if message else f"status {status}"
        super().__init__(f"{reason}: {detail}" if reason else detail)
        self.message = message
        self.status = status
        self.messages = list(messages) if messages else ([message] if message else [])
        for name in ("data_set", "record", "line", "offset", "columns", "field", "descriptor",
                     "outcome"):
            setattr(self, name, where.get(name))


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


class _Position(ctypes.Structure):
    _fields_ = [("offset", ctypes.c_longlong), ("line", ctypes.c_longlong)]


class _Report(ctypes.Structure):
    """The library's report of the last data-set call on this thread."""

    _fields_ = [("status", ctypes.c_int), ("file_end", ctypes.c_int), ("start", _Position),
                ("values", _Position), ("end", _Position), ("nuserecs", ctypes.c_int),
                ("x_count", ctypes.c_int), ("y_count", ctypes.c_int), ("nx", ctypes.c_int),
                ("ny", ctypes.c_int), ("x_axis", ctypes.c_int), ("y_axis", ctypes.c_int),
                ("data_cut", ctypes.c_int), ("outcome", ctypes.c_int), ("record", ctypes.c_int),
                ("line", ctypes.c_longlong), ("offset", ctypes.c_longlong),
                ("first_column", ctypes.c_int), ("last_column", ctypes.c_int),
                ("field", ctypes.c_char * 84), ("descriptor", ctypes.c_char * 24),
                ("x_code", ctypes.c_int), ("y_code", ctypes.c_int), ("z_code", ctypes.c_int),
                ("codes_read", ctypes.c_int)]


_SINK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int)
# Per thread: whether the sink is set, and the lines of the call under way.
_local = threading.local()


def _message(context, text, length):
    """The message sink: keeps a line for the call under way on this thread."""
    lines = getattr(_local, "lines", None)
    if lines is not None:
        lines.append(_text(ctypes.string_at(text, length) if length > 0 else b"", strip=False))


_sink = _SINK(_message)

# The routines of get2da.h the module calls: (restype, argtypes) by name,
# with pointer and int arguments. The tests check each against the header's
# prototype.
_p, _i = ctypes.c_void_p, ctypes.c_int
_ROUTINES = {
    "get2da_": (None, [_p] * 24 + [_i] * 9),
    "get2db_": (None, [_p] * 24 + [_i] * 9),
    "put2da_": (None, [_p] * 25 + [_i] * 9),
    "put2db_": (None, [_p] * 25 + [_i] * 9),
    "get2da_open_unit": (None, [_p] * 5 + [_i] * 3),
    "uclose_": (None, [_p, _p]),
    "get2da_set_message_sink": (None, [_SINK, _p]),
    "get2da_unit_position": (None, [_p, _p, _p]),
    "get2da_unit_seek": (None, [_p, _p, _p]),
    "get2da_pass_over": (None, [_p, _p]),
    "get2da_last_report": (None, [_p]),
    "get2da_detect_format": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_longlong]),
    "get2da_outcome_text": (ctypes.c_int, [_i, ctypes.c_char_p, _i]),
}
_load_lock = threading.Lock()
_lib = None
# The same library through ctypes.PyDLL: its calls keep the GIL. Short calls
# (connecting a unit, positions, the report, a header without values) go
# through it: a thread that lets the GIL go for a few microseconds may wait
# milliseconds to get it back while other threads run Python (xarray's
# bookkeeping of many files opened at once).
_quick = None


def _library():
    global _lib, _quick
    if _lib is None:
        with _load_lock:
            if _lib is None:
                _quick, _lib = (_load_library(kind) for kind in (ctypes.PyDLL, ctypes.CDLL))
    return _lib


def _quick_library():
    _library()
    return _quick


def _library_path() -> str:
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
    return path


def _load_library(kind):
    lib = kind(_library_path())
    for name, (restype, argtypes) in _ROUTINES.items():
        routine = getattr(lib, name)
        routine.restype, routine.argtypes = restype, argtypes
    # Only the routines declared above can be called.
    return types.SimpleNamespace(**{name: getattr(lib, name) for name in _ROUTINES})


def _call(function, *args):
    """Calls the library with the sink of this thread taking its message
    lines; returns them and the report of the call."""
    quick = _quick_library()
    if not getattr(_local, "sink", False):
        quick.get2da_set_message_sink(_sink, None)
        _local.sink = True
    _local.lines = lines = []
    try:
        function(*args)
    finally:
        _local.lines = None
    report = _Report()
    quick.get2da_last_report(ctypes.byref(report))
    return lines, report


class _Unit:
    """A unit of the library connected to a file; calls on it hold its lock."""

    def __init__(self, path: bytes, status: str, form: str):
        self.lock = threading.Lock()
        self.number = ctypes.c_int(-1)
        iostat = ctypes.c_int(0)
        st, fm = status.encode(), form.encode()
        # A unit for writing may empty a file as it opens and cuts it as it
        # closes: no short calls.
        self.written = status != "OLD"
        lib = _library() if self.written else _quick_library()
        lib.get2da_open_unit(ctypes.byref(self.number), path, st, fm, ctypes.byref(iostat),
                             len(path), len(st), len(fm))
        if iostat.value != 0:
            self.number = None
            shown = os.fsdecode(path)
            if 1 <= iostat.value <= 99:  # the system's error number
                raise OSError(iostat.value, os.strerror(iostat.value), shown)
            raise Get2daError(f"cannot open {shown}: error {iostat.value}", iostat.value)

    def ref(self):
        return ctypes.byref(self.number)

    def position(self) -> _Position:
        position, iostat = _Position(), ctypes.c_int(0)
        _quick_library().get2da_unit_position(self.ref(), ctypes.byref(position),
                                              ctypes.byref(iostat))
        if iostat.value:
            raise Get2daError(f"the position of the file is not known: error {iostat.value}",
                              iostat.value)
        return position

    def seek(self, position: _Position) -> None:
        iostat = ctypes.c_int(0)
        _quick_library().get2da_unit_seek(self.ref(), ctypes.byref(position), ctypes.byref(iostat))
        if iostat.value:
            raise Get2daError(f"cannot return to byte {position.offset} of the file: "
                              f"{_outcome_text(iostat.value)}", iostat.value)

    def close(self):
        if self.number is None:
            return
        iostat = ctypes.c_int(0)
        with self.lock:
            lib = _library() if self.written else _quick_library()
            lib.uclose_(self.ref(), ctypes.byref(iostat))
            self.number = None
        if iostat.value != 0:
            raise Get2daError(f"closing the file failed: {_outcome_text(iostat.value)}",
                              iostat.value)


def _outcome_text(outcome: int) -> str:
    """The library's words for an outcome number."""
    lib = _library()
    size = lib.get2da_outcome_text(outcome, None, 0) + 1
    text = ctypes.create_string_buffer(size)
    lib.get2da_outcome_text(outcome, text, size)
    return text.value.decode("utf-8", errors="replace")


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


def read(path, binary: Optional[bool] = None, *, capacity=None) -> Iterator[DataSet]:
    """Yields every data set of the file at path, in order.

    binary: True for the binary format, False for the text format, None to
    tell them apart by content: a file that begins with the framing of a
    binary record (a length word L of 0 or more, L bytes, L again) is binary,
    any other text (the library's rule). The arrays are sized from what the
    file declares; capacity, when given, is an upper bound (X coordinates, Y
    coordinates, values): a data set that declares more raises Get2daError
    naming its size, as does one too large for memory. The file is opened
    when iteration begins and closed when it ends; standard input, a pipe or
    another input that cannot seek is first copied to a temporary file.
    """
    raw = _path(path)
    bound = None
    if capacity is not None:
        bound = tuple(_int32("capacity", c) for c in capacity)
        if len(bound) != 3 or min(bound) < 0:
            raise ValueError("get2da: capacity is three counts of 0 or more")
    return _read_file(raw, binary, bound)


def _read_file(path: bytes, binary: Optional[bool], bound) -> Iterator[DataSet]:
    """Yields the data sets of the file; a pipe or another input that cannot
    seek is first copied whole to a temporary file, which the library reads
    (so telling the format apart consumes nothing)."""
    shown = os.fsdecode(path)
    seekable = _seekable(path, detect=binary is None)
    with seekable as readable:
        f = _File(readable, seekable.binary if binary is None else binary, bound, shown)
        try:
            while True:
                ds = f.read()
                if ds is None:
                    return
                yield ds
        finally:
            f.close()


class _seekable:
    """The path itself, or for an input that cannot seek (a pipe) a copy of
    it in a temporary file, removed afterwards. detect: also tell the
    format apart (binary: True or False), while the file is open anyway."""

    def __init__(self, path: bytes, detect: bool = False):
        self.path, self.copy, self.detect, self.binary = path, None, detect, None

    def __enter__(self) -> bytes:
        fd = _open_fd(self.path)
        try:
            if _seekable_fd(fd):  # not a pipe, a terminal
                if self.detect:
                    self.binary = _fd_is_binary(fd, self.path)
                return self.path
            self.copy = tempfile.NamedTemporaryFile(prefix="get2da-", delete=False)
            with self.copy, open(fd, "rb", closefd=False) as f:
                while True:
                    block = f.read(1 << 20)
                    if not block:
                        break
                    self.copy.write(block)
        finally:
            _close_fd(fd)
        copy = os.fsencode(self.copy.name)
        if self.detect:
            self.binary = _is_binary(copy)
        return copy

    def __exit__(self, *exc):
        if self.copy is not None:
            os.unlink(self.copy.name)


# The C library's open, lseek, pread and close, called with the GIL held
# (as the library's short calls are): os.open and the like let the GIL go
# around each call, and getting it back can take milliseconds while other
# threads run Python.
_libc = ctypes.PyDLL(None, use_errno=True)
_libc.open.argtypes = [ctypes.c_char_p, ctypes.c_int]
_libc.lseek.argtypes = [ctypes.c_int, ctypes.c_longlong, ctypes.c_int]
_libc.lseek.restype = ctypes.c_longlong
_libc.pread.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_longlong]
_libc.pread.restype = ctypes.c_ssize_t
_libc.close.argtypes = [ctypes.c_int]


def _system_error(path) -> OSError:
    number = ctypes.get_errno()
    return OSError(number, os.strerror(number), os.fsdecode(path))


def _open_fd(path) -> int:
    """A descriptor open for reading (a missing file raises FileNotFoundError)."""
    fd = _libc.open(os.fsencode(path), os.O_RDONLY | getattr(os, "O_CLOEXEC", 0))
    if fd < 0:
        raise _system_error(path)
    return fd


def _seekable_fd(fd: int) -> bool:
    return _libc.lseek(fd, 0, os.SEEK_CUR) >= 0


def _pread(fd: int, count: int, offset: int, path) -> bytes:
    """Up to count bytes from offset (fewer at the end of the file)."""
    buffer = ctypes.create_string_buffer(count)
    got = _libc.pread(fd, buffer, count, offset)
    if got < 0:  # a directory
        raise _system_error(path)
    return buffer.raw[:got]


def _close_fd(fd: int) -> None:
    _libc.close(fd)


# Framings of a first record up to this long are handed to the library whole.
_DETECT_BYTES = 1 << 16


def _is_binary(path) -> bool:
    """Whether a seekable file is in the binary format, by the library's
    rule: it begins with a length word L of 0 or more found again after L
    bytes of payload."""
    fd = _open_fd(path)
    try:
        return _fd_is_binary(fd, path)
    finally:
        _close_fd(fd)


def _fd_is_binary(fd: int, path) -> bool:
    head = _pread(fd, 4, 0, path)
    if len(head) == 4:
        length = int.from_bytes(head, "little", signed=True)
        if length > _DETECT_BYTES or length < 0:
            # The same rule without reading the whole first record (text
            # begins with a length word that is negative or huge).
            return length >= 0 and _pread(fd, 4, 4 + length, path) == head
        head = _pread(fd, length + 8, 0, path)
    return _quick_library().get2da_detect_format(head, len(head)) == 2


class _Scratch(threading.local):
    """Per thread: the arrays its reads hand the library for X, Y and the
    errors (by kind, see _File._array), kept from one read to the next."""

    def __init__(self):
        self.arrays = [None] * 4


_scratch = _Scratch()
# data and e of a read with room for no values, which stores nothing there.
_NONE = np.zeros(1, np.float32)


class _File:
    """An open data-set file: its unit, its format, the data sets passed."""

    def __init__(self, path: bytes, binary: Optional[bool], bound, shown: str):
        if binary is None:
            binary = _is_binary(path)
        self.binary = bool(binary)
        self.bound = bound
        self.shown = shown
        self.number = 0  # data sets passed over or read
        self.capacity = _FIRST_CAPACITY if bound is None else tuple(
            min(c, b) for c, b in zip(_FIRST_CAPACITY, bound))
        self.grown = [None] * 4  # arrays beyond the first capacities (_grow)
        self.unit = _Unit(path, "OLD", "UNFORMATTED" if self.binary else "FORMATTED")

    def close(self):
        self.unit.close()

    def position(self) -> _Position:
        with self.unit.lock:
            return self.unit.position()

    def seek(self, position: _Position, number: int) -> None:
        """Returns to a position the file gave before, where data set number
        + 1 begins."""
        with self.unit.lock:
            self.unit.seek(position)
        self.number = number

    def pass_over(self) -> Optional[_Report]:
        """Passes over the next data set; None at the end of the file."""
        izcode = ctypes.c_int(0)
        with self.unit.lock:
            lines, report = _call(_library().get2da_pass_over, self.unit.ref(),
                                  ctypes.byref(izcode))
        self.number += 1
        if self._ended(report, lines):
            return None
        if report.status == FAILED or _AXIS_FAILED in (report.x_axis, report.y_axis):
            raise self._error(report, lines)
        return report

    def _ended(self, report: _Report, lines) -> bool:
        if report.status != NO_MORE_DATA_SETS:
            return False
        # Bytes that make no data set, or (binary) the last record of the
        # data set before cut at its end, its trailing length word say.
        if report.file_end in (_END_IN_FIRST_RECORD, _END_INSIDE_RECORD):
            self.number -= 1
            raise self._error(report, lines, "the file ends inside a record", after=True)
        return True

    def read(self, header_only: bool = False, zero_errors: bool = True):
        """The next data set, or None at the end of the file. header_only:
        room for no values (the caller reads them later): the DataSet then
        has a grid of zeros of the declared shape in data and e, and a text
        unit stands inside the data set's values (seek back to go on).
        zero_errors False: e is None for layout flag 1 (no errors in the
        file), for a caller that makes its zeros only when they are asked for."""
        while True:
            start = self.number
            ds, report, lines = self._call_reader(0 if header_only else None, zero_errors)
            if ds is None:
                if self._ended(report, lines):
                    return None
            need = (max(report.x_count, 0), max(report.y_count, 0),
                    max(report.nx, 0) * max(report.ny, 0) if not header_only else 0)
            if any(n > c for n, c in zip(need, self.capacity)):
                self._grow(need, report, lines)
                self.seek(report.start, start)
                continue
            break
        # No room for values: the grid is cut to none, which is no failure
        # of the file unless a record failed too.
        failed = report.status == FAILED and not (
            header_only and report.data_cut and report.record == 0)
        if failed or _AXIS_FAILED in (report.x_axis, report.y_axis):
            raise self._error(report, lines)
        if header_only and (report.x_count - report.nx not in (0, 1) or
                            report.y_count - report.ny not in (0, 1)):
            raise self._error(report, lines, "its axes do not match its grid")
        self.last_report = report
        return ds

    def _grow(self, need, report, lines):
        size = (f"{report.x_count} X and {report.y_count} Y coordinates and "
                f"{report.nx} x {report.ny} values")
        if self.bound is not None and any(n > b for n, b in zip(need, self.bound)):
            raise self._error(report, lines, f"it declares {size}, more than capacity="
                              f"{self.bound} allows")
        if max(need) > _INT32[1]:
            raise self._error(report, lines, f"it declares {size}, more than the library "
                              "can read in one call")
        try:
            # Beyond the first capacities the arrays belong to this file;
            # the values' array is the next read's.
            self.grown = [np.empty(max(n, 1), np.float32) for n in (need[0], need[1], need[2],
                                                                     need[2])]
        except (MemoryError, ValueError):
            raise self._error(report, lines, f"it declares {size} ({8 * need[2]} bytes), more "
                              "than memory allows") from None
        self.capacity = need

    def _array(self, kind: int, size: int) -> np.ndarray:
        """The array for the X coordinates (kind 0), the Y coordinates (1),
        the values (2) or the errors (3) of a read of up to size numbers. The
        values get a new array (it goes to the data set); the others are the
        thread's own, kept for its next reads, so their pages are touched
        once (up to the first capacities; larger ones this file's)."""
        size = max(size, 1)
        grown = self.grown[kind]
        if grown is not None and len(grown) >= size:
            if kind == 2:
                self.grown[kind] = None
            return grown
        if kind == 2:
            return np.empty(size, np.float32)
        kept = _scratch.arrays
        a = kept[kind]
        if a is None or len(a) < size:
            a = np.empty(size, np.float32)
            if size <= _FIRST_CAPACITY[min(kind, 2)]:
                kept[kind] = a
        return a

    def _give_away(self, kind: int, a: np.ndarray) -> None:
        """a goes to a data set: no later read writes into it."""
        if self.grown[kind] is a:
            self.grown[kind] = None
        if _scratch.arrays[kind] is a:
            _scratch.arrays[kind] = None

    def _call_reader(self, ndata: Optional[int], zero_errors: bool = True):
        cap = self.capacity
        x, y = self._array(0, cap[0]), self._array(1, cap[1])
        room = cap[2] if ndata is None else ndata
        # No room for values: nothing is stored in data or e.
        data, e = (self._array(2, room), self._array(3, room)) if room else (_NONE, _NONE)
        ints = (ctypes.c_int * len(_INTS))()
        ints[_INTS["nxc"]], ints[_INTS["nyc"]], ints[_INTS["ndata"]] = cap[0], cap[1], room
        texts = ctypes.create_string_buffer(_BLANKS, len(_BLANKS))
        a, t = ctypes.addressof(ints), ctypes.addressof(texts)
        ia = [a + 4 * i for i in range(len(_INTS))]
        ta = [t + offset for offset in _OFFSETS]
        # A header is a short call; values are read with the GIL let go.
        lib = _quick_library() if not room else _library()
        get = lib.get2db_ if self.binary else lib.get2da_
        with self.unit.lock:
            args = (ctypes.addressof(self.unit.number), x.ctypes.data, y.ctypes.data,
                    data.ctypes.data, e.ctypes.data, *ia[:9], *ta[:7], ia[9], *ta[7:]) + _LENGTHS
            lines, report = _call(get, *args)
        self.number += 1
        if report.status == NO_MORE_DATA_SETS:
            return None, report, lines
        v = dict(zip(_INTS, ints))
        nx, ny = v["nxc"] - v["ixmode"], v["nyc"] - v["iymode"]
        n = v["ndata"]
        if ndata == 0:  # no room for values: a grid of the declared shape, no memory
            data_out = e_out = np.broadcast_to(np.float32(0), (max(report.ny, 0),
                                                                max(report.nx, 0)))
        elif v["nxc"] < 0 or v["nyc"] < 0 or nx < 0 or ny < 0 or nx * ny != n:
            if report.status != FAILED:
                report.status = FAILED
            return DataSet(data=np.zeros((0, 0), np.float32)), report, lines
        else:
            # An array mostly filled goes to the data set as it is (numpy
            # never touches the pages of the rest).
            data_out = data[:n].reshape(ny, nx) if 8 * n >= len(data) else (
                data[:n].reshape(ny, nx).copy())
            if (not zero_errors and v["iflag"] == 1 and report.status != FAILED and
                    (n == 0 or e[:1].view(np.uint32)[0] == 0)):
                # No errors in the file, and the reader stored zeros: the
                # caller makes its own when asked; the array stays the thread's.
                e_out = None
            elif 8 * n >= len(e):
                e_out = e[:n].reshape(ny, nx)
                self._give_away(3, e)
            else:
                e_out = e[:n].reshape(ny, nx).copy()
        raw = texts.raw
        strings = {name: _text(raw[o:o + length]) for (name, length), o in zip(_STRINGS, _OFFSETS)}
        ds = DataSet(data=data_out, e=e_out, x=x[:max(v["nxc"], 0)].copy(),
                     y=y[:max(v["nyc"], 0)].copy(), ixcode=v["ixcode"], iycode=v["iycode"],
                     # No room for values stores 999 over the Z code; the
                     # report keeps the file's.
                     izcode=report.z_code if ndata == 0 and report.codes_read == 3
                     else v["izcode"], nuserecs=v["nuserecs"], iflag=v["iflag"], scale=1.0,
                     messages=lines, **strings)
        return ds, report, lines

    def _error(self, report: _Report, lines, reason: str = "", after: bool = False) -> Get2daError:
        """The error of data set self.number (after: of the end after it),
        saying where from the report."""
        record = _RECORDS[report.record] if 0 < report.record < len(_RECORDS) else None
        field = report.field.decode("latin-1")
        descriptor = report.descriptor.decode("latin-1")
        columns = None
        place = [record] if record else []
        if not self.binary and report.line > 0:
            place.append(f"line {report.line}")
            if report.first_column > 0:
                columns = (report.first_column, report.last_column)
                span = (f"columns {report.first_column}-{report.last_column}"
                        if report.last_column > report.first_column
                        else f"column {report.first_column}")
                place.append(span + (f" ({descriptor})" if descriptor else ""))
            elif descriptor:
                place.append(f"({descriptor})")
        elif self.binary and (record or report.outcome):
            place.append(f"byte {report.offset}")
        what = (_what(report.outcome, field, descriptor, columns is not None)
                if report.outcome else "")
        failed_axes = [name for name, state in (("X", report.x_axis), ("Y", report.y_axis))
                       if state == _AXIS_FAILED]
        text = (f"{self.shown}: after data set {self.number}" if after else
                f"{self.shown}: data set {self.number}")
        if reason:
            text += f": {reason}"
        elif failed_axes and record not in (f"{failed_axes[0]} axis count",
                                            f"{failed_axes[0]} coordinates"):
            # The report holds the call's last failure, which came after.
            text += f": its {' and '.join(failed_axes)} axis could not be read"
            if place:
                text += "; then " + ", ".join(place) + (f": {what}" if what else "")
        else:
            if place:
                text += ", " + ", ".join(place)
            if what:
                text += f": {what}"
        status = report.status if report.status else FAILED
        return Get2daError(lines[0] if lines else "", status, lines, reason=text,
                           data_set=self.number + (1 if after else 0), record=record,
                           line=report.line if not self.binary and report.line > 0 else None,
                           offset=report.offset if report.outcome or record else None,
                           columns=columns, field=field if columns else None,
                           descriptor=descriptor or None, outcome=report.outcome or None)


def _what(outcome: int, field: str, descriptor: str, has_field: bool) -> str:
    """What went wrong with a field, in words."""
    shown = f'"{field}" ' if has_field else ""
    numeric = descriptor[:1] in ("I", "E", "F", "D", "G") or descriptor == "list"
    if outcome == 115:
        return shown + ("is not a number" if numeric
                        else "holds a character that does not belong there")
    if outcome == 112:
        return shown + "is not a value of list-directed input"
    if outcome == -1:
        return "the file ends here" if not has_field else shown + "is cut by the end of the file"
    if outcome == 100:
        return shown + "is not a format text that parses"
    if outcome == 110:
        return "the record is shorter than the fields read from it"
    return shown + _outcome_text(outcome)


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


def _text(raw: bytes, strip: bool = True) -> str:
    """A field's bytes without their trailing blanks, as UTF-8 where they are
    valid UTF-8 and as Latin-1 otherwise."""
    return _Text(raw.rstrip(b" ") if strip else raw)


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
        low, high = _TEXT_CODES
        for k in ("ixcode", "iycode", "izcode"):
            if not low <= ints[k] <= high:
                raise ValueError(f"get2da: {k} = {ints[k]} does not fit the text format "
                                 f"({low} to {high})")
        if max(len(x), len(y)) > _TEXT_AXIS_COUNTS[1] or max(nx, ny) > _TEXT_GRID_SIZES[1]:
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
        for number, (data, e, x, y, scale, ints, fields) in enumerate(prepared, 1):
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
            with unit.lock:
                lines, report = _call(put, *args)
            if report.status == FAILED:
                raise Get2daError(lines[0] if lines else "", FAILED, lines,
                                  reason=f"{os.fsdecode(raw)}: data set {number} was not written")
    finally:
        unit.close()
