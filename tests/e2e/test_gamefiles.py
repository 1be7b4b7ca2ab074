"""The game's files: the data path, the configuration, files created when
missing, appends after the last whole record, and every failure with its
lines and exit code."""

import dataclasses
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

from kvtest import (BANNER, FRIDAY, LOG_SIZE, THURSDAY, GameTestCase, config_record, credits_of, lines, run,
                    strace_faults, strace_works, tmpfs_available, full_disk, trader_record)

NOVA = trader_record(b"Nova", 1, 1500, 3000, 0)


def report(result):
    """The console lines after the banner."""
    return lines(result.stdout)[6:]


class DataPathTest(GameTestCase):
    def test_drive_letter_and_missing_trader_file(self):
        game = self.game([NOVA])
        os.mkdir(game.file("game"))
        result = run(["/DP:c:\\game"], game.path, env={"KELVORAN_DRIVE_C": game.path})
        # TWCFIG.DAT is not in C:\GAME\ either
        self.assertEqual(result.returncode, 99)
        self.assertEqual(lines(result.stdout), ["**ERROR** File not found - ", "  C:\\GAME\\TWCFIG.DAT.",
                                                "Unable to open C:\\GAME\\TWCFIG.DAT.", ""])
        shutil.copy(game.file("TWCFIG.DAT"), game.file("game/twcfig.dat"))
        result = run(["/DP:c:\\game"], game.path, env={"KELVORAN_DRIVE_C": game.path})
        self.assertEqual(result.returncode, 9)
        self.assertEqual(report(result), ["**ERROR** File not found - ", "  OPENING C:\\GAME\\TWUSER.DAT.", ""])
        self.assertFalse(os.path.exists(game.file("game/TWSMF.DAT")))
        self.assertFalse(os.path.exists(game.file("game/TWOPENG.DAT")))

    def test_unmapped_drive(self):
        game = self.game([NOVA])
        result = run(["/DP:Q:\\TW"], game.path)
        self.assertEqual(result.returncode, 99)
        self.assertEqual(lines(result.stdout)[:2], ["**ERROR** Path not found - ", "  Q:\\TW\\TWCFIG.DAT."])

    def test_lower_case_files_through_an_upper_case_path(self):
        game = self.game([NOVA])
        os.mkdir(game.file("Game"))
        for name in ("TWCFIG.DAT", "TWUSER.DAT"):
            os.rename(game.file(name), game.file("Game/" + name.lower()))
        result = run([f"/DP:{game.path}/game"], game.path)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn(b"Nova receives 22,500", result.stdout)
        # created files take the name as written
        self.assertEqual(sorted(os.listdir(game.file("Game"))), ["KELVORAN.JNL", "TWOPENG.DAT", "TWSMF.DAT",
                                                                 "twcfig.dat", "twuser.dat"])

    def test_slash_path_shown_upper_case(self):
        game = self.game([NOVA])
        result = run(["/dp:/nowhere/tw"], game.path)
        self.assertEqual(result.returncode, 99)
        self.assertEqual(lines(result.stdout)[:3], ["**ERROR** Path not found - ", "  /NOWHERE/TW/TWCFIG.DAT.",
                                                    "Unable to open /NOWHERE/TW/TWCFIG.DAT."])


class ConfigTest(GameTestCase):
    def test_short_configuration(self):
        game = self.game([NOVA])
        game.write("TWCFIG.DAT", config_record(1)[:353])
        result = run([], game.path)
        self.assertEqual(result.returncode, 99)
        self.assertEqual(lines(result.stdout), ["**ERROR** Disk read error - ", "  TWCFIG.DAT.",
                                                "Unable to open TWCFIG.DAT.", ""])

    def test_read_only_configuration(self):
        game = self.game([NOVA])
        os.chmod(game.path, 0o777)
        os.chmod(game.file("TWCFIG.DAT"), 0o444)
        wrapper = ()
        if os.geteuid() == 0:  # root may write any file: run as nobody
            wrapper = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
        result = run([], game.path, when=None, wrapper=wrapper)
        self.assertEqual(result.returncode, 99, result.stderr)
        self.assertEqual(lines(result.stdout), ["**ERROR** File access denied - ", "  TWCFIG.DAT.",
                                                "Unable to open TWCFIG.DAT.", ""])

    def test_game_day_zero_is_written_back_once(self):
        game = self.game([NOVA], game_day=0, initial_day=1200)
        tail = b"tail bytes the game keeps"
        original = game.read("TWCFIG.DAT")
        game.write("TWCFIG.DAT", original + tail)
        result = run([], game.path)
        self.assertEqual(result.returncode, 0)
        after = game.read("TWCFIG.DAT")
        self.assertEqual(after, original[:148] + struct.pack("<h", 1200) + original[150:] + tail)
        # every date of the run is that of day 835
        for _, _, date in game.log():
            self.assertEqual(date, b"04/15/03")
        self.assertTrue(all(m[4] == b"04-15-03" for m in game.messages()))

    def test_both_days_zero(self):
        game = self.game([NOVA], game_day=0, initial_day=0)
        before = game.read("TWCFIG.DAT")
        result = run([], game.path, THURSDAY)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(game.read("TWCFIG.DAT"), before)


