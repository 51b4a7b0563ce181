"""The Python module over libget2da: round trips in both formats, the bundled
examples, damaged files and refused input, and the message lines kept off
standard output."""

import ctypes
import os
import re
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

import numpy as np

import get2da
from temp_dir import TempDirTest

EXAMPLES = os.environ.get("EXAMPLES_DIR",
                          os.path.join(os.path.dirname(__file__), "..", "..", "examples"))


def sample(seed, ny, nx, boundaries, iflag, scale=1.0):
    rng = np.random.default_rng(seed)
    return get2da.DataSet(
        # Quarters from -64 to 64 have at most five significant digits, so they
        # also come back exactly from the text format.
        data=(rng.integers(-256, 257, size=(ny, nx)) / 4).astype(np.float32),
        e=(rng.integers(0, 257, size=(ny, nx)) / 8).astype(np.float32),
        x=np.arange(nx + boundaries, dtype=np.float32) * 0.5 - 1,
        y=np.arange(ny + boundaries, dtype=np.float32) * 2 + 10,
        longtitle1="T" * 79 + "!", longtitle2="first user record", longtitle3="second",
        xcaption="Energy transfer", xcaption2="meV", ycaption="Q", ycaption2="1/A",
        zcaption="Intensity", zcaption2="c" * 40, ixcode=1, iycode=-2, izcode=999 - seed,
        iflag=iflag, scale=scale)


class RoundTrip(TempDirTest):
    def assert_same_fields(self, got, want, values, errors):
        for name in ("longtitle1", "longtitle2", "longtitle3", "xcaption", "xcaption2",
                     "ycaption", "ycaption2", "zcaption", "zcaption2", "ixcode", "iycode",
                     "izcode", "iflag"):
            self.assertEqual(getattr(got, name), getattr(want, name), name)
        self.assertEqual(got.nuserecs, 2)
        self.assertEqual((got.ixmode, got.iymode), (want.ixmode, want.iymode))
        self.assertEqual(got.data.shape, want.data.shape)
        np.testing.assert_array_equal(got.x.view(np.uint32), want.x.view(np.uint32))
        np.testing.assert_array_equal(got.y.view(np.uint32), want.y.view(np.uint32))
        np.testing.assert_array_equal(got.data.view(np.uint32), values.view(np.uint32))
        np.testing.assert_array_equal(got.e.view(np.uint32), errors.view(np.uint32))
        self.assertEqual(got.messages, [])

    def test_binary_keeps_every_bit(self):
        a = sample(1, 3, 4, 0, 2)
        b = sample(2, 5, 2, 1, 3)
        # Every kind of single-precision number, NaN payloads included.
        bits = np.array([0x7FC00001, 0xFFC12345, 0x7F800000, 0xFF800000, 0x80000000, 0x00000001,
                         0x007FFFFF, 0x3F800000, 0xC2F6E979, 0x7F7FFFFF], dtype=np.uint32)
        b.data = bits.view(np.float32).reshape(5, 2)
        b.e = bits[::-1].copy().view(np.float32).reshape(5, 2)
        get2da.write(self.path("two.bin"), [a, b], binary=True)
        got = list(get2da.read(self.path("two.bin")))  # told apart by its first bytes
        self.assertEqual(len(got), 2)
        self.assert_same_fields(got[0], a, a.data, a.e)
        self.assert_same_fields(got[1], b, b.data, b.e)

    def test_text_gives_back_values_of_five_digits_and_applies_scale(self):
        a = sample(3, 4, 3, 1, 1)
        b = sample(4, 2, 6, 0, 3, scale=0.5)
        get2da.write(self.path("two.dat"), [a, b])
        with open(self.path("two.dat"), "rb") as f:
            self.assertTrue(f.read().startswith(b"T" * 79 + b"!\n  1Energy transfer"))
        got = list(get2da.read(self.path("two.dat")))
        self.assertEqual(len(got), 2)
        # Errors of iflag 1 are not in the file; the reader gives zeros.
        self.assert_same_fields(got[0], a, a.data, np.zeros_like(a.e))
        self.assert_same_fields(got[1], b, b.data * np.float32(0.5), b.e * np.float32(0.5))
        self.assertEqual(got[1].scale, 1.0)

    def test_a_data_set_read_writes_back_the_same_file(self):
        for binary in (False, True):
            with self.subTest(binary=binary):
                first, second = self.path("a"), self.path("b")
                get2da.write(first, [sample(5, 2, 3, 1, 2), sample(6, 1, 1, 0, 1)], binary)
                get2da.write(second, list(get2da.read(first, binary)), binary)
                with open(first, "rb") as f, open(second, "rb") as g:
                    self.assertEqual(f.read(), g.read())


