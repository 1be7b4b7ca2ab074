"""The journal's hard cases, each as a sysop meets it: a failed install
made once by the next run; a trader changed by hand after a cut; a
completion with /LOG on a run that also installs; the clock set back; a
journal copied from another game; payments that change nothing; fields
behind a right check value that no run writes."""

import os
import shutil
import struct
import unittest

from kvtest import (BULLET, FRIDAY, THURSDAY, GameDir, GameDirAt, GameTestCase, credits_of, full_disk, journal_bytes,
                    journal_entries, killed_at, lines, log_record, message_fields, message_record, real48, run,
                    strace_faults, strace_works, summary_line, tmpfs_available, trader_record, with_credits)
from test_journal import TRADERS, files, reference

INSTALL_LINES = 6


class GameDirView:
    """The records of a game's files as read into a dict."""

    def __init__(self, contents):
        self.contents = contents

    def read(self, name):
        return self.contents[name]

    traders = GameDir.traders
    messages = GameDir.messages
    log = GameDir.log


def after_banner(result):
    return lines(result.stdout)[6:]


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class FailedInstallTest(GameTestCase):
    def test_a_failed_install_leaves_one_announcement_after_the_next_run(self):
        expected = reference(self, installed=False)
        # the announcement line whose write fails with ENOSPC; a cut back
        # after it fails with EIO
        for line in (1, 3, 6):
            with self.subTest(line=line):
                game = self.game(TRADERS, installed=False)
                failed = run(["/LOG"], game.path, wrapper=strace_faults(
                    game, "TWOPENG.DAT", f"write:error=ENOSPC:when={line}", "ftruncate:error=EIO"))
                self.assertEqual(failed.returncode, 1, failed.stdout.decode())
                self.assertEqual(after_banner(failed)[:3], [f"{BULLET} Adding KEL-VORAN to the universe...",
                                                            "**ERROR** Disk write error - ",
                                                            f"  WRITING Record #{line - 1}, TWOPENG.DAT."])
                self.assertFalse(game.exists("KELVORAN.INS"))
                self.assertEqual(credits_of(game.traders()[1]), 1000)  # nothing paid

                again = run(["/LOG"], game.path)
                self.assertEqual(again.returncode, 0, again.stdout.decode() + again.stderr.decode())
                self.assertIn(f"  {BULLET} KEL-VORAN installation successful...", after_banner(again))
                self.assertIn(f"{BULLET} KELVORAN run is complete...", after_banner(again))
                # one announcement, then the payday's, nothing stray
                self.assertEqual(files(game), expected)
                texts = [entry[0] for entry in game.log()]
                self.assertEqual(sum(b"has been installed" in text for text in texts), 1)
                self.assertEqual(len(texts), INSTALL_LINES + 2)

                third = run(["/LOG"], game.path)
                self.assertEqual(third.returncode, 0)
                self.assertIn(f"{BULLET} Today's payday was made at 10:00:00 am...", after_banner(third))
                self.assertEqual(files(game), expected)

    @unittest.skipUnless(tmpfs_available(), "needs root and a mountable tmpfs for a real full disk")
    def test_an_install_line_half_written_on_a_full_disk_and_not_cut_back(self):
        older = b"".join(log_record(b"~cAn older line %d" % i, b"1:00:00 AM", b"06/04/02") for i in range(20))
        reference_game = self.game(TRADERS, installed=False)
        reference_game.write("TWOPENG.DAT", older)
        self.assertEqual(run([], reference_game.path).returncode, 0)
        expected = files(reference_game)

        game = self.game(TRADERS, installed=False)
        game.write("TWOPENG.DAT", older)
        # room for the marker and the journal only: the third line crosses into a page that
        # the disk has not, and is half written; cutting it off fails too
        disk = full_disk(self, [game.file(n) for n in ("TWCFIG.DAT", "TWUSER.DAT", "TWOPENG.DAT")], 2 * 4096)
        log = os.path.join(disk, "TWOPENG.DAT")
        failed = run([], disk, wrapper=strace_faults(GameDirAt(disk), "TWOPENG.DAT", "ftruncate:error=EIO"))
        self.assertEqual(failed.returncode, 1, failed.stdout.decode())
        self.assertEqual(after_banner(failed)[:3], [f"{BULLET} Adding KEL-VORAN to the universe...",
                                                    "**ERROR** Disk write error - ",
                                                    "  WRITING Record #22, TWOPENG.DAT."])
        self.assertEqual(os.path.getsize(log), len(older) + 2 * 182 + 92)
        os.remove(os.path.join(disk, "filler"))
        for _ in range(2):
            again = run([], disk)
            self.assertEqual(again.returncode, 0, again.stdout.decode() + again.stderr.decode())
            self.assertEqual(files(GameDirAt(disk)), expected)


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class ChangedAfterTheCutTest(GameTestCase):
    def test_a_trader_changed_by_hand_gets_no_messages_or_both(self):
        expected = reference(self)
        paid_messages = GameDirView(expected).messages()
        vela = 4
        # where the run is killed (file, call, n); how much of TWSMF.DAT a
        # power cut leaves (None: all of it); whether the game adds a message
        # of its own after; Vela's messages after the next run
        game_message = message_record(b"~cA message of the game", 1, 0, b"9:00:00 AM", b"06/04/03")
        table = [
            ("between the credits and the messages", ("TWSMF.DAT", "write", 1), None, False, 0),
            ("after the messages", ("TWOPENG.DAT", "write", 2), None, False, 2),
            ("the messages torn inside Vela's first", ("TWOPENG.DAT", "write", 2), 2 * 186 + 100, False, 0),
            # nothing of the file is cut: Vela's pair is completed
            ("the messages torn after Vela's first", ("TWOPENG.DAT", "write", 2), 3 * 186, False, 2),
            # what the game wrote is never cut: Vela's pair is completed
            ("the game's message after Vela's first", ("TWOPENG.DAT", "write", 2), 3 * 186, True, 2),
            ("the game's message before Vela's", ("TWOPENG.DAT", "write", 2), 2 * 186, True, 0),
        ]
        changed_line = (f"{BULLET} TWSMF.DAT has changed since the cut; what is missing of it is added "
                        "at its end...")
        for name, (path, call, n), kept, game_writes, vela_messages in table:
            with self.subTest(name):
                game = self.game(TRADERS)
                killed_at(self, game, path, call, n, ["/LOG"])
                self.assertEqual(credits_of(game.traders()[vela]), 7 + 30000)  # the batch's credits written
                if kept is not None:
                    game.write("TWSMF.DAT", game.read("TWSMF.DAT")[:kept])
                if game_writes:
                    game.write("TWSMF.DAT", game.read("TWSMF.DAT") + game_message)
                traders = game.traders()
                traders[vela] = with_credits(traders[vela], 123)  # the sysop's change
                game.write("TWUSER.DAT", b"".join(traders))

                again = run(["/LOG"], game.path)
                self.assertEqual(again.returncode, 0, again.stdout.decode() + again.stderr.decode())
                out = after_banner(again)
                self.assertIn(f"      {BULLET} Vela (#4) has changed since the cut and is left as it is...", out)
                self.assertNotIn("Vela receives", again.stdout.decode())
                self.assertEqual(changed_line in out, game_writes)
                messages = game.messages()
                self.assertEqual([m[1] for m in messages].count(vela), vela_messages)
                # everyone else exactly once, as an uninterrupted payday; the
                # game's own message kept
                others = [m for m in messages if m[1] != vela]
                if game_writes:
                    others.remove(message_fields(game_message))
                self.assertEqual(others, [m for m in paid_messages if m[1] != vela])
                got = game.traders()
                self.assertEqual(credits_of(got[vela]), 123)
                self.assertEqual([r for i, r in enumerate(got) if i != vela],
                                 [r for i, r in enumerate(GameDirView(expected).traders()) if i != vela])
                # and the run after adds nothing
                settled = files(game)
                third = run(["/LOG"], game.path)
                self.assertEqual(third.returncode, 0)
                self.assertEqual(files(game), settled)


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class CompletionWithInstallTest(GameTestCase):
    def test_the_install_lines_never_reach_the_run_log(self):
        table = [
            # a payday cut, and the marker gone since (run from elsewhere,
            # or deleted): the next run completes the payday, then installs
            ("payday cut, marker gone", True, ("TWSMF.DAT", "write", 1), True),
            # the install cut in its announcement: the next run completes it
            ("install cut", False, ("TWOPENG.DAT", "write", 3), False),
        ]
        for name, installed, (path, call, n), completes_payday in table:
            with self.subTest(name):
                game = self.game(TRADERS, installed=installed)
                killed_at(self, game, path, call, n, ["/LOG"])
                for left in ("KELVORAN.INS", "KELVORAN.LOG"):
                    if game.exists(left):
                        os.remove(game.file(left))
                again = run(["/LOG"], game.path)
                self.assertEqual(again.returncode, 0, again.stdout.decode() + again.stderr.decode())
                shown = after_banner(again)
                install = [f"{BULLET} Adding KEL-VORAN to the universe...",
                           f"  {BULLET} KEL-VORAN installation successful..."]
                for line in install:
                    self.assertIn(line, shown)
                self.assertEqual(f"{BULLET} Completing the payday of 06-04-03 that was cut off..." in shown,
                                 completes_payday)
                # the run log: its header, then what the console showed but
                # the install's lines, what the payday paid (and the
                # console's blank lines)
                logged = game.read("KELVORAN.LOG").decode("cp437").split("\r\n")
                self.assertEqual(logged[:2], ["10:00:00 am - 06-04-03", ""])
                self.assertEqual([line for line in logged[2:] if line],
                                 [line for line in shown if line and line not in install and not summary_line(line)])
                self.assertTrue(game.exists("KELVORAN.INS"))


