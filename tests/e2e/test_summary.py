"""What a payday paid: the lines after the run's last line, a completion's
lines, the count of a payday cut off over every run that paid it, and the
history of the last paydays that /STATUS shows."""

import datetime
import os
import re
import struct
import unittest

import emulation
from kvtest import (BULLET, GameTestCase, journal_entries, killed_at, lines, run, strace_faults,
                    strace_works, trader_record)
from test_journal import TRADERS as JOURNAL_TRADERS

TRACED = strace_works() and not emulation.EMULATOR

# the payday's fixture, and a good trader whom the ceiling holds down
TRADERS = JOURNAL_TRADERS + [trader_record(b"Rich", 1, 1000, 1000, 1999999000)]  # 1,000 to the ceiling


def summary(out):
    """The lines after the run's last line."""
    return out[out.index(f"{BULLET} KELVORAN run is complete...") + 1:-1]


class SummaryTest(GameTestCase):
    def test_a_line_per_part_made(self):
        table = [
            ([], [f"{BULLET} Federation: 3 traders paid 53,500 credits (1 held at the ceiling)",
                  f"{BULLET} Underground: 2 traders paid 11,000 credits"]),
            (["/NE"], [f"{BULLET} Federation: 3 traders paid 53,500 credits (1 held at the ceiling)"]),
            (["/NG", "/EB:0", "/EA:0", "/EE:0"], [f"{BULLET} Underground: 0 traders paid 0 credits"]),
            (["/NG", "/EAR:-2000"], [f"{BULLET} Underground: 1 trader paid 3,000 credits"]),
        ]
        for args, expected in table:
            with self.subTest(args=args):
                game = self.game(TRADERS)
                result = run(args + ["/LOG", "/QUIET"], game.path)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(summary(lines(result.stdout)), expected)
                # the run log keeps its lines as they were
                self.assertNotIn(b"traders paid", game.read("KELVORAN.LOG"))
                self.assertTrue(game.read("KELVORAN.LOG").endswith(b"\xfe KELVORAN run is complete...\r\n\r\n"))

    def test_a_preview_says_it_in_its_own_lines(self):
        game = self.game(TRADERS)
        out = lines(run(["/PREVIEW"], game.path).stdout)
        self.assertEqual(summary(out), [
            f"{BULLET} Preview: 3 good traders would receive 53,500 credits (1 held at the ceiling); nothing was "
            "written.",
            f"{BULLET} Preview: 2 evil traders would receive 11,000 credits; nothing was written."])


@unittest.skipUnless(TRACED, "needs strace on the program itself")
class CutPaydayTest(GameTestCase):
    def test_a_completion_says_what_it_completed(self):
        game = self.game(TRADERS)
        killed_at(self, game, "TWUSER.DAT", "pwrite64", 2)  # the Underground's credits: its part cut
        again = run([], game.path)
        self.assertEqual(again.returncode, 0, again.stderr)
        out = lines(again.stdout)
        done = out.index(f"{BULLET} The payday of 06-04-03 is complete...")
        self.assertEqual(out[done + 1:done + 3], [
            f"{BULLET} Federation: 3 traders paid 53,500 credits (1 held at the ceiling), 0 of them in this run",
            f"{BULLET} Underground: 2 traders paid 11,000 credits, 2 of them in this run"])
        self.assertEqual(out[done + 3:], [f"{BULLET} Checking Day...",
                                          f"{BULLET} Today's payday was made at 10:00:00 am...", ""])
        # the journal keeps that it was completed after a cut
        status = lines(run(["/STATUS"], game.path).stdout)
        self.assertIn("    Friday, 12-25-2026, 10:00:00 am: Federation 3 traders, 53,500 credits; Underground 2 "
                      "traders, 11,000 credits; completed after a cut.", status)

    def test_the_count_of_a_cut_payday_counts_every_run_that_paid_it(self):
        traders = [trader_record(b"T%04d" % n, 1, 1500, 3000, 0) for n in range(1, 601)]
        game = self.game(traders)
        # the first run: two batches of 256 paid, the second without its
        # messages (killed as they are appended)
        killed_at(self, game, "TWSMF.DAT", "write", 2, ["/NE"])
        # the next run cannot have the room for the messages: it pays nobody,
        # and says how many the payday paid
        full = run(["/NE"], game.path, wrapper=strace_faults(game, "TWSMF.DAT", "fallocate:error=ENOSPC"))
        self.assertEqual(full.returncode, 4, full.stdout.decode()[-300:])
        err = full.stderr.decode()
        self.assertIn("the payday was cut off after 512 paid traders (0 of them in this run), and the next run "
                      "completes it", err)
        again = run(["/NE"], game.path)
        self.assertEqual(again.returncode, 0, again.stderr)
        out = lines(again.stdout)
        self.assertIn(f"{BULLET} Federation: 600 traders paid 13,500,000 credits, 88 of them in this run", out)
        self.assertEqual(len(game.messages()), 1200)


class HistoryTest(GameTestCase):
    def test_status_shows_the_last_64_paydays_newest_first(self):
        game = self.game(TRADERS[:5])
        start = datetime.date(2026, 10, 1)
        sizes = {}
        for n in range(70):
            day = start + datetime.timedelta(days=n)
            # the Federation's rules change every day: each payday is told apart
            result = run(["/DAY:1234567", "/NE", f"/GB:{10000 + n}"], game.path, f"{day} 09:30:00")
            self.assertEqual(result.returncode, 0, result.stderr)
            sizes[n] = os.path.getsize(game.file("KELVORAN.JNL"))
        # bounded: once 64 are kept, the journal grows no more
        self.assertEqual(sizes[69], sizes[65])
        out = lines(run(["/STATUS"], game.path, "2026-12-31 12:00:00").stdout)
        head = out.index(f"{BULLET} The last 64 paydays paid, the newest first:")
        shown = out[head + 1:head + 65]
        for k, line in enumerate(shown):
            day = start + datetime.timedelta(days=69 - k)
            self.assertRegex(line, f"^    {day:%A}, {day:%m-%d-%Y}, 9:30:00 am: Federation 2 traders, [0-9,]+ "
                                   "credits[.]$")
        # each one's own rules: GB one more each day, for each of two traders
        amounts = [int(re.search(r"traders, ([0-9,]+) credits", line).group(1).replace(",", "")) for line in shown]
        self.assertEqual(amounts[0], 22500 + 30000 + 2 * 69)
        self.assertEqual([a - b for a, b in zip(amounts, amounts[1:])], [2] * 63)
        self.assertNotIn("    ", out[head + 65])
        # the journal's second entry keeps the paydays before it, its done
        # entry what the last one paid
        entries = journal_entries(game.read("KELVORAN.JNL"))
        self.assertEqual([e[0] for e in entries[:3]], [1, 6, 2])
        self.assertEqual(len(entries[1][2]), 64 * 45)
        self.assertEqual(struct.unpack_from("<I", entries[-1][2], 1), (2,))


if __name__ == "__main__":
    unittest.main()