class Examples(unittest.TestCase):
    def test_bundled_examples(self):
        several = list(get2da.read(os.path.join(EXAMPLES, "several.dat")))
        self.assertEqual([d.longtitle1 for d in several],
                         [f"Detector frame {i} of 3, exposure 10 s" for i in (1, 2, 3)])
        first = several[0]
        self.assertEqual(first.data.shape, (3, 4))
        self.assertEqual((first.ixmode, first.iymode), (1, 0))
        self.assertEqual((first.ixcode, first.xcaption, first.xcaption2),
                         (3, "Pixel column edge", "mm"))
        self.assertEqual(first.data[0, :].tolist(), [50, 60, 70, 80])
        self.assertEqual((first.nuserecs, first.longtitle2, first.longtitle3),
                         (1, "Frames taken 10 s apart", ""))
        self.assertEqual(several[2].nuserecs, 3)
        self.assertEqual(several[2].longtitle3, "Shutter closed after this frame")
        bins = next(get2da.read(os.path.join(EXAMPLES, "grid-bins.dat")))
        self.assertEqual(bins.data.shape, (6, 12))
        self.assertEqual(len(bins.x), 13)

    def test_an_empty_file_holds_no_data_set(self):
        with tempfile.NamedTemporaryFile() as f:
            self.assertEqual(list(get2da.read(f.name)), [])
            self.assertEqual(list(get2da.read(f.name, binary=True)), [])


