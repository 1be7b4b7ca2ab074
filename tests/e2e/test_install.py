"""Installing on a first run, removing with REMOVE, and help requests."""

import os
import unittest

from kvtest import BANNER, BULLET, FRIDAY, THURSDAY, GameTestCase, lines, run, trader_record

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
            before = directory.snapshot()
            for word in ("/?", "?", "-h", "HELP"):
                result = run([word, "/REMOVE", "/LOG", "/DP:C:\\ELSEWHERE"], directory.path, stdin=b"")
                self.assertEqual(result.returncode, 0, (word, result.stderr))
                out = lines(result.stdout)
                self.assertIn("Good Traders will receive a paycheck from the Feds for fighting Evil.", out)
                self.assertIn("  /@xxxxx  Specifies all parameters are stored in parameter file xxxx.", out)
                self.assertEqual(out.count("Press any key..."), 2)
                self.assertEqual(out.count(BANNER[1]), 3)  # the banner above each page
                # nothing installed, opened for writing or created
                self.assertEqual(directory.snapshot(), before)


if __name__ == "__main__":
    unittest.main()
