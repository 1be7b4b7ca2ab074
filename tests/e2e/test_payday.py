"""A payday on a small game, checked byte for byte; days that are not
paydays; the DAY rule; the pay options; the run log, and a failure of its
last write or its sync."""

import os
import random
import unittest

from kvtest import (BANNER, BULLET, FRIDAY, THURSDAY, WEEKDAYS, GameTestCase, credits_of, lines, log_record,
                    message_record, run, strace_faults, strace_works, trader_record, with_credits)

TIME = b"10:00:00 am"
STAMP = b"10:00:00 AM"
DATE = b"06-04-03"  # game day 1250: day 885, 4 June of year 3
LOG_DATE = b"06/04/03"

# name, active, alignment, experience, credits before and after the payday
# with the defaults (GAR 1000, GER 1000, GB 10000, GA 5, GE 5; EAR -1000,
# EER 1000, EB 1000, EA 2, EE 2)
TRADERS = [
    (b"Nova", 1, 1500, 3000, 1000, 23500),                     # good: 22,500
    (b"Rask", 1, -1500, 3000, 50, 6050),                       # evil: 6,000
    (b"Sleeper", 0, 5000, 5000, 0, 0),                         # inactive
    (b"", 1, 5000, 5000, 0, 0),                                # no trader
    (b"Exact  ", 1, 1000, 1000, 7, 10007),                     # at the thresholds: 10,000, name trimmed
    (b"Rich", 1, 1000, 1000, 1999999000, 2000000000),          # up to the ceiling: 1,000
    (b"Capped", 1, 3000, 3000, 2000000000, 2000000000),        # at the ceiling: nothing
    (b"Wide", 1, 2000000000, 1000, 0, 2000000000),             # beyond 32 bits: held at the ceiling
    (b"Deep", 1, 500000000, 1000, 0, 2000000000),              # 2,499,995,000 + 10,000: the ceiling too
    (b"Veteran", 1, 1000, 5000000, 1999000000, 2000000000),    # 24,995,000 + 10,000: 1,000,000 to the ceiling
    (b"Almost", 1, -999, 5000, 0, 0),                          # not evil enough
    (b"Edge", 1, -1000, 1000, 0, 1000),                        # evil at the thresholds: 1,000
    (b"Green", 1, 4000, 999, 0, 0),                            # not experienced enough
    (b"Bell\x07", 1, 1200, 1000, 0, 11000),                    # a control byte in the name: 11,000
]

GOOD_1 = b"~cFor your assistance in fighting the onslaught of Evil Scum,"
EVIL_1 = b"~cFor assisting the struggling rebellion against the Federation,"

# the messages of the payday: text, recipient, tag
MESSAGES = [
    (GOOD_1, 1, -4), (b"~cyou are awarded a paycheck totaling ~222,500~c Credits!", 1, 0),
    (GOOD_1, 5, -4), (b"~cyou are awarded a paycheck totaling ~210,000~c Credits!", 5, 0),
    (GOOD_1, 6, -4), (b"~cyou are awarded a paycheck totaling ~21,000~c Credits!", 6, 0),
    (GOOD_1, 8, -4), (b"~cyou are awarded a paycheck totaling ~22,000,000,000~c Credits!", 8, 0),
    (GOOD_1, 9, -4), (b"~cyou are awarded a paycheck totaling ~22,000,000,000~c Credits!", 9, 0),
    (GOOD_1, 10, -4), (b"~cyou are awarded a paycheck totaling ~21,000,000~c Credits!", 10, 0),
    (GOOD_1, 14, -4), (b"~cyou are awarded a paycheck totaling ~211,000~c Credits!", 14, 0),
    (EVIL_1, 2, 0), (b"~GKAL DURAK ~cand the ~GUNDERGROUND ~cslip you ~26,000~c Credits!", 2, 0),
    (EVIL_1, 12, 0), (b"~GKAL DURAK ~cand the ~GUNDERGROUND ~cslip you ~21,000~c Credits!", 12, 0),
]