class Failures(TempDirTest):
    def write_bytes(self, name, content):
        with open(self.path(name), "wb") as f:
            f.write(content)
        return self.path(name)

    def written(self, name, datasets, binary=False):
        """The bytes of the file that write() makes of the data sets."""
        get2da.write(self.path(name), datasets, binary)
        with open(self.path(name), "rb") as f:
            return f.read()

    def read_until_raised(self, name, content, binary_format):
        """Reads content, written to name, until the reader raises; returns the
        data sets that came before and the error."""
        path = self.write_bytes(name, content)
        got = []
        with self.assertRaises(get2da.Get2daError) as raised:
            for ds in get2da.read(path, binary_format):
                got.append(ds)
        return got, raised.exception

    def test_damaged_files_raise_with_the_message_line_and_status(self):
        binary = self.written("good.bin", [sample(7, 2, 2, 0, 1), sample(8, 2, 2, 0, 1)], True)
        text = self.written("good.dat", [sample(9, 2, 2, 0, 1)])
        last = text.rfind(b"E+")
        letter_in_values = text[:last] + b"X+" + text[last + 2:]
        cases = [
            # The second data set cut inside its values: the first still comes.
            ("cut.bin", binary[:-10], True, 1, "ERROR - END OF FILE DURING READ IN GET2DB"),
            # A letter among the values.
            ("letter.dat", letter_in_values, False, 0,
             "ERROR - DURING READ IN GET2DA"),
            # An axis count that is not a number.
            ("axis.dat", text.replace(b"\n    2\n", b"\n  abc\n", 1), False, 0,
             "ERROR IN GET2DA - GETAXIS"),
            # A record length word far beyond the end of the file.
            ("length.bin", struct.pack("<i", 80) + b" " * 80 + struct.pack("<ii", 80, 1 << 30),
             True, 0, "ERROR - END OF FILE DURING READ IN GET2DB"),
            # A text file read as binary: its first bytes make a length word
            # far beyond the end of the file.
            ("text-as-binary", text, True, 0, "ERROR - END OF FILE DURING READ IN GET2DB"),
        ]
        for name, content, binary_format, good, message in cases:
            with self.subTest(name):
                got, error = self.read_until_raised(name, content, binary_format)
                self.assertEqual(len(got), good)
                self.assertEqual(error.message, message)
                self.assertEqual(error.status, get2da.FAILED)
                self.assertIn(message, str(error))

    def test_a_file_that_ends_inside_a_record_raises(self):
        # The reader finds no further data set in each, yet the file is cut:
        # inside the title record of a data set, or inside the last length word.
        binary = self.written("good.bin", [sample(7, 2, 2, 0, 1)], True)
        text = self.written("good.dat", [sample(9, 2, 2, 0, 1)])
        cases = [
            ("title.bin", binary + binary[:40], True, "ERROR - NO MORE DATA SETS IN FILE (IN GET2DB)"),
            ("length.bin", binary[:-2], True, "ERROR - NO MORE DATA SETS IN FILE (IN GET2DB)"),
            ("no length.bin", binary[:-4], True, "ERROR - NO MORE DATA SETS IN FILE (IN GET2DB)"),
            ("a byte of length.bin", binary[:-3], True,
             "ERROR - NO MORE DATA SETS IN FILE (IN GET2DB)"),
            ("half a length word.bin", binary + binary[:2], True,
             "ERROR - NO MORE DATA SETS IN FILE (IN GET2DB)"),
            ("title.dat", text + b"Half a title", False,
             "ERROR - NO MORE DATA SETS IN FILE (IN GET2DA)"),
        ]
        for name, content, binary_format, message in cases:
            with self.subTest(name):
                got, error = self.read_until_raised(name, content, binary_format)
                self.assertEqual(len(got), 1)
                self.assertEqual(error.message, message)
                self.assertEqual(error.status, get2da.NO_MORE_DATA_SETS)
                self.assertIn("ends inside a record", str(error))

    def test_a_grid_beyond_the_capacity_raises(self):
        get2da.write(self.path("big.dat"), [sample(10, 4, 4, 0, 1)])
        with self.assertRaises(get2da.Get2daError) as raised:
            list(get2da.read(self.path("big.dat"), capacity=(1000, 1000, 15)))
        self.assertEqual(raised.exception.messages, ["ERROR: DATA ARRAY TOO SMALL IN GET2DA"])
        self.assertIn("data set 1: it declares 4 X and 4 Y coordinates and 4 x 4 values, more "
                      "than capacity=(1000, 1000, 15) allows", str(raised.exception))

    def test_where_a_file_is_wrong(self):
        text = self.written("good.dat", [sample(9, 2, 2, 0, 1), sample(19, 2, 2, 0, 1)])
        binary = self.written("good.bin", [sample(7, 2, 2, 0, 1), sample(8, 2, 2, 0, 1)], True)
        second = text.index(b"T" * 79 + b"!", 10)
        last = text.rfind(b"E+")
        line = text[:last].count(b"\n") + 1
        cases = [
            ("letter.dat", text[:last] + b"X+" + text[last + 2:], False,
             rf'letter.dat: data set 2, values, line {line}, columns \d+-\d+ \(E12.4\): '
             r'"[ 0-9.-]*X\+0\d" is not a number: ERROR - DURING READ IN GET2DA \(status 999\)'),
            ("axis.dat", text[:second] + text[second:].replace(b"\n    2\n", b"\n  abc\n", 1),
             False, r'axis.dat: data set 2: its X axis could not be read; then flag record, '
                    r'line \d+: ERROR IN GET2DA - GETAXIS'),
            ("cut.bin", binary[:-10], True,
             r"cut.bin: data set 2, values, byte \d+: .*ERROR - END OF FILE DURING READ IN GET2DB"),
        ]
        for name, content, binary_format, pattern in cases:
            with self.subTest(name):
                got, error = self.read_until_raised(name, content, binary_format)
                self.assertEqual(len(got), 1)
                self.assertRegex(str(error), pattern)
                self.assertEqual(error.data_set, 2)
                if binary_format:
                    self.assertIsNotNone(error.offset)
                else:
                    self.assertIsNotNone(error.line)

    def test_refused_input(self):
        good = sample(11, 2, 2, 0, 1)
        bad = {
            "data not 2-D": dict(data=np.zeros(4, np.float32)),
            "x of wrong length": dict(x=np.zeros(5, np.float32)),
            "e of another shape": dict(e=np.zeros((3, 2), np.float32)),
            "title too long": dict(longtitle1="t" * 81),
            "caption too long": dict(ycaption="c" * 41),
            "invalid iflag": dict(iflag=4),
            "code too wide for text": dict(izcode=1000),
            "code beyond 32 bits": dict(ixcode=2**31),
            "NaN in text": dict(e=np.array([[0, 1], [np.nan, 2]], np.float32), iflag=3),
            "infinite scale in text": dict(scale=np.inf),
        }
        for what, change in bad.items():
            with self.subTest(what):
                with self.assertRaises(ValueError):
                    get2da.write(self.path("refused"), [get2da.DataSet(**{**vars(good), **change})])
        with self.assertRaises(FileNotFoundError):
            next(get2da.read(self.path("missing.dat"), binary=False))
        with self.assertRaises(ValueError):
            get2da.read(self.path("trailing blank "))


