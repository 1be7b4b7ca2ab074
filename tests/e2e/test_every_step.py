"""Every file step of a payday failed in turn. A traced run lists the
system calls the program makes on each of its files (install, the
configuration's write-back, both parts, the run log, the journal); then each
one fails in its own run, and the game must be left sound: the designed
report and exit code, TWUSER.DAT changed in Credits only, no partial record,
no paid trader without both messages, and one more run leaves the game
exactly as an uninterrupted payday would."""

import os
import re
import signal
import unittest

from kvtest import (LOG_SIZE, MESSAGE_SIZE, TRADER_SIZE, GameDir, GameTestCase, credits_of, lines, run,
                    strace_works, trader_record)

TRADERS = [trader_record(b"Nova", 1, 1500, 3000, 1000), trader_record(b"Rask", 1, -1500, 3000, 50),
           trader_record(b"Idle", 1, 10, 10, 0)]
ARGS = ["/LOG"]
FILES = ["TWCFIG.DAT", "TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.LOG", "KELVORAN.INS",
         "KELVORAN.INS.new", "KELVORAN.JNL", "KELVORAN.JNL.new"]
KEPT = ["TWCFIG.DAT", "TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.INS"]
ERRORS = ["EIO", "ENOSPC", "EACCES"]
# The exit codes a failure on each file may end with (a run-time error gives
# its own result code, checked by its line on standard error).
ENDINGS = {"TWCFIG.DAT": {0, 99}, "TWUSER.DAT": {0, 9}, "TWSMF.DAT": {0, 4}, "TWOPENG.DAT": {0, 1, 11},
           "KELVORAN.LOG": {0}, "KELVORAN.INS": {0}, "KELVORAN.INS.new": {0}, "KELVORAN.JNL": {0, 65, 73},
           "KELVORAN.JNL.new": {0, 73}, ".": {0, 1, 4, 9, 11, 65, 73, 99}}
CALL = re.compile(r"^(?:\d+ +)?([a-z0-9_]+)\(")


def new_game():
    return GameDir(TRADERS, installed=False, game_day=0, initial_day=1250)


DIRECTORY_CALL = re.compile(r"^(?:\d+ +)?[a-z0-9_]+\((?:\d+<(?P<fd>[^>]*)>|AT_FDCWD<[^>]*>, \"\.\")")


def files_of(line, directory):
    """The program's files a traced call is on, as strace -P counts them: by
    its descriptor's path (strace -y) or by the name it passes; "." for the
    game's directory, whose descriptor every call on a name in it passes
    (the look-ups and opens of names, the sync after a rename)."""
    arguments = line.rsplit(") = ", 1)[0]  # not the descriptor a call returns
    found = [name for name in sorted(FILES, key=len, reverse=True)
             if f"/{name}>" in arguments or f'"{name}"' in arguments][:1]
    on_directory = DIRECTORY_CALL.match(line)
    if on_directory and on_directory.group("fd") in (None, directory):
        found.append(".")
    return found