class ClockSetBackTest(GameTestCase):
    def test_a_payday_made_today_or_later_counts_as_made(self):
        made_today = f"{BULLET} Today's payday was made at 10:00:00 am..."
        behind = f"{BULLET} The last payday was made on 12-25-2026, after today: the clock is behind it..."
        # after a payday on Friday at 10:00 UTC: the next run's clock, time
        # zone, options and the line it shows
        table = [
            ("another time zone, the same moment", "2026-12-25 05:00:00", "<-05>5", [], made_today),
            ("a zone ahead, the same moment", "2026-12-25 15:00:00", "<+05>-5", [], made_today),
            ("the clock set back a few hours", "2026-12-25 07:00:00", "UTC", [], made_today),
            ("dated Thursday", THURSDAY, "UTC", ["/DAY:5"], behind),
            ("dated the Friday before", "2026-12-18 10:00:00", "UTC", [], behind),
        ]
        for name, when, zone, args, line in table:
            with self.subTest(name):
                game = self.game(TRADERS)
                self.assertEqual(run([], game.path, FRIDAY).returncode, 0)
                paid = files(game)
                result = run(["/LOG"] + args, game.path, when, env={"TZ": zone})
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(after_banner(result), [f"{BULLET} Checking Day...", line, ""])
                self.assertEqual(files(game), paid)
                self.assertIn(line.encode("cp437") + b"\r\n", game.read("KELVORAN.LOG"))
                # /AGAIN still pays
                again = run(["/AGAIN"] + args, game.path, when, env={"TZ": zone})
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertIn(f"{BULLET} KELVORAN run is complete...", after_banner(again))
                self.assertEqual(credits_of(game.traders()[1]), 1000 + 2 * 22500)
                self.assertEqual(len(game.messages()), 2 * len(GameDirView(paid).messages()))


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class CopiedJournalTest(GameTestCase):
    def cut_game(self):
        """A game whose payday was killed in its first batch of messages."""
        game = self.game(TRADERS)
        killed_at(self, game, "TWSMF.DAT", "write", 1, ["/LOG"])
        return game

    def test_an_open_journal_of_another_game_is_refused(self):
        source = self.cut_game()
        table = [
            ("another trader count", {"traders": TRADERS + [trader_record(b"Lune", 1, 1500, 3000, 0)]},
             "it was made for a game of 5 traders, not this one of 6,"),
            ("another first game day", {"traders": TRADERS, "initial_day": 1100},
             "it was made for a game whose first game day is not this one's,"),
        ]
        for name, game_args, reason in table:
            with self.subTest(name):
                game = self.game(**game_args)
                shutil.copy(source.file("KELVORAN.JNL"), game.file("KELVORAN.JNL"))
                before = game.snapshot()
                for _ in range(2):  # every run, until the sysop moves it away
                    result = run([], game.path)
                    self.assertEqual(result.returncode, 65, result.stdout.decode()[-300:])
                    self.assertEqual(after_banner(result),
                                     [f"{BULLET} KELVORAN.JNL belongs to another game; nothing was paid...", ""])
                    self.assertEqual(result.stderr.decode(),
                                     f"KEL-VORAN: {game.path}/KELVORAN.JNL: {reason} and holds steps that were cut off "
                                     "there; if it was copied here by mistake, move it away. TWOPENG.DAT shows no "
                                     "payday made on this game day (06/04/03): once the file is moved away, the next "
                                     "run starts a new journal and pays on a payday (see kelvoran(1), JOURNAL AND "
                                     "LOCK)\n")
                    after = game.snapshot()
                    self.assertEqual({n: after[n] for n in before}, before)
                    self.assertEqual(after.get("TWSMF.DAT", b""), b"")
                os.remove(game.file("KELVORAN.JNL"))
                self.assertEqual(run([], game.path).returncode, 0)
                self.assertEqual(credits_of(game.traders()[1]), 1000 + 22500)

    def test_a_complete_journal_of_another_game_is_not_counted(self):
        source = self.game(TRADERS)
        self.assertEqual(run([], source.path).returncode, 0)
        traders = TRADERS + [trader_record(b"Lune", 1, 1500, 3000, 0)]
        expected = reference(self, traders, args=())
        game = self.game(traders)
        shutil.copy(source.file("KELVORAN.JNL"), game.file("KELVORAN.JNL"))
        result = run([], game.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode(), "KEL-VORAN: warning: KELVORAN.JNL belongs to another game: "
                                                 "its last payday is not counted here\n")
        self.assertIn(f"{BULLET} KELVORAN run is complete...", after_banner(result))
        self.assertEqual(files(game), expected)
        # the journal is this game's now
        again = run([], game.path)
        self.assertEqual((again.returncode, again.stderr), (0, b""))
        self.assertIn(f"{BULLET} Today's payday was made at 10:00:00 am...", after_banner(again))
        self.assertEqual(files(game), expected)

    def test_a_journal_copied_with_its_whole_directory_is_acted_on(self):
        expected = reference(self)
        for cut in (True, False):
            with self.subTest(cut=cut):
                source = self.cut_game() if cut else self.game(TRADERS)
                if not cut:
                    self.assertEqual(run(["/LOG"], source.path).returncode, 0)
                copy = source.path + ".copy"
                shutil.copytree(source.path, copy)
                self.addCleanup(shutil.rmtree, copy, True)
                result = run(["/LOG"], copy)
                self.assertEqual((result.returncode, result.stderr), (0, b""), result.stdout.decode())
                self.assertEqual(f"{BULLET} Completing the payday of 06-04-03 that was cut off..." in after_banner(result),
                                 cut)
                if not cut:
                    self.assertIn(f"{BULLET} Today's payday was made at 10:00:00 am...", after_banner(result))
                self.assertEqual(files(GameDirAt(copy)), expected)


