"""Edges of the host under a run: a system without /proc (a chroot, a
container), where a file open by descriptor is reopened by its name and
checked to be the same file, and syncs that a signal interrupts, which are
made again before the run goes on."""

import os
import re
import unittest

from kvtest import BULLET, GameTestCase, drop_last_entry, lines, run, strace_works, trader_record, without_proc

TRADERS = [trader_record(b"T%d" % i, alignment=2000, experience=3000, credits=100) for i in range(1, 4)]
needs_root = unittest.skipUnless(os.geteuid() == 0, "needs root")
needs_strace = unittest.skipUnless(strace_works(), "strace cannot trace on this machine")


@needs_root
class WithoutProcTest(GameTestCase):
    def setUp(self):
        self.wrapper = without_proc(self)

    def test_a_cut_payday_is_completed_where_proc_is_not_mounted(self):
        game = self.game(TRADERS[:1])
        self.assertEqual(run([], game.path, wrapper=self.wrapper).returncode, 0)  # a payday works without /proc
        paid = game.read("TWUSER.DAT")
        drop_last_entry(game)
        again = run([], game.path, wrapper=self.wrapper)
        self.assertEqual(again.returncode, 0, again.stderr.decode())
        self.assertTrue([line for line in lines(again.stdout) if line.startswith(f"{BULLET} Completing the payday of")],
                        again.stdout.decode())
        self.assertEqual(game.read("TWUSER.DAT"), paid)  # nothing paid twice
        self.assertEqual(len(game.messages()), 2)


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