def file_steps(trace, directory):
    """(file, system call, how many times), in the order first met."""
    counts = {}
    with open(trace) as f:
        for line in f:
            call = CALL.match(line)
            if call and "resumed>" not in line:
                for name in files_of(line, directory):
                    key = (name, call.group(1))
                    counts[key] = counts.get(key, 0) + 1
    return counts


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class EveryFileStepTest(GameTestCase):
    def test_every_file_step_failed_in_turn(self):
        reference = new_game()
        self.addCleanup(reference.remove)
        trace = os.path.join(reference.path, "..", os.path.basename(reference.path) + ".trace")
        self.addCleanup(lambda: os.path.exists(trace) and os.remove(trace))
        done = run(ARGS, reference.path, wrapper=("strace", "-f", "-y", "-o", trace))
        self.assertEqual(done.returncode, 0, done.stderr)
        expected = {name: reference.read(name) for name in KEPT}
        steps = file_steps(trace, os.path.realpath(reference.path))
        self.assertGreater(len(steps), 30)  # the trace saw the program's own steps
        original = new_game().traders()
        turn = 0
        for (name, call), count in steps.items():
            for n in range(1, count + 1):
                error = ERRORS[turn % len(ERRORS)]
                turn += 1
                with self.subTest(file=name, call=call, n=n, error=error):
                    self.check_step(name, call, n, error, original, expected)

    def test_killed_at_every_file_step(self):
        reference = new_game()
        self.addCleanup(reference.remove)
        trace = os.path.join(reference.path, "..", os.path.basename(reference.path) + ".trace")
        self.addCleanup(lambda: os.path.exists(trace) and os.remove(trace))
        run(ARGS, reference.path, wrapper=("strace", "-f", "-y", "-o", trace))
        expected = {name: reference.read(name) for name in KEPT}
        for (name, call), count in file_steps(trace, os.path.realpath(reference.path)).items():
            for n in range(1, count + 1):
                with self.subTest(file=name, call=call, n=n):
                    game = self.game(TRADERS, installed=False, game_day=0, initial_day=1250)
                    killed = run(ARGS, game.path, wrapper=(
                        "strace", "-f", "-o", "/dev/null", "-P", os.path.realpath(game.file(name)), "-P", name,
                        "-e", "trace=" + call, "-e", f"inject={call}:signal=KILL:when={n}"))
                    self.assertEqual(killed.returncode, -signal.SIGKILL, "the step was not reached")
                    again = run(ARGS, game.path)
                    self.assertEqual(again.returncode, 0, again.stdout.decode()[-400:] + again.stderr.decode())
                    self.assertEqual({file: game.read(file) for file in KEPT}, expected)

    def check_step(self, name, call, n, error, original, expected):
        game = self.game(TRADERS, installed=False, game_day=0, initial_day=1250)
        injected = os.path.join(game.path, "..", os.path.basename(game.path) + ".injected")
        self.addCleanup(lambda: os.path.exists(injected) and os.remove(injected))
        failed = run(ARGS, game.path, wrapper=(
            "strace", "-f", "-o", injected, "-P", os.path.realpath(game.file(name)), "-P", name,
            "-e", "trace=" + call, "-e", f"inject={call}:error={error}:when={n}"))
        with open(injected) as f:
            self.assertIn("(INJECTED)", f.read(), "the step was not failed")
        out, err = failed.stdout.decode(), failed.stderr.decode()
        code = failed.returncode
        if code not in ENDINGS[name]:
            # a run-time error of this file (of one in it, for the
            # directory), reported on standard error
            named = "KELVORAN" if name == "." else re.escape(name.split(".new")[0])
            self.assertRegex(err, rf"KEL-VORAN: run-time error {code}: .*{named}", out)
        elif code in (1, 4, 9, 11, 99):
            described = name if name != "." else ".DAT"  # a step on the directory is one on a game file
            self.assertIn(f"{described}.", "\n".join(lines(failed.stdout)[-4:]), out)  # the description line
        elif code == 73:
            self.assertIn("Unable to write KELVORAN.JNL; the payday stops here...", out)

        # TWUSER.DAT changed in Credits only
        traders = game.traders()
        self.assertEqual(len(traders), len(original))
        for before, after in zip(original, traders):
            self.assertEqual(before[:1420], after[:1420])
        # no partial record
        for file, size in (("TWSMF.DAT", MESSAGE_SIZE), ("TWOPENG.DAT", LOG_SIZE)):
            if game.exists(file):
                self.assertEqual(len(game.read(file)) % size, 0, file)
        # no paid trader without both messages (but after a failed step on
        # TWSMF.DAT itself, which the next run mends)
        if name != "TWSMF.DAT":
            paid = [i for i, (a, b) in enumerate(zip(original[1:], traders[1:]), start=1)
                    if credits_of(a) != credits_of(b)]
            messages = game.messages() if game.exists("TWSMF.DAT") else []
            self.assertEqual([m[1] for m in messages], [i for i in paid for _ in (0, 1)])

        again = run(ARGS, game.path)
        self.assertEqual(again.returncode, 0, again.stdout.decode()[-400:] + again.stderr.decode())
        self.assertEqual({file: game.read(file) for file in KEPT}, expected)
        self.assertFalse(game.exists("KELVORAN.INS.new"))
        self.assertFalse(game.exists("KELVORAN.JNL.new"))


if __name__ == "__main__":
    unittest.main()
