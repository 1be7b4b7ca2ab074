"""Where a completion puts the records of a cut payday that a power cut lost
when another program's records were lost with them: each record of the run
stands once, another program's lost records are not taken for the run's
own, and records alike (an announcement's two rule lines) are told apart by
the records that follow them. Each state is one a power cut can leave:
appended bytes of a lost sector read as zeros, synced bytes keep what they
held."""

import collections
import struct
import unittest

import appender
from kvtest import (LOG_SIZE, MESSAGE_SIZE, THURSDAY, GameTestCase, drop_last_entry, journal_entries,
                    message_record, run, split, text_of, trader_record)

SECTOR = 512


def twice(records):
    """The records that stand more than once, in words."""
    counts = collections.Counter(r for r in records if r != bytes(len(r)))
    out = []
    for r, n in counts.items():
        if n > 1:
            to = f" (to #{struct.unpack_from('<H', r, 161)[0]})" if len(r) == MESSAGE_SIZE else ""
            out.append(text_of(r[0:161]).decode("latin-1") + to)
    return out


def sparse_traders(count=300, every=16):
    kinds = {1: (1500, 3000), 2: (2500, 5000), 3: (-1500, 3000)}
    return [trader_record(b"T%03d" % n, 1, *kinds.get(n % every, (10, 10)), credits=n) for n in range(1, count + 1)]


class PlacingTest(GameTestCase):
    def test_a_lost_batch_and_another_programs_records_lost_with_it(self):
        # written in this order: the first batch's lines, another program's
        # two records, the second batch's lines; lost: the sectors from the
        # first batch up to a boundary inside the other program's second
        # record, whose head reads as zeros
        o1, o2 = appender.record("message", 1), appender.record("message", 2)
        for older_count in range(1, 12):
            older = [appender.record("message", 100 + n) for n in range(older_count)]
            game = self.game(sparse_traders())
            game.write("TWSMF.DAT", b"".join(older))
            self.assertEqual(run([], game.path).returncode, 0)
            paid = game.snapshot()
            batches = [p for k, _, p in journal_entries(paid["KELVORAN.JNL"]) if k == 4]
            self.assertGreaterEqual(len(batches), 2)
            count = struct.unpack_from("<H", batches[0], 38)[0]
            ours = split(paid["TWSMF.DAT"], MESSAGE_SIZE)[older_count:]
            first, rest = ours[:2 * count], ours[2 * count:]
            o2_at = (older_count + len(first) + 1) * MESSAGE_SIZE
            lost_to = (o2_at // SECTOR + 1) * SECTOR
            if lost_to < o2_at + MESSAGE_SIZE:
                break
        else:
            self.fail("no layout puts a sector boundary inside the other program's second record")
        drop_last_entry(game)
        data = bytearray(b"".join(older + first + [o1, o2] + rest))
        data[older_count * MESSAGE_SIZE:lost_to] = bytes(lost_to - older_count * MESSAGE_SIZE)
        game.write("TWSMF.DAT", bytes(data))
        self.assertEqual(run([], game.path).returncode, 0)
        records = split(game.read("TWSMF.DAT"), MESSAGE_SIZE)
        self.assertEqual(twice(records), [], "records of the run standing twice")
        self.assertEqual([r for r in ours if r not in records], [], "records of the run missing")
        # the first batch's lines are back in their place
        self.assertEqual(records[older_count:older_count + len(first)], first)
        self.assertEqual(game.read("TWUSER.DAT"), paid["TWUSER.DAT"])

    def removal_over_lost_records(self, older_count, theirs_count, lost_from, lost_to):
        """A removal's three lines after `older_count` records and another
        program's `theirs_count`, the bytes from `lost_from` to `lost_to`
        lost; the lines after the next /REMOVE."""
        older = [appender.record("log", 1000 + n) for n in range(older_count)]
        theirs = [appender.record("log", n) for n in range(1, theirs_count + 1)]
        game = self.game([trader_record(b"Nova", 1, 1500, 3000, 1000)])
        game.write("TWOPENG.DAT", b"".join(older))
        self.assertEqual(run(["/REMOVE"], game.path, THURSDAY).returncode, 125)
        ours = split(game.read("TWOPENG.DAT"), LOG_SIZE)[older_count:]
        self.assertEqual(len(ours), 3)
        self.assertEqual(ours[0], ours[2])  # the two rule lines are alike
        drop_last_entry(game)
        data = bytearray(b"".join(older + theirs + ours))
        data[lost_from:lost_to] = bytes(lost_to - lost_from)
        game.write("TWOPENG.DAT", bytes(data))
        self.assertEqual(run(["/REMOVE"], game.path, THURSDAY).returncode, 125)
        return ours, split(game.read("TWOPENG.DAT"), LOG_SIZE)

    def test_another_programs_lost_records_then_its_torn_one_before_a_removal(self):
        ours, after = self.removal_over_lost_records(3, 3, 3 * LOG_SIZE, 2 * SECTOR)
        self.assertEqual(after.count(ours[1]), 1)
        self.assertEqual(after[-3:], ours)

    def test_another_programs_lost_records_right_before_a_removal_at_a_sector(self):
        ours, after = self.removal_over_lost_records(254, 2, 254 * LOG_SIZE, 256 * LOG_SIZE)
        self.assertEqual(after.count(ours[1]), 1)
        self.assertEqual(after[-3:], ours)

    def test_another_programs_record_with_its_head_lost_is_not_the_runs(self):
        older_count = 211  # the game's record starts 178 bytes before a sector boundary
        self.assertEqual((older_count * MESSAGE_SIZE + 178) % SECTOR, 0)
        older = [appender.record("message", 1000 + n) for n in range(older_count)]
        game = self.game([trader_record(b"Nova", 1, 1500, 3000, 1000), trader_record(b"Vela", 1, 4000, 2000, 7)])
        game.write("TWSMF.DAT", b"".join(older))
        self.assertEqual(run([], game.path).returncode, 0)
        ours = split(game.read("TWSMF.DAT"), MESSAGE_SIZE)[older_count:]
        date = ours[0][177:186]
        # the game's own message of the same day, of which only the date is
        # kept: nothing in it tells it apart from the run's
        theirs = message_record(b"~cA message of the game", 7, 0, b"09:59:59 am", date[1:1 + date[0]])
        drop_last_entry(game)
        data = bytearray(b"".join(older + [theirs] + ours))
        at = older_count * MESSAGE_SIZE
        data[at:at + 178] = bytes(178)
        game.write("TWSMF.DAT", bytes(data))
        self.assertEqual(run([], game.path).returncode, 0)
        records = split(game.read("TWSMF.DAT"), MESSAGE_SIZE)
        self.assertEqual(twice(records[older_count:]), [], "records of the run standing twice")
        self.assertEqual(records[older_count + 1:], ours)


if __name__ == "__main__":
    unittest.main()
