"""/STATUS as a health check: for each state of a game, the exit code of
/STATUS is the exit code of the real run made right after it with the same
options; a payday pays when the disk has room for the messages it writes;
and a payday cut off counts the traders whose credits are on disk."""

import fcntl
import os
import unittest

import emulation
from kvtest import (BULLET, FRIDAY, THURSDAY, GameTestCase, GameDirAt, credits_of, full_disk, journal_entries,
                    killed_at, lines, run, strace_faults, strace_works, tmpfs_available, trader_record)

TRACED = strace_works() and not emulation.EMULATOR
NOBODY = (65534, 65534)
SATURDAY = "2026-12-26 10:00:00"

TRADERS = [trader_record(b"Nova", 1, 1500, 3000, 1000), trader_record(b"Rask", 1, -1500, 3000, 50)]
GOOD = [trader_record(b"G%04d" % n, 1, 1500, 3000, 0) for n in range(300)]  # 600 messages: 111,600 bytes
EVIL = [trader_record(b"E%04d" % n, 1, -1500, 3000, 0) for n in range(300)]  # as many


def owned_by_nobody(game):
    """The game's directory and files as the board's user (nobody) keeps them."""
    game.write("TWSMF.DAT", b"")
    game.write("TWOPENG.DAT", b"")
    for name in os.listdir(game.path):
        os.chown(game.file(name), *NOBODY)
    os.chown(game.path, *NOBODY)


