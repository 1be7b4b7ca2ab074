"""Trouble found before anything is paid: a disk too small for the payday's
messages pays nobody and says how much room is missing, and /STATUS says so
with the exit code of the real run."""

import os
import re
import unittest

from kvtest import BULLET, FRIDAY, GameTestCase, GameDirAt, full_disk, lines, run, tmpfs_available, trader_record

TRADERS = [trader_record(b"T%04d" % n, 1, 1500, 3000, 0) for n in range(1, 301)]  # 600 messages: 111,600 bytes
MISSING = re.compile(r"the payday's 600 message records need 111,600 bytes, and ([0-9,]+) of them are missing on its "
                     r"disk: free that room, and run again")


@unittest.skipUnless(tmpfs_available(), "needs root and a mountable tmpfs for a real full disk")
class FullDiskTest(GameTestCase):
    def test_a_disk_too_full_for_the_messages_pays_nobody(self):
        reference = self.game(TRADERS)
        self.assertEqual(run([], reference.path).returncode, 0)
        game = self.game(TRADERS)
        disk = full_disk(self, [game.file(n) for n in ("TWCFIG.DAT", "TWUSER.DAT", "KELVORAN.INS")], 48 * 1024,
                         size="1m")
        on_disk = GameDirAt(disk)
        traders = on_disk.read("TWUSER.DAT")

        status = run(["/STATUS"], disk)
        self.assertEqual(status.returncode, 4, status.stdout.decode())
        out = lines(status.stdout)
        self.assertRegex(out[-3], f"^{BULLET} The disk of TWSMF.DAT has no room for the 111,600 bytes of the payday's "
                                  r"messages \([0-9,]+ bytes are missing\): a real run would pay nobody[.]$")
        self.assertEqual(out[-2], f"{BULLET} A real run now would end with exit code 4.")

        full = run([], disk)
        self.assertEqual(full.returncode, 4, full.stdout.decode()[-300:])
        self.assertRegex(full.stderr.decode(), MISSING)
        missing = int(MISSING.search(full.stderr.decode()).group(1).replace(",", ""))
        self.assertGreater(missing, 111600 - 48 * 1024 - 4096)
        self.assertLess(missing, 111600)
        # nobody paid, nothing announced
        self.assertEqual(on_disk.read("TWUSER.DAT"), traders)
        self.assertEqual(on_disk.read("TWSMF.DAT"), b"")
        self.assertEqual(on_disk.read("TWOPENG.DAT"), b"")
        self.assertNotIn("receives", full.stdout.decode())
        # with room made, the next run pays as an uninterrupted one
        os.remove(os.path.join(disk, "filler"))
        again = run([], disk)
        self.assertEqual(again.returncode, 0, again.stderr)
        for name in ("TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT"):
            self.assertEqual(on_disk.read(name), reference.read(name), name)
        self.assertEqual(run(["/STATUS"], disk, FRIDAY).returncode, 0)


if __name__ == "__main__":
    unittest.main()