class AppendTest(GameTestCase):
    def test_created_files_and_partial_records(self):
        game = self.game([NOVA])
        result = run([], game.path)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(len(game.read("TWOPENG.DAT")), 2 * LOG_SIZE)
        self.assertEqual(len(game.read("TWSMF.DAT")), 2 * 186)

        game = self.game([NOVA])
        game.write("TWOPENG.DAT", b"L" * (2 * LOG_SIZE + 50))
        game.write("TWSMF.DAT", b"M" * (186 + 185))
        run(["/NE"], game.path)
        log = game.read("TWOPENG.DAT")
        self.assertEqual(len(log), 3 * LOG_SIZE)
        self.assertEqual(log[:2 * LOG_SIZE], b"L" * (2 * LOG_SIZE))
        self.assertTrue(log[2 * LOG_SIZE + 1:].startswith(b"~Z~Z~c The~G FEDERATION"))
        messages = game.read("TWSMF.DAT")
        self.assertEqual(len(messages), 3 * 186)
        self.assertEqual(messages[:186], b"M" * 186)

    def test_trader_count_past_the_file(self):
        game = self.game([NOVA], count=3)
        result = run(["/NE"], game.path)
        self.assertEqual(result.returncode, 9)
        self.assertEqual(report(result)[-3:], ["**ERROR** Disk read error - ", "  READING Record #2, TWUSER.DAT.", ""])
        # found before the payday begins: nobody is paid, no payday is begun
        self.assertEqual(game.messages(), [])
        self.assertEqual(game.traders()[1], NOVA)
        self.assertFalse(game.exists("KELVORAN.JNL"))

    def test_trader_file_is_a_directory(self):
        game = self.game([NOVA])
        os.remove(game.file("TWUSER.DAT"))
        os.mkdir(game.file("TWUSER.DAT"))
        result = run([], game.path)
        self.assertEqual(result.returncode, 9)
        self.assertEqual(report(result)[:2], ["**ERROR** File access denied - ", "  OPENING TWUSER.DAT."])


def injected(game, fault, args=(), when=FRIDAY, path=None):
    """The run with a system call failing, injected by strace (only the calls
    on `path` when given, counted on that file alone)."""
    return run(list(args), game.path, when, wrapper=strace_faults(game, path, fault))


def log_counted_when_opened(test, game):
    """The newfstatat on TWOPENG.DAT that counts its records: they are
    counted once, when it is opened (the appends are counted from there),
    by the last newfstatat on its descriptor before the first line is
    written; its number among the newfstatat calls on the file, found from a
    trace of the same run."""
    twin = test.game([NOVA])
    twin.write("TWOPENG.DAT", b"")
    trace = os.path.join(twin.path, "trace")
    run([], twin.path, wrapper=("strace", "-y", "-o", trace, "-P", twin.file("TWOPENG.DAT"), "-P", "TWOPENG.DAT",
                                "-e", "trace=newfstatat,write"))
    with open(trace) as f:
        calls = [line for line in f if line.startswith(("newfstatat(", "write("))]
    first_write = next(i for i, line in enumerate(calls) if line.startswith("write("))
    return sum(1 for line in calls[:first_write] if line.startswith("newfstatat("))


def empty_log_files(game):
    game.write("TWSMF.DAT", b"")
    game.write("TWOPENG.DAT", b"")


def nothing_paid(test, game, before):
    test.assertEqual(game.read("TWUSER.DAT"), before["TWUSER.DAT"])
    test.assertEqual(game.read("TWSMF.DAT"), b"")


def messages_added_by_the_next_run(test, game, before):
    # Nova's credits were written before the messages, whose append failed
    # whole; the next run adds them, once
    test.assertEqual(credits_of(game.traders()[1]), 22500)
    test.assertEqual(game.read("TWSMF.DAT"), b"")
    test.assertEqual(run([], game.path).returncode, 0)
    test.assertEqual([m[1] for m in game.messages()], [1, 1])
    test.assertEqual(credits_of(game.traders()[1]), 22500)


def configuration_tried_again(test, game, before):
    test.assertEqual(game.read("TWCFIG.DAT"), before["TWCFIG.DAT"])  # the next run tries again
    test.assertEqual({m[4] for m in game.messages()}, {b"04-15-03"})  # the run used GameDay 1200


def no_game_log(test, game, before):
    test.assertFalse(game.exists("TWOPENG.DAT"))


