"""kelvoran-game: the sample game it makes, its listings, and its errors."""

import os
import subprocess
import tempfile
import unittest

from kvtest import (KELVORAN_GAME, LOG_SIZE, MESSAGE_SIZE, TRADER_SIZE, GameTestCase, base_env, credits_of,
                    log_record, message_record, run, split, trader_record)

TOOL = os.path.abspath(KELVORAN_GAME)


def tool(*args, env=None):
    return subprocess.run([TOOL] + list(args), capture_output=True, env=base_env(env), timeout=60)


class ToolTestCase(GameTestCase):
    """A test of kelvoran-game with a temporary directory to make games in."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kelvoran-game-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.dir])

    def path(self, name):
        return os.path.join(self.dir, name)


class GameToolTest(ToolTestCase):

    def test_new_game_is_a_mix_and_deterministic(self):
        self.assertEqual(tool("new", self.path("a"), "--variant", "7").returncode, 0)
        self.assertEqual(tool("new", self.path("b"), "--variant", "7").returncode, 0)
        self.assertEqual(tool("new", self.path("c"), "--variant", "8").returncode, 0)
        for name in ("TWCFIG.DAT", "TWUSER.DAT"):
            with open(self.path("a/" + name), "rb") as a, open(self.path("b/" + name), "rb") as b:
                self.assertEqual(a.read(), b.read())
        with open(self.path("a/TWUSER.DAT"), "rb") as a, open(self.path("c/TWUSER.DAT"), "rb") as c:
            self.assertNotEqual(a.read(), c.read())
        with open(self.path("a/TWUSER.DAT"), "rb") as f:
            records = split(f.read(), TRADER_SIZE)
        self.assertEqual(len(records), 21)
        traders = records[1:]
        alignments = [int.from_bytes(r[1410:1414], "little", signed=True) for r in traders]
        self.assertTrue(any(a >= 1000 for a in alignments) and any(a <= -1000 for a in alignments))
        self.assertTrue(any(-1000 < a < 1000 for a in alignments))
        self.assertTrue(any(r[0] == 0 for r in traders))      # an empty record
        self.assertTrue(any(r[42] == 0 for r in traders))     # an inactive trader
        self.assertTrue(any(credits_of(r) > 1999000000 for r in traders))

        listing = tool("traders", self.path("a")).stdout.decode().splitlines()
        self.assertEqual(listing[0].split(), ["#", "name", "active", "alignment", "experience", "credits"])
        self.assertEqual(len(listing), 21)

    def test_a_payday_on_the_sample_game(self):
        self.assertEqual(tool("new", self.path("g"), "--traders", "30").returncode, 0)
        before = tool("traders", self.path("g")).stdout
        result = run(["/DAY:1234567"], self.path("g"))
        self.assertEqual(result.returncode, 0, result.stderr)
        after = tool("traders", self.path("g")).stdout
        self.assertNotEqual(before, after)
        messages = tool("messages", self.path("g")).stdout.decode().splitlines()
        self.assertIn("For your assistance in fighting the onslaught of Evil Scum,", messages[1])
        self.assertNotIn("~", "\n".join(messages))
        raw = tool("messages", self.path("g"), "--raw").stdout.decode()
        self.assertIn("~cFor your assistance", raw)
        log = tool("log", self.path("g")).stdout.decode().splitlines()
        self.assertEqual(len(log), 1 + 6 + 2)  # heading, the install announcement, two paydays
        self.assertIn("has been installed in this universe.", log[4])

    def test_file_names_in_any_letter_case(self):
        # a game copied from DOS: the payday finds twuser.dat, and so does the tool
        game = self.path("g")
        self.assertEqual(tool("new", game, "--traders", "3").returncode, 0)
        upper = tool("traders", game).stdout
        run(["/DAY:1234567"], game)
        for name in os.listdir(game):
            os.rename(os.path.join(game, name), os.path.join(game, name.lower()))
        for command in ("traders", "messages", "log"):
            with self.subTest(command=command):
                listed = tool(command, game)
                self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertNotEqual(tool("traders", game).stdout, upper)  # the paid credits, read from twuser.dat

    def test_bad_input(self):
        tool("new", self.path("g"), "--traders", "3")
        with open(self.path("g/TWCFIG.DAT"), "r+b") as f:
            f.seek(127)
            f.write((9).to_bytes(2, "little"))
        cases = [
            (("traders", self.path("nowhere")), 1, "TWCFIG.DAT: cannot be read"),
            (("traders", self.path("g")), 1, "holds 4 records, but TWCFIG.DAT counts 9 traders"),
            (("messages", self.path("g")), 1, "TWSMF.DAT: cannot be read"),
            (("frobnicate",), 2, 'unknown command "frobnicate"'),
            (("new", self.path("x"), "--traders", "65536"), 2, "--traders must be at most 65535"),
            (("new", self.path("x"), "--traders", "ten"), 2, "--traders must be a whole number"),
            (("new",), 2, "new needs a directory"),
            (("new", self.path("g")), 1, "g: exists and is not empty (--force replaces the game there)"),
            (("new", self.path("g/TWCFIG.DAT")), 1, "TWCFIG.DAT: exists and is not a directory"),
            ((), 2, "usage:"),
        ]
        for args, code, message in cases:
            result = tool(*args)
            self.assertEqual(result.returncode, code, args)
            self.assertIn(message, result.stderr.decode(), args)
        with open(self.path("g/TWCFIG.DAT"), "r+b") as f:
            f.truncate(100)
        result = tool("traders", self.path("g"))
        self.assertIn("100 bytes, shorter than one 354-byte record", result.stderr.decode())

    def files(self, name):
        """The files of the directory `name`, by name, with their bytes."""
        contents = {}
        for entry in os.listdir(self.path(name)):
            with open(self.path(name + "/" + entry), "rb") as f:
                contents[entry] = f.read()
        return contents

    def test_new_takes_a_directory_in_use_only_when_forced(self):
        self.assertEqual(tool("new", self.path("fresh"), "--traders", "4").returncode, 0)
        fresh = self.files("fresh")
        played = {name: b"old " + name.encode() for name in (
            "TWCFIG.DAT", "TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.INS", "KELVORAN.JNL",
            "KELVORAN.INS.new", "KELVORAN.JNL.new")}
        played["kelvoran.log"] = b"a run log copied from DOS, in lower case"
        played["notes.txt"] = b"the sysop's own file"
        # (files there before, --force, exit code, files there after: None if untouched)
        cases = [
            ({}, False, 0, fresh),
            ({"notes.txt": b"x"}, False, 1, None),
            (played, False, 1, None),
            (played, True, 0, dict(fresh, **{"notes.txt": played["notes.txt"]})),
            ({}, True, 0, fresh),
        ]
        for number, (before, force, code, after) in enumerate(cases):
            name = "case%d" % number
            os.mkdir(self.path(name))
            for entry, data in before.items():
                with open(self.path(name + "/" + entry), "wb") as f:
                    f.write(data)
            result = tool("new", self.path(name), "--traders", "4", *(["--force"] if force else []))
            self.assertEqual(result.returncode, code, (number, result.stderr))
            self.assertEqual(self.files(name), before if after is None else after, number)
        self.assertEqual(tool("new", self.path("made/new"), "--force").returncode, 1)  # no parent
        self.assertEqual(tool("new", self.path("made"), "--force", "--traders", "4").returncode, 0)
        self.assertEqual(self.files("made"), fresh)

    def test_listings_leave_out_a_partial_record_at_the_end(self):
        self.assertEqual(tool("new", self.path("g"), "--traders", "12").returncode, 0)
        self.assertEqual(run(["/DAY:1234567"], self.path("g")).returncode, 0)
        for command, name, size in (("traders", "TWUSER.DAT", TRADER_SIZE),
                                    ("messages", "TWSMF.DAT", MESSAGE_SIZE),
                                    ("log", "TWOPENG.DAT", LOG_SIZE)):
            whole = tool(command, self.path("g"))
            self.assertEqual(whole.stderr, b"", command)
            with open(self.path("g/" + name), "ab") as f:
                f.write(b"~c" * 20 + bytes(size - 41))
            cut = tool(command, self.path("g"))
            self.assertEqual(cut.returncode, 0, command)
            self.assertEqual(cut.stdout, whole.stdout, command)
            self.assertEqual(cut.stderr.decode(), "kelvoran-game: %s: ends in a partial record of %d bytes, "
                             "not listed\n" % (self.path("g/" + name), size - 1), command)

    def test_listings_show_the_glyphs_the_locale_has(self):
        """Code page 437's glyphs in a UTF-8 locale, their ASCII look-alikes
        in another: a name, a message and a log line with an accented
        letter, a block and a line."""
        game = self.game([trader_record(b"Ren\x82 \xfe", 1, 1500, 3000, 10)])
        game.write("TWSMF.DAT", message_record(b"~c\xfe \x82t\xc4", 1, 0, b"09:15:00 am", b"06-04-01"))
        game.write("TWOPENG.DAT", log_record(b"~c\xc4\xc4 Ren\x82", b"09:00:00 AM", b"06/04/02"))
        for locale, name, message, log in (
                ("C.UTF-8", "Ren\u00e9 \u25a0", "\u25a0 \u00e9t\u2500", "\u2500\u2500 Ren\u00e9"),
                ("C", "Ren? *", "* ?t-", "-- Ren?")):
            for command, line in (
                    ("traders", f"    1  {name:41} {1:6} {1500:11} {3000:11} {10:15}"),
                    ("messages", f"    1    0  09:15:00 am  06-04-01  {message}"),
                    ("log", f"09:00:00 AM  06/04/02  {log}")):
                with self.subTest(locale=locale, command=command):
                    result = tool(command, game.path, env={"LC_ALL": locale})
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    self.assertEqual(result.stdout.decode().split("\n")[1:], [line, ""])

    def test_help_describes_every_command(self):
        result = tool("--help")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        text = result.stdout.decode()
        for word in ("new DIR", "traders DIR", "messages DIR", "log DIR", "--traders", "--variant",
                     "--force", "--raw", "partial record", "Exit status"):
            self.assertIn(word, text)


if __name__ == "__main__":
    unittest.main()
