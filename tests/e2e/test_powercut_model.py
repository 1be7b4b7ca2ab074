"""The power-cut model itself, on a small program of known writes: where
each write lands (a descriptor's position moved by writes, reads and lseek;
O_APPEND from open or from fcntl; a duplicated descriptor's shared
position; pwrite leaving the position alone; a file reopened through
/proc/self/fd of an O_PATH descriptor), what a power cut keeps (a file's
writes since its last sync lost, names kept, truncation by O_TRUNC lost
with the writes; a later write kept and an earlier one lost, zeros where
it was) and where a write tears."""

import os
import subprocess
import sys
import tempfile
import unittest

from kvtest import strace_works
from powercut import crash_states, recorded

START = {"kept.dat": bytes(range(256)) * 4, "old.dat": b"old contents", "gone.dat": b"to be removed",
         "trunc.dat": b"t" * 50}

PROGRAM = r"""
import fcntl, os
log = os.open("log.dat", os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
os.write(log, b"x" * 300)
os.write(log, b"y" * 300)                       # appended at 300

data = os.open("data.dat", os.O_RDWR | os.O_CREAT, 0o644)
os.write(data, b"a" * 700)
os.lseek(data, 100, os.SEEK_SET)
os.write(data, b"B" * 50)                       # at 100
os.fsync(data)
os.read(data, 10)                               # position 160
os.write(data, b"C" * 10)                       # at 160
os.pwrite(data, b"D" * 5, 600)                  # position stays 170
os.write(data, b"E")                            # at 170
fcntl.fcntl(data, fcntl.F_SETFL, os.O_APPEND)
os.write(data, b"F" * 20)                       # at the end, 700

shared = os.open("shared.dat", os.O_WRONLY | os.O_CREAT, 0o644)
twin = os.dup(shared)
os.write(shared, b"1" * 10)
os.write(twin, b"2" * 10)                       # at 10: one position for both

path = os.open("kept.dat", os.O_PATH)
kept = os.open(f"/proc/self/fd/{path}", os.O_RDWR)
os.pwrite(kept, b"P" * 600, 400)                # crosses the boundary at 512

vec = os.open("vec.dat", os.O_RDWR | os.O_CREAT, 0o644)
os.writev(vec, [b"ab", b"cd"])
os.pwritev(vec, [b"ZZ"], 1)
os.posix_fallocate(vec, 0, 100)                 # the file grows to 100 zero-filled bytes
os.ftruncate(log, 500)
os.write(log, b"z")                             # appended at 500

tmp = os.open("new.tmp", os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
os.write(tmp, b"new contents")
os.fsync(tmp)
os.rename("new.tmp", "old.dat")
os.unlink("gone.dat")
trunc = os.open("trunc.dat", os.O_WRONLY | os.O_TRUNC)
os.write(trunc, b"T")
"""


