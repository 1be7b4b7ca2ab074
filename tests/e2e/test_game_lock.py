"""The game's own lock: a payday never writes a file the game holds, and the
game cannot enter a file the payday holds.

A DOS emulator that runs the game turns a DOS program's share modes into
record locks on the host file far past its data (a POSIX lock on the byte at
4 GiB, or an open file's read lock on the six bytes from there) and its
region locks into record locks on their bytes. The holders here are real
second processes that take such a lock and wait; the run must then end with
exit code 75 and change nothing. While a payday runs, the same locks are
refused to the game. A preview and /STATUS only look. The program's own lock
(a flock of TWUSER.DAT) is tried again for about a second before it counts
as another run's."""

import concurrent.futures
import contextlib
import errno
import fcntl
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from kvtest import (BULLET, FRIDAY, KELVORAN, LOG_SIZE, MESSAGE_SIZE, TRADER_SIZE, GameTestCase, base_env,
                    credits_of, frozen_at, lines, log_record, message_record, run, strace_works, trader_record)

SHARE = 0x100000000  # the byte at 4 GiB, where the emulators put a DOS open's share mode
TRADERS = [trader_record(b"Nova", 1, 1500, 3000, 1000), trader_record(b"Rask", 1, -1500, 3000, 50)]
GAME_FILES = ("TWCFIG.DAT", "TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT")


def flock_bytes(kind, start, length):
    """struct flock as Linux lays it out on a 64-bit machine (and on a 32-bit
    one with 64-bit offsets): l_type, l_whence, l_start, l_len, l_pid."""
    return struct.pack("hhqqi4x", kind, os.SEEK_SET, start, length, 0)


def take_lock(fd, command, kind, start, length):
    fcntl.fcntl(fd, command, flock_bytes(kind, start, length))


def lock_in_the_way(path):
    """(l_type, l_pid) of the first lock that keeps a write lock on the whole
    file out, as F_OFD_GETLK says; None when there is none."""
    fd = os.open(path, os.O_RDONLY)
    try:
        got = fcntl.fcntl(fd, fcntl.F_OFD_GETLK, flock_bytes(fcntl.F_WRLCK, 0, 0))
    finally:
        os.close(fd)
    kind, _, _, _, pid = struct.unpack("hhqqi4x", got)
    return None if kind == fcntl.F_UNLCK else (kind, pid)


# The holder: a small second process that opens the file, takes the lock and
# says so, then holds it until its standard input closes.
HOLDER = """
import fcntl, os, struct, sys
path, command, kind, start, length = sys.argv[1:]
fd = os.open(path, os.O_RDWR)
fcntl.fcntl(fd, getattr(fcntl, command), struct.pack("hhqqi4x", getattr(fcntl, kind), 0, int(start), int(length), 0))
print(os.getpid(), flush=True)
sys.stdin.read()
"""


