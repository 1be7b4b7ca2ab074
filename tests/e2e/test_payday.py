"""A payday on a small game, checked byte for byte; days that are not
paydays; the DAY rule; the pay options; the run log."""

import os
import random
import unittest

from kvtest import (BANNER, BULLET, FRIDAY, THURSDAY, WEEKDAYS, GameTestCase, credits_of,
                    lines, log_record, message_record, run, split, trader_record, with_credits,
                    LOG_SIZE, MESSAGE_SIZE)

TIME = b"10:00:00 am"
STAMP = b"10:00:00 AM"
DATE = b"06-04-03"  # game day 1250: day 885, 4 June of year 3
LOG_DATE = b"06/04/03"

# name, active, alignment, experience, credits
TRADERS = [
    (b"Nova", 1, 1500, 3000, 1000),                 # good: 22,500
    (b"Rask", 1, -1500, 3000, 50),                  # evil: 6,000
    (b"Sleeper", 0, 5000, 5000, 0),                 # inactive
    (b"", 1, 5000, 5000, 0),                        # no trader
    (b"Exact  ", 1, 1000, 1000, 7),                 # at the thresholds: 10,000, name trimmed
    (b"Rich", 1, 1000, 1000, 1999999000),           # up to the ceiling: 1,000
    (b"Capped", 1, 3000, 3000, 2000000000),         # at the ceiling: nothing
    (b"Wide", 1, 2000000000, 1000, 0),              # beyond 32 bits: held at the ceiling
    (b"Deep", 1, 500000000, 1000, 0),               # 2,499,995,000 + 10,000: the ceiling too
    (b"Veteran", 1, 1000, 5000000, 1999000000),     # 24,995,000 + 10,000 on 1,999,000,000: 1,000,000
    (b"Almost", 1, -999, 5000, 0),                  # not evil enough
    (b"Edge", 1, -1000, 1000, 0),                   # evil at the thresholds: 1,000
    (b"Green", 1, 4000, 999, 0),                    # not experienced enough
    (b"Bell\x07", 1, 1200, 1000, 0),                # a control byte in the name: 11,000
]


def good_pay(a, x, gar=1000, ger=1000, gb=10000, ga=5, ge=5):
    return (a - gar) * ga + gb + (x - ger) * ge


def evil_pay(a, x, ear=-1000, eer=1000, eb=1000, ea=2, ee=2):
    return (abs(a) - abs(ear)) * ea + eb + (x - eer) * ee


def grouped(n):
    return f"{n:,}".encode()