class Inputs(TempDirTest):
    def test_a_pipe_reads_whole_in_either_format(self):
        for binary in (False, True):
            with self.subTest(binary=binary):
                sets = [sample(16, 2, 3, 1, 2), sample(17, 3, 1, 0, 3)]
                get2da.write(self.path("f"), sets, binary)
                with open(self.path("f"), "rb") as f:
                    content = f.read()
                r, w = os.pipe()
                writer = threading.Thread(target=lambda: (os.write(w, content), os.close(w)))
                writer.start()
                try:
                    got = list(get2da.read(f"/dev/fd/{r}"))
                finally:
                    writer.join()
                    os.close(r)
                self.assertEqual([d.longtitle1 for d in got], [d.longtitle1 for d in sets])
                np.testing.assert_array_equal(got[1].e.view(np.uint32), sets[1].e.view(np.uint32))

    def test_dev_zero_ends(self):
        # Eight zero bytes begin the framing of an empty record: binary, whose
        # title record is too short.
        with self.assertRaises(get2da.Get2daError) as raised:
            list(get2da.read("/dev/zero"))
        self.assertEqual(raised.exception.message, "ERROR - DURING READ IN GET2DB binary")


class MessageLines(TempDirTest):
    def test_message_lines_reach_python_and_not_standard_output(self):
        get2da.write(self.path("big.dat"), [sample(12, 4, 4, 0, 1)])
        out = self.path("stdout")
        saved = os.dup(1)
        try:
            with open(out, "wb") as f:
                os.dup2(f.fileno(), 1)
            os.write(1, b"before\n")
            with self.assertRaises(get2da.Get2daError) as raised:
                list(get2da.read(self.path("big.dat"), capacity=(3, 1000, 1000)))
            os.write(1, b"after\n")
        finally:
            os.dup2(saved, 1)
            os.close(saved)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"before\nafter\n")
        self.assertEqual(raised.exception.messages, [
            "WARNING: TOO MANY COORDS IN GET2DA - GETAXIS",
            "WARNING: NO. OF X COORDS CONFLICT IN GET2DA ",
        ])
        self.assertEqual(raised.exception.message, "WARNING: TOO MANY COORDS IN GET2DA - GETAXIS")

    def test_an_axis_beyond_the_capacity_bound_raises_and_is_never_cut(self):
        # Four column boundaries with room for three coordinates: the library
        # would cut the axis to three points, which still fit the columns.
        get2da.write(self.path("bins.bin"), [sample(13, 2, 3, 1, 1)], binary=True)
        with self.assertRaises(get2da.Get2daError) as raised:
            list(get2da.read(self.path("bins.bin"), capacity=(3, 1000, 1000)))
        self.assertEqual(raised.exception.messages,
                         ["WARNING: TOO MANY COORDS IN GET2DB - GETAXIS"])
        self.assertIn("it declares 4 X and 3 Y coordinates and 3 x 2 values", str(raised.exception))
        ds, = get2da.read(self.path("bins.bin"))
        self.assertEqual((len(ds.x), ds.ixmode, ds.data.shape, ds.messages), (4, 1, (2, 3), []))

    def test_a_code_of_998_is_a_data_set_not_the_end(self):
        # The Z code 998 is also the status of "no more data sets".
        for binary in (False, True):
            with self.subTest(binary=binary):
                first, second = sample(14, 2, 3, 1, 1), sample(15, 2, 3, 1, 1)
                first.izcode = second.izcode = 998
                get2da.write(self.path("codes"), [first, second], binary)
                got = list(get2da.read(self.path("codes"), binary))
                self.assertEqual([(ds.izcode, ds.messages) for ds in got], [(998, [])] * 2)

    def test_threads_reading_while_another_prints(self):
        # Messages come from the sink of each calling thread: another
        # thread's output and the library's lines never mix.
        good = self.path("good.bin")
        get2da.write(good, [sample(30, 3, 4, 1, 2)], binary=True)
        bad = self.path("bad.dat")
        get2da.write(bad, [sample(31, 4, 4, 0, 1)])
        stop = threading.Event()

        def chatter():
            while not stop.is_set():
                print("chatter", flush=True)

        talker = threading.Thread(target=chatter)
        talker.start()
        try:
            for _ in range(50):
                ds, = get2da.read(good)
                self.assertEqual(ds.messages, [])
                with self.assertRaises(get2da.Get2daError) as raised:
                    list(get2da.read(bad, capacity=(3, 1000, 1000)))
                self.assertEqual(raised.exception.messages[0],
                                 "WARNING: TOO MANY COORDS IN GET2DA - GETAXIS")
        finally:
            stop.set()
            talker.join()