@contextlib.contextmanager
def held(path, command, kind, start, length):
    """A second process holding the lock (fcntl's `command`, "F_SETLK" or
    "F_OFD_SETLK", of `kind`) on the range of the file; yields its pid."""
    holder = subprocess.Popen([sys.executable, "-c", HOLDER, path, command, kind, str(start), str(length)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        line = holder.stdout.readline()
        if not line:
            raise AssertionError(f"the holder could not take its lock on {path}")
        yield int(line)
    finally:
        holder.stdin.close()
        holder.wait(timeout=30)
        holder.stdout.close()


def holder_text(command, kind, pid, start, length):
    """How the run names the holder on standard error."""
    who = f"process {pid}" if command == "F_SETLK" else "an open file of another program"
    bytes_ = f"byte {start:#x}" if length == 1 else f"bytes {start:#x} to {start + length - 1:#x}"
    return f"{who} holds a {'write' if kind == 'F_WRLCK' else 'read'} lock on {bytes_} of it"


def a_game(test, game_day=1250):
    """Two traders and the game's four files, the message and log files with
    a record each, as a game that has run leaves them."""
    game = test.game(TRADERS, game_day=game_day)
    game.write("TWSMF.DAT", message_record(b"Welcome", 1, 0, b"09:00:00 AM", b"12/24/26"))
    game.write("TWOPENG.DAT", log_record(b"The game began", b"09:00:00 AM", b"12/24/26"))
    return game


def traced():
    """strace can hold the program in step here: it traces, and the program
    runs natively (under emulation strace would trace the emulator)."""
    import emulation
    return strace_works() and not emulation.EMULATOR


def children(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        return [int(child) for child in f.read().split()]


def stopping_at(test, game, name, call, n, args=()):
    """The run started under strace, which stops it (SIGSTOP) right after its
    n-th `call` on the game's file `name`; returns it and its pid once it is
    stopped there (the test sends SIGCONT). The test fails when the run ends
    before."""
    trace = os.path.join(tempfile.mkdtemp(prefix="kelvoran-trace-"), "trace")
    test.addCleanup(shutil.rmtree, os.path.dirname(trace), True)
    wrapper = ["strace", "-o", trace, "-P", os.path.realpath(game.file(name)), "-e", f"trace={call}",
               "-e", f"inject={call}:signal=STOP:when={n}"]
    open(trace, "w").close()
    tracer = subprocess.Popen(wrapper + [os.path.abspath(KELVORAN)] + list(args), cwd=game.path,
                              env=base_env(frozen_at(FRIDAY)), stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def end_it():  # a test that failed half-way leaves no stopped run behind
        if tracer.poll() is None:
            for pid in children(tracer.pid):
                os.kill(pid, signal.SIGKILL)
            tracer.kill()
        tracer.communicate()
    test.addCleanup(end_it)
    # strace says so once the run is in the stop, where it stays until SIGCONT
    while tracer.poll() is None:
        with open(trace) as f:
            if "--- stopped by SIGSTOP ---" in f.read():
                return tracer, children(tracer.pid)[0]
        time.sleep(0.01)
    raise AssertionError(f"the run ended before its {call} #{n} on {name}: " + tracer.stdout.read().decode()[-400:])


def refusal(path, command, kind, start, length):
    """The errno of a lock attempt on the file that is refused; None when it
    is granted (and dropped again)."""
    fd = os.open(path, os.O_RDWR)
    try:
        take_lock(fd, command, kind, start, length)
        return None
    except OSError as e:
        return e.errno
    finally:
        os.close(fd)


# A lock of each kind the emulators take for a DOS program's open, on each
# byte the run must cover from 4 GiB on: (fcntl command, kind, length).
SHARE_LOCKS = [("F_SETLK", "F_RDLCK", 1), ("F_SETLK", "F_WRLCK", 1), ("F_OFD_SETLK", "F_RDLCK", 1)]
# The real forms first: dosemu2 2.0pre9's six bytes from 4 GiB.
DOSEMU2 = ("F_OFD_SETLK", "F_RDLCK", 6)


class LockTestCase(GameTestCase):
    def trace_file(self):
        directory = tempfile.mkdtemp(prefix="kelvoran-trace-")
        self.addCleanup(shutil.rmtree, directory, True)
        return os.path.join(directory, "trace")


class HeldByTheGameTest(LockTestCase):
    def refused(self, row):
        """A run beside the holder of the row: (name, game_day, command, kind,
        start, length). Returns what to check, made in a thread."""
        name, game_day, command, kind, start, length = row
        game = a_game(self, game_day)
        before = game.snapshot()
        path = game.file(name)
        with held(path, command, kind, start, length) as pid:
            # no clock is needed: a run that is refused dates nothing
            result = run(["/LOG", "/DAY:1234567"], game.path, when=None)
        return row, game, before, result, pid

    def test_a_file_the_game_holds_ends_the_run_with_nothing_written(self):
        rows = [(name, 0 if name == "TWCFIG.DAT" else 1250, command, kind, SHARE + offset, length)
                for name in GAME_FILES for command, kind, length in SHARE_LOCKS + [DOSEMU2]
                for offset in (range(6) if (command, kind, length) != DOSEMU2 else (0,))]
        # a region lock on a trader's record, and one past the end of the
        # message file, where the game's next record goes
        rows += [("TWUSER.DAT", 1250, "F_SETLK", "F_WRLCK", TRADER_SIZE, TRADER_SIZE),
                 ("TWSMF.DAT", 1250, "F_SETLK", "F_WRLCK", MESSAGE_SIZE, MESSAGE_SIZE),
                 ("TWOPENG.DAT", 1250, "F_OFD_SETLK", "F_RDLCK", 10 * LOG_SIZE, LOG_SIZE)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            outcomes = list(pool.map(self.refused, rows))
        for (name, _, command, kind, start, length), game, before, result, pid in outcomes:
            with self.subTest(file=name, lock=f"{command} {kind} {start:#x}+{length}"):
                self.assertEqual(result.returncode, 75, result.stdout.decode()[-300:])
                self.assertEqual(lines(result.stdout)[6:], [f"{BULLET} {name} is in use by the game; nothing was paid...",
                                                            ""])
                self.assertEqual(result.stderr.decode(), f"KEL-VORAN: {game.path}/{name} is in use by the game: "
                                 f"{holder_text(command, kind, pid, start, length)}; nothing was paid: run again "
                                 "when no player is in the game\n")
                self.assertEqual(game.snapshot(), before)

    def test_a_missing_file_is_not_created_while_the_game_holds_another(self):
        game = a_game(self)
        os.remove(game.file("TWSMF.DAT"))
        before = game.snapshot()
        with held(game.file("TWOPENG.DAT"), "F_SETLK", "F_WRLCK", SHARE, 1):
            result = run([], game.path, when=None)
        self.assertEqual(result.returncode, 75, result.stdout.decode()[-300:])
        self.assertEqual(lines(result.stdout)[6:], [f"{BULLET} TWOPENG.DAT is in use by the game; nothing was paid...",
                                                    ""])
        self.assertEqual(game.snapshot(), before)  # TWSMF.DAT not made

    def test_a_configuration_the_run_does_not_write_is_not_locked(self):
        game = a_game(self)
        before = game.read("TWCFIG.DAT")
        with held(game.file("TWCFIG.DAT"), "F_SETLK", "F_WRLCK", SHARE, 1):
            result = run([], game.path)  # a Friday: a payday
        self.assertEqual(result.returncode, 0, result.stdout.decode()[-300:])
        self.assertEqual(game.read("TWCFIG.DAT"), before)
        self.assertEqual([credits_of(t) for t in game.traders()[1:]], [1000 + 22500, 50 + 6000])

    def test_a_preview_and_a_status_report_say_so_and_write_nothing(self):
        game = a_game(self, game_day=0)
        before = game.snapshot()
        with held(game.file("TWSMF.DAT"), "F_SETLK", "F_RDLCK", SHARE, 1) as pid:
            preview = run(["/PREVIEW", "/DAY:1234567"], game.path, when=None)
            with held(game.file("TWCFIG.DAT"), *DOSEMU2[:2], SHARE, 6):
                status = run(["/STATUS"], game.path, when=None)
        self.assertEqual(game.snapshot(), before)
        self.assertEqual(preview.returncode, 75)
        reason = (f"{game.path}/TWSMF.DAT is in use by the game: process {pid} holds a read lock on byte 0x100000000 "
                  "of it; nothing was paid: run again when no player is in the game")
        self.assertEqual(lines(preview.stdout)[6:], [
            f"{BULLET} TWSMF.DAT is in use by the game; nothing was paid...",
            f"{BULLET} Preview: a real run would end here with exit code 75 ({reason}).",
            f"{BULLET} Preview: nothing was written.", ""])
        self.assertEqual(preview.stderr.decode(), f"KEL-VORAN: {reason}\n")
        # the status report ends with the exit code a real run made now
        # would end with, and says why
        self.assertEqual(status.returncode, 75)
        err = status.stderr.decode()
        self.assertTrue(err.startswith(f"KEL-VORAN: {game.path}/TWCFIG.DAT is in use by the game: an open file of "
                                       "another program holds a read lock"), err)
        self.assertTrue(err.endswith("; a real run now would pay nobody: run it when no player is in the game\n"), err)
        out = lines(status.stdout)
        self.assertEqual(out[6], f"{BULLET} TWCFIG.DAT and TWSMF.DAT are in use by the game: a real "
                                 "run would not pay now.")
        self.assertEqual(out[-2], f"{BULLET} A real run now would end with exit code 75.")

    @unittest.skipUnless(traced(), "needs strace to hold the run in step")
    def test_a_status_report_takes_no_lock(self):
        game = a_game(self, game_day=0)
        trace = self.trace_file()
        with held(game.file("TWUSER.DAT"), "F_SETLK", "F_RDLCK", SHARE, 1):
            status = run(["/STATUS"], game.path, when=None, wrapper=("strace", "-o", trace, "-e", "trace=fcntl"))
        self.assertEqual(status.returncode, 75)
        with open(trace) as f:
            calls = f.read()
        self.assertIn("F_OFD_GETLK", calls)  # it looked
        self.assertNotRegex(calls, r"F_(OFD_)?SETLKW?\b")


@unittest.skipUnless(traced(), "needs strace to hold the run in step")
class HeldByThePaydayTest(LockTestCase):
    def test_the_game_is_kept_out_while_a_payday_runs(self):
        game = a_game(self)
        # stopped right after the first write of the traders' credits
        payday, pid = stopping_at(self, game, "TWUSER.DAT", "pwrite64", 1)
        try:
            for name in ("TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT"):
                for command, kind, length in (("F_SETLK", "F_WRLCK", 1), ("F_SETLK", "F_RDLCK", 1), DOSEMU2):
                    with self.subTest(file=name, lock=f"{command} {kind}"):
                        self.assertIn(refusal(game.file(name), getattr(fcntl, command), getattr(fcntl, kind), SHARE,
                                              length), (errno.EAGAIN, errno.EACCES))
                self.assertEqual(lock_in_the_way(game.file(name)), (fcntl.F_WRLCK, -1))  # an open file's lock
            # another run meanwhile: the program's own lock, which a preview
            # meets as well; a status report sees the run, not the game
            second = run(["/DAY:1234567"], game.path)
            self.assertEqual((second.returncode, lines(second.stdout)[6:]),
                             (75, [f"{BULLET} Another KEL-VORAN run is using this game...", ""]))
            preview = run(["/PREVIEW", "/DAY:1234567"], game.path)
            self.assertEqual(preview.returncode, 75)
            self.assertIn(f"{BULLET} Another KEL-VORAN run is using this game...", lines(preview.stdout))
            status = run(["/STATUS"], game.path)
            out = lines(status.stdout)
            self.assertEqual(out[6], f"{BULLET} A KEL-VORAN run is using this game right now.")
            self.assertFalse([line for line in out if "in use by the game" in line], out)
        finally:
            os.kill(pid, signal.SIGCONT)
        out, err = payday.communicate(timeout=60)
        self.assertEqual(payday.returncode, 0, err.decode())
        self.assertIn(f"{BULLET} KELVORAN run is complete...", lines(out))
        self.assertEqual([credits_of(t) for t in game.traders()[1:]], [1000 + 22500, 50 + 6000])
        self.assertEqual(len(game.messages()), 1 + 2 * 2)
        # and the locks went with the run
        for name in GAME_FILES:
            self.assertIsNone(lock_in_the_way(game.file(name)))

    def test_a_preview_holds_nothing(self):
        game = a_game(self, game_day=0)
        before = game.snapshot()
        # stopped right after its first read of the traders, the files looked at
        preview, pid = stopping_at(self, game, "TWUSER.DAT", "pread64", 1, ["/PREVIEW", "/DAY:1234567"])
        try:
            for name in GAME_FILES:
                with self.subTest(file=name):
                    self.assertIsNone(lock_in_the_way(game.file(name)))
                    for command, kind, length in (("F_SETLK", "F_WRLCK", 1), DOSEMU2):
                        self.assertIsNone(refusal(game.file(name), getattr(fcntl, command), getattr(fcntl, kind), SHARE,
                                                  length))
        finally:
            os.kill(pid, signal.SIGCONT)
        out, err = preview.communicate(timeout=60)
        self.assertEqual(preview.returncode, 0, err.decode())
        self.assertIn(f"{BULLET} Preview: 1 good trader would receive 22,500 credits; nothing was written.", lines(out))
        self.assertEqual(game.snapshot(), before)


@unittest.skipUnless(traced(), "needs strace to hold the run in step")
class OwnLockTest(LockTestCase):
    def test_a_lock_held_for_a_moment_is_waited_for(self):
        game = a_game(self)
        with open(game.file("TWUSER.DAT"), "rb") as other:
            fcntl.flock(other, fcntl.LOCK_EX | fcntl.LOCK_NB)
            # stopped right after its second try, which met the lock
            payday, pid = stopping_at(self, game, "TWUSER.DAT", "flock", 2)
        os.kill(pid, signal.SIGCONT)  # the lock is gone now
        out, err = payday.communicate(timeout=60)
        self.assertEqual(payday.returncode, 0, err.decode())
        self.assertIn(f"{BULLET} KELVORAN run is complete...", lines(out))
        self.assertEqual([credits_of(t) for t in game.traders()[1:]], [1000 + 22500, 50 + 6000])

    def test_a_lock_held_on_is_another_run(self):
        game = a_game(self)
        before = game.snapshot()
        trace = self.trace_file()
        with open(game.file("TWUSER.DAT"), "rb") as other:
            fcntl.flock(other, fcntl.LOCK_EX | fcntl.LOCK_NB)
            result = run([], game.path, wrapper=("strace", "-o", trace, "-e", "trace=flock,nanosleep,clock_nanosleep"))
        self.assertEqual(result.returncode, 75)
        self.assertEqual(lines(result.stdout)[6:], [f"{BULLET} Another KEL-VORAN run is using this game...", ""])
        self.assertEqual(game.snapshot(), before)
        # about a second of tries: twenty, with a pause of 50 ms between
        # each two (a sleep, not a loop on the clock)
        with open(trace) as f:
            calls = [line for line in f if "(" in line]
        self.assertEqual([call.split("(")[0] for call in calls], ["flock"] + ["clock_nanosleep", "flock"] * 19)
        self.assertEqual({"tv_nsec=50000000" in call for call in calls[1::2]}, {True})


if __name__ == "__main__":
    unittest.main()
