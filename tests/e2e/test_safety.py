"""What can go wrong around a payday and must never harm the game: closed
descriptors, outputs that fail or hang up, full disks, failing marker
steps, endless input, FIFOs, hostile names and small terminals."""

import fcntl
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

from kvtest import (BULLET, FRIDAY, KELVORAN, LOG_SIZE, MESSAGE_SIZE, THURSDAY, GameTestCase, base_env,
                    credits_of, frozen_at, full_disk, lines, run, strace_faults, strace_works, tmpfs_available,
                    trader_record)
from ptyrun import PtyRun

NOVA = trader_record(b"Nova", 1, 1500, 3000, 0)


def paid_traders(game, credits=0):
    return [n for n, record in enumerate(game.traders()[1:], start=1) if credits_of(record) != credits]


def many(count, credits=0):
    return [trader_record(b"T%05d" % n, 1, 1500, 3000, credits) for n in range(1, count + 1)]


class ConsistencyMixin:
    def assertConsistent(self, game, credits=0):
        """Every paid trader has both message lines, in record order, and no
        file ends in a partial record."""
        paid = paid_traders(game, credits)
        if game.exists("TWSMF.DAT"):
            self.assertEqual(len(game.read("TWSMF.DAT")) % MESSAGE_SIZE, 0)
            self.assertEqual([m[1] for m in game.messages()], [n for n in paid for _ in (0, 1)])
        else:
            self.assertEqual(paid, [])
        if game.exists("TWOPENG.DAT"):
            self.assertEqual(len(game.read("TWOPENG.DAT")) % LOG_SIZE, 0)
        return paid


class DescriptorTest(GameTestCase):
    def closed(self, descriptor, args=(), stdin=b""):
        # The clock is not frozen here: libfaketime opens files of its own
        # before the program starts, which would take the closed numbers.
        game = self.game([NOVA])
        before = game.snapshot()
        result = run(["/DAY:1234567"] + list(args), game.path, when=None,
                     wrapper=("sh", "-c", f'exec "$0" "$@" {descriptor}>&-'), stdin=stdin)
        return game, before, result

    def test_closed_standard_output_writes_nothing_into_the_game(self):
        game, before, result = self.closed(1)
        self.assertEqual(result.returncode, 6)
        self.assertEqual(result.stderr.decode(), "KEL-VORAN: run-time error 6: console output: Bad file descriptor\n")
        self.assertEqual(game.snapshot(), before)  # nothing opened for writing, nothing created

    def test_closed_standard_input_and_error(self):
        game, _, result = self.closed(0)
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"Nova receives", result.stdout)
        # a help request with no input at all ends at once
        _, _, helped = self.closed(0, ["/?"])
        self.assertEqual((helped.returncode, lines(helped.stdout).count("Press any key...")), (0, 2))
        game, before, result = self.closed(2, ["/@MISSING"])
        self.assertEqual(result.returncode, 2)  # only the reason on standard error is lost
        self.assertEqual(result.stdout, b"Error opening parameter file: MISSING.\n")
        self.assertEqual(game.snapshot(), before)