def files_at_end(steps, how):
    return dict(crash_states(steps[-1]))[how]


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class PowerCutModelTest(unittest.TestCase):
    def setUp(self):
        work = tempfile.TemporaryDirectory(prefix="kelvoran-powercut-model-")
        self.addCleanup(work.cleanup)
        directory = os.path.join(work.name, "game")
        # recorded() checks that the replay ends with the files on disk:
        # every write landed where the program put it
        _, self.steps, self.final = recorded(
            START, directory, os.path.join(work.name, "trace"),
            lambda wrapper: self.assertEqual(0, subprocess.run(
                list(wrapper) + [sys.executable, "-I", "-B", "-c", PROGRAM], cwd=directory).returncode))

    def test_every_write_lands_where_the_program_put_it(self):
        data = bytearray(b"a" * 700)
        data[100:150] = b"B" * 50
        data[160:170] = b"C" * 10
        data[600:605] = b"D" * 5
        data[170:171] = b"E"
        self.assertEqual(self.final["data.dat"], bytes(data) + b"F" * 20)
        self.assertEqual(self.final["log.dat"], b"x" * 300 + b"y" * 200 + b"z")
        self.assertEqual(self.final["shared.dat"], b"1" * 10 + b"2" * 10)
        self.assertEqual(self.final["vec.dat"], b"aZZd" + bytes(96))
        self.assertEqual(self.final["old.dat"], b"new contents")
        self.assertNotIn("gone.dat", self.final)

    def test_a_power_cut_loses_the_writes_since_each_sync_and_keeps_names(self):
        lost = files_at_end(self.steps, "every file loses its writes since its last sync")
        self.assertEqual(lost["data.dat"], b"a" * 100 + b"B" * 50 + b"a" * 550)  # as of its fsync
        self.assertEqual(lost["log.dat"], b"")  # created, never synced: there, empty
        self.assertEqual(lost["old.dat"], b"new contents")  # synced, then renamed over the old file
        self.assertEqual(lost["kept.dat"], START["kept.dat"])
        self.assertEqual(lost["trunc.dat"], START["trunc.dat"])  # the truncation lost with the write
        self.assertNotIn("gone.dat", lost)
        self.assertNotIn("new.tmp", lost)
        # one file losing its writes, the others keeping theirs
        one = files_at_end(self.steps, "log.dat loses its 4 writes since its last sync")
        self.assertEqual(one["log.dat"], b"")
        self.assertEqual(one["data.dat"], self.final["data.dat"])

    def test_a_power_cut_may_keep_a_later_write_and_lose_an_earlier_one(self):
        # log.dat: x at 0, y at 300, cut to 500 bytes, z appended at 500;
        # never synced
        table = [
            ("log.dat loses write 1 of its 3 since its last sync, the others kept", bytes(300) + b"y" * 200 + b"z"),
            ("log.dat loses write 2 of its 3 since its last sync, the others kept", b"x" * 300 + bytes(200) + b"z"),
            ("log.dat loses write 3 of its 3 since its last sync, the others kept", b"x" * 300 + b"y" * 200),
            ("log.dat loses its first 2 of 3 writes since its last sync, the later kept", bytes(500) + b"z"),
        ]
        for how, data in table:
            with self.subTest(how):
                files = files_at_end(self.steps, how)
                self.assertEqual(files["log.dat"], data)
                self.assertEqual(files["data.dat"], self.final["data.dat"])  # the other files keep theirs
        # data.dat after its fsync: C at 160, D at 600, E at 170, F appended
        # at 700; the first lost, the others kept over the synced bytes
        synced = b"a" * 100 + b"B" * 50 + b"a" * 550
        lost = files_at_end(self.steps, "data.dat loses write 1 of its 4 since its last sync, the others kept")
        self.assertEqual(lost["data.dat"], synced[:170] + b"E" + synced[171:600] + b"D" * 5 + synced[605:] + b"F" * 20)
        # vec.dat: a change of size is kept when a write before it is lost
        lost = files_at_end(self.steps, "vec.dat loses write 1 of its 2 since its last sync, the others kept")
        self.assertEqual(lost["vec.dat"], b"\0ZZ" + bytes(97))
        # a file of one write since its last sync has none of these states
        self.assertFalse([how for how, _ in crash_states(self.steps[-1])
                          if how.startswith(("kept.dat loses write", "trunc.dat loses write"))])

    def test_a_write_tears_at_each_512_byte_boundary_inside_it(self):
        step = next(s for s in self.steps if "of kept.dat" in s.what)
        torn = [files for how, files in crash_states(step) if "torn" in how]
        self.assertEqual(len(torn), 1)
        original = START["kept.dat"]
        self.assertEqual(torn[0]["kept.dat"], original[:400] + b"P" * 112 + original[512:])
        # a write inside one sector does not tear
        step = next(s for s in self.steps if s.what.startswith("write of 50 bytes at offset 100 of data.dat"))
        self.assertFalse([how for how, _ in crash_states(step) if "torn" in how])


if __name__ == "__main__":
    unittest.main(verbosity=2)