def raw_credits(record, six):
    return record[:1420] + six


# Traders whose payment would leave the six Credits bytes as they are, or
# whose shown amount is 0.
UNCHANGED = [
    raw_credits(trader_record(b"Vast", 1, 1500, 3000), real48(2**60)),
    raw_credits(trader_record(b"Debt", 1, 1500, 3000), real48(-2**60)),
    raw_credits(trader_record(b"Wild", 1, 1500, 3000), bytes([255, 1, 2, 3, 4, 5])),
    raw_credits(trader_record(b"Void", 1, 1500, 3000), bytes([255, 1, 2, 3, 4, 0x85])),
    raw_credits(trader_record(b"Brim", 1, 1500, 3000), real48(1999999999.5)),
    raw_credits(trader_record(b"Dusk", 1, -1500, 3000), real48(-2**60)),
    raw_credits(trader_record(b"Murk", 1, -1500, 3000), bytes([255, 9, 9, 9, 9, 0x89])),
]
# Nova (1) and Rask (9) are paid: their batches have entries.
WITH_UNCHANGED = TRADERS[:1] + UNCHANGED + TRADERS[1:2]
PAID = (1, 9)


class NoChangeNoPaymentTest(GameTestCase):
    def check_unpaid(self, game, out):
        self.assertEqual([line for line in lines(out) if "receives" in line],
                         [f"      {BULLET} Nova receives 22,500 credits...", f"      {BULLET} Rask receives 6,000 credits..."])
        self.assertEqual(sorted({m[1] for m in game.messages()}), list(PAID))
        self.assertEqual(game.traders()[2:2 + len(UNCHANGED)], UNCHANGED)

    def test_a_payment_that_changes_nothing_is_no_payment(self):
        game = self.game(WITH_UNCHANGED)
        result = run(["/LOG"], game.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.check_unpaid(game, result.stdout)
        self.assertNotIn(b"totaling ~20~c", game.read("TWSMF.DAT"))
        self.assertEqual(game.read("KELVORAN.LOG").count(b"receives"), 2)

    @unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
    def test_killed_after_such_a_batch_the_completion_pays_them_nothing(self):
        expected = reference(self, WITH_UNCHANGED)
        for path, call, n in (("TWUSER.DAT", "pwrite64", 1), ("TWSMF.DAT", "write", 1),
                              ("TWOPENG.DAT", "write", 2), ("TWSMF.DAT", "write", 2)):
            with self.subTest(path=path, call=call, n=n):
                game = self.game(WITH_UNCHANGED)
                killed_at(self, game, path, call, n, ["/LOG"])
                again = run(["/LOG"], game.path)
                self.assertEqual(again.returncode, 0, again.stdout.decode() + again.stderr.decode())
                self.assertIn(f"{BULLET} Completing the payday of 06-04-03 that was cut off...", after_banner(again))
                self.assertEqual(files(game), expected)
                self.assertEqual(sorted({m[1] for m in game.messages()}), list(PAID))
                self.assertEqual(game.traders()[2:2 + len(UNCHANGED)], UNCHANGED)


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class FieldsBehindTheCheckTest(GameTestCase):
    def test_a_field_no_run_writes_is_refused_on_every_run(self):
        # an open journal: killed before the first batch's messages
        source = self.game(TRADERS)
        killed_at(self, source, "TWSMF.DAT", "write", 1, ["/LOG"])
        entries = journal_entries(source.read("KELVORAN.JNL"))
        self.assertEqual([e[0] for e in entries], [1, 2, 3, 4])  # begin, payday, announcement, batch
        payday, batch = entries[1][2], entries[3][2]
        # and the journal of a payday made (Thursday's), closed by its done entry
        made_game = self.game(TRADERS)
        self.assertEqual(run(["/DAY:5"], made_game.path, THURSDAY).returncode, 0)
        made = journal_entries(made_game.read("KELVORAN.JNL"))
        self.assertEqual([e[0] for e in made], [1, 2, 3, 4, 3, 4, 5])

        def changed(index, payload, at, data, journal=entries):
            payload = payload[:at] + data + payload[at + len(data):]
            return journal_bytes(journal[:index] + [(journal[index][0], journal[index][1], payload)]
                                 + journal[index + 1:])
        int_min, paid_at = struct.pack("<i", -2**31), 40
        # every field's check is a row of the codec's unit tests; here what the
        # sysop sees of one the entry refuses, one that only the game's count
        # shows wrong, and one in a payday made
        table = [
            ("GAR at INT_MIN", changed(1, payday, 25, int_min), "a pay rule outside its range"),
            ("a paid trader beyond the count", journal_bytes(entries[:3] + [(4, 3, batch[:3] + struct.pack("<H", 6)
                                                                             + batch[5:paid_at + 22]
                                                                             + struct.pack("<H", 6)
                                                                             + batch[paid_at + 24:])]),
             "a batch of traders out of order or beyond the game's count"),
            ("GAR of 0, in a payday made", changed(1, made[1][2], 25, struct.pack("<i", 0), made),
             "a pay rule outside its range"),
        ]
        for name, journal, why in table:
            with self.subTest(name):
                game = self.game(TRADERS)
                game.write("KELVORAN.JNL", journal)
                before = game.snapshot()
                for _ in range(2):
                    result = run(["/LOG"], game.path)
                    self.assertEqual(result.returncode, 65, result.stdout.decode()[-300:])
                    self.assertEqual(after_banner(result),
                                     [f"{BULLET} KELVORAN.JNL is damaged; nothing was paid...", ""])
                    self.assertEqual(
                        result.stderr.decode(),
                        f"KEL-VORAN: {game.path}/KELVORAN.JNL: {why}; nothing in it is acted on. TWOPENG.DAT "
                        "shows no payday made on this game day (06/04/03): once the file is moved away, the next "
                        "run starts a new journal and pays on a payday (kelvoran-game traders and messages show "
                        "what was paid; see kelvoran(1), JOURNAL AND LOCK)\n")
                    after = game.snapshot()
                    self.assertEqual({n: after[n] for n in before}, before)
                    self.assertEqual(after.get("TWSMF.DAT", b""), b"")


if __name__ == "__main__":
    unittest.main()
