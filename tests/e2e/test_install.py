"""Installing on a first run, removing with REMOVE, and help requests."""

import os
import re
import shutil
import tempfile
import unittest

from kvtest import (BANNER, BULLET, FRIDAY, THURSDAY, GameTestCase, full_disk, lines, run, strace_faults, strace_works,
                    tmpfs_available, trader_record)

NOBODY = (65534, 65534)

RULE_LINE = b"~E" + b"-=" * 38
VERSION_LINE = b"~B" + b" " * 31 + b"KEL-VORAN v1.7." + b" " * 31
ATTRIBUTION = b"Written by the KEL-VORAN Project for TradeWars 2002 sysops"
INSTALLED_LINE = b"~c" + b" " * 20 + b"has been installed in this universe." + b" " * 21
REMOVED_LINE = b"~B" + b" " * 12 + b"KEL-VORAN v1.7. has been removed from this universe." + b" " * 13

INSTALL_TEXTS = [RULE_LINE, VERSION_LINE, None, INSTALLED_LINE, b"~c", RULE_LINE]
REMOVE_TEXTS = [RULE_LINE, REMOVED_LINE, RULE_LINE]


def texts(game):
    return [text for text, _, _ in game.log()]


class InstallTest(GameTestCase):
    def assertInstallAnnouncement(self, logged):
        self.assertEqual(len(logged), 6)
        for want, got in zip(INSTALL_TEXTS, logged):
            if want is not None:
                self.assertEqual(got, want)
        self.assertTrue(logged[2].startswith(b"~2"))
        self.assertEqual(logged[2][2:].strip(), ATTRIBUTION)
        for text in logged[1:4]:
            self.assertEqual(len(text), 79)

    def test_first_run_installs(self):
        game = self.game([trader_record(b"Nova", 1, 1500, 3000, 0)], installed=False)
        result = run(["/LOG"], game.path, THURSDAY)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(game.read("KELVORAN.INS"), b"12242026")
        self.assertInstallAnnouncement(texts(game))
        for _, time, date in game.log():
            self.assertEqual((time, date), (b"10:00:00 AM", b"06/04/03"))
        out = lines(result.stdout)
        self.assertEqual(out[:6], BANNER)
        self.assertEqual(out[6:8], [f"{BULLET} Adding KEL-VORAN to the universe...",
                                    f"  {BULLET} KEL-VORAN installation successful..."])
        # the install step's lines never reach the run log
        self.assertNotIn(b"Adding", game.read("KELVORAN.LOG"))
        self.assertIn(b"Today is not PayDay", game.read("KELVORAN.LOG"))

        again = run([], game.path, THURSDAY)
        self.assertNotIn(b"Adding", again.stdout)
        self.assertEqual(len(game.log()), 6)

    def test_remove_after_install(self):
        game = self.game([trader_record(b"Nova", 1, 1500, 3000, 0)])
        before = game.read("TWUSER.DAT")
        result = run(["/REMOVE", "/LOG", "/DAY:1234567"], game.path, FRIDAY)
        self.assertEqual(result.returncode, 125)
        self.assertFalse(game.exists("KELVORAN.INS"))
        self.assertEqual(texts(game), REMOVE_TEXTS)
        self.assertEqual(game.read("TWUSER.DAT"), before)  # nobody paid
        self.assertEqual(lines(result.stdout)[6:], [f"{BULLET} Removing KEL-VORAN from the universe...",
                                                    f"{BULLET} KEL-VORAN has been removed...", ""])
        log = game.read("KELVORAN.LOG")
        self.assertTrue(log.endswith(b"\xfe Removing KEL-VORAN from the universe...\r\n"
                                     b"\xfe KEL-VORAN has been removed...\r\n\r\n"))
        # the next run installs again
        run([], game.path, THURSDAY)
        self.assertTrue(game.exists("KELVORAN.INS"))
        self.assertEqual(len(game.log()), 9)

    def test_remove_on_a_fresh_game_installs_then_removes(self):
        game = self.game([], installed=False)
        result = run(["/REMOVE"], game.path)
        self.assertEqual(result.returncode, 125)
        self.assertFalse(game.exists("KELVORAN.INS"))
        logged = texts(game)
        self.assertInstallAnnouncement(logged[:6])
        self.assertEqual(logged[6:], REMOVE_TEXTS)

    def test_any_marker_counts_as_installed(self):
        for contents in (b"", b"anything at all\n"):
            game = self.game([])
            game.write("KELVORAN.INS", contents)
            run([], game.path, THURSDAY)
            self.assertEqual(game.read("TWOPENG.DAT"), b"")

    def test_help_touches_no_file(self):
        game = self.game([], installed=False)
        empty = self.game([])
        for name in os.listdir(empty.path):
            os.remove(empty.file(name))
        for directory in (game, empty):
            # a "?" among the other options of a parameter file
            directory.write("HELP.PRM", b"/LOG\r\n/REMOVE\r\n?\r\n/DP:C:\\ELSEWHERE\r\n")
            before = directory.snapshot()
            for word in ("/?", "?", "-?", "-h", "HELP", "@HELP.PRM"):
                result = run([word, "/REMOVE", "/LOG", "/DP:C:\\ELSEWHERE"], directory.path, stdin=b"")
                self.assertEqual(result.returncode, 0, (word, result.stderr))
                out = lines(result.stdout)
                self.assertIn("Good Traders will receive a paycheck from the Feds for fighting Evil.", out)
                self.assertIn("  /@xxxxx  Specifies all parameters are stored in parameter file xxxx.", out)
                self.assertEqual(out.count("Press any key..."), 2)
                self.assertEqual(out.count(BANNER[1]), 3)  # the banner above each page
                # nothing installed, opened for writing or created
                self.assertEqual(directory.snapshot(), before)

    @unittest.skipUnless(strace_works(), "needs strace")
    def test_help_opens_no_directory(self):
        """Where a real run ends at once over its directories, a help run
        shows the same pages as in a sound game, ends with 0 and names no
        file or directory of the game, nor the current one."""
        sound = self.game([trader_record(b"Nova", 1, 1500, 3000, 0)])
        shown = run(["/?"], sound.path, stdin=b"")
        self.assertEqual((shown.returncode, shown.stderr), (0, b""))
        gone = os.path.join(sound.path, "gone")
        # the row's name, its words, the current directory, the user, a
        # wrapper that readies the directory, the directories to leave alone
        rows = [("a /DP directory that does not exist", ["/DP:" + gone], sound.path, None, (), [gone]),
                ("a current directory removed", [], sound.path, None,
                 ("sh", "-c", 'mkdir "$0" && cd "$0" && rmdir "$0" && exec "$@"', gone), [gone])]
        if os.geteuid() == 0:
            unreadable = self.game([trader_record(b"Nova", 1, 1500, 3000, 0)])
            os.chmod(unreadable.path, 0o000)
            shared = self.game([trader_record(b"Nova", 1, 1500, 3000, 0)])
            os.chmod(shared.path, 0o777)  # root's, and others may write: a run as root is refused
            rows += [("a game directory its user may not read", [], unreadable.path, NOBODY, (), [unreadable.path]),
                     ("a game directory a run as root refuses", [], shared.path, None, (), [shared.path])]
        traces = tempfile.mkdtemp(prefix="kelvoran-e2e-trace-")
        self.addCleanup(shutil.rmtree, traces, True)
        os.chmod(traces, 0o777)
        for name, words, cwd, user, ready, left in rows:
            with self.subTest(name):
                before = {path: sorted(os.listdir(path)) for path in left if os.path.isdir(path)}
                failed = run(words, cwd, user=user, wrapper=ready)
                self.assertNotEqual(failed.returncode, 0, failed.stdout.decode())  # the run it stands for
                trace = os.path.join(traces, re.sub(r"\W+", "-", name))
                helped = run(["/?"] + words, cwd, user=user, stdin=b"",
                             wrapper=ready + ("strace", "-f", "-o", trace, "-e", "trace=%file"))
                self.assertEqual((helped.returncode, helped.stdout, helped.stderr), (0, shown.stdout, b""))
                with open(trace) as f:
                    calls = [line for line in f if "execve(" not in line]
                # (a call on a descriptor gives the empty name)
                named = [path for line in calls for path in re.findall(r'"([^"]+)"', line)]
                self.assertTrue(named)
                for path in named:
                    self.assertTrue(path.startswith("/") and not path.startswith((sound.path, *left)), path)
                self.assertEqual({path: sorted(os.listdir(path)) for path in left if os.path.isdir(path)}, before)


