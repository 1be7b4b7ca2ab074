"""Exactly once: a payday cut off by a short trader file is completed by the
next run and never repeated; one payday a day unless /AGAIN; one run at a
time; a damaged journal is never acted on, a torn last entry is dropped.
(A payday failed, killed or cut by a power cut at each of its file steps:
fault_matrix.py.)"""

import fcntl
import os
import re
import struct
import subprocess
import time
import unittest

from kvtest import (BULLET, FRIDAY, JOURNAL_KINDS, KELVORAN, THURSDAY, GameDir, GameTestCase, base_env, credits_of,
                    frozen_at, journal_bytes, journal_entries, killed_at, lines, run, strace_works, trader_record)

TRADERS = [
    trader_record(b"Nova", 1, 1500, 3000, 1000),    # good: 22,500
    trader_record(b"Rask", 1, -1500, 3000, 50),     # evil: 6,000
    trader_record(b"Idle", 1, 10, 10, 0),           # not paid
    trader_record(b"Vela", 1, 4000, 2000, 7),       # good: 30,000
    trader_record(b"Kade", 1, -3000, 1000, 0),      # evil: 5,000
]
# The files a payday writes, and the install marker.
KEPT = ("TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.INS")


def files(game, names=KEPT):
    return {name: game.read(name) for name in names if game.exists(name)}


def reference(test, traders=TRADERS, installed=True, args=("/LOG",), when=FRIDAY, **kwargs):
    """The files of a game after one uninterrupted run."""
    game = GameDir(traders, installed=installed, **kwargs)
    test.addCleanup(game.remove)
    result = run(list(args), game.path, when)
    test.assertEqual(result.returncode, 0, result.stderr)
    return files(game)


class JournalTestCase(GameTestCase):
    def assertCompletedLike(self, game, expected, when=FRIDAY):
        again = run(["/LOG"], game.path, when)
        self.assertEqual(again.returncode, 0, again.stdout.decode()[-400:] + again.stderr.decode())
        self.assertEqual(files(game), expected)
        return again


class ShortTraderFileTest(JournalTestCase):
    def test_a_short_trader_file_pays_nobody_then_mended(self):
        expected = reference(self)
        game = self.game(TRADERS)
        whole = game.read("TWUSER.DAT")
        game.write("TWUSER.DAT", whole[:4 * 1426])  # traders 4 and 5 missing
        short = run(["/LOG"], game.path)
        self.assertEqual(short.returncode, 9)
        self.assertEqual(lines(short.stdout)[-3:-1], ["**ERROR** Disk read error - ", "  READING Record #4, TWUSER.DAT."])
        # found before the payday begins: nobody paid, no payday to complete
        self.assertEqual(game.read("TWUSER.DAT"), whole[:4 * 1426])
        self.assertEqual(game.read("TWSMF.DAT"), b"")
        self.assertEqual(game.read("TWOPENG.DAT"), b"")
        self.assertFalse(game.exists("KELVORAN.JNL"))
        game.write("TWUSER.DAT", whole)
        again = self.assertCompletedLike(game, expected)
        self.assertNotIn(b"that was cut off", again.stdout)

    @unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
    def test_the_run_log_holds_a_completion(self):
        game = self.game(TRADERS)
        killed_at(self, game, "TWSMF.DAT", "write", 1, ["/LOG"])
        again = self.assertCompletedLike(game, reference(self))
        self.assertIn(f"{BULLET} Completing the payday of 06-04-03 that was cut off...", lines(again.stdout))
        # the run log holds the completion, after its own header
        second = game.read("KELVORAN.LOG").split(b"10:00:00 am - 06-04-03\r\n")[-1]
        self.assertTrue(second.startswith(b"\r\n\xfe Completing the payday of 06-04-03 that was cut off...\r\n"), second)


