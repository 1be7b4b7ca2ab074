"""A damaged journal never pays twice. Every byte of a real journal changed
in turn: the next run pays no one again and writes nothing, ending with
the damaged line, but where the change leaves the last entry in the shape
of a torn write. The torn shapes of a last entry whose step had not begun
(cut at any byte, a sector of it zeros): the next run completes the payday
as the uninterrupted run did; a last entry of full length with one byte
changed is damage. A journal the disk fails to give back is not damaged,
and the run after the failure completes the payday. A journal of a newer
format, and one of another game of the same shape, are not acted on."""

import concurrent.futures
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

import emulation
import powercut
from kvtest import (BULLET, FRIDAY, KELVORAN_GAME, GameDirAt, GameTestCase, journal_bytes, journal_entries, killed_at,
                    lines, run, strace_faults, strace_works, trader_record)

DAMAGED = f"{BULLET} KELVORAN.JNL is damaged; nothing was paid..."
UNREADABLE = f"{BULLET} Unable to read KELVORAN.JNL; nothing was paid..."
READ_BACK = f"{BULLET} Unable to read KELVORAN.JNL; the payday stops here..."
ANOTHER_GAME = f"{BULLET} KELVORAN.JNL belongs to another game; nothing was paid..."
NEWER = f"{BULLET} KELVORAN.JNL was written by a newer KEL-VORAN; nothing was paid..."
COMPLETING = f"{BULLET} Completing the payday of 06-04-03 that was cut off..."
GAME_FILES = ("TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.INS")
SECTOR = 512
HEADER = 16
HEADER_FIELDS = ((0, "check value"), (4, "length"), (8, "sequence"), (12, "kind"), (13, "zeros"))
KINDS = {1: "begin", 2: "payday", 3: "announcement", 4: "batch", 5: "done"}
THREADS = 2 * len(os.sched_getaffinity(0))

# Five traders, three paid in two parts.
FIVE = [
    trader_record(b"Nova", 1, 1500, 3000, 1000),  # good
    trader_record(b"Rask", 1, -1500, 3000, 50),  # evil
    trader_record(b"Idle", 1, 10, 10, 0),
    trader_record(b"Vela", 1, 4000, 2000, 7),  # good
    trader_record(b"Dull", 1, 0, 0, 0),
]
# Sixty good traders paid in one batch, and four not: the batch's entry
# (16 + 40 + 22 x 60 = 1,376 bytes) spans more than two sectors.
SIXTY = [trader_record(b"P%02d" % n, 1, 1500, 3000, n) for n in range(1, 61)] + [
    trader_record(b"I%02d" % n, 1, 10, 10, 0) for n in range(1, 5)]


def spans(journal):
    """(start, end, kind, index) of each whole entry of a journal."""
    out, at = [], 0
    for index, (kind, _, payload) in enumerate(journal_entries(journal)):
        out.append((at, at + HEADER + len(payload), kind, index))
        at += HEADER + len(payload)
    return out


def where(journal, offset):
    """The entry and field a byte of the journal lies in, in words."""
    start, _, kind, index = next(s for s in spans(journal) if s[0] <= offset < s[1])
    at = offset - start
    field = next((name for first, name in reversed(HEADER_FIELDS) if at >= first), None) if at < HEADER \
        else f"payload byte {at - HEADER}"
    return f"{KINDS[kind]} entry {index}, byte {at} ({field})"