@dataclasses.dataclass
class Fault:
    case: str
    fault: object  # strace's inject= form; or the call and error, with a function of the test and the game for "when"
    path: object  # the file the calls are counted on; None: every file
    code: int
    report: list
    # where the report stands: "end", the last lines of the console (before
    # the empty last one); "whole", all the lines after the banner; "first",
    # the first lines after the banner (a report before the payday)
    where: str = "end"
    then: object = None  # what else holds after: a function of the test, the game and its files before
    game: dict = dataclasses.field(default_factory=dict)  # GameDir's arguments
    set_up: object = None  # a function of the game
    when: str = FRIDAY


FAULTS = [
    Fault("the first log write on a full disk", "write:error=ENOSPC:when=1", "TWOPENG.DAT", 1,
          ["**ERROR** Disk write error - ", "  WRITING Record #0, TWOPENG.DAT."]),
    Fault("the trader write", "pwrite64:error=EIO:when=1", "TWUSER.DAT", 9,
          ["**ERROR** Disk write error - ", "  WRITING Record #1, TWUSER.DAT."], then=nothing_paid),
    Fault("the message write after the record", "write:error=EDQUOT:when=1", "TWSMF.DAT", 4,
          ["**ERROR** Disk write error - ", "  WRITING TWSMF.DAT."], then=messages_added_by_the_next_run),
    # the second close on TWUSER.DAT: that of the file (the first closes the
    # descriptor its type was checked on)
    Fault("the close", "close:error=EIO:when=2", "TWUSER.DAT", 9,
          ["**ERROR** Disk write error - ", "  CLOSING TWUSER.DAT."], set_up=empty_log_files, when=THURSDAY),
    # a payday's write is synced before the close: its failure is the write's
    Fault("the sync of a payday's write", "fsync:error=EIO:when=1", "TWUSER.DAT", 9,
          ["**ERROR** Disk write error - ", "  WRITING TWUSER.DAT."]),
    Fault("the open of the game log", "openat:error=EMFILE", "TWOPENG.DAT", 11,
          ["**ERROR** Too many open files - ", "  OPENING TWOPENG.DAT."], where="whole"),
    Fault("counting the log when it is opened", ("newfstatat:error=EBADF", log_counted_when_opened), "TWOPENG.DAT", 11,
          ["**ERROR** Invalid file handle - ", "  OPENING TWOPENG.DAT."], set_up=empty_log_files),
    Fault("the write-back of the configuration, which does not end the run", "pwrite64:error=ENOSPC", "TWCFIG.DAT", 0,
          ["**ERROR** Disk write error - ", "  TWCFIG.DAT."], where="first", then=configuration_tried_again,
          game={"game_day": 0, "initial_day": 1200}),
    Fault("the create of the message file", "openat:error=EACCES:when=2", "TWSMF.DAT", 4,
          ["**ERROR** File access denied - ", "  OPENING TWSMF.DAT."], where="whole", then=no_game_log),
]


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class InjectedFailureTest(GameTestCase):
    def test_each_failure_with_its_report_and_exit_code(self):
        for row in FAULTS:
            with self.subTest(case=row.case):
                game = self.game([NOVA], **row.game)
                if row.set_up:
                    row.set_up(game)
                fault = row.fault
                if isinstance(fault, tuple):
                    fault = f"{fault[0]}:when={fault[1](self, game)}"
                before = game.snapshot()
                result = injected(game, fault, when=row.when, path=row.path)
                self.assertEqual(result.returncode, row.code, result.stdout.decode()[-300:])
                if row.where == "end":
                    self.assertEqual(report(result)[-3:], row.report + [""])
                elif row.where == "whole":
                    self.assertEqual(report(result), row.report + [""])
                else:
                    self.assertEqual(report(result)[:len(row.report)], row.report)
                if row.then:
                    row.then(self, game, before)


@unittest.skipUnless(tmpfs_available(), "needs root and a mountable tmpfs for a real full disk")
class FullDiskTest(GameTestCase):
    def test_messages_fill_the_disk(self):
        game = self.game([trader_record(b"T%d" % i, 1, 1500, 3000, 0) for i in range(1, 41)])
        # room for the journal and two pages
        disk = full_disk(self, [game.file("TWCFIG.DAT"), game.file("TWUSER.DAT")], 12288, size="256k")
        result = run([f"/DP:{disk}"], game.path)
        self.assertEqual(result.returncode, 4, result.stdout)
        self.assertEqual(report(result)[-3:], ["**ERROR** Disk write error - ", f"  WRITING {disk.upper()}/TWSMF.DAT.", ""])
        # the room of the batch's messages is reserved before any of them is
        # paid: no trader is paid without them
        with open(os.path.join(disk, "TWSMF.DAT"), "rb") as f:
            self.assertEqual(f.read(), b"")
        with open(os.path.join(disk, "TWUSER.DAT"), "rb") as f:
            self.assertEqual(f.read(), game.read("TWUSER.DAT"))


if __name__ == "__main__":
    unittest.main()