@unittest.skipUnless(os.geteuid() == 0, "needs root to make files that the board's user may not write")
class StatusCodeIsTheRunsTest(GameTestCase):
    def assertSameCode(self, game, args, when, user=NOBODY):
        status = run(["/STATUS"] + args, game.path, when, user=user)
        real = run(args, game.path, when, user=user)
        self.assertEqual(status.returncode, real.returncode,
                         f"/STATUS said {status.stderr.decode().strip()!r}; the run said {real.stderr.decode().strip()!r}")

    def test_files_a_run_cannot_write(self):
        def log_unwritable(game):
            game.write("KELVORAN.LOG", b"")  # root's, 0644: the run goes on without it

        def directory_unwritable_not_installed(game):
            os.remove(game.file("KELVORAN.INS"))
            os.chown(game.path, 0, 0)  # root's, 0755: nobody may enter it, not write in it
            os.chmod(game.path, 0o755)

        def root_owns(name):
            return lambda game: os.chown(game.file(name), 0, 0)

        table = [
            ("the run log cannot be written", log_unwritable, ["/LOG"], FRIDAY),
            ("TWCFIG.DAT cannot be written, its game day set", root_owns("TWCFIG.DAT"), [], THURSDAY),
            ("TWCFIG.DAT cannot be written, on a payday", root_owns("TWCFIG.DAT"), [], FRIDAY),
            ("the marker and the journal cannot be made", directory_unwritable_not_installed, [], THURSDAY),
            ("TWUSER.DAT cannot be written", root_owns("TWUSER.DAT"), [], THURSDAY),
            ("TWSMF.DAT cannot be written", root_owns("TWSMF.DAT"), [], FRIDAY),
            ("TWOPENG.DAT cannot be written", root_owns("TWOPENG.DAT"), [], FRIDAY),
        ]
        for what, setup, args, when in table:
            with self.subTest(what):
                game = self.game(TRADERS)
                owned_by_nobody(game)
                setup(game)
                self.assertSameCode(game, args, when)

    def test_another_run_holds_the_lock_and_a_file_cannot_be_written(self):
        game = self.game(TRADERS)
        owned_by_nobody(game)
        os.chown(game.file("TWSMF.DAT"), 0, 0)
        # the real run takes its lock on TWUSER.DAT before it opens TWSMF.DAT
        with open(game.file("TWUSER.DAT"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            self.assertSameCode(game, [], FRIDAY)


@unittest.skipUnless(tmpfs_available(), "needs root and a mountable tmpfs for a real full disk")
class RoomForTheMessagesTest(GameTestCase):
    def on_full_disk(self, traders, room):
        game = self.game(traders)
        return full_disk(self, [game.file(n) for n in os.listdir(game.path)], room, size="1m")

    def test_status_counts_the_parts_the_options_make(self):
        # room for the Federation's 600 messages, not for the Underground's too
        disk = self.on_full_disk(GOOD + EVIL, 160 * 1024)
        status = run(["/STATUS", "/NE"], disk)
        real = run(["/NE"], disk)
        self.assertEqual(real.returncode, 0, real.stderr)
        self.assertEqual(status.returncode, 0, lines(status.stdout)[-3:])

    def test_a_payday_with_room_for_its_messages_pays(self):
        # the Underground qualifies but pays nothing: held at the ceiling
        # (2,000,000,000 credits), or paid 0 by the options
        table = [
            ("at the ceiling", GOOD + [trader_record(b"E%04d" % n, 1, -1500, 3000, 2000000000) for n in range(300)],
             []),
            ("paid 0", GOOD + EVIL, ["/EB:0", "/EA:0", "/EE:0"]),
        ]
        for what, traders, args in table:
            with self.subTest(what):
                disk = self.on_full_disk(traders, 160 * 1024)
                status = run(["/STATUS"] + args, disk)
                self.assertEqual(status.returncode, 0, lines(status.stdout)[-3:])
                real = run(args, disk)
                self.assertEqual(real.returncode, 0, real.stderr)
                self.assertEqual(len(GameDirAt(disk).messages()), 600)

    @unittest.skipUnless(TRACED, "needs strace on the program itself")
    def test_status_checks_the_room_of_a_completion(self):
        game = self.game(GOOD)
        killed_at(self, game, "TWSMF.DAT", "write", 1, ["/NE"])  # the first batch paid, no message written
        disk = full_disk(self, [game.file(n) for n in os.listdir(game.path)], 16 * 1024, size="1m")
        # Saturday is no payday: the run only completes Friday's
        status = run(["/STATUS", "/NE"], disk, SATURDAY)
        real = run(["/NE"], disk, SATURDAY)
        self.assertEqual(real.returncode, 4, real.stderr)
        self.assertEqual(status.returncode, 4, lines(status.stdout)[-3:])


@unittest.skipUnless(TRACED, "needs strace on the program itself")
class CutInstallTest(GameTestCase):
    def test_a_cut_install_needs_no_whole_trader_file_on_a_day_that_is_no_payday(self):
        game = self.game(TRADERS, installed=False)
        killed_at(self, game, "TWOPENG.DAT", "write", 1, [], when=THURSDAY)  # the install's announcement
        game.write("TWUSER.DAT", game.read("TWUSER.DAT")[:2 * 1426])  # Rask missing
        status = run(["/STATUS"], game.path, THURSDAY)
        real = run([], game.path, THURSDAY)
        self.assertEqual(real.returncode, 0, real.stderr)
        self.assertEqual(status.returncode, 0, status.stderr)


@unittest.skipUnless(TRACED, "needs strace on the program itself")
class CutOffCountTest(GameTestCase):
    def paid(self, game):
        return sum(1 for t in game.traders()[1:] if credits_of(t) > 0)

    def test_a_batch_whose_messages_fail_counts_its_paid_traders(self):
        game = self.game(GOOD)
        failed = run(["/NE", "/QUIET"], game.path, wrapper=strace_faults(game, "TWSMF.DAT", "write:error=EIO:when=1"))
        self.assertEqual(failed.returncode, 4, failed.stderr)
        self.assertEqual(self.paid(game), 256)  # the first batch's credits are on disk
        self.assertIn("the payday was cut off after 256 paid traders", failed.stderr.decode())
        again = run(["/NE", "/QUIET"], game.path)
        self.assertIn(f"{BULLET} Federation: 300 traders paid 6,750,000 credits, 44 of them in this run",
                      lines(again.stdout))

    def test_a_completion_whose_credits_fail_counts_no_trader_of_it(self):
        game = self.game(GOOD)
        killed_at(self, game, "TWUSER.DAT", "pwrite64", 1, ["/NE"])  # planned, nobody paid
        self.assertEqual(self.paid(game), 0)
        failed = run(["/NE", "/QUIET"], game.path,
                     wrapper=strace_faults(game, "TWUSER.DAT", "pwrite64:error=EIO:when=1"))
        self.assertEqual(failed.returncode, 9, failed.stderr)
        self.assertEqual(self.paid(game), 0)
        self.assertIn("the payday was cut off after 0 paid traders", failed.stderr.decode())


class RemovalTest(GameTestCase):
    def test_a_status_beside_remove_ends_as_the_removal_would(self):
        game = self.game(TRADERS)
        status = run(["/STATUS", "/REMOVE"], game.path, THURSDAY)
        self.assertEqual(lines(status.stdout)[-2],
                         f"{BULLET} A real run now would remove KEL-VORAN from this game, and end with exit code 125.")
        real = run(["/REMOVE"], game.path, THURSDAY)
        self.assertEqual((status.returncode, real.returncode), (125, 125))


class PaydayOfNoPartTest(GameTestCase):
    def test_a_payday_with_both_parts_off_leaves_a_journal_the_next_run_reads(self):
        game = self.game(TRADERS)
        first = run(["/NG", "/NE"], game.path)
        self.assertEqual(first.returncode, 0, first.stderr)
        for args, when in ((["/STATUS"], SATURDAY), ([], SATURDAY), ([], "2027-01-01 10:00:00")):
            with self.subTest(args=args, when=when):
                later = run(args, game.path, when)
                self.assertEqual(later.returncode, 0, later.stderr)


class TornDoneEntryTest(GameTestCase):
    def test_a_done_entry_whose_last_sector_was_lost_is_completed(self):
        # 220 traders paid: the payday's done entry (61 bytes) begins 50
        # bytes before a sector's end, and a power cut loses the 11 after it
        game = self.game(GOOD[:220])
        self.assertEqual(run(["/NE"], game.path).returncode, 0)
        journal = game.read("KELVORAN.JNL")
        kind, _, payload = journal_entries(journal)[-1]
        self.assertEqual((kind, len(payload)), (5, 45))
        self.assertEqual((len(journal) - 61) % 512, 462)
        game.write("KELVORAN.JNL", journal[:-11] + bytes(11))
        again = run(["/NE", "/QUIET"], game.path)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn(f"{BULLET} Federation: 220 traders paid 4,950,000 credits, 0 of them in this run",
                      lines(again.stdout))


if __name__ == "__main__":
    unittest.main()