class Threads(TempDirTest):
    def test_eight_threads_on_their_own_files_read_what_one_reads(self):
        paths = []
        for i in range(16):
            sets = [sample(40 + i, 30 + i, 20, i % 2, 1 + i % 3), sample(60 + i, 5, 7, 1, 2)]
            paths.append(self.path(f"f{i}"))
            get2da.write(paths[-1], sets, binary=bool(i % 2))
        alone = {p: list(get2da.read(p)) for p in paths}
        got, failures = {}, []

        def work(mine):
            try:
                for _ in range(5):
                    for p in mine:
                        got[p] = list(get2da.read(p))
            except BaseException as error:  # reported by the main thread
                failures.append(error)

        threads = [threading.Thread(target=work, args=(paths[i::8],)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])
        for p in paths:
            for a, b in zip(alone[p], got[p], strict=True):
                for name in ("data", "e", "x", "y"):
                    np.testing.assert_array_equal(getattr(a, name).view(np.uint32),
                                                  getattr(b, name).view(np.uint32))
                self.assertEqual((a.longtitle1, a.izcode, a.messages),
                                 (b.longtitle1, b.izcode, b.messages))


class Sizes(TempDirTest):
    def test_arrays_are_sized_from_what_the_file_declares(self):
        cases = [
            # 1001 boundaries of a 1000 x 1000 grid, in the text format.
            ("bins.dat", False, 1000, 1000, 1),
            ("points.dat", False, 1001, 1001, 0),
            # More values than the first arrays hold: read again with room.
            ("big.bin", True, 2100, 2100, 0),
        ]
        for name, binary, ny, nx, bins in cases:
            with self.subTest(name):
                ds = get2da.DataSet(
                    data=(np.arange(nx * ny, dtype=np.float32) % 997).reshape(ny, nx),
                    x=np.arange(nx + bins, dtype=np.float32), y=np.arange(ny + bins, dtype=np.float32))
                get2da.write(self.path(name), [ds, ds], binary)
                got = list(get2da.read(self.path(name)))
                self.assertEqual(len(got), 2)
                for d in got:
                    self.assertEqual((d.data.shape, len(d.x), len(d.y), d.messages),
                                     ((ny, nx), nx + bins, ny + bins, []))
                    np.testing.assert_array_equal(d.data, ds.data)
                    np.testing.assert_array_equal(d.x, ds.x)

    def test_every_data_set_has_arrays_of_its_own(self):
        # The arrays a thread hands the library for the axes and the errors
        # are kept from one read to the next: no data set may share them.
        # Two files read in turn on one thread, each data set kept: layouts
        # 1 to 3, large grids (arrays handed over) and small (copied out).
        # (Grids of 524288 values and more are handed over.)
        sets = [sample(70, 800, 800, 1, 3), sample(71, 3, 4, 0, 1), sample(72, 2, 5, 1, 2),
                sample(73, 760, 720, 0, 1), sample(74, 300, 640, 0, 2)]
        for seed, d in enumerate(sets):
            d.x, d.y = d.x + seed, d.y - seed
        for binary in (False, True):
            with self.subTest(binary=binary):
                first, second = self.path("first"), self.path("second")
                get2da.write(first, sets[:3], binary)
                get2da.write(second, sets[3:], binary)
                # The text format keeps these numbers whole.
                alone = [get2da.DataSet(data=d.data, x=d.x, y=d.y,
                                        e=d.e if d.iflag != 1 else np.zeros_like(d.e))
                         for d in sets]
                a, b = get2da.read(first), get2da.read(second)
                got = [next(a), next(b), next(a), next(b), next(a)]
                got = [got[0], got[2], got[4], got[1], got[3]]
                for d, want in zip(got, alone, strict=True):
                    for name in ("data", "e", "x", "y"):
                        np.testing.assert_array_equal(getattr(d, name).view(np.uint32),
                                                      getattr(want, name).view(np.uint32))
                        self.assertTrue(getattr(d, name).flags.writeable)
                # Writing into one data set's arrays leaves the others alone.
                for name in ("data", "e", "x", "y"):
                    getattr(got[0], name)[...] = np.nan
                for d, want in zip(got[1:], alone[1:]):
                    for name in ("data", "e", "x", "y"):
                        np.testing.assert_array_equal(getattr(d, name).view(np.uint32),
                                                      getattr(want, name).view(np.uint32))

    def test_errors_of_layout_1_are_zeros_times_the_scale(self):
        # The file holds no errors; the reader stores 0, scaled like the
        # values: a negative scale gives negative zeros.
        for binary in (False, True):
            for scale, bits in ((1.0, 0), (2.0, 0), (-2.0, 0x80000000)):
                with self.subTest(binary=binary, scale=scale):
                    path = self.path("flag1")
                    get2da.write(path, [sample(80, 300, 200, 0, 1, scale=scale)], binary)
                    got = next(get2da.read(path))
                    self.assertEqual(got.e.shape, (300, 200))
                    self.assertEqual(set(got.e.view(np.uint32).ravel().tolist()), {bits})

    def test_a_size_beyond_memory_raises_naming_it(self):
        content = b"T\n  1\n  2\n  3\n  0\n    1\n 1.0\n    1\n 1.0\n100000 100000 1.0\n 1(E12.4)\n"
        # A grid of 100000 x 100000 values: more than the library takes in one call.
        path = self.path("huge.dat")
        with open(path, "wb") as f:
            f.write(content)
        with self.assertRaises(get2da.Get2daError) as raised:
            list(get2da.read(path))
        self.assertIn("data set 1: it declares 1 X and 1 Y coordinates and 100000 x 100000 "
                      "values, more than the library can read in one call", str(raised.exception))

    def test_text_read_of_an_endless_record_ends(self):
        # /dev/zero as text: one record without end, cut by the library's limit.
        code = ("import get2da\ntry:\n    list(get2da.read('/dev/zero', binary=False))\n"
                "except get2da.Get2daError as e:\n    print('raised', e.status)\n    print(e)\n")
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, timeout=240,
                             text=True)
        status, said = out.stdout.strip().split("\n")
        self.assertEqual(status, "raised 999", out.stderr)
        # The library's words for its outcome 129.
        self.assertIn("data set 1, title, line 1: record too long: ", said)