def expected_payday(traders, rules=None):
    """The expected files and console lines of a payday with both parts,
    worked out here from the pay rules."""
    rules = rules or {}
    records = [trader_record(name, active, a, x, c, random.Random(i))
               for i, (name, active, a, x, c) in enumerate(traders)]
    after = list(records)
    messages, console, runlog = [], [], []
    log = []
    fed = (b"~Z~Z~c The~G FEDERATION~c passed out paychecks at ~2" + TIME + b"~c on ~2" + DATE + b" ~Z~Z")
    und = (b"~Z~Z~c The~G UNDERGROUND~c funded its rebels at ~2" + TIME + b"~c on ~2" + DATE + b" ~Z~Z")
    for side in ("good", "evil"):
        if side == "good":
            console.append(f"  {BULLET} The Federation passes out paychecks...")
            runlog.append(b"  \xfe The Federation passes out paychecks...")
            log.append(log_record(fed, STAMP, LOG_DATE))
        else:
            log.append(log_record(und, STAMP, LOG_DATE))
            console.append(f"  {BULLET} The Underground funds its Rebels...")
            runlog.append(b"  \xfe The Underground funds its Rebels...")
        for n, (name, active, a, x, c) in enumerate(traders, start=1):
            if not name or not active:
                continue
            if side == "good":
                if not (a >= rules.get("GAR", 1000) and x >= rules.get("GER", 1000)):
                    continue
                pay = good_pay(a, x, **{k.lower(): v for k, v in rules.items() if k[0] == "G"})
            else:
                if not (a <= rules.get("EAR", -1000) and x >= rules.get("EER", 1000)):
                    continue
                pay = evil_pay(a, x, **{k.lower(): v for k, v in rules.items() if k[0] == "E"})
            if c + pay > 2000000000:
                pay = 2000000000 - c
            if pay <= 0:
                continue
            after[n - 1] = with_credits(records[n - 1], c + pay)
            shown = name.rstrip(b" ")
            line = b"      \xfe " + shown + b" receives " + grouped(pay) + b" credits..."
            console.append(line.decode("cp437").replace("\u25a0", BULLET).replace("\x07", "\u2022"))
            # the run log shows a control byte of a name as "?"
            runlog.append(bytes(b if b >= 0x20 and b != 0x7F else ord("?") for b in line))
            if side == "good":
                texts = [(b"~cFor your assistance in fighting the onslaught of Evil Scum,", -4),
                         (b"~cyou are awarded a paycheck totaling ~2" + grouped(pay) + b"~c Credits!", 0)]
            else:
                texts = [(b"~cFor assisting the struggling rebellion against the Federation,", 0),
                         (b"~GKAL DURAK ~cand the ~GUNDERGROUND ~cslip you ~2" + grouped(pay) + b"~c Credits!", 0)]
            for text, tag in texts:
                messages.append(message_record(text, n, tag, TIME, DATE))
        if side == "good":
            console.append("")
    return records, after, messages, log, console, runlog


def console_lines(body):
    return BANNER + [f"{BULLET} Checking Day..."] + body + [f"{BULLET} KELVORAN run is complete...", ""]


