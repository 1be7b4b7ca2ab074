"""Another program appending to TWSMF.DAT or TWOPENG.DAT while a run works,
a real second process held in step with the run (appender.py): before each
call the run makes on the file it appends one whole record of its own. In
a payday of several batches, in the completion of a payday that was
killed, and in a first run that installs, what both wrote is there: every
record of the other program whole, once and in its order, every record of
the run's once, no partial or all-zero record, the traders' credits those
of the uninterrupted run. A file that ends in a partial record before the
run is cut back to its last whole record once, with a warning, and nothing
appended after that is cut."""

import collections
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import appender
from kvtest import (LOG_SIZE, MESSAGE_SIZE, GameTestCase, faketime_library, killed_at, log_record, message_record,
                    run, split, strace_works, text_of, trader_record)

# How long strace holds each call of the run on the file, so that the other
# program appends its record before the call goes on; a read, of which a
# completion makes one a paid trader, for less, to keep the run short.
HOLD, HOLD_READ = "10ms", "2ms"
READS = "read,pread64,readv,preadv,preadv2"
SIZES = {"TWSMF.DAT": MESSAGE_SIZE, "TWOPENG.DAT": LOG_SIZE}
KINDS = {"TWSMF.DAT": "message", "TWOPENG.DAT": "log"}


def many_traders(count=600, every=4):
    """Traders of whom three in `every` are paid, good and evil: 600 of
    them, three in four paid, make three batches of 256 in each part, so
    that TWSMF.DAT gets six appends."""
    kinds = {1: (1500, 3000), 2: (2500, 5000), 3: (-1500, 3000)}
    return [trader_record(b"T%03d" % n, 1, *kinds.get(n % every, (10, 10)), credits=n) for n in range(1, count + 1)]


# A completion makes calls on the files for every paid trader of the batch
# it makes again: two batches in each part, a handful paid in each.
SPARSE = {"count": 300, "every": 16}


OLDER_MESSAGES = (message_record(b"~cWelcome to the sector, pilot.", 1, 0, b"09:15:00 am", b"06-04-01")
                  + message_record(b"~cYour ship has been repaired.", 4, 0, b"09:20:00 am", b"06-04-02"))
OLDER_LOG = b"".join(log_record(text, b"09:00:00 AM", b"06/04/02")
                     for text in (b"~c T001 docked at StarDock", b"~c T003 took a planet"))


def text(record):
    """A record's text, by which a failure names it."""
    return text_of(record[0:161])