class FailedOutputTest(ConsistencyMixin, GameTestCase):
    def test_output_closed_before_the_first_line_and_after_twelve(self):
        for read in (0, 12):  # the lines read before the output is closed, as head -n 12 does
            with self.subTest(lines=read):
                game = self.game(many(3000))
                process = subprocess.Popen([os.path.abspath(KELVORAN)], cwd=game.path,
                                           env=base_env(frozen_at(FRIDAY)), stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE)
                head = b""
                while head.count(b"\n") < read:
                    chunk = os.read(process.stdout.fileno(), 65536)
                    self.assertTrue(chunk)
                    head += chunk
                process.stdout.close()
                _, err = process.communicate(timeout=60)
                self.assertEqual(process.returncode, 5)
                paid = self.assertConsistent(game)
                # the reader went away: the payday is carried to its end, and
                # the run says so (closed before the first line, the run may
                # instead end before its payday begins, with nothing paid)
                complete = "KEL-VORAN: run-time error 5: console output: Broken pipe; the payday is complete\n"
                before = "KEL-VORAN: run-time error 5: console output: Broken pipe\n"
                self.assertIn((err.decode(), len(paid)), [(complete, 3000)] + ([(before, 0)] if not read else []))

    def test_stop_with_a_reader_that_never_reads(self):
        game = self.game(many(20000))
        process = subprocess.Popen([os.path.abspath(KELVORAN)], cwd=game.path, env=base_env(frozen_at(FRIDAY)),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The output fills the pipe and the run waits in a write (call 1).
        for _ in range(1000):
            with open(f"/proc/{process.pid}/syscall") as f:
                if f.read().split()[0] == "1":
                    break
            time.sleep(0.01)
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=30)  # the pipe is never read: the stop may not wait for it
        self.assertEqual(process.returncode, 128 + signal.SIGTERM)
        paid = self.assertConsistent(game)
        self.assertGreater(len(paid), 0)
        self.assertLess(len(paid), 20000)
        process.stdout.close()
        process.stderr.close()

    def test_full_output_is_seen_before_anything_is_paid(self):
        game = self.game(many(50))
        before = game.read("TWUSER.DAT")
        with open("/dev/full", "wb") as full:
            result = subprocess.run([os.path.abspath(KELVORAN)], cwd=game.path, env=base_env(frozen_at(FRIDAY)),
                                    stdout=full, stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(result.returncode, 101)
        self.assertEqual(result.stderr, b"KEL-VORAN: run-time error 101: console output: No space left on device\n")
        self.assertEqual(game.read("TWUSER.DAT"), before)
        self.assertFalse(game.exists("TWSMF.DAT"))

    def test_terminal_hangs_up_mid_run(self):
        # A hang-up fails the console's writes a moment before its SIGHUP
        # arrives. With SIGHUP blocked it never arrives: the failed write
        # alone must end the run as the hang-up it is.
        for blocked in ((), (signal.SIGHUP,)):
            with self.subTest(blocked=blocked):
                game = self.game(many(20000))
                term = PtyRun([os.path.abspath(KELVORAN), "/LOG"], cwd=game.path, env=frozen_at(FRIDAY),
                              controlling=True, blocked=blocked)
                self.addCleanup(term.close)
                term.wait_for(b"receives")
                term.hang_up()
                code, err = term.finish()
                self.assertEqual(code, 128 + signal.SIGHUP, err)
                self.assertRegex(err.decode(), r"^KEL-VORAN: stopped by SIGHUP; the payday was cut off after [0-9,]+ "
                                               r"paid traders?, and the next run completes it\n$")
                paid = self.assertConsistent(game)
                self.assertGreater(len(paid), 0)
                self.assertLess(len(paid), 20000)
                self.assertTrue(game.read("KELVORAN.LOG").endswith(b" KEL-VORAN was stopped by SIGHUP...\r\n\r\n"))


@unittest.skipUnless(tmpfs_available(), "needs root and a mountable tmpfs for a real full disk")
class FullDiskTest(ConsistencyMixin, GameTestCase):
    def disk_with_room(self, game, pages):
        """A small tmpfs holding the game (and the run log, the current
        directory being there), filled up but for `pages` pages."""
        game.path = full_disk(self, [game.file(name) for name in os.listdir(game.path)], 4096 * pages)
        return game

    def test_no_partial_record_at_any_room_left(self):
        for pages in (0, 1, 2, 3, 5):
            with self.subTest(pages=pages):
                game = self.game(many(60))
                original = game.path
                self.disk_with_room(game, pages)
                result = run(["/LOG"], game.path)
                self.assertIn(result.returncode, (0, 1, 4, 11, 73, 101), result.stdout[-300:])
                if result.returncode == 73:
                    self.assertEqual(lines(result.stdout)[-2],
                                     f"{BULLET} Unable to write KELVORAN.JNL; the payday stops here...")
                if result.returncode == 4:
                    self.assertEqual(lines(result.stdout)[-3:], ["**ERROR** Disk write error - ",
                                                                 f"  WRITING TWSMF.DAT.", ""])
                if result.returncode == 101:
                    self.assertIn(b"run-time error 101: writing KELVORAN.LOG: No space left on device",
                                  result.stderr)
                self.assertConsistent(game)
                game.path = original


class MarkerTest(GameTestCase):
    @unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
    def test_failed_install_leaves_no_marker(self):
        # the failing step, the file it is on, the exit code
        table = [("write:error=ENOSPC", "KELVORAN.INS.new", 101),
                 ("fsync:error=EIO", "KELVORAN.INS.new", 101),
                 ("write:error=ENOSPC:when=3", "TWOPENG.DAT", 1),
                 ("renameat:error=EIO", "KELVORAN.INS.new", 101)]
        for fault, path, code in table:
            with self.subTest(fault=fault):
                game = self.game([NOVA], installed=False)
                result = run([], game.path, THURSDAY, wrapper=strace_faults(game, path, fault))
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertFalse(game.exists("KELVORAN.INS"))
                self.assertFalse(game.exists("KELVORAN.INS.new"))
                again = run([], game.path, THURSDAY)  # the next run installs again
                self.assertIn(b"installation successful", again.stdout)
                self.assertEqual(game.read("KELVORAN.INS"), b"12242026")


class InputTest(GameTestCase):
    def limited(self, args, game, stdin):
        def limit():
            # (AddressSanitizer and an emulator map far more address space
            # than they use.)
            if os.environ.get("KELVORAN_SANITIZED") != "1" and not os.environ.get("KELVORAN_EMULATOR"):
                resource.setrlimit(resource.RLIMIT_AS, (256 << 20, 256 << 20))
        return subprocess.run([os.path.abspath(KELVORAN)] + args, cwd=game.path, env=base_env(frozen_at(THURSDAY)),
                              stdin=stdin, capture_output=True, timeout=10, preexec_fn=limit)

    def test_endless_parameter_input_ends(self):
        game = self.game([NOVA])
        for args in (["@/dev/zero"], ["@"]):
            with self.subTest(args=args), open("/dev/zero", "rb") as zero:
                result = self.limited(args, game, zero)
                self.assertEqual(result.returncode, 0, result.stderr[-300:])
                self.assertIn(b"Today is not PayDay", result.stdout)
                self.assertIn(b"is read no further", result.stderr)

    def test_fifos_are_refused_not_waited_for(self):
        game = self.game([NOVA])
        os.mkfifo(game.file("KELVORAN.LOG"))
        result = run(["/LOG"], game.path, THURSDAY, timeout=10)
        self.assertEqual(result.returncode, 0)
        self.assertIn("Unable to create KELVORAN.LOG.", lines(result.stdout))
        self.assertIn(b"KELVORAN.LOG: not a regular file", result.stderr)
        # a FIFO is no marker, and is not taken for one: the run ends there
        os.remove(game.file("KELVORAN.INS"))
        os.mkfifo(game.file("KELVORAN.INS"))
        result = run(["/LOG"], game.path, THURSDAY, timeout=10)
        self.assertEqual(result.returncode, 5)
        self.assertIn(b"KEL-VORAN: run-time error 5: reading KELVORAN.INS: not a regular file", result.stderr)
        self.assertNotIn(b"Adding KEL-VORAN", result.stdout)

    def test_game_file_that_is_a_fifo(self):
        game = self.game([NOVA])
        os.mkfifo(game.file("TWSMF.DAT"))
        result = run([], game.path, timeout=10)
        self.assertEqual(result.returncode, 4)
        self.assertEqual(lines(result.stdout)[6:], ["**ERROR** File access denied - ", "  OPENING TWSMF.DAT.", ""])

    def test_stop_while_a_parameter_fifo_has_no_writer(self):
        game = self.game([NOVA])
        os.mkfifo(game.file("OPTIONS"))
        process = subprocess.Popen([os.path.abspath(KELVORAN), "@OPTIONS"], cwd=game.path,
                                   env=base_env(frozen_at(FRIDAY)), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # Wait until it blocks in the open of the FIFO (openat is call 257).
        for _ in range(500):
            try:
                with open(f"/proc/{process.pid}/syscall") as f:
                    if f.read().split()[0] == "257":
                        break
            except (OSError, IndexError):
                pass
            time.sleep(0.01)
        process.send_signal(signal.SIGTERM)
        out, err = process.communicate(timeout=10)
        self.assertEqual(process.returncode, 143, err)
        self.assertEqual(out.decode(), f"{BULLET} KEL-VORAN was stopped by SIGTERM...\n")
        self.assertFalse(game.exists("TWSMF.DAT"))


class NameTest(GameTestCase):
    def test_controls_in_a_name_never_reach_the_run_log(self):
        game = self.game([trader_record(b"Evil\x1b[2J\r\nTwin\x00\x7f", 1, 1500, 3000, 0)])
        result = run(["/LOG", "/NE"], game.path)
        self.assertEqual(result.returncode, 0)
        log = game.read("KELVORAN.LOG")
        self.assertIn(b"      \xfe Evil?[2J??Twin?? receives 22,500 credits...\r\n", log)
        for control in (b"\x1b", b"\x00", b"\x7f"):
            self.assertNotIn(control, log)
        self.assertEqual(log.count(b"\n"), log.count(b"\r\n"))
        self.assertNotIn(b"\x1b", result.stdout)  # the console shows glyphs


class SmallTerminalTest(GameTestCase):
    def test_small_terminal_gets_plain_lines(self):
        for env, colours in (({}, True), ({"NO_COLOR": "1"}, False)):
            with self.subTest(env=env):
                game = self.game([NOVA])
                term = PtyRun([os.path.abspath(KELVORAN)], cwd=game.path, env={**frozen_at(FRIDAY), **env},
                              columns=60, rows=15)
                self.addCleanup(term.close)
                code, err = term.finish()
                self.assertEqual(code, 0, err)
                raw = term.raw.decode()
                self.assertNotRegex(raw, r"\x1b\[[0-9;]*[HJr]")  # no positioning, clearing or window
                self.assertEqual(bool(__import__("re").search(r"\x1b\[[0-9;]*m", raw)), colours)
                plain = __import__("re").sub(r"\x1b\[[0-9;]*m", "", raw).replace("\r\n", "\n")
                self.assertIn(f"      {BULLET} Nova receives 22,500 credits...\n", plain)
                self.assertTrue(plain.startswith("\u2500" * 61 + "\n"))


if __name__ == "__main__":
    unittest.main()
