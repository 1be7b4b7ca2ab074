"""What must not depend on the machine the programs were built for: the
sample game a variant makes, and the game's files past 4 GiB (on a 32-bit
system too). A cross build runs these under its emulator."""

import hashlib
import os
import unittest

from kvtest import MESSAGE_SIZE, GameTestCase, credits_of, message_fields, run, trader_record
from test_game_tool import ToolTestCase, tool


class SampleGameTest(ToolTestCase):
    def test_a_variant_makes_the_same_game_everywhere(self):
        # The game of variant 7 as the x86-64 build has always made it.
        game = self.path("g")
        made = tool("new", game, "--variant", "7")
        self.assertEqual(made.returncode, 0, made.stderr)
        listing = tool("traders", game).stdout.decode().splitlines()
        self.assertEqual([line.split()[1:3] for line in listing[1:4]],
                         [["Dax", "Okafor"], ["Dax", "Reyes"], ["Elsa", "Ashdown"]])
        digests = {}
        for name in ("TWCFIG.DAT", "TWUSER.DAT"):
            with open(os.path.join(game, name), "rb") as f:
                digests[name] = hashlib.sha256(f.read()).hexdigest()
        self.assertEqual(digests, {
            "TWCFIG.DAT": "931266b362146f06a9468f6a339c190b0de494af33914a186e3749b2af6f3dd0",
            "TWUSER.DAT": "74f8732e421fd664cccf90636e5390b3b0948486b1fec563a014793609129bf7",
        })


class LargeFileTest(GameTestCase):
    def test_messages_appended_past_four_gib(self):
        # A sparse TWSMF.DAT of whole records just past 2**32 bytes: the
        # paid trader's two lines go at its end, not at the offset cut to 32
        # bits.
        game = self.game([trader_record(b"Nova", 1, 1500, 3000, 1000)])
        count = (1 << 32) // MESSAGE_SIZE + 10
        with open(game.file("TWSMF.DAT"), "wb") as f:
            f.truncate(count * MESSAGE_SIZE)
        result = run(["/NE"], game.path)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(credits_of(game.traders()[1]), 1000 + 22500)
        self.assertEqual(os.path.getsize(game.file("TWSMF.DAT")), (count + 2) * MESSAGE_SIZE)
        with open(game.file("TWSMF.DAT"), "rb") as f:
            f.seek(count * MESSAGE_SIZE)
            appended = f.read()
            f.seek(count * MESSAGE_SIZE % (1 << 32))
            wrapped = f.read(2 * MESSAGE_SIZE)
        lines = [message_fields(appended[i:i + MESSAGE_SIZE]) for i in (0, MESSAGE_SIZE)]
        self.assertEqual([(recipient, tag) for _, recipient, tag, _, _ in lines], [(1, -4), (1, 0)])
        self.assertIn(b"For your assistance", lines[0][0])
        self.assertEqual(wrapped, bytes(2 * MESSAGE_SIZE))


if __name__ == "__main__":
    unittest.main()