def torn_shape(data, start):
    """Whether the entry at `start`, the last of the file `data`, has the
    shape a torn write leaves: the file ends before the length its header
    claims (a write cut short), or a sector of it, file-aligned, is all
    zeros (a sector the disk never wrote)."""
    if len(data) < start + HEADER:
        return True
    end = start + HEADER + struct.unpack_from("<I", data, start + 4)[0]
    if end > len(data):
        return True
    for sector in range(start // SECTOR * SECTOR, end, SECTOR):
        if not any(data[max(sector, start):min(sector + SECTOR, end)]):
            return True
    return False


class Outcome:
    def __init__(self, directory, result, files):
        self.journal_path = os.path.join(directory, "KELVORAN.JNL")
        self.code = result.returncode
        self.lines = lines(result.stdout)
        self.stderr = result.stderr.decode("utf-8", "replace")
        self.files = files

    def last_words(self):
        return " / ".join(line for line in self.lines[-4:] if line)


def next_run(files, args=(), when=FRIDAY, wrapper=()):
    """The run on a fresh directory holding `files`; its outcome and the
    files it left. Runs side by side in threads."""
    work = tempfile.mkdtemp(prefix="kelvoran-damage-")
    try:
        game = powercut.materialise(files, os.path.join(work, "game"))
        result = run(list(args), game, when, wrapper=wrapper)
        return Outcome(game, result, powercut.read_dir(game))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def in_threads(function, items):
    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        return list(pool.map(function, items))


def changes(before, after):
    """What a run that may write nothing changed: the files it changed, made
    or removed (TWSMF.DAT and TWOPENG.DAT may be created empty)."""
    out = [f"{name} changed" for name in sorted(before) if name in after and after[name] != before[name]]
    out += [f"{name} removed" for name in sorted(before) if name not in after]
    out += [f"{name} made" for name in sorted(set(after) - set(before))
            if not (name in ("TWSMF.DAT", "TWOPENG.DAT") and after[name] == b"")]
    return out


def refusal(outcome, before, line):
    """What is wrong with an outcome that must be the refusal `line`, exit
    code 65 or 73, with nothing written and the journal's path on standard
    error."""
    out = []
    code = 73 if line == UNREADABLE else 65
    if outcome.code != code:
        out.append(f"exit code {outcome.code} (expected {code}): {outcome.last_words()}")
    elif line not in outcome.lines:
        out.append(f"not the line {line!r}: {outcome.last_words()}")
    if outcome.journal_path not in outcome.stderr:
        out.append("standard error does not name the journal: " + outcome.stderr.strip()[:200])
    return out + changes(before, outcome.files)


def game_part(files):
    return {name: files[name] for name in GAME_FILES if name in files}


def game_differences(start, expected, outcome):
    """The game files of an outcome against the expected ones, in words."""
    if game_part(outcome.files) == game_part(expected):
        return []
    return powercut.describe(start, game_part(expected), game_part(outcome.files)) or ["the game files differ"]


def summary(failures, of):
    """The failures of a table of runs: how many, each (the first 60), and
    grouped by what went wrong (the 40 most frequent)."""
    grouped = {}
    for what, problems in failures:
        for problem in problems:
            grouped[problem] = grouped.get(problem, 0) + 1
    return "\n".join([f"{len(failures)} of {of} fail:"] + [f"  {what}: {'; '.join(p)}" for what, p in failures[:60]]
                     + ["  by what went wrong:"]
                     + [f"    {n:4}  {p}" for p, n in sorted(grouped.items(), key=lambda item: -item[1])[:40]])


class JournalDamageTestCase(GameTestCase):
    def paid(self, traders):
        """A game before a payday and after it on FRIDAY, as files by name."""
        game = self.game(traders)
        start = game.snapshot()
        result = run([], game.path)
        self.assertEqual(result.returncode, 0, result.stdout.decode()[-300:])
        return start, game.snapshot()


class EveryByteTest(JournalDamageTestCase):
    def test_every_byte_of_a_journal_changed_pays_no_one_twice(self):
        start, paid = self.paid(FIVE)
        journal = paid["KELVORAN.JNL"]
        self.assertEqual([KINDS[kind] for _, _, kind, _ in spans(journal)],
                         ["begin", "payday", "announcement", "batch", "announcement", "batch", "done"])
        last = spans(journal)[-1][0]
        variants = []
        for offset, byte in enumerate(journal):
            for how, value in (("xor 0xFF", byte ^ 0xFF), ("set to 0", 0)):
                if value != byte:
                    data = journal[:offset] + bytes([value]) + journal[offset + 1:]
                    variants.append((offset, how, data, offset >= last and torn_shape(data, last)))
        # torn-shaped: the done entry's length raised, so that the file ends
        # before the entry would
        self.assertEqual([(v[0] - last, v[1]) for v in variants if v[3]], [(n, "xor 0xFF") for n in range(4, 8)])
        if emulation.EMULATOR:
            # under the emulator each run takes ten times as long: every
            # eighth change there (the decoding is the same code on every
            # architecture, and its unit tests run there too)
            variants = variants[::8]

        def check(variant):
            offset, how, data, torn = variant
            files = dict(paid, **{"KELVORAN.JNL": data})
            outcome = next_run(files)
            problems = game_differences(start, paid, outcome)
            if not (torn and outcome.code == 0):
                # refused, but where the last entry looks torn: then the run
                # may complete the payday, which paid everyone already
                problems += refusal(outcome, files, DAMAGED)
            return f"byte {offset}, {where(journal, offset)}, {how}", problems

        failures = [(what, problems) for what, problems in in_threads(check, variants) if problems]
        if failures:
            self.fail(summary(failures, len(variants)))


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class TornLastEntryTest(JournalDamageTestCase):
    def setUp(self):
        """A payday of sixty traders in one batch killed at the journal's
        fdatasync of that batch's entry, as a power cut leaves it: the entry
        written, nothing of its step on a game file."""
        self.start, self.paid = self.paid(SIXTY)
        for n in range(1, 10):
            game = self.game(SIXTY)
            killed_at(self, game, "KELVORAN.JNL", "fdatasync", n)
            entries = journal_entries(game.read("KELVORAN.JNL"))
            if entries[-1][0] == 4:
                break
        else:
            self.fail("the run never synced a batch's entry of the journal")
        self.assertEqual(len(entries[-1][2]), 40 + 22 * 60)
        self.killed = game.snapshot()
        self.assertEqual(self.killed["TWUSER.DAT"], self.start["TWUSER.DAT"], "the batch's step had begun")
        self.assertEqual(self.killed.get("TWSMF.DAT", b""), b"", "the batch's step had begun")
        self.journal = self.killed["KELVORAN.JNL"]
        self.last = spans(self.journal)[-1][0]

    def runs(self, variants, check):
        failures = [(what, problems) for what, problems in in_threads(check, variants) if problems]
        if failures:
            self.fail(summary(failures, len(variants)))

    def test_a_torn_last_entry_is_completed_as_the_uninterrupted_run(self):
        journal, last = self.journal, self.last
        variants = [(f"cut {k} bytes into the last entry", journal[:last + k]) for k in range(1, len(journal) - last)]
        for sector in range(last // SECTOR * SECTOR, len(journal), SECTOR):
            first, end = max(sector, last), min(sector + SECTOR, len(journal))
            variants.append((f"the sector at byte {sector} zeros from byte {first} to {end}",
                             journal[:first] + bytes(end - first) + journal[end:]))
        zeroed = [what for what, _ in variants if "sector" in what]
        self.assertIn(f"the sector at byte {last // SECTOR * SECTOR} zeros from byte {last} to "
                      f"{last // SECTOR * SECTOR + SECTOR}", zeroed)  # its head, its tail kept
        self.assertGreaterEqual(len(zeroed), 3)  # and at least one whole sector, and its tail
        for what, data in variants:
            self.assertTrue(torn_shape(data, last), what)

        def check(variant):
            what, data = variant
            outcome = next_run(dict(self.killed, **{"KELVORAN.JNL": data}))
            problems = game_differences(self.start, self.paid, outcome)
            if outcome.code != 0:
                problems.append(f"exit code {outcome.code} (expected 0): {outcome.last_words()}")
            return what, problems

        self.runs(variants, check)

    def test_a_last_entry_of_full_length_with_a_byte_changed_is_damage(self):
        journal, last = self.journal, self.last
        # every byte of the header and of the batch's head and first paid
        # trader, then every ninth, and the last; the length only lowered
        # (raised, the entry would look cut short)
        offsets = sorted(set(range(last, last + HEADER + 40 + 22)) | set(range(last, len(journal), 9))
                         | {len(journal) - 1})
        variants = []
        for offset in offsets:
            value = journal[offset] ^ 0xFF
            if last + 4 <= offset < last + 8:
                value = 0 if journal[offset] else None
            if value is not None:
                data = journal[:offset] + bytes([value]) + journal[offset + 1:]
                self.assertFalse(torn_shape(data, last), offset)
                variants.append((f"byte {offset}, {where(journal, offset)}", data))

        def check(variant):
            what, data = variant
            files = dict(self.killed, **{"KELVORAN.JNL": data})
            return what, refusal(next_run(files), files, DAMAGED)

        self.runs(variants, check)


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class MadeBatchDamagedTest(JournalDamageTestCase):
    """The last entry of a journal is a batch whose step was made (the payday
    cut before its done entry), and it is damaged afterwards: one byte of it
    changed where that leaves zeros at its end, or a sector of it lost on
    the disk. Neither may pay its traders again."""

    def made_batch(self):
        # 100 good traders paid 22,500, then one evil trader paid 131,076,
        # whose amount ends in the bytes 00 41, and whose batch entry ends 2
        # bytes into a sector
        good = [trader_record(b"G%03d" % n, 1, 1500, 3000, 1000 + n) for n in range(1, 101)]
        game = self.game(good + [trader_record(b"Evil", 1, -1000, 66038, 5000)])
        self.assertEqual(run([], game.path).returncode, 0)
        paid = game.snapshot()
        entries = journal_entries(paid["KELVORAN.JNL"])
        journal = journal_bytes(entries[:-1])  # every step made, the done entry not written
        self.assertEqual(entries[-2][0], 4)
        self.assertEqual(struct.unpack_from("<d", entries[-2][2], len(entries[-2][2]) - 8)[0], 131076.0)
        self.assertEqual(len(journal) % SECTOR, 2)
        return game, paid, journal, spans(journal)[-1][0]

    def check_refused(self, game, paid, journal):
        game.write("KELVORAN.JNL", journal)
        result = run([], game.path)
        self.assertEqual(result.returncode, 65, lines(result.stdout)[-4:])
        self.assertIn(DAMAGED, lines(result.stdout))
        after = game.snapshot()
        for name in GAME_FILES:
            self.assertEqual(after.get(name), paid.get(name), name)

    def test_one_byte_changed_at_its_end(self):
        game, paid, journal, _ = self.made_batch()
        self.check_refused(game, paid, journal[:-1] + b"\x00")

    def test_a_sector_of_it_lost(self):
        # 30 evil traders paid in the last batch: its head's sector lost is
        # the shape of a torn write, but the traders that can still be read
        # hold the credits it gave them already: it was synced, its step made
        evil = [trader_record(b"E%02d" % n, 1, -1500, 3000, n) for n in range(1, 31)]
        game = self.game([trader_record(b"Nova", 1, 1500, 3000, 1000)] + evil)
        self.assertEqual(run([], game.path).returncode, 0)
        paid = game.snapshot()
        journal = journal_bytes(journal_entries(paid["KELVORAN.JNL"])[:-1])
        start, end, kind, _ = spans(journal)[-1]
        self.assertEqual(kind, 4)
        boundary = (start // SECTOR + 1) * SECTOR
        self.assertTrue(start + 8 <= boundary < end - 2 * 22, (start, boundary, end))
        self.check_refused(game, paid, journal[:start] + bytes(boundary - start) + journal[boundary:])


class UnreadableJournalTest(JournalDamageTestCase):
    def test_a_failed_read_of_the_journal_is_not_damage(self):
        traders = [trader_record(b"T%03d" % n, 1, 1500 if n % 3 else -1500, 3000, n) for n in range(1, 601)]
        _, paid = self.paid(traders)
        game = self.game(traders)
        # killed after the first batch's writes: the second batch's entry
        # written, its credits not
        killed_at(self, game, "TWUSER.DAT", "pwrite64", 2)
        self.assertGreaterEqual(len(journal_entries(game.read("KELVORAN.JNL"))), 5)
        killed = game.snapshot()
        work = tempfile.mkdtemp(prefix="kelvoran-damage-")
        self.addCleanup(shutil.rmtree, work, True)
        for call in ("read", "pread64"):
            n = 0
            while True:
                n += 1
                directory = powercut.materialise(killed, os.path.join(work, f"{call}-{n}"))
                injected = directory + ".injected"
                failed = run([], directory, wrapper=strace_faults(GameDirAt(directory), "KELVORAN.JNL",
                                                                  f"{call}:error=EIO:when={n}", output=injected))
                with open(injected) as f:
                    if "(INJECTED)" not in f.read():
                        break
                with self.subTest(call=call, n=n):
                    outcome = Outcome(directory, failed, powercut.read_dir(directory))
                    with open(injected) as f:
                        # the journal found is read from its start; the run's
                        # own plan, once made durable, is read back after it
                        read_back = re.search(r"pread64\(\d+, .*, \d+, [1-9]\d*\) = -1 EIO .*\(INJECTED\)",
                                              f.read()) is not None
                    if read_back:
                        self.assertEqual(failed.returncode, 73, failed.stdout.decode()[-300:])
                        self.assertIn(READ_BACK, lines(failed.stdout))
                    else:
                        self.assertEqual(refusal(outcome, killed, UNREADABLE), [])
                    again = run([], directory)
                    self.assertEqual(again.returncode, 0, again.stdout.decode()[-300:])
                    self.assertIn(COMPLETING, lines(again.stdout))
                    self.assertEqual(game_part(powercut.read_dir(directory)), game_part(paid))
            if call == "pread64":
                self.assertGreater(n, 1, "the run never read the journal with pread64")


class NewerJournalTest(JournalDamageTestCase):
    @unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
    def test_a_journal_of_a_newer_format_is_not_acted_on(self):
        _, paid = self.paid(FIVE)
        open_game = self.game(FIVE)
        killed_at(self, open_game, "TWSMF.DAT", "write", 1)
        # a complete payday's journal and one with a step cut off
        for name, files in (("complete", paid), ("cut off", open_game.snapshot())):
            with self.subTest(name):
                entries = journal_entries(files["KELVORAN.JNL"])
                kind, sequence, payload = entries[0]
                version = struct.unpack_from("<H", payload, 4)[0]
                newer = payload[:4] + struct.pack("<H", version + 1) + payload[6:]
                files = dict(files, **{"KELVORAN.JNL": journal_bytes([(kind, sequence, newer)] + entries[1:])})
                self.assertEqual(refusal(next_run(files), files, NEWER), [])


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class SameShapeGameTest(JournalDamageTestCase):
    def kelvoran_game(self, *args):
        result = subprocess.run([os.path.abspath(KELVORAN_GAME)] + list(args), capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode("utf-8", "replace")

    def test_a_journal_of_another_game_of_the_same_shape_is_not_acted_on(self):
        work = tempfile.mkdtemp(prefix="kelvoran-damage-")
        self.addCleanup(shutil.rmtree, work, True)
        a, b = os.path.join(work, "a"), os.path.join(work, "b")
        # (a variant is a number: 1 and 2 make two games of the same shape)
        self.kelvoran_game("new", a, "--traders", "300", "--variant", "1")
        self.kelvoran_game("new", b, "--traders", "300", "--variant", "2")
        for directory in (a, b):
            config = powercut.read_dir(directory)["TWCFIG.DAT"]
            self.assertEqual(struct.unpack_from("<h", config, 61) + struct.unpack_from("<H", config, 127), (1200, 300))
        listings = [self.kelvoran_game("traders", d).split("\n") for d in (a, b)]
        at = listings[0][0].index("name")
        names = [[line[at:at + 41].strip() for line in listing[1:] if line] for listing in listings]
        self.assertEqual(len(names[0]), 300)
        self.assertNotEqual(names[0], names[1], "the two games have the same traders")
        killed_at(self, GameDirAt(a), "TWUSER.DAT", "pwrite64", 2)
        shutil.copy(os.path.join(a, "KELVORAN.JNL"), os.path.join(b, "KELVORAN.JNL"))
        before = powercut.read_dir(b)
        for _ in range(2):  # on every run, until the sysop moves it away
            result = run([], b)
            self.assertEqual(refusal(Outcome(b, result, powercut.read_dir(b)), before, ANOTHER_GAME), [])
        # the status report foretells it, in the run's own words
        before = powercut.read_dir(b)
        status = run(["/STATUS"], b)
        self.assertEqual(status.returncode, 65, lines(status.stdout)[6:])
        self.assertIn(f"{BULLET} KELVORAN.JNL belongs to another game, with steps cut off there: no run pays until it "
                      "is moved away.", lines(status.stdout))
        self.assertEqual(status.stderr, result.stderr)
        self.assertEqual(powercut.read_dir(b), before)


if __name__ == "__main__":
    unittest.main()
