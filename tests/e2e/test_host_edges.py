"""Edges of the host under a run: syncs that a signal interrupts, which are
made again before the run goes on."""

import os
import re
import unittest

from kvtest import GameTestCase, run, strace_works, trader_record

TRADERS = [trader_record(b"T%d" % i, alignment=2000, experience=3000, credits=100) for i in range(1, 4)]
needs_strace = unittest.skipUnless(strace_works(), "strace cannot trace on this machine")


@needs_strace
class InterruptedSyncTest(GameTestCase):
    def test_an_interrupted_sync_is_made_again(self):
        # the journal's entries are synced with fdatasync, the game's files
        # with fsync before they are closed
        for name, call in (("KELVORAN.JNL", "fdatasync"), ("TWUSER.DAT", "fsync")):
            with self.subTest(name=name):
                game = self.game(TRADERS)
                trace = os.path.join(game.path, "trace")
                path = os.path.realpath(game.file(name))
                result = run([], game.path, wrapper=(
                    "strace", "-o", trace, "-P", path, "-e", "trace=pwrite64,write,fsync,fdatasync,close",
                    "-e", f"inject={call}:error=EINTR:when=1"))
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                with open(trace) as f:
                    calls = [line for line in f if re.match(r"[a-z0-9_]+\(", line)]
                interrupted = [n for n, line in enumerate(calls) if "(INJECTED)" in line]
                self.assertEqual(len(interrupted), 1, calls)
                after = calls[interrupted[0] + 1]
                self.assertTrue(after.startswith(call + "(") and after.rstrip().endswith("= 0"),
                                f"after the interrupted {call}: {after}")


if __name__ == "__main__":
    unittest.main()
