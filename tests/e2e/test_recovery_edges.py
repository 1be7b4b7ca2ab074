"""Edges of completing a cut run: another locale, a cut removal, /STATUS on
a damaged journal, the preview of a completion, a second cut, a full disk,
a journal the run may not read, a journal longer than one read ahead."""

import collections
import os
import unittest

from kvtest import (LOCALES, MESSAGE_SIZE, THURSDAY, GameTestCase, credits_of, drop_last_entry, killed_at, lines,
                    message_fields, message_record, real48, run, strace_faults, strace_works, trader_record,
                    with_credits)

TRADERS = [trader_record(b"T%d" % i, alignment=2000, experience=3000, credits=100) for i in range(1, 601)]
needs_root = unittest.skipUnless(os.geteuid() == 0, "needs root")
needs_strace = unittest.skipUnless(strace_works(), "strace cannot trace on this machine")


def counts(game):
    return collections.Counter(m[1] for m in game.messages())


class RecoveryEdgesTest(GameTestCase):
    def prepared(self, traders=TRADERS):
        game = self.game(traders)
        self.assertEqual(run([], game.path, when=THURSDAY).returncode, 0)
        return game

    @unittest.skipUnless(LOCALES, "needs the test locales")
    def test_a_completion_under_another_locale_makes_nothing_twice(self):
        game = self.game(TRADERS[:2])
        self.assertEqual(run([], game.path, env={"LC_ALL": "C.UTF-8"}).returncode, 0)
        drop_last_entry(game)
        again = run([], game.path, env={"LC_ALL": "en_US.UTF-8"})
        self.assertEqual(again.returncode, 0)
        self.assertEqual(dict(counts(game)), {1: 2, 2: 2})
        self.assertEqual(len(game.log()), 2)  # the two announcements, once

    @needs_strace
    def test_a_plain_run_after_a_cut_removal_completes_it_and_installs(self):
        game = self.prepared(TRADERS[:1])
        killed_at(self, game, "TWOPENG.DAT", "write", 1, ["/REMOVE"])
        self.assertFalse(game.exists("KELVORAN.INS"))
        again = run([], game.path, when=THURSDAY)
        self.assertEqual(again.returncode, 0, again.stderr.decode())
        self.assertTrue(game.exists("KELVORAN.INS"))

    @needs_strace
    def test_a_journal_longer_than_one_read_ahead_is_completed_once(self):
        # 4,000 traders: a journal of 16 batches, longer than the 64 KiB the
        # reader takes in one go, its entries across the reads' bounds
        many = [trader_record(b"T%04d" % i, alignment=2000, experience=3000, credits=100) for i in range(1, 4001)]
        whole = self.game(many)
        self.assertEqual(run(["/LOG"], whole.path).returncode, 0)
        game = self.game(many)
        killed_at(self, game, "TWUSER.DAT", "pwrite64", 14, ["/LOG"])  # the 14th batch journaled, not written
        self.assertGreater(len(game.read("KELVORAN.JNL")), 64 * 1024)
        done = run(["/LOG"], game.path)
        self.assertEqual(done.returncode, 0, done.stderr)
        for name in ("TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT"):
            self.assertEqual(game.read(name), whole.read(name), name)

    def test_status_on_a_journal_it_cannot_use_says_why_on_standard_error(self):
        game = self.prepared(TRADERS[:1])
        other = self.game(TRADERS[:2])
        self.assertEqual(run([], other.path).returncode, 0)
        drop_last_entry(other)  # a journal of another game, with its payday cut off
        for name, journal, why in (("damaged", b"garbage" * 10, "once the file is moved away"),
                                   ("of another game", other.read("KELVORAN.JNL"),
                                    "not this one of 1, and holds steps that were cut off there")):
            with self.subTest(name):
                game.write("KELVORAN.JNL", journal)
                status = run(["/STATUS"], game.path)
                self.assertEqual(status.returncode, 65)
                self.assertTrue(status.stderr.decode().startswith(f"KEL-VORAN: {game.path}/KELVORAN.JNL: "),
                                status.stderr.decode())
                self.assertIn(why, status.stderr.decode())
                # the same line as the run that it foretells
                plain = run([], game.path)
                self.assertEqual(plain.returncode, 65)
                self.assertEqual(status.stderr, plain.stderr)

    @needs_strace
    def test_the_preview_of_a_completion_counts_every_trader_it_pays(self):
        game = self.prepared()
        killed_at(self, game, "TWUSER.DAT", "pwrite64", 2)  # the second batch journaled, its credits not written
        preview = run(["/PREVIEW"], game.path)
        paid = sum(1 for line in lines(preview.stdout) if "receives" in line)
        self.assertEqual(paid, 600 - 256)
        self.assertIn(f"Preview: {paid} good traders would receive", lines(preview.stdout)[-3])

    @needs_strace
    def test_a_second_completion_leaves_no_torn_record_and_says_nothing_changed(self):
        # how much of T5's two message lines a power cut left after the first
        # run (None: both); the completion, cut too, leaves T5's credits
        # alone and, as nothing of the file is cut, completes the lines of
        # T5 that are there: both, never one
        for name, t5_records in (("T5's lines whole", None), ("T5's first line only", 1)):
            with self.subTest(name):
                game = self.prepared()
                killed_at(self, game, "TWSMF.DAT", "write", 2)  # the first batch's messages written
                if t5_records is not None:
                    game.write("TWSMF.DAT", game.read("TWSMF.DAT")[:(8 + t5_records) * MESSAGE_SIZE])
                traders = game.traders()
                traders[5] = with_credits(traders[5], 777)  # changed by hand after the cut
                game.write("TWUSER.DAT", b"".join(traders))
                killed_at(self, game, "TWSMF.DAT", "write", 2)  # the completion cut too
                data = bytearray(game.read("TWSMF.DAT"))
                data[-20:] = bytes(20)  # and a power cut tore its last record's stamps
                game.write("TWSMF.DAT", bytes(data))
                third = run([], game.path)
                self.assertEqual(third.returncode, 0)
                self.assertNotIn("TWSMF.DAT has changed since the cut", third.stdout.decode())
                got = counts(game)
                self.assertEqual({t: c for t, c in got.items() if c != 2}, {})
                self.assertEqual(sorted(got), list(range(1, 601)))
                self.assertEqual(credits_of(game.traders()[5]), 777)

    @needs_strace
    def test_a_torn_last_line_after_the_games_own_is_replaced_not_kept(self):
        game = self.prepared()
        killed_at(self, game, "TWSMF.DAT", "write", 2)  # the first batch's messages written
        own = message_record(b"~cA message of the game", 1, 0, b"9:00:00 AM", b"06/04/03")
        game.write("TWSMF.DAT", game.read("TWSMF.DAT") + own)
        killed_at(self, game, "TWSMF.DAT", "write", 3)  # the completion appends what is missing, one trader at a time
        data = bytearray(game.read("TWSMF.DAT"))
        data[-20:] = bytes(20)  # a power cut tore the last line's stamps
        game.write("TWSMF.DAT", bytes(data))
        third = run([], game.path)
        self.assertEqual(third.returncode, 0)
        got = counts(game)
        self.assertEqual(sorted(got), list(range(1, 601)))
        self.assertEqual({t: c for t, c in got.items() if c != 2}, {1: 3})  # the game's own message to T1
        self.assertEqual(game.messages().count(message_fields(own)), 1)

    @needs_strace
    def test_credits_torn_at_a_sector_boundary_are_made_again_and_no_other_mix(self):
        # T120's credits lie at file offset 120 * 1426 + 1420, four bytes
        # before a 512-byte boundary: a torn write splits them there only
        before, after = real48(100), real48(25100)
        table = [("the new head, the old tail", after[:4] + before[4:], True),
                 ("the old head, the new tail", before[:4] + after[4:], True),
                 ("a split off the boundary", before[:5] + after[5:], False),
                 ("bytes of both, mixed", before[:4] + after[4:5] + before[5:], False)]
        for name, torn, completed in table:
            with self.subTest(name):
                game = self.prepared()
                killed_at(self, game, "TWSMF.DAT", "write", 1)  # the first batch's credits written, no messages
                traders = game.traders()
                traders[120] = traders[120][:1420] + torn
                game.write("TWUSER.DAT", b"".join(traders))
                again = run([], game.path)
                self.assertEqual(again.returncode, 0)
                self.assertEqual("T120 receives 25,000 credits..." in again.stdout.decode(), completed)
                left = "T120 (#120) has changed since the cut and is left as it is..."
                self.assertEqual(left in again.stdout.decode(), not completed)
                self.assertEqual(game.traders()[120][1420:], after if completed else torn)
                self.assertEqual(counts(game).get(120, 0), 2 if completed else 0)

    @needs_strace
    def test_a_completion_on_a_full_disk_pays_no_one_before_their_messages_have_room(self):
        game = self.prepared()
        full = strace_faults(game, "TWSMF.DAT", "fallocate:error=ENOSPC:when=1")
        self.assertEqual(run([], game.path, wrapper=full).returncode, 4)
        self.assertEqual(run([], game.path, wrapper=full).returncode, 4)  # the disk still full
        paid = [n for n, t in enumerate(game.traders()) if n and credits_of(t) != 100]
        self.assertEqual(paid, [m[1] for m in game.messages()][::2])

    @needs_root
    def test_a_journal_the_run_may_not_read_is_not_called_damaged(self):
        game = self.game(TRADERS[:1], installed=False)
        self.assertEqual(run([], game.path, when=THURSDAY).returncode, 0)
        os.chmod(game.path, 0o777)
        for name in os.listdir(game.path):
            os.chmod(game.file(name), 0o666)
        os.chmod(game.file("KELVORAN.JNL"), 0o600)
        before = game.snapshot()
        result = run([], game.path, user=(65534, 65534))
        self.assertEqual(result.returncode, 73)
        self.assertEqual(lines(result.stdout)[6:], ["\u25a0 Unable to read KELVORAN.JNL; nothing was paid...", ""])
        self.assertEqual(result.stderr.decode(),
                         f"KEL-VORAN: {game.path}/KELVORAN.JNL: Permission denied; nobody may not read "
                         "KELVORAN.JNL (owner root, group root, mode 0600): run KEL-VORAN as root\n")
        self.assertEqual(game.snapshot(), before)
        status = run(["/STATUS"], game.path, user=(65534, 65534))
        self.assertEqual(status.returncode, 73)
        self.assertIn("KELVORAN.JNL cannot be read (Permission denied)", status.stdout.decode())
        self.assertNotIn("damaged", status.stdout.decode())

    @needs_root
    def test_a_game_directory_the_run_may_not_enter_is_named(self):
        game = self.game(TRADERS[:1])
        os.chmod(game.path, 0o700)
        result = run([f"/DP:{game.path}"], "/", user=(65534, 65534))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(f"nobody may not enter the directory {game.path}", result.stderr.decode())


if __name__ == "__main__":
    unittest.main()
