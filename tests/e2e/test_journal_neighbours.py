"""What goes on around a payday: another program appending to TWSMF.DAT
while a large payday runs (its records are never lost), and the game's
directories opened and synced through interrupted calls (tried again, or
counted as done)."""

import os
import threading
import time
import unittest

from kvtest import (MESSAGE_SIZE, GameDir, GameTestCase, lines, log_record, message_record, run, split,
                    strace_faults, strace_works, trader_record)

TRADERS = [trader_record(b"Nova", 1, 1500, 3000, 1000), trader_record(b"Rask", 1, -1500, 3000, 50),
           trader_record(b"Idle", 1, 10, 10, 0)]
MANY = 20000


class Appender:
    """Another program that appends whole message records to TWSMF.DAT in a
    loop (through its own O_APPEND descriptor), each one numbered, until
    stopped."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_WRONLY | os.O_APPEND)
        self.count = 0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.append)

    @staticmethod
    def record(n):
        return message_record(b"~cFrom another program, %06d" % n, 0, 0, b"1:00:00 AM", b"01/01/01")

    def append(self):
        while not self.stopping.is_set():
            self.count += os.write(self.fd, self.record(self.count)) // MESSAGE_SIZE
            time.sleep(0.0002)  # some thousands a second: a busy program

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        self.thread.join()
        os.close(self.fd)


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class AnotherProgramAppendsTest(GameTestCase):
    def many(self):
        game = self.game([trader_record(b"T%05d" % n, 1, 1500, 3000, 0) for n in range(1, MANY + 1)])
        game.write("TWSMF.DAT", b"")
        return game

    def test_records_another_program_appends_are_never_lost(self):
        reference = self.many()
        self.assertEqual(run([], reference.path).returncode, 0)
        paid = split(reference.read("TWSMF.DAT"), MESSAGE_SIZE)
        self.assertEqual(len(paid), 2 * MANY)
        # the payday, or a payday whose tenth append fails with ENOSPC and
        # the run after it, which completes it
        for fault in (None, "write:error=ENOSPC:when=10"):
            with self.subTest(fault=fault):
                game = self.many()
                wrapper = () if fault is None else strace_faults(game, "TWSMF.DAT", fault)
                with Appender(game.file("TWSMF.DAT")) as other:
                    first = run([], game.path, wrapper=wrapper)
                    self.assertEqual(first.returncode, 0 if fault is None else 4, first.stdout.decode()[-300:])
                    if fault is not None:
                        self.assertEqual(lines(first.stdout)[-3:-1], ["**ERROR** Disk write error - ",
                                                                      "  WRITING TWSMF.DAT."])
                        again = run([], game.path)
                        self.assertEqual(again.returncode, 0, again.stdout.decode()[-300:])
                data = game.read("TWSMF.DAT")
                self.assertEqual(len(data) % MESSAGE_SIZE, 0)  # whole records only
                records = split(data, MESSAGE_SIZE)
                theirs = [r for r in records if b"From another program" in r]
                lost = other.count - len(set(theirs) & {Appender.record(n) for n in range(other.count)})
                self.assertEqual(lost, 0, f"{lost} of {other.count} records of the other program lost")
                self.assertEqual(theirs, [Appender.record(n) for n in range(other.count)])  # in order, once
                ours = [r for r in records if b"From another program" not in r]
                if fault is None:
                    self.assertEqual(ours, paid)  # in order, each trader's pair together
                else:
                    self.assertEqual(sorted(ours), sorted(paid))
                # the other program did append while the payday did
                at = [i for i, r in enumerate(records) if b"From another program" not in r]
                self.assertTrue(any(b"From another program" in r for r in records[at[0]:at[-1]]))


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class InterruptedDirectoryCallTest(GameTestCase):
    def layout(self):
        """A first run that installs and pays, from the current directory,
        on a game in a subdirectory reached by a name of another case and
        whose files have lower-case names: every name is looked up in a
        listing of its directory."""
        game = GameDir(TRADERS, installed=False)
        self.addCleanup(game.remove)
        os.mkdir(game.file("Game"))
        for name in ("TWCFIG.DAT", "TWUSER.DAT"):
            os.rename(game.file(name), game.file("Game/" + name.lower()))
        game.write("Game/twsmf.dat", message_record(b"~cAn older message", 1, 0, b"1:00:00 AM", b"06/04/02"))
        game.write("Game/twopeng.dat", log_record(b"~cAn older line", b"1:00:00 AM", b"06/04/02"))
        return game

    def args(self, game):
        return [f"/DP:{game.path}/game"]

    def directories(self, game):
        return [os.path.realpath(game.path), os.path.realpath(game.file("Game"))]

    def result(self, game):
        names = sorted(os.listdir(game.file("Game")))
        return names, {name: game.read("Game/" + name) for name in names if name != "KELVORAN.JNL"}, \
            game.read("KELVORAN.INS")

    def test_an_interrupted_call_on_a_directory_is_tried_again_or_done(self):
        reference = self.layout()
        done = run(self.args(reference), reference.path)
        self.assertEqual(done.returncode, 0, done.stdout.decode())
        expected = self.result(reference)
        self.assertEqual(expected[0], ["KELVORAN.JNL", "twcfig.dat", "twopeng.dat", "twsmf.dat", "twuser.dat"])
        # the n-th call on one of the directories (opened, a name looked up
        # in it, or synced) interrupted, for every n the run reaches
        for call, least in (("openat", 10), ("fsync", 2)):
            n = 0
            while True:
                n += 1
                game = self.layout()
                injected = game.path + ".injected"
                self.addCleanup(lambda path=injected: os.path.exists(path) and os.remove(path))
                paths = [arg for d in self.directories(game) for arg in ("-P", d)] + ["-P", "."]
                result = run(self.args(game), game.path, wrapper=[
                    "strace", "-f", "-o", injected] + paths + [
                    "-e", "trace=" + call, "-e", f"inject={call}:error=EINTR:when={n}"])
                with open(injected) as f:
                    if "(INJECTED)" not in f.read():
                        break
                with self.subTest(call=call, n=n):
                    self.assertEqual(result.returncode, 0, result.stdout.decode()[-300:] + result.stderr.decode())
                    self.assertEqual(self.result(game), expected)
            self.assertGreater(n, least, call)


if __name__ == "__main__":
    unittest.main()
