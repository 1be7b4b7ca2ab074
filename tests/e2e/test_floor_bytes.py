"""The payday's bytes against the benchmark's floor (bench/floor_payday_posix.cpp),
which writes the game's records, the six-byte reals, the stamps, the grouped
amounts and the journal's entries with code of its own: under one frozen
clock both leave the same TWUSER.DAT, TWSMF.DAT, TWOPENG.DAT and
KELVORAN.JNL, byte for byte, and the same progress lines of the paid
traders. So a change to the program that moves a byte of what a payday
writes is seen here, and the benchmark's floor stays the program's."""

import concurrent.futures
import os
import subprocess
import unittest

from kvtest import (FRIDAY, LOG_SIZE, MESSAGE_SIZE, GameTestCase, base_env, frozen_at, log_record,
                    message_record, run, trader_record)

FLOOR = os.environ.get("KELVORAN_FLOOR", "build/tests/kelvoran-floor")
COMPARED = ("TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.JNL")


def benchmark_trader(n):
    """Trader n of the benchmark's games: every one paid, the odd ones good
    and the even ones evil."""
    alignment = 1000 + n % 5000 if n % 2 else -1000 - n % 5000
    return trader_record(b"Trader %d" % n, 1, alignment, 1000 + n % 7000, 1000 + 37 * n)


def mixed_traders():
    """Traders of every kind: a batch in the middle in which no one is paid,
    traders passed over (inactive, nameless, neither good nor evil), a name
    of the full 41 characters and one with blanks behind it, and credits at
    the ceiling or half a credit from it, so that an amount is held down,
    rounded or shown as 0 (no payment)."""
    traders = [benchmark_trader(n) for n in range(1, 601)]
    for n in range(257, 513):  # the second batch: no one qualifies
        traders[n - 1] = trader_record(b"Neutral %d" % n, 1, 0, 5000, 100)
    special = {
        3: trader_record(b"Asleep", 0, 3000, 3000, 10),
        4: trader_record(b"", 1, -3000, 3000, 10),
        5: trader_record(b"N" * 41, 1, 1500, 1500, 10),
        6: trader_record(b"Blank Behind   ", 1, -1500, 1500, 10),
        7: trader_record(b"Near The Top", 1, 1500, 1500, 1999990000),
        8: trader_record(b"At The Top", 1, -1500, 1500, 2000000000),
        9: trader_record(b"Half Short", 1, 1500, 1500, 1999999998.5),
        10: trader_record(b"Half Left", 1, -1500, 1500, 1999999999.5),
    }
    for n, record in special.items():
        traders[n - 1] = record
    return traders


CASES = {
    # The benchmark's games at the sizes around a batch of 256.
    "1 trader": ([benchmark_trader(1)], 0, 0),
    "255 traders": ([benchmark_trader(n) for n in range(1, 256)], 0, 0),
    "256 traders": ([benchmark_trader(n) for n in range(1, 257)], 0, 0),
    "257 traders": ([benchmark_trader(n) for n in range(1, 258)], 0, 0),
    # Messages and log lines there before the payday.
    "600 traders of every kind": (mixed_traders(), 5, 3),
}


class FloorBytesTest(GameTestCase):
    def payday(self, traders, messages, log_lines, floor):
        """A game of `traders` with `messages` and `log_lines` records there
        already, paid by the program or by the floor; returns the game and
        what it wrote on its console."""
        game = self.game(traders)
        game.write("TWSMF.DAT", b"".join(message_record(b"An old line %d" % i, 1, 0, b"9:00:00 am", b"01-02-03")
                                         for i in range(messages)))
        game.write("TWOPENG.DAT", b"".join(log_record(b"An old event %d" % i, b"9:00:00 AM", b"01/02/03")
                                           for i in range(log_lines)))
        if floor:
            done = subprocess.run([os.path.abspath(FLOOR)], cwd=game.path, env=base_env(frozen_at(FRIDAY)),
                                  capture_output=True, timeout=60)
        else:
            done = run(["/DAY:1234567"], game.path)
        self.assertEqual(done.returncode, 0, done.stderr)
        return game, done.stdout

    def test_the_program_and_the_floor_make_the_same_bytes(self):
        frozen_at(FRIDAY)  # skipped where the clock cannot be frozen
        if not os.path.exists(FLOOR):
            self.fail(f"the floor is not built: {FLOOR}")
        jobs = [(name, floor) for name in CASES for floor in (False, True)]
        with concurrent.futures.ThreadPoolExecutor(len(jobs)) as pool:
            made = dict(zip(jobs, pool.map(lambda job: self.payday(*CASES[job[0]], job[1]), jobs)))
        for name, (traders, messages, log_lines) in CASES.items():
            with self.subTest(name):
                (program, shown), (floor, floor_shown) = made[(name, False)], made[(name, True)]
                for file in COMPARED:
                    ours, floors = program.read(file), floor.read(file)
                    if ours != floors:
                        at = next((i for i, (a, b) in enumerate(zip(ours, floors)) if a != b),
                                  min(len(ours), len(floors)))
                        self.fail(f"{file}: the program's {len(ours):,} bytes and the floor's {len(floors):,} "
                                  f"first differ at byte {at:,}")
                paid_lines = [line for line in shown.splitlines(keepends=True) if line.endswith(b" credits...\n")]
                self.assertEqual(paid_lines, floor_shown.splitlines(keepends=True))
                # Something was paid and appended in each, after what was there.
                self.assertGreater(len(program.read("TWSMF.DAT")), messages * MESSAGE_SIZE)
                self.assertEqual(len(program.read("TWOPENG.DAT")), (log_lines + 2) * LOG_SIZE)

    def test_the_mixed_game_pays_as_its_traders_ask(self):
        # What the comparison above rests on for the game of every kind: the
        # payments the two agree on are the expected ones.
        game, shown = self.payday(mixed_traders(), 5, 3, floor=False)
        paid = [line.split(b" receives ")[0].split(b"\xe2\x96\xa0 ")[-1] for line in shown.splitlines()
                if line.endswith(b" credits...")]
        self.assertEqual(len(paid), 600 - 256 - 4)  # the neutral batch, asleep, nameless, at the top, half left
        self.assertIn(b"N" * 41, paid)
        self.assertIn(b"Blank Behind", paid)
        self.assertIn(b"Near The Top", paid)
        self.assertIn(b"Half Short", paid)
        self.assertNotIn(b"At The Top", paid)
        self.assertNotIn(b"Half Left", paid)
        self.assertIn(b"Near The Top receives 10,000 credits...", shown)
        self.assertIn(b"Half Short receives 2 credits...", shown)


if __name__ == "__main__":
    unittest.main()
