"""A test case with a fresh temporary directory of its own, for the test
modules of this folder."""

import os
import tempfile
import unittest


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)
