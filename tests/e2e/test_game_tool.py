"""kelvoran-game: the sample game it makes, its listings, and its errors."""

import os
import subprocess
import tempfile
import unittest

from kvtest import KELVORAN_GAME, TRADER_SIZE, GameTestCase, base_env, credits_of, run, split

TOOL = os.path.abspath(KELVORAN_GAME)


def tool(*args):
    return subprocess.run([TOOL] + list(args), capture_output=True, env=base_env(), timeout=60)


class GameToolTest(GameTestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kelvoran-game-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.dir])

    def path(self, name):
        return os.path.join(self.dir, name)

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
        with open(self.path("g/TWOPENG.DAT"), "wb") as f:
            f.write(b"x" * 200)
        result = tool("log", self.path("g"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("200 bytes is not a whole number of 182-byte records", result.stderr.decode())


if __name__ == "__main__":
    unittest.main()