class PaydayTest(GameTestCase):
    def test_friday_payday_byte_for_byte(self):
        records, after, messages, log, console, runlog = expected_payday(TRADERS)
        game = self.game(records)
        result = run(["/LOG"], game.path, FRIDAY)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode("utf-8").split("\n"), console_lines(console))
        self.assertEqual(game.read("TWUSER.DAT"), bytes(1426) + b"".join(after))
        self.assertEqual(game.read("TWSMF.DAT"), b"".join(messages))
        self.assertEqual(game.read("TWOPENG.DAT"), b"".join(log))
        expected_log = (b"10:00:00 am - 06-04-03\r\n\r\n\xfe Checking Day...\r\n" +
                        b"".join(line + b"\r\n" for line in runlog) +
                        b"\xfe KELVORAN run is complete...\r\n\r\n")
        self.assertEqual(game.read("KELVORAN.LOG"), expected_log)
        # the paid amounts, as a sysop would read them
        self.assertEqual(credits_of(game.traders()[1]), 22500 + 1000)
        self.assertEqual(credits_of(game.traders()[6]), 2000000000)
        self.assertEqual(credits_of(game.traders()[8]), 2000000000)
        self.assertEqual(credits_of(game.traders()[9]), 2000000000)
        self.assertIn(f"      {BULLET} Veteran receives 1,000,000 credits...", result.stdout.decode())

    def test_not_a_payday(self):
        records, _, _, _, _, _ = expected_payday(TRADERS)
        game = self.game(records)
        before = game.read("TWUSER.DAT")
        result = run([], game.path, THURSDAY)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(lines(result.stdout)[6:],
                         [f"{BULLET} Checking Day...", f"{BULLET} Today is not PayDay...", ""])
        self.assertEqual(game.read("TWUSER.DAT"), before)
        self.assertEqual(game.read("TWSMF.DAT"), b"")
        self.assertEqual(game.read("TWOPENG.DAT"), b"")

    def test_day_rule(self):
        table = [("6", {6}), ("17", {1, 7}), ("135", {1, 3, 5}), ("2R", {2}), ("0", set()),
                 ("8", set()), ("X", set()), ("", set()), ("r2", {2})]
        records = [trader_record(b"Nova", 1, 1500, 3000, 0)]
        for value, paydays in table:
            for weekday, date in WEEKDAYS.items():
                game = self.game(records)
                result = run([f"/DAY:{value}"], game.path, f"{date} 10:00:00")
                paid = b"Today is not PayDay" not in result.stdout
                if weekday in paydays:
                    self.assertTrue(paid, (value, weekday))
                elif "R" not in value.upper():
                    self.assertFalse(paid, (value, weekday))

    def test_random_day_rule_gives_both_outcomes(self):
        records = [trader_record(b"Nova", 1, 1500, 3000, 0)]
        outcomes = set()
        for second in range(20):
            game = self.game(records)
            result = run(["/DAY:R"], game.path, f"2026-12-24 10:00:{second:02d}")
            outcomes.add(b"Today is not PayDay" in result.stdout)
        self.assertEqual(outcomes, {True, False})

    def test_ng_ne_and_pay_options(self):
        records = [trader_record(b"Nova", 1, 1500, 3000, 0), trader_record(b"Rask", 1, -1500, 3000, 0)]
        game = self.game(records)
        result = run(["/NG:NO", "/NE"], game.path)
        self.assertEqual(lines(result.stdout)[6:],
                         [f"{BULLET} Checking Day...", f"{BULLET} KELVORAN run is complete...", ""])
        self.assertEqual(game.read("TWOPENG.DAT"), b"")
        self.assertEqual(game.read("TWSMF.DAT"), b"")

        game = self.game(records)
        result = run(["/NG", "/EB:0", "/EA:1", "/EE:0", "/EAR:-1400"], game.path)
        out = result.stdout.decode()
        self.assertNotIn("Federation", out)
        self.assertIn(f"      {BULLET} Rask receives 100 credits...", out)
        self.assertEqual(len(game.log()), 1)

        # GB:-7 becomes 0: a trader at the thresholds gets nothing and no message
        game = self.game([trader_record(b"Exact", 1, 1000, 1000, 5)])
        before = game.read("TWUSER.DAT")
        result = run(["/GB:-7", "/NE"], game.path)
        self.assertNotIn(b"receives", result.stdout)
        self.assertEqual(game.read("TWUSER.DAT"), before)
        self.assertEqual(game.read("TWSMF.DAT"), b"")

        # GAR:0 becomes 1
        game = self.game([trader_record(b"Meek", 1, 1, 1000, 0)])
        result = run(["/GAR:0", "/GB:3", "/GA:0", "/NE"], game.path)
        self.assertIn(f"{BULLET} Meek receives 3 credits...", result.stdout.decode())

    def test_no_traders_still_announces(self):
        game = self.game([])
        result = run([], game.path)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(len(game.log()), 2)
        self.assertEqual(game.read("TWSMF.DAT"), b"")

    def test_log_appends_a_second_run(self):
        game = self.game([trader_record(b"Nova", 1, 1500, 3000, 0)])
        run(["/LOG"], game.path)
        first = game.read("KELVORAN.LOG")
        run(["/LOG"], game.path, THURSDAY)
        both = game.read("KELVORAN.LOG")
        self.assertTrue(both.startswith(first))
        self.assertEqual(both[len(first):],
                         b"10:00:00 am - 06-04-03\r\n\r\n\xfe Checking Day...\r\n\xfe Today is not PayDay...\r\n\r\n")

    def test_unwritable_log_is_reported_and_the_run_goes_on(self):
        game = self.game([trader_record(b"Nova", 1, 1500, 3000, 0)])

        os.mkdir(game.file("KELVORAN.LOG"))
        result = run(["/LOG"], game.path)
        self.assertEqual(result.returncode, 0)
        self.assertIn("Unable to create KELVORAN.LOG.", lines(result.stdout))
        self.assertIn(b"Nova receives", result.stdout)


if __name__ == "__main__":
    unittest.main()