class SameDayTest(JournalTestCase):
    def test_one_payday_a_day_unless_again(self):
        game = self.game(TRADERS)
        run([], game.path)
        paid_once = files(game)
        second = run(["/LOG"], game.path)
        self.assertEqual(second.returncode, 0)
        self.assertEqual(lines(second.stdout)[6:], [f"{BULLET} Checking Day...",
                                                    f"{BULLET} Today's payday was made at 10:00:00 am...", ""])
        self.assertEqual(files(game), paid_once)
        self.assertIn(b"Today's payday was made at 10:00:00 am...\r\n", game.read("KELVORAN.LOG"))
        # a payday on the next payday is made as usual
        run(["/DAY:7"], game.path, "2026-12-26 10:00:00")
        self.assertEqual(credits_of(game.traders()[1]), 1000 + 2 * 22500)
        again = run(["/AGAIN", "/DAY:7"], game.path, "2026-12-26 10:00:00")
        self.assertIn(b"KELVORAN run is complete", again.stdout)
        self.assertEqual(credits_of(game.traders()[1]), 1000 + 3 * 22500)

    @unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
    def test_a_cut_payday_of_another_day_is_completed_first(self):
        game = self.game(TRADERS)
        # a Thursday payday cut after the Federation's part
        killed_at(self, game, "TWUSER.DAT", "pwrite64", 2, ["/DAY:5", "/GB:1"], THURSDAY)
        friday = run([], game.path, FRIDAY)
        self.assertEqual(friday.returncode, 0)
        out = lines(friday.stdout)
        self.assertIn(f"{BULLET} Completing the payday of 06-04-03 that was cut off...", out)
        self.assertEqual(out.count(f"{BULLET} Checking Day..."), 1)
        # Thursday's rules (GB 1) for all of Thursday's payday, then Friday's
        self.assertEqual(credits_of(game.traders()[1]), 1000 + 12501 + 22500)
        self.assertEqual(credits_of(game.traders()[4]), 7 + (15000 + 5000 + 1) + (15000 + 10000 + 5000))
        self.assertEqual(len(game.messages()), 2 * 2 * 4)


