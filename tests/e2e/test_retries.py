"""Interrupted and partial transfers: the same first-run payday (install,
TWCFIG.DAT written back, the options from a parameter file, the run log on)
run plainly, with every read and write cut to a few bytes by a preload
library, and with EINTR injected by strace into every other open, read,
write, pread, pwrite, fsync and close of the game's files. Every file and the
console output must be the same byte for byte."""

import os
import random
import shutil
import subprocess
import unittest

from kvtest import (FRIDAY, GameTestCase, credits_of, faketime_library, frozen_at, log_record, run, strace_works,
                    trader_record)

SHORT_IO_LIB = os.environ.get("KELVORAN_SHORT_IO_LIB", "build/tests/libkelvoran_short_io.so")

# name, active, alignment, experience, credits
TRADERS = [
    (b"Nova", 1, 1500, 3000, 1000),
    (b"Rask", 1, -1500, 3000, 50),
    (b"Sleeper", 0, 5000, 5000, 0),
    (b"Edge", 1, -1000, 1000, 0),
    (b"Bell\x07", 1, 1200, 1000, 0),
]
PARAMETERS = b"/LOG\r\n/DAY:6\r\n-gb:12000\r\n"
# Every file the run opens, by the name it gives them.
FILES = ["PAYDAY.PRM", "TWCFIG.DAT", "TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.INS", "KELVORAN.LOG",
         "KELVORAN.JNL"]


def traced(game_path, calls, on_files, short):
    """The strace command that runs the program with EINTR injected into
    every other call of `calls` (the first one included), only on the game's
    files when `on_files`; the clock frozen, transfers shortened when `short`."""
    preload = ([SHORT_IO_LIB] if short else []) + [faketime_library()]
    command = ["strace", "-f", "--quiet=path-resolution", "-o", "/dev/null", "-e", "trace=" + calls]
    command += [arg for name in calls.split(",") for arg in ("-e", f"inject={name}:error=EINTR:when=1+2")]
    if on_files:
        # The names as the program opens them, and as its descriptors name
        # them once the files exist.
        command += [arg for name in FILES
                    for arg in ("-P", name, "-P", os.path.join(os.path.realpath(game_path), name))]
    command += ["-E", "LD_PRELOAD=" + " ".join(preload)]
    command += [arg for key, value in frozen_at(FRIDAY).items() if key != "LD_PRELOAD"
                for arg in ("-E", f"{key}={value}")]
    return command


class RetryTest(GameTestCase):
    def payday(self, env=None, wrapper_for=lambda path: ()):
        """Runs the payday on a fresh game (under the wrapper made for the
        game's directory); returns what a sysop sees: the exit code, both
        output streams and every file of the game."""
        records = [trader_record(*t, rng=random.Random(i)) for i, t in enumerate(TRADERS)]
        game = self.game(records, installed=False, game_day=0, initial_day=1250)
        game.write("TWOPENG.DAT", log_record(b"~c An earlier line", b"09:00:00 AM", b"06/03/03"))
        game.write("PAYDAY.PRM", PARAMETERS)
        result = run(["@PAYDAY.PRM"], game.path, when=None, env=env, wrapper=wrapper_for(game.path))
        files = game.snapshot()
        return (result.returncode, result.stdout, result.stderr, files), game

    def reference(self):
        outcome, game = self.payday(frozen_at(FRIDAY))
        code, out, err, files = outcome
        # a full run: installed, both paydays paid and logged, the game day set
        self.assertEqual((code, err), (0, b""))
        self.assertIn(b"installation successful", out)
        self.assertIn(b"Rask receives", out)
        self.assertEqual(set(files), set(FILES))
        self.assertEqual(credits_of(game.traders()[1]), 1000 + 12000 + 500 * 5 + 2000 * 5)
        self.assertNotEqual(files["TWCFIG.DAT"][148:150], b"\0\0")
        self.assertIn(b"Rask receives", files["KELVORAN.LOG"])
        return outcome

    def assertSameOutcome(self, got, want, case):
        self.assertEqual(got[:3], want[:3], case)
        self.assertEqual(sorted(got[3]), sorted(want[3]), case)
        for name, data in want[3].items():
            self.assertEqual(got[3][name], data, (case, name))

    def test_short_transfers(self):
        want = self.reference()
        for limit in (1, 7, 1000):
            env = frozen_at(FRIDAY)
            env["LD_PRELOAD"] = SHORT_IO_LIB + " " + faketime_library()
            env["KELVORAN_SHORT_IO"] = str(limit)
            got, _ = self.payday(env)
            self.assertSameOutcome(got, want, f"at most {limit} bytes a call")

    @unittest.skipUnless(strace_works(), "strace cannot trace here")
    def test_interrupted_calls(self):
        want = self.reference()
        cases = [
            # (system calls, only those on the game's files, shortened transfers too)
            ("openat", True, False),
            ("read", True, False),
            ("write", True, False),
            ("write", False, False),  # the console's writes too
            ("pread64", True, False),
            ("pwrite64", True, False),
            ("fsync", True, False),
            ("close", True, False),
            ("openat,read,write,pread64,pwrite64,fsync,close", True, True),
        ]
        for calls, on_files, short in cases:
            case = f"EINTR into every other {calls}" + (" of the game's files" if on_files else "") + \
                (", short transfers" if short else "")
            got, _ = self.payday(wrapper_for=lambda path: traced(path, calls, on_files, short))
            self.assertSameOutcome(got, want, case)


if __name__ == "__main__":
    unittest.main()