ANNOUNCEMENTS = [b"~Z~Z~c The~G FEDERATION~c passed out paychecks at ~210:00:00 am~c on ~206-04-03 ~Z~Z",
                 b"~Z~Z~c The~G UNDERGROUND~c funded its rebels at ~210:00:00 am~c on ~206-04-03 ~Z~Z"]

# the console lines of the two parts; the run log has the same lines in code
# page 437, without the empty line and with the name's control byte as "?"
CONSOLE = [
    f"  {BULLET} The Federation passes out paychecks...",
    f"      {BULLET} Nova receives 22,500 credits...",
    f"      {BULLET} Exact receives 10,000 credits...",
    f"      {BULLET} Rich receives 1,000 credits...",
    f"      {BULLET} Wide receives 2,000,000,000 credits...",
    f"      {BULLET} Deep receives 2,000,000,000 credits...",
    f"      {BULLET} Veteran receives 1,000,000 credits...",
    f"      {BULLET} Bell\u2022 receives 11,000 credits...",
    "",
    f"  {BULLET} The Underground funds its Rebels...",
    f"      {BULLET} Rask receives 6,000 credits...",
    f"      {BULLET} Edge receives 1,000 credits...",
]
RUN_LOG = (b"10:00:00 am - 06-04-03\r\n\r\n\xfe Checking Day...\r\n"
           b"  \xfe The Federation passes out paychecks...\r\n"
           b"      \xfe Nova receives 22,500 credits...\r\n"
           b"      \xfe Exact receives 10,000 credits...\r\n"
           b"      \xfe Rich receives 1,000 credits...\r\n"
           b"      \xfe Wide receives 2,000,000,000 credits...\r\n"
           b"      \xfe Deep receives 2,000,000,000 credits...\r\n"
           b"      \xfe Veteran receives 1,000,000 credits...\r\n"
           b"      \xfe Bell? receives 11,000 credits...\r\n"
           b"  \xfe The Underground funds its Rebels...\r\n"
           b"      \xfe Rask receives 6,000 credits...\r\n"
           b"      \xfe Edge receives 1,000 credits...\r\n"
           b"\xfe KELVORAN run is complete...\r\n\r\n")


def records_of(traders):
    """The trader records, before the payday and after it."""
    before = [trader_record(name, active, a, x, c, random.Random(i))
              for i, (name, active, a, x, c, _) in enumerate(traders)]
    after = [with_credits(record, row[5]) if row[5] != row[4] else record for record, row in zip(before, traders)]
    return before, after


# what the payday paid, a line per part, after the run's last line (the run
# log keeps its lines as they were)
SUMMARY = [f"{BULLET} Federation: 7 traders paid 4,001,044,500 credits (4 held at the ceiling)",
           f"{BULLET} Underground: 2 traders paid 7,000 credits"]


def console_lines(body, summary=SUMMARY):
    return BANNER + [f"{BULLET} Checking Day..."] + body + [f"{BULLET} KELVORAN run is complete..."] + summary + [""]