class InstallOrderTest(GameTestCase):
    """A marker that cannot be made ends the run before the install's
    announcement is shown or appended: the marker is made and synced under
    its temporary name first, and renamed into place after."""

    def check_nothing_installed(self, game, result, code, reason):
        self.assertEqual(result.returncode, code, result.stdout.decode() + result.stderr.decode())
        self.assertNotIn(b"Adding", result.stdout)
        self.assertIn(reason.encode(), result.stderr)
        self.assertFalse(game.exists("TWOPENG.DAT") and game.read("TWOPENG.DAT"))  # nothing appended
        self.assertFalse(game.exists("KELVORAN.JNL"))

    def test_a_current_directory_that_cannot_be_written(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run as another user")
        game = self.game([trader_record(b"Nova", 1, 1500, 3000, 0)], installed=False)
        here = tempfile.mkdtemp(prefix="kelvoran-e2e-cwd-")
        self.addCleanup(shutil.rmtree, here, True)
        for path in (game.path, here):
            os.chmod(path, 0o755)
        for name in os.listdir(game.path):
            os.chmod(game.file(name), 0o666)
        os.chmod(game.path, 0o777)  # the game's directory may be written; the current one not
        result = run(["/DP:" + game.path], here, THURSDAY, user=(65534, 65534))
        self.check_nothing_installed(game, result, 5,
                                     "run-time error 5: creating KELVORAN.INS.new: Permission denied")
        self.assertEqual(os.listdir(here), [])

    @unittest.skipUnless(tmpfs_available(), "needs root and a mountable tmpfs for a real full disk")
    def test_a_full_disk_under_the_current_directory(self):
        game = self.game([trader_record(b"Nova", 1, 1500, 3000, 0)], installed=False)
        here = full_disk(self, [], 0, size="64k")
        result = run(["/DP:" + game.path], here, THURSDAY)
        self.check_nothing_installed(game, result, 101,
                                     "run-time error 101: writing KELVORAN.INS: No space left on device")
        self.assertFalse(os.path.exists(os.path.join(here, "KELVORAN.INS.new")))
        os.remove(os.path.join(here, "filler"))
        again = run(["/DP:" + game.path], here, THURSDAY)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(len(game.log()), 6)


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class RemovalMadeOnceTest(GameTestCase):
    def test_a_failure_after_the_removal_says_it_is_complete(self):
        game = self.game([trader_record(b"Nova", 1, 1500, 3000, 0)])
        # the game's log cannot be closed once the removal is whole
        result = run(["/REMOVE"], game.path, FRIDAY, wrapper=strace_faults(game, "TWOPENG.DAT", "close:error=EIO"))
        self.assertEqual(result.returncode, 11, result.stdout.decode())
        self.assertIn(b"the removal is complete: KEL-VORAN was removed from this game", result.stderr)
        self.assertFalse(game.exists("KELVORAN.INS"))
        self.assertEqual(texts(game), REMOVE_TEXTS)
        before = game.snapshot()
        again = run(["/REMOVE"], game.path, FRIDAY)
        self.assertEqual(again.returncode, 125)
        self.assertEqual(lines(again.stdout)[6:],
                         [f"{BULLET} KEL-VORAN was removed from this game on 12-25-2026 at 10:00:00 am...", ""])
        self.assertEqual(game.snapshot(), before)

    def test_a_removal_asked_for_again_writes_nothing_at_all(self):
        from kvtest import config_record
        game = self.game([trader_record(b"Nova", 1, 1500, 3000, 0)])
        self.assertEqual(run(["/REMOVE"], game.path, FRIDAY).returncode, 125)
        # what a run would mend before it goes on: an unset game day, a
        # partial record at the end of the message file
        game.write("TWCFIG.DAT", config_record(1, 0))
        game.write("TWSMF.DAT", game.read("TWSMF.DAT") + b"~c a message cut short")
        before = game.snapshot()
        again = run(["/REMOVE"], game.path, FRIDAY)
        self.assertEqual(again.returncode, 125, again.stdout.decode())
        self.assertIn(f"{BULLET} KEL-VORAN was removed from this game on 12-25-2026 at 10:00:00 am...",
                      lines(again.stdout))
        self.assertEqual(game.snapshot(), before)

    def test_killed_after_the_removal_is_recorded_whole(self):
        from kvtest import killed_at
        game = self.game([trader_record(b"Nova", 1, 1500, 3000, 0)])
        # killed after the done entry, at the close of the game's log
        killed_at(self, game, "TWOPENG.DAT", "close", 1, ["/REMOVE"])
        before = game.snapshot()
        again = run(["/REMOVE"], game.path, FRIDAY)
        self.assertEqual(again.returncode, 125, again.stdout.decode())
        self.assertIn(f"{BULLET} KEL-VORAN was removed from this game on 12-25-2026 at 10:00:00 am...",
                      lines(again.stdout))
        self.assertEqual(game.snapshot(), before)
        self.assertEqual(texts(game), REMOVE_TEXTS)


if __name__ == "__main__":
    unittest.main()