class Appender:
    """appender.py as a process of its own on the game's file `name`, its
    records numbered from `first`, and the strace that holds the run at
    each of its calls on that file. With `kill` (file, call, n) the run is
    killed at the n-th such call on that file, which is traced too (and
    the other program appends before its calls as well). strace itself
    runs without libfaketime, whose frozen clock would hold its calls for
    ever; the program gets it through strace's -E."""

    def __init__(self, test, game, name, after_truncate=False, first=0, kill=None):
        self.kind, self.first = KINDS[name], first
        work = tempfile.mkdtemp(prefix="kelvoran-appender-")
        test.addCleanup(shutil.rmtree, work, True)
        self.trace = os.path.join(work, "trace")
        paths = (name,) + ((kill[0],) if kill else ())
        self.wrapper = ("env", "-u", "LD_PRELOAD", "strace", "-E", "LD_PRELOAD=" + faketime_library(), "-f",
                        "-o", self.trace) + tuple(arg for path in paths
                                                  for arg in ("-P", os.path.realpath(game.file(path)), "-P", path)) + (
            "-e", f"inject={READS}:delay_enter={HOLD_READ}", "-e", f"inject=!{READS}:delay_enter={HOLD}")
        if kill:
            # (this call is then not held: one rule a call)
            self.wrapper += ("-e", f"inject={kill[1]}:signal=KILL:when={kill[2]}")
        self.process = subprocess.Popen(
            [sys.executable, "-I", "-B", appender.__file__, game.file(name), self.kind, self.trace, "--from",
             str(first)] + (["--after-truncate"] if after_truncate else []),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        test.addCleanup(self.process.kill)
        # the run starts once the other program watches its record
        if self.process.stdout.readline() != b"ready\n":
            raise AssertionError("the other program did not start")

    def stop(self):
        """Ends the appender; returns the records it appended, in order."""
        out, _ = self.process.communicate(timeout=30)
        if self.process.returncode != 0:
            raise AssertionError(f"the other program failed ({self.process.returncode})")
        return [appender.record(self.kind, n) for n in range(self.first, self.first + int(out))]


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class AppendersTest(GameTestCase):
    def reference(self, traders, installed=True, messages=OLDER_MESSAGES, log=OLDER_LOG):
        """The game files after the uninterrupted run from the same start."""
        game = self.start(traders, installed, messages, log)
        result = run([], game.path)
        self.assertEqual(result.returncode, 0, result.stdout.decode()[-300:])
        return {name: game.read(name) for name in ("TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT")}

    def start(self, traders, installed=True, messages=OLDER_MESSAGES, log=OLDER_LOG):
        game = self.game(traders, installed=installed)
        game.write("TWSMF.DAT", messages)
        game.write("TWOPENG.DAT", log)
        return game

    def run_beside(self, game, name, after_truncate=False, first=0, kill=None):
        """The run, with the other program appending to `name` (its records
        numbered from `first`); returns the run and the records the other
        program appended."""
        other = Appender(self, game, name, after_truncate, first, kill)
        result = run([], game.path, wrapper=other.wrapper)
        return result, other.stop()

    def assertBothThere(self, name, data, theirs, expected, first=()):
        """`data`, the file `name` after the run: whole records only, none all
        zeros; the records of the other program (`theirs`) each there once,
        whole and in the order written; besides them exactly the records of
        the uninterrupted run (`expected`), each as often as there; `first`,
        the records the file began with, still first."""
        size = SIZES[name]
        self.assertEqual(len(data) % size, 0, f"{name} ends in a partial record ({len(data) % size} bytes)")
        records = split(data, size)
        zeros = [i for i, r in enumerate(records) if r == bytes(size)]
        self.assertEqual(zeros, [], f"{name}: all-zero records at these places")
        self.assertEqual(records[:len(first)], list(first), f"{name}: the records it began with changed")
        mine = set(theirs)
        found = [r for r in records if r in mine]
        lost = [text(r) for r in theirs if r not in found]
        self.assertEqual(lost, [], f"{name}: records of the other program lost ({len(theirs)} appended)")
        self.assertEqual([text(r) for r in found], [text(r) for r in theirs],
                         f"{name}: the other program's records twice or out of their order")
        ours, wanted = collections.Counter(r for r in records if r not in mine), collections.Counter(expected)
        missing = [text(r) for r in (wanted - ours).elements()]
        extra = [text(r) for r in (ours - wanted).elements()]
        self.assertEqual(missing, [], f"{name}: records of the uninterrupted run missing")
        self.assertEqual(extra, [], f"{name}: records of the run more than once, or that neither program wrote")
        # the other program did append between the run's records
        at = [i for i, r in enumerate(records) if r not in mine and i >= len(first)]
        self.assertTrue(at and any(r in mine for r in records[at[0]:at[-1]]),
                        f"{name}: no record of the other program among the run's")

    def test_a_payday_of_several_batches(self):
        expected = self.reference(many_traders())
        game = self.start(many_traders())
        result, theirs = self.run_beside(game, "TWSMF.DAT")
        self.assertEqual(result.returncode, 0, result.stdout.decode()[-300:] + result.stderr.decode())
        self.assertBothThere("TWSMF.DAT", game.read("TWSMF.DAT"), theirs, split(expected["TWSMF.DAT"], MESSAGE_SIZE),
                             split(OLDER_MESSAGES, MESSAGE_SIZE))
        self.assertEqual(game.read("TWUSER.DAT"), expected["TWUSER.DAT"])
        self.assertEqual(game.read("TWOPENG.DAT"), expected["TWOPENG.DAT"])

    def test_the_completion_of_a_payday_killed(self):
        expected = self.reference(many_traders(**SPARSE))
        # where the payday is killed, the file the other program appends to
        # while the next run completes it, and whether it appended while the
        # payday ran too (so that the counts of records in the journal's
        # entries leave its records out)
        table = [
            ("after the first batch's writes", ("TWUSER.DAT", "pwrite64", 2), "TWSMF.DAT", False),
            ("between a batch's credits and its messages", ("TWSMF.DAT", "write", 4), "TWSMF.DAT", False),
            ("before the Underground's announcement", ("TWOPENG.DAT", "write", 2), "TWSMF.DAT", False),
            ("at the Underground's announcement, the other on the log", ("TWOPENG.DAT", "write", 2), "TWOPENG.DAT",
             False),
            # the Underground's entries written, none of its steps begun
            ("at the Underground's entries, the other appending all along", ("KELVORAN.JNL", "fdatasync", 2),
             "TWSMF.DAT", True),
            ("at the second batch's credits, the other appending all along", ("TWUSER.DAT", "pwrite64", 2),
             "TWSMF.DAT", True),
        ]
        for what, kill, name, all_along in table:
            with self.subTest(what):
                game = self.start(many_traders(**SPARSE))
                theirs = []
                if all_along:
                    killed, theirs = self.run_beside(game, name, kill=kill)
                    self.assertEqual(killed.returncode, -signal.SIGKILL, f"the run was not killed at {kill}")
                else:
                    killed_at(self, game, *kill)
                result, more = self.run_beside(game, name, first=len(theirs))
                self.assertEqual(result.returncode, 0, result.stdout.decode()[-300:] + result.stderr.decode())
                self.assertIn("Completing the payday", result.stdout.decode())
                first = split(OLDER_MESSAGES if name == "TWSMF.DAT" else OLDER_LOG, SIZES[name])
                self.assertBothThere(name, game.read(name), theirs + more, split(expected[name], SIZES[name]), first)
                self.assertEqual(game.read("TWUSER.DAT"), expected["TWUSER.DAT"])
                other = "TWOPENG.DAT" if name == "TWSMF.DAT" else "TWSMF.DAT"
                self.assertEqual(game.read(other), expected[other])

    def test_an_install(self):
        traders = many_traders(20)
        expected = self.reference(traders, installed=False)
        game = self.start(traders, installed=False)
        result, theirs = self.run_beside(game, "TWOPENG.DAT")
        self.assertEqual(result.returncode, 0, result.stdout.decode()[-300:] + result.stderr.decode())
        self.assertIn("KEL-VORAN installation successful", result.stdout.decode())
        self.assertBothThere("TWOPENG.DAT", game.read("TWOPENG.DAT"), theirs, split(expected["TWOPENG.DAT"], LOG_SIZE),
                             split(OLDER_LOG, LOG_SIZE))
        self.assertEqual(game.read("TWUSER.DAT"), expected["TWUSER.DAT"])
        self.assertEqual(game.read("TWSMF.DAT"), expected["TWSMF.DAT"])
        self.assertTrue(game.exists("KELVORAN.INS"))

    def test_a_partial_record_at_the_end_is_cut_once_at_the_start(self):
        partial = 100
        for name, whole in (("TWSMF.DAT", OLDER_MESSAGES), ("TWOPENG.DAT", OLDER_LOG)):
            with self.subTest(name):
                files = {"TWSMF.DAT": OLDER_MESSAGES, "TWOPENG.DAT": OLDER_LOG}
                files[name] = whole + whole[:partial]
                expected = self.reference(many_traders(), messages=files["TWSMF.DAT"], log=files["TWOPENG.DAT"])
                game = self.start(many_traders(), messages=files["TWSMF.DAT"], log=files["TWOPENG.DAT"])
                # the other program appends once the run has cut the file
                # back: an append before would lie behind the partial record
                result, theirs = self.run_beside(game, name, after_truncate=True)
                self.assertEqual(result.returncode, 0, result.stdout.decode()[-300:] + result.stderr.decode())
                self.assertTrue(theirs, f"the run never cut {name} back")
                warning = [line for line in result.stderr.decode().split("\n") if "partial" in line]
                self.assertTrue(warning and str(partial) in warning[0],
                                "no warning of the partial record's bytes: " + result.stderr.decode())
                size = SIZES[name]
                self.assertBothThere(name, game.read(name), theirs, split(expected[name], size), split(whole, size))
                self.assertEqual(game.read("TWUSER.DAT"), expected["TWUSER.DAT"])


if __name__ == "__main__":
    unittest.main()