class Interface(unittest.TestCase):
    @unittest.skipUnless(os.environ.get("GET2DA_REPORT_LAYOUT"),
                         "the layout program is built with the tests")
    def test_the_report_struct_is_laid_out_as_in_the_header(self):
        # A field added to get2da_report in C and not here makes every report
        # read past the end of the module's copy.
        out = subprocess.run([os.environ["GET2DA_REPORT_LAYOUT"]], check=True,
                             capture_output=True, text=True).stdout.split("\n")
        rows = [line.split() for line in out if line]
        self.assertEqual(rows[-1], ["sizeof", str(ctypes.sizeof(get2da._Report))])
        fields = {name: (int(offset), int(size)) for name, offset, size in rows[:-1]}
        ours = {name: (getattr(get2da._Report, name).offset, getattr(get2da._Report, name).size)
                for name, _ in get2da._Report._fields_}
        self.assertEqual(ours, fields)


def ctypes_name(t) -> str:
    """A ctypes type by what it passes, named as header_interface names C types."""
    if t is None:
        return "void"
    if issubclass(t, ctypes._CFuncPtr):
        return f"{ctypes_name(t._restype_)}({', '.join(map(ctypes_name, t._argtypes_))})"
    if issubclass(t, (ctypes._Pointer, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_wchar_p)):
        return "pointer"
    bits = 8 * ctypes.sizeof(t)
    kinds = {**dict.fromkeys("bhilq", "int"), **dict.fromkeys("BHILQ?", "uint"), "f": "float",
             "d": "float"}
    return f"{kinds.get(t._type_, 'unknown ' + t._type_)}{bits}"