class PaydayTest(GameTestCase):
    def test_friday_payday_byte_for_byte(self):
        records, after = records_of(TRADERS)
        game = self.game(records)
        result = run(["/LOG"], game.path, FRIDAY)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode("utf-8").split("\n"), console_lines(CONSOLE))
        self.assertEqual(game.read("TWUSER.DAT"), bytes(1426) + b"".join(after))
        self.assertEqual(game.read("TWSMF.DAT"),
                         b"".join(message_record(text, n, tag, TIME, DATE) for text, n, tag in MESSAGES))
        self.assertEqual(game.read("TWOPENG.DAT"), b"".join(log_record(text, STAMP, LOG_DATE) for text in ANNOUNCEMENTS))
        self.assertEqual(game.read("KELVORAN.LOG"), RUN_LOG)
        # the paid amounts, as a sysop would read them
        self.assertEqual([credits_of(r) for r in game.traders()[1:]], [row[5] for row in TRADERS])

    def test_not_a_payday(self):
        records, _ = records_of(TRADERS)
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
        # (a letter but R is refused: test_params' ValueMistakeTest)
        table = [("6", {6}), ("17", {1, 7}), ("135", {1, 3, 5}), ("2R", {2}), ("0", set()),
                 ("8", set()), ("#", set()), ("6,7", {6, 7}), ("", set()), ("r2", {2})]
        records = [trader_record(b"Nova", 1, 1500, 3000, 0)]
        for value, paydays in table:
            for weekday, date in WEEKDAYS.items():
                game = self.game(records)
                result = run([f"/DAY:{value}"], game.path, f"{date} 10:00:00")
                self.assertEqual(result.returncode, 0, value)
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


# A run whose last step on the run log fails (its empty last line, or the
# sync as it is closed): the run, the scenario's arguments and clock, the end
# of the line on standard error that says what the run made.
LOG_END_RUNS = {
    "payday": (["/LOG"], FRIDAY, "the payday is complete"),
    "not a payday": (["/LOG"], THURSDAY, "the run is complete"),
    "removal": (["/REMOVE", "/LOG"], FRIDAY, "the removal is complete: KEL-VORAN was removed from this game"),
}
LOG_END_FAULTS = [  # the run, the call, its error and the system's text of it
    ("payday", "write", "ENOSPC", "No space left on device"),
    ("payday", "write", "EIO", "Input/output error"),
    ("payday", "fsync", "ENOSPC", "No space left on device"),
    ("payday", "fsync", "EIO", "Input/output error"),
    ("not a payday", "write", "ENOSPC", "No space left on device"),
    ("removal", "fsync", "EIO", "Input/output error"),
]


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class RunLogEndTest(GameTestCase):
    def test_failed_end_of_the_log_fails_the_run_after_its_work(self):
        references = {}
        for name, (args, when, _) in LOG_END_RUNS.items():
            game = self.game(records_of(TRADERS)[0])
            references[name] = (run(args, game.path, when), game.snapshot())
        for name, call, error, text in LOG_END_FAULTS:
            args, when, made = LOG_END_RUNS[name]
            (want, files) = references[name]
            with self.subTest(run=name, call=call, error=error):
                game = self.game(records_of(TRADERS)[0])
                # the log's last write is its last line, each line a write of its own
                n = files["KELVORAN.LOG"].count(b"\r\n") if call == "write" else 1
                result = run(args, game.path, when,
                             wrapper=strace_faults(game, "KELVORAN.LOG", f"{call}:error={error}:when={n}"))
                self.assertEqual(result.returncode, 101, result.stderr)
                self.assertEqual(result.stderr.decode(),
                                 f"KEL-VORAN: run-time error 101: writing KELVORAN.LOG: {text}; {made}\n")
                self.assertEqual(result.stdout, want.stdout)
                # every file as the run without the failure leaves it, the
                # log but for the line that was not written
                got = game.snapshot()
                log = got.pop("KELVORAN.LOG")
                self.assertEqual(log, files["KELVORAN.LOG"][:-2] if call == "write" else files["KELVORAN.LOG"])
                self.assertEqual(got, {key: data for key, data in files.items() if key != "KELVORAN.LOG"})
                if name == "payday":
                    # the payday is complete indeed: the next run pays nobody
                    again = run(args, game.path, when)
                    self.assertEqual(again.returncode, 0, again.stderr)
                    self.assertIn(f"{BULLET} Today's payday was made at 10:00:00 am...", lines(again.stdout))
                    self.assertEqual(game.read("TWUSER.DAT"), files["TWUSER.DAT"])


if __name__ == "__main__":
    unittest.main()
