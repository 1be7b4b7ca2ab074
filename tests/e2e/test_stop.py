"""SIGTERM and SIGHUP in the middle of a large payday: the run stops at a
safe point, and every trader paid has both message lines."""

import os
import random
import signal
import subprocess
import time
import unittest

from kvtest import (BULLET, FRIDAY, KELVORAN, TRADER_SIZE, GameTestCase, base_env, credits_of, frozen_at, run,
                    strace_works, trader_record)

TRADERS = 20000


class StopTest(GameTestCase):
    def stopped_payday(self, number):
        rng = random.Random(5)
        traders = [trader_record(b"T%05d" % n, 1, 1500, 3000, 1000, rng) for n in range(1, TRADERS + 1)]
        game = self.game(traders)
        process = subprocess.Popen([os.path.abspath(KELVORAN), "/LOG"], cwd=game.path, env=base_env(frozen_at(FRIDAY)),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # Unbuffered reads of the pipe, so that communicate() below gets all
        # the rest.
        first = b""
        while b"receives" not in first:
            chunk = os.read(process.stdout.fileno(), 4096)
            self.assertTrue(chunk, "the payday never began")
            first += chunk
        time.sleep(0.5)  # the pipe fills up and the run waits in the middle of the payday
        process.send_signal(number)
        rest, err = process.communicate(timeout=120)
        out = (first + rest).decode()
        self.assertEqual(process.returncode, 128 + number, err)
        self.assertTrue(out.endswith(f"{BULLET} KEL-VORAN was stopped by {signal.Signals(number).name}...\n"), out[-200:])
        self.assertNotIn("run is complete", out)

        paid = [n for n, record in enumerate(game.traders()[1:], start=1) if credits_of(record) != 1000]
        self.assertGreater(len(paid), 0)
        self.assertLess(len(paid), TRADERS)
        self.assertEqual(paid, list(range(1, len(paid) + 1)))  # in record order, none skipped
        messages = game.messages()
        self.assertEqual([m[1] for m in messages], [n for n in paid for _ in (0, 1)])
        self.assertEqual([m[2] for m in messages], [-4, 0] * len(paid))
        self.assertEqual(out.count(" receives "), len(paid))
        log = game.read("KELVORAN.LOG")
        self.assertTrue(log.endswith(b"\xfe KEL-VORAN was stopped by " + signal.Signals(number).name.encode() +
                                     b"...\r\n\r\n"))

    def test_sigterm(self):
        self.stopped_payday(signal.SIGTERM)

    def test_sighup(self):
        self.stopped_payday(signal.SIGHUP)

    def test_a_hangup_ignored_from_the_start_stays_ignored(self):
        # as nohup starts a program: the payday goes on to its end
        game = self.game([trader_record(b"T%05d" % n, 1, 1500, 3000, 1000) for n in range(1, TRADERS + 1)])
        process = subprocess.Popen([os.path.abspath(KELVORAN)], cwd=game.path, env=base_env(frozen_at(FRIDAY)),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        first = b""
        while b"receives" not in first:
            chunk = os.read(process.stdout.fileno(), 4096)
            self.assertTrue(chunk, "the payday never began")
            first += chunk
        process.send_signal(signal.SIGHUP)
        rest, err = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 0, err)
        self.assertIn(b"run is complete", rest)
        self.assertEqual(len(game.messages()), 2 * TRADERS)


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class StartUpSignalTest(GameTestCase):
    def signalled_at_start(self, number, args):
        """The run, sent `number` at its first system call in main (the
        check of the standard descriptors), long before any file is opened."""
        game = self.game([trader_record(b"Nova", 1, 1500, 3000, 0)])
        result = run(args, game.path, when=None,
                     wrapper=("strace", "-o", "/dev/null", "-e", "trace=fcntl",
                              "-e", f"inject=fcntl:signal={signal.Signals(number).name[3:]}:when=1"))
        return game, result

    def test_stop_signal_at_start_is_a_stop_at_the_first_safe_point(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                game, result = self.signalled_at_start(number, ["/DAY:1234567"])
                self.assertEqual(result.returncode, 128 + number, result.stderr)
                self.assertTrue(result.stdout.decode().endswith(
                    f"{BULLET} KEL-VORAN was stopped by {number.name}...\n"))
                self.assertEqual(sorted(os.listdir(game.path)), ["KELVORAN.INS", "TWCFIG.DAT", "TWUSER.DAT"])

    def test_version_and_help_keep_the_default_action(self):
        for args in (["--version"], ["--help"]):
            with self.subTest(args=args):
                _, result = self.signalled_at_start(signal.SIGTERM, args)
                self.assertEqual((result.returncode, result.stdout), (-signal.SIGTERM, b""))


if __name__ == "__main__":
    unittest.main()