def signature_parts(signature: str):
    """The return type and the parameter types of "void(pointer, int32)"."""
    restype, _, rest = signature.partition("(")
    params, depth, start = [], 0, 0
    for i, c in enumerate(rest[:-1]):
        depth += {"(": 1, ")": -1}.get(c, 0)
        if c == "," and depth == 0:
            params.append(rest[start:i].strip())
            start = i + 1
    last = rest[start:-1].strip()
    return restype, params + [last] if last else params


@unittest.skipUnless(os.environ.get("GET2DA_HEADER_INTERFACE"),
                     "the header's interface program is built with the tests")
class HeaderInterface(unittest.TestCase):
    """The module's restatements of get2da.h against what the C++ compiler
    makes of the header: the ctypes declaration of every routine it calls,
    and the text format's ranges."""

    @classmethod
    def setUpClass(cls):
        out = subprocess.run([os.environ["GET2DA_HEADER_INTERFACE"]], check=True,
                             capture_output=True, text=True).stdout
        rows = [line.split(" ", 2) for line in out.splitlines()]
        cls.routines = {name: sig for kind, name, sig in rows if kind == "routine"}
        cls.ranges = {name: int(value) for kind, name, value in rows if kind == "range"}

    def test_every_routine_the_module_calls_is_declared_as_in_the_header(self):
        # A parameter added, dropped or retyped on either side, a return type
        # left to ctypes' default int, or a routine the library does not export.
        lib = get2da._library()
        declared = vars(lib)
        self.assertTrue(declared)
        for name, routine in declared.items():
            with self.subTest(name):
                self.assertTrue(name in self.routines, "not in src/module/exports.map")
                self.assertIsNotNone(routine.argtypes, "no argtypes")
                restype, argtypes = signature_parts(self.routines[name])
                self.assertEqual(ctypes_name(routine.restype), restype, "return type")
                self.assertEqual([ctypes_name(t) for t in routine.argtypes], argtypes,
                                 "parameters")

    def test_the_module_names_only_routines_it_declares(self):
        # The library object answers for the declared routines alone; a
        # routine named in the sources and missing from the declarations
        # would fail only when called.
        declared = set(vars(get2da._library()))
        here = os.path.dirname(get2da.__file__)
        exported = re.compile(r"\b(" + "|".join(map(re.escape, self.routines)) + r")\b")
        for source in sorted(f for f in os.listdir(here) if f.endswith(".py")):
            with open(os.path.join(here, source), encoding="utf-8") as f:
                named = set(exported.findall(f.read()))
            with self.subTest(source):
                self.assertEqual(named - declared, set())

    def test_the_text_format_ranges_are_the_headers(self):
        self.assertEqual(len(self.ranges), 6)
        for ours, name in ((get2da._TEXT_CODES, "CODE"), (get2da._TEXT_AXIS_COUNTS, "AXIS_COUNT"),
                           (get2da._TEXT_GRID_SIZES, "GRID_SIZE")):
            with self.subTest(name):
                self.assertEqual(ours, (self.ranges[f"GET2DA_TEXT_{name}_MIN"],
                                        self.ranges[f"GET2DA_TEXT_{name}_MAX"]))


if __name__ == "__main__":
    unittest.main()