class LockTest(JournalTestCase):
    def test_a_second_run_at_once_changes_nothing(self):
        game = self.game([trader_record(b"T%05d" % n, 1, 1500, 3000, 0) for n in range(1, 20001)])
        first = subprocess.Popen([os.path.abspath(KELVORAN)], cwd=game.path, env=base_env(frozen_at(FRIDAY)),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        head = b""
        while b"receives" not in head:
            more = os.read(first.stdout.fileno(), 4096)
            if not more:
                self.fail("the first run ended before it paid: " + first.stderr.read().decode())
            head += more
        # The first run pays on until its output fills the pipe, then waits in
        # a write (system call 1) while it holds the lock.
        for _ in range(1000):
            with open(f"/proc/{first.pid}/syscall") as f:
                if f.read().split()[0] == "1":
                    break
            time.sleep(0.01)
        before = {name: game.read(name) for name in ("TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.JNL")}
        second = run([], game.path)
        self.assertEqual(second.returncode, 75)
        self.assertEqual(lines(second.stdout)[6:], [f"{BULLET} Another KEL-VORAN run is using this game...", ""])
        self.assertEqual({name: game.read(name) for name in before}, before)
        rest, _ = first.communicate(timeout=120)
        self.assertEqual(first.returncode, 0)
        self.assertEqual(len(game.messages()), 2 * 20000)

    def test_the_lock_is_taken_right_after_the_trader_file_is_opened(self):
        game = self.game(TRADERS, installed=False)
        with open(game.file("TWUSER.DAT"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            result = run([], game.path)
        self.assertEqual(result.returncode, 75)
        self.assertEqual(sorted(os.listdir(game.path)), ["TWCFIG.DAT", "TWUSER.DAT"])


class DamagedJournalTest(JournalTestCase):
    def test_a_damaged_journal_is_never_acted_on(self):
        good = self.game(TRADERS)
        run(["/DAY:5"], good.path, THURSDAY)
        journal = good.read("KELVORAN.JNL")
        entries = journal_entries(journal)
        self.assertEqual([JOURNAL_KINDS[e[0]] for e in entries],
                         ["begin", "payday", "announcement", "batch", "announcement", "batch", "done"])
        batch = entries[3][2]

        def with_entry(index, kind, payload):
            changed = list(entries)
            changed[index] = (kind, entries[index][1], payload)
            return journal_bytes(changed)
        # (fields behind a right check value that no run writes, each with
        # its reason: test_journal_cases.py)
        table = [
            ("empty", b""),
            ("tag", with_entry(0, 1, b"XVJN" + entries[0][2][4:])),
            ("version", with_entry(0, 1, entries[0][2][:4] + b"\x01\x00" + entries[0][2][6:])),
            ("check value", journal[:40] + bytes([journal[40] ^ 1]) + journal[41:]),
            ("a second first entry", with_entry(2, 1, entries[0][2])),
            ("out of sequence", journal_bytes(entries[:2] + [(e[0], e[1] + 1, e[2]) for e in entries[2:]])),
            ("a kind of entry unknown", with_entry(6, 9, b"")),
            ("a batch before its announcement", journal_bytes(entries[:2] + [(4, 2, batch)])),
        ]
        for name, data in table:
            with self.subTest(name=name):
                game = self.game(TRADERS)
                game.write("KELVORAN.JNL", data)
                before = game.snapshot()
                result = run(["/LOG"], game.path)
                self.assertEqual(result.returncode, 65, result.stdout.decode()[-300:])
                self.assertEqual(lines(result.stdout)[6:], [f"{BULLET} KELVORAN.JNL is damaged; nothing was paid...", ""])
                self.assertIn(b"KELVORAN.JNL: ", result.stderr)
                # what the game's log shows, and what moving the file away does
                self.assertIn(b"TWOPENG.DAT shows no payday made on this game day (06/04/03): once the file is "
                              b"moved away, the next run starts a new journal and pays on a payday", result.stderr)
                after = game.snapshot()
                self.assertEqual({n: after[n] for n in before}, before)  # TWSMF.DAT, TWOPENG.DAT only created
                self.assertEqual(after.get("TWSMF.DAT", b""), b"")

    @unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
    def test_a_torn_last_entry_is_dropped(self):
        expected = reference(self, args=("/DAY:5",), when=THURSDAY)
        source = self.game(TRADERS)
        run(["/DAY:5"], source.path, THURSDAY)
        journal = source.read("KELVORAN.JNL")
        entries = journal_entries(journal)
        # the Underground's announcement and batch, written as one group
        self.assertEqual([JOURNAL_KINDS[e[0]] for e in entries[4:]], ["announcement", "batch", "done"])
        group = len(journal) - sum(16 + len(e[2]) for e in entries[4:])
        batch = group + 16 + len(entries[4][2])
        for torn in (journal[group:group + 10], journal[group:batch + 30]):
            with self.subTest(length=len(torn)):
                # killed as the Underground's group is written (the second
                # write after the journal is made), and that write torn: its
                # announcement whole or not, its batch not: the entries are
                # dropped, and the part made
                game = self.game(TRADERS)
                killed_at(self, game, "KELVORAN.JNL", "pwrite64", 2, ["/DAY:5"], THURSDAY)
                self.assertEqual(game.read("KELVORAN.JNL"), journal[:group])
                game.write("KELVORAN.JNL", journal[:group] + torn)
                again = run(["/DAY:5"], game.path, THURSDAY)
                self.assertEqual(again.returncode, 0, again.stdout.decode()[-300:] + again.stderr.decode())
                self.assertEqual(files(game), expected)

    def test_a_removal_is_made_once(self):
        game = self.game(TRADERS)
        run([], game.path)
        result = run(["/REMOVE"], game.path)
        self.assertEqual(result.returncode, 125)
        self.assertFalse(game.exists("KELVORAN.INS"))
        # the journal is kept as the record of the removal: asked for again,
        # it is not made twice
        self.assertEqual([JOURNAL_KINDS[e[0]] for e in journal_entries(game.read("KELVORAN.JNL"))][-2:],
                         ["announcement", "done"])
        before = game.snapshot()
        again = run(["/REMOVE"], game.path)
        self.assertEqual(again.returncode, 125, again.stdout.decode())
        self.assertEqual(lines(again.stdout)[6:],
                         [f"{BULLET} KEL-VORAN was removed from this game on 12-25-2026 at 10:00:00 am...", ""])
        self.assertEqual(again.stderr, b"")
        self.assertEqual(game.snapshot(), before)
        # a plain run installs as ever
        plain = run([], game.path, THURSDAY)
        self.assertEqual(plain.returncode, 0)
        self.assertIn(b"installation successful", plain.stdout)
        self.assertTrue(game.exists("KELVORAN.INS"))


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class JournalReadsTest(JournalTestCase):
    def test_a_completion_reads_a_small_journal_once(self):
        traders = [trader_record(b"T%04d" % n, 1, 1500, 3000, 0) for n in range(1, 1201)]
        game = self.game(traders)
        killed_at(self, game, "TWSMF.DAT", "write", 4, ["/LOG"])  # four batches of 256 paid, the last cut
        self.assertGreater(len(game.read("KELVORAN.JNL")), 20000)
        trace = os.path.join(game.path, "..", os.path.basename(game.path) + ".trace")
        self.addCleanup(lambda: os.path.exists(trace) and os.remove(trace))
        again = run([], game.path, wrapper=("strace", "-f", "-o", trace, "-e", "trace=read,pread64,readv,preadv",
                                            "-P", game.file("KELVORAN.JNL")))
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn(f"{BULLET} Completing the payday of 06-04-03 that was cut off...", lines(again.stdout))
        with open(trace) as f:
            reads = [line for line in f if re.match(r"(\d+ +)?p?readv?(64)?\(", line)]  # -P: on the journal only
        self.assertEqual(len(reads), 1, "".join(reads))


def as_version_2(journal):
    """The journal as version 2 wrote it: format 2 in its first entry,
    batches without the digest of their traders' names, no history of the
    paydays before the file, and done entries that do not say what a payday
    paid."""
    entries = []
    for kind, _, payload in journal_entries(journal):
        if kind == 1:
            payload = payload[:4] + struct.pack("<H", 2) + payload[6:]
        elif kind == 4:
            payload = payload[:34] + payload[38:]
        elif kind == 5:
            payload = b""
        elif kind == 6:
            continue
        entries.append((kind, len(entries), payload))
    return journal_bytes(entries)


class OlderJournalTest(JournalTestCase):
    @unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
    def test_a_payday_cut_under_the_version_before_is_completed_in_its_format(self):
        expected = reference(self)
        game = self.game(TRADERS)
        killed_at(self, game, "TWSMF.DAT", "write", 2, ["/LOG"])  # the second batch's messages
        game.write("KELVORAN.JNL", as_version_2(game.read("KELVORAN.JNL")))
        self.assertCompletedLike(game, expected)
        entries = journal_entries(game.read("KELVORAN.JNL"))
        self.assertEqual(struct.unpack_from("<H", entries[0][2], 4), (2,))
        self.assertEqual([JOURNAL_KINDS[e[0]] for e in entries][-1], "done")
        for kind, _, payload in entries:
            if kind == 4:
                self.assertEqual(len(payload), 36 + 22 * struct.unpack_from("<H", payload, 34)[0])
        again = run([], game.path)
        self.assertIn(f"{BULLET} Today's payday was made at 10:00:00 am...", lines(again.stdout))
        self.assertEqual(files(game), expected)

    def test_a_complete_journal_of_the_version_before_counts(self):
        game = self.game(TRADERS)
        self.assertEqual(run([], game.path).returncode, 0)
        game.write("KELVORAN.JNL", as_version_2(game.read("KELVORAN.JNL")))
        paid = files(game)
        again = run([], game.path)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn(f"{BULLET} Today's payday was made at 10:00:00 am...", lines(again.stdout))
        self.assertEqual(files(game), paid)


if __name__ == "__main__":
    unittest.main()
