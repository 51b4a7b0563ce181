"""The Python module over libget2da: round trips in both formats, the bundled
examples, damaged files and refused input, and the message lines kept off
standard output."""

import os
import struct
import tempfile
import threading
import unittest

import numpy as np

import get2da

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


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)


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

    def test_a_warning_that_does_not_stop_the_read_stays_with_its_data_set(self):
        # Four column boundaries read with room for three coordinates: the
        # axis is cut to three, which still fits the three columns as points.
        get2da.write(self.path("bins.bin"), [sample(13, 2, 3, 1, 1)], binary=True)
        ds, = get2da.read(self.path("bins.bin"), capacity=(3, 1000, 1000))
        self.assertEqual(ds.messages, ["WARNING: TOO MANY COORDS IN GET2DB - GETAXIS"])
        self.assertEqual((len(ds.x), ds.ixmode, ds.data.shape), (3, 0, (2, 3)))

    def test_a_code_of_998_with_a_warning_is_a_data_set_not_the_end(self):
        # The Z code 998 is also the status of "no more data sets", which
        # comes with a message line too.
        for binary in (False, True):
            with self.subTest(binary=binary):
                first, second = sample(14, 2, 3, 1, 1), sample(15, 2, 3, 1, 1)
                first.izcode = second.izcode = 998
                get2da.write(self.path("codes"), [first, second], binary)
                got = list(get2da.read(self.path("codes"), binary, capacity=(3, 1000, 1000)))
                reader = "GET2DB" if binary else "GET2DA"
                self.assertEqual([(ds.izcode, ds.messages) for ds in got],
                                 [(998, [f"WARNING: TOO MANY COORDS IN {reader} - GETAXIS"])] * 2)


if __name__ == "__main__":
    unittest.main()
