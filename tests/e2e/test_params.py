"""Options from parameter files and standard input, the POSIX options,
what happens to words past the twentieth, mistaken options refused and
typed options warned of."""

import os
import re
import select
import unittest

from kvtest import (BANNER, BULLET, FRIDAY, KELVORAN, THURSDAY, GameTestCase, frozen_at, killed_at, lines, run,
                    strace_works, trader_record)
from ptyrun import PtyRun

NOVA = trader_record(b"Nova", 1, 1500, 3000, 0)  # 22,500 with the defaults


class ParameterFileTest(GameTestCase):
    def test_parameter_file_with_dos_line_ends(self):
        for word in ("@PAY.PRM", "/@pay.prm", "/DP:C:\\X@PAY.PRM"):
            with self.subTest(word=word):
                game = self.game([NOVA])
                game.write("PAY.PRM", b"/gb:20000\r\n-NE\r\n\r\n  /GA:0\r\nLOG   \r\n\x1a/NG\r\n")
                result = run(["/NG", word, "/NE:ignored"], game.path)
                self.assertEqual(result.returncode, 0, result.stderr)
                out = result.stdout.decode()
                # GB:20000 and NE from the file; "  /GA:0" is no option; the
                # command line's /NG is not read, nor the /NG after the Ctrl-Z
                self.assertIn(f"{BULLET} Nova receives 32,500 credits...", out)
                self.assertNotIn("Underground", out)
                self.assertTrue(game.exists("KELVORAN.LOG"))

    def test_parameters_from_standard_input(self):
        game = self.game([NOVA])
        result = run(["/@"], game.path, stdin=b"GB:1\nGA:0\nGE:0\nNE\n")
        self.assertIn(f"{BULLET} Nova receives 1 credits...", result.stdout.decode())
        self.assertEqual(result.stderr, b"")  # no prompt where no one types

    def test_parameters_typed_at_a_terminal_are_prompted_for(self):
        game = self.game([NOVA])
        term = PtyRun([os.path.abspath(KELVORAN), "@"], cwd=game.path, env=frozen_at(FRIDAY))
        self.addCleanup(term.close)
        # The prompt comes before the program waits for the lines.
        prompt = b"KEL-VORAN: type the options, one a line (as /GAR:1500), then Ctrl-D at the start of a line\n"
        ready, _, _ = select.select([term.process.stderr], [], [], 20)
        self.assertTrue(ready, "no prompt")
        self.assertEqual(os.read(term.process.stderr.fileno(), 4096), prompt)
        term.send(b"GB:1\nGA:0\nGE:0\nNE\n\x04")
        code, err = term.finish()
        self.assertEqual((code, err), (0, b""))
        self.assertIn(f"      {BULLET} Nova receives 1 credits...", term.display())

    def test_words_a_parameter_file_makes_the_run_ignore(self):
        for words, warning in [
                (["@PAYDAY.TXT", "/AGAIN", "/LOG", "-K"],
                 '"/AGAIN" and "/LOG" are ignored: the options come from the parameter file PAYDAY.TXT alone'),
                (["/NE", "@", "@PAYDAY.TXT"],
                 '"/NE" and "@PAYDAY.TXT" are ignored: the options come from standard input alone')]:
            with self.subTest(words=words):
                game = self.game([NOVA])
                game.write("PAYDAY.TXT", b"/DAY:5\r\n")
                result = run(words, game.path, THURSDAY, stdin=b"/DAY:5\n")
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr.decode(), f"KEL-VORAN: warning: {warning}\n")
                self.assertIn(f"{BULLET} Nova receives 22,500 credits...", result.stdout.decode())
                self.assertFalse(game.exists("KELVORAN.LOG"))

    def test_parameter_file_that_cannot_be_opened(self):
        game = self.game([NOVA])
        os.mkdir(game.file("dir"))
        # name, exit code (the file's result code), the reason on standard error
        table = [("Missing.Prm", 2, "No such file or directory"),
                 ("nodir/x.prm", 3, "No such file or directory"),
                 ("TWUSER.DAT/x", 3, "Not a directory")]
        for name, code, reason in table:
            with self.subTest(name=name):
                result = run(["/@" + name], game.path)
                self.assertEqual(result.returncode, code)
                self.assertEqual(result.stdout.decode(), f"Error opening parameter file: {name}.\n")
                self.assertEqual(result.stderr.decode(), f"KEL-VORAN: {name}: {reason}\n")
                self.assertFalse(game.exists("TWSMF.DAT"))

    def test_unreadable_parameter_file_is_a_run_time_error(self):
        game = self.game([NOVA])
        os.mkdir(game.file("DIR.PRM"))
        result = run(["@DIR.PRM"], game.path)
        self.assertEqual(result.returncode, 5)
        self.assertRegex(result.stderr.decode(), r"^KEL-VORAN: run-time error 5: reading parameter file DIR.PRM: ")

    def test_words_past_the_twentieth_are_dropped(self):
        game = self.game([NOVA])
        words = ["/NOTHING"] * 20 + ["/NE", "/NG"]
        result = run(words, game.path)
        self.assertEqual(result.returncode, 0)
        self.assertIn("KEL-VORAN: warning: 2 parameters past the 20th dropped\n", result.stderr.decode())
        self.assertIn(b"Underground", result.stdout)

    def test_help_and_version_touch_nothing(self):
        game = self.game([NOVA], installed=False)
        before = game.snapshot()
        version = run(["/LOG", "--version"], game.path, when=None)
        self.assertEqual((version.returncode, version.stdout), (0, b"KEL-VORAN v1.7.\n"))
        helped = run(["--help"], game.path, when=None)
        self.assertEqual(helped.returncode, 0)
        out = lines(helped.stdout)
        self.assertEqual(out[0], "Usage: kelvoran [OPTION]...")
        self.assertEqual(out[-2:], ["See kelvoran(1).", ""])
        self.assertNotIn("\x1b", helped.stdout.decode())
        self.assertEqual(game.snapshot(), before)


MANUAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc", "kelvoran.1")


class UsageTextTest(unittest.TestCase):
    """--help and the manual page agree with the program and each other."""

    @classmethod
    def setUpClass(cls):
        cls.usage = lines(run(["--help"], ".", when=None).stdout)
        with open(MANUAL) as f:
            cls.manual = f.read()

    def manual_section(self, name):
        return self.manual.split(f".Sh {name}\n")[1].split("\n.Sh ")[0]

    def usage_section(self, heading):
        start = self.usage.index(heading) + 1
        return self.usage[start:self.usage.index("", start)]

    def test_ranges_and_defaults(self):
        for line in ["  /GB:n      base pay of a good trader                (0 to 1,000,000; 10,000)",
                     "  /EB:n      base pay of an evil trader               (0 to 1,000,000; 1,000)",
                     "  /EAR:n     alignment an evil trader needs at most   (-2,000,000 to -1; -1,000)",
                     "  /GA:n      credits per alignment point above GAR    (0 to 1,000; 5)"]:
            self.assertIn(line, self.usage)
        self.assertTrue(all(len(line) <= 80 for line in self.usage))

    def test_every_option_in_both(self):
        listed = set()
        for line in self.usage_section("Options (a pay option's range and default in brackets):"):
            first = line[2:].split("  ")[0]
            if not line.startswith("   "):
                listed |= set(re.findall(r"(?:^|, )(/[A-Z?]+|@FILE|--[a-z]+)", first))
        documented = set()
        for line in self.manual_section("OPTIONS").split("\n"):
            if line.startswith(".It "):
                documented |= {"/" + name for name in re.findall(r"Cm /([A-Z?]+)", line)}
                documented |= {"--" + name for name in re.findall(r"Fl \\-([a-z]+)", line)}
                documented |= {"@FILE" for _ in re.findall(r"Cm @ Ns Ar file", line)}
        self.assertEqual(listed, documented)
        self.assertIn("/PREVIEW", listed)

    def test_every_exit_status_in_both(self):
        listed = [line[2:13].strip() for line in self.usage_section("Exit status:") if line[2] != " "]
        documented = re.findall(r"^\.It (.+)$", self.manual_section("EXIT STATUS"), re.M)
        self.assertEqual(listed, documented)
        self.assertEqual(listed[:3], ["0", "1", "2, 3, 5"])


def assert_refused(test, words, line):
    """The command line `words` ends the program with exit code 64 and `line`
    on standard error, having read and written nothing."""
    game = test.game([NOVA], installed=False)
    before = game.snapshot()
    result = run(words, game.path)
    test.assertEqual((result.returncode, result.stdout), (64, b""))
    test.assertEqual(result.stderr.decode(), f"KEL-VORAN: {line}\n")
    test.assertEqual(game.snapshot(), before)


class OptionMistakeTest(GameTestCase):
    def test_mistaken_options_are_refused_before_anything_is_read_or_written(self):
        # the command line, what standard error suggests
        table = [
            (["/DAY:3", "/PREVEIW"], 'unknown option "/PREVEIW": did you mean /PREVIEW?'),
            (["-quit"], 'unknown option "-quit": did you mean /QUIET?'),
            (["--quite"], 'unknown option "--quite": did you mean --quiet?'),
            (["/gb5000"], 'unknown option "/gb5000": did you mean /GB:5000?'),
            (["/GB", "5000"], '"/GB" and "5000" are two words: did you mean /GB:5000?'),
            (["/DAY:1234567", "-n"], 'unknown option "-n": did you mean /PREVIEW?'),
            (["-dry-run"], 'unknown option "-dry-run": did you mean /PREVIEW?'),
            (["-V"], 'unknown option "-V": did you mean --version?'),
            (["AGIAN"], 'unknown option "AGIAN": did you mean /AGAIN?'),
            # beside a parameter file, which is not read: it does not exist
            (["@MISSING.TXT", "/REMOEV"], 'unknown option "/REMOEV": did you mean /REMOVE?'),
            (["@MISSING.TXT", "/PREVIEW"], '"/PREVIEW" would be ignored beside the parameter file "@MISSING.TXT", '
                                           'and the run would pay: give it in the file'),
            # a double-dash option the program does not know, beside one it does
            (["--dry-run"], 'unknown option "--dry-run": did you mean /PREVIEW?'),
            (["/DAY:6", "--help", "--force"], 'unknown option "--force": options are written /NAME or /NAME:VALUE, '
                                              'as in /GAR:1500 (see kelvoran --help)'),
        ]
        for words, line in table:
            with self.subTest(words=words):
                assert_refused(self, words, line)

    def test_parameter_file_lines_only_warn(self):
        game = self.game([NOVA])
        game.write("PAY.PRM", b" GA:7\r\n/PREVEIW\r\n/GB5000\r\nNE\r\n")
        result = run(["@PAY.PRM"], game.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"{BULLET} Nova receives 22,500 credits...", result.stdout.decode())  # GA and GB unchanged
        warnings = [line for line in lines(result.stderr) if "warning" in line]
        self.assertEqual(warnings, [
            'KEL-VORAN: warning: " GA:7" is no option of KEL-VORAN; it is ignored (did you mean /GA:7?)',
            'KEL-VORAN: warning: "/PREVEIW" is no option of KEL-VORAN; it is ignored (did you mean /PREVIEW?)',
            'KEL-VORAN: warning: "/GB5000" is no option of KEL-VORAN; it is ignored (did you mean /GB:5000?)',
        ])


RASK = trader_record(b"Rask", 1, -1500, 3000, 0)  # 6,000 with the defaults
DUSK = trader_record(b"Dusk", 1, -500, 3000, 0)  # evil only under an EAR of -500 or more


class ValueMistakeTest(GameTestCase):
    """A value on the command line that the run would read otherwise than
    meant is refused; one it reads as meant, or clamps, runs with a
    warning; a parameter file's lines only warn."""

    NOT_A_NUMBER = "a number is written with decimal digits, or $ and hexadecimal digits, after an optional sign"
    DAYS = "the paydays are the weekday digits 1 (Sunday) to 7 (Saturday), and R for an even chance"

    def test_mistaken_values_are_refused_before_anything_is_read_or_written(self):
        # the command line, the line on standard error after "KEL-VORAN: mistaken value "
        table = [
            (["/DAY:Friday"], '"/DAY:Friday": did you mean /DAY:6?'),
            (["/day:fr"], '"/day:fr": did you mean /DAY:6?'),
            (["/DAY:Mon,Fri"], '"/DAY:Mon,Fri": did you mean /DAY:26?'),
            (["/DAY:Mon-Fri"], '"/DAY:Mon-Fri": did you mean /DAY:23456?'),
            (["/DAY:Thu"], '"/DAY:Thu": did you mean /DAY:5?'),
            (["/DAY:S"], '"/DAY:S": did you mean /DAY:1 or /DAY:7?'),
            (["/DAY:6X"], '"/DAY:6X": ' + self.DAYS),
            (["/GAR:1,500"], '"/GAR:1,500": did you mean /GAR:1500?'),
            (["/GB:5OOO"], '"/GB:5OOO": did you mean /GB:5000?'),
            (["-gb:20k"], '"-gb:20k": did you mean /GB:20000?'),
            (["/GAR:1OOO"], '"/GAR:1OOO": did you mean /GAR:1000?'),
            (["/EAR:$-10"], '"/EAR:$-10": did you mean /EAR:-$10?'),
            (["/GA:5.5"], '"/GA:5.5": ' + self.NOT_A_NUMBER),
            (["/GB:99999999999"], '"/GB:99999999999": 99999999999 is outside the signed 32-bit range '
                                  '(GB is 0 to 1,000,000)'),
            (["/GAR:-$80000001"], '"/GAR:-$80000001": -$80000001 is outside the signed 32-bit range '
                                  '(GAR is 1 to 2,000,000)'),
            # the later word of an option too, though the first one counts
            (["/GB:5000", "/GB:5,OOO"], '"/GB:5,OOO": did you mean /GB:5000?'),
            # beside a parameter file, which is not read: it does not exist
            (["@MISSING.TXT", "/GE:ten"], '"/GE:ten": ' + self.NOT_A_NUMBER),
        ]
        for words, line in table:
            with self.subTest(words=words):
                assert_refused(self, words, f"mistaken value {line}")

    def test_words_of_a_dash_that_name_no_option_are_refused(self):
        for word in ["-x", "-", "-5000"]:
            with self.subTest(word=word):
                assert_refused(self, ["/DAY:6", word], f'unknown option "{word}": options are written /NAME or '
                                                       '/NAME:VALUE, as in /GAR:1500 (see kelvoran --help)')

    def test_values_read_as_given_warn_and_run(self):
        # words, the day, the warnings, the traders' lines of the payday
        table = [
            (["/GB:5000000"], FRIDAY,
             ['"/GB:5000000": 5000000 is outside GB\'s range of 0 to 1,000,000; GB is 1000000'],
             ["Nova receives 1,012,500", "Rask receives 6,000"]),
            (["/GA:-5", "/EE:$FFFF"], FRIDAY,
             ['"/GA:-5": -5 is outside GA\'s range of 0 to 1,000; GA is 0',
              '"/EE:$FFFF": $FFFF is outside EE\'s range of 0 to 1,000; EE is 1000'],
             ["Nova receives 20,000", "Rask receives 2,002,000"]),
            # the minus forgotten: one more evil trader paid, as designed
            (["/EAR:1000"], FRIDAY, ['"/EAR:1000": 1000 is outside EAR\'s range of -2,000,000 to -1; EAR is -1'],
             ["Nova receives 22,500", "Rask receives 7,998", "Dusk receives 5,998"]),
            (["/DAY:1234567", "/DAY:6"], THURSDAY,
             ['"/DAY:6" is ignored: DAY is given before, as "/DAY:1234567", and the first one counts'],
             ["Nova receives 22,500", "Rask receives 6,000"]),
            (["/DAY:6", "/day:5"], THURSDAY,
             ['"/day:5" is ignored: DAY is given before, as "/DAY:6", and the first one counts'], []),
            (["/GB:20000", "-gb:1", "/GB:+20000", "/GB:$4E20"], FRIDAY,
             ['"-gb:1" is ignored: GB is given before, as "/GB:20000", and the first one counts'],
             ["Nova receives 32,500", "Rask receives 6,000"]),
            (["/NE:yes", "/NE:no"], FRIDAY,
             ['"/NE:yes": NE takes no value, so "yes" is ignored', '"/NE:no": NE takes no value, so "no" is ignored'],
             ["Nova receives 22,500"]),
            (["/DAY:2-6", "/GB:"], THURSDAY,
             ['"/DAY:2-6": only the weekday digits 1 to 7 and R count; the rest is ignored (did you mean /DAY:23456?)',
              '"/GB:" has no value; GB is 0'], []),
        ]
        for words, when, warnings, paid in table:
            with self.subTest(words=words):
                game = self.game([NOVA, RASK, DUSK])
                result = run(words, game.path, when)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr.decode(), "".join(f"KEL-VORAN: warning: {w}\n" for w in warnings))
                shown = [line.strip()[2:-len(" credits...")] for line in lines(result.stdout) if "receives" in line]
                self.assertEqual(shown, paid)
                self.assertEqual(b"Today is not PayDay" in result.stdout, not paid)

    def test_a_value_of_log_is_no_path(self):
        game = self.game([NOVA])
        elsewhere = self.game([])
        result = run([f"/LOG:{elsewhere.path}/kv.log"], game.path)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode(), f'KEL-VORAN: warning: "/LOG:{elsewhere.path}/kv.log": LOG takes no '
                                                 f'value, so "{elsewhere.path}/kv.log" is ignored\n')
        self.assertIn(b"Nova receives 22,500 credits...", game.read("KELVORAN.LOG"))
        self.assertFalse(elsewhere.exists("kv.log"))

    def test_parameter_file_values_keep_their_meaning_and_warn(self):
        game = self.game([NOVA, RASK, DUSK])
        game.write("PAY.PRM", b"/DAY:6,Tue\r\n/GB:5OOO\r\n/GER:99999999999\r\n/EAR:1000\r\n/GA:1,OOO\r\n"
                              b"/GB:20000\r\n/LOG:kv.log\r\n-x\r\n/EE:-2\r\n/DAY:Friday\r\n")
        result = run(["@PAY.PRM"], game.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(lines(result.stderr), [f"KEL-VORAN: warning: {w}" for w in [
            '"/DAY:6,Tue": only the weekday digits 1 to 7 and R count; the rest is ignored (did you mean /DAY:36?)',
            '"/GB:5OOO": "5OOO" is not a number; GB is 0 (did you mean /GB:5000?)',
            '"/GER:99999999999": 99999999999 is outside the signed 32-bit range, so it counts as 0; GER is 1',
            '"/EAR:1000": 1000 is outside EAR\'s range of -2,000,000 to -1; EAR is -1',
            '"/GA:1,OOO": "1,OOO" is not a number; GA is 0 (did you mean /GA:1000?)',
            '"/GB:20000" is ignored: GB is given before, as "/GB:5OOO", and the first one counts',
            '"/LOG:kv.log": LOG takes no value, so "kv.log" is ignored',
            '"-x" is no option of KEL-VORAN; it is ignored',
            '"/EE:-2": -2 is outside EE\'s range of 0 to 1,000; EE is 0',
            '"/DAY:Friday" is ignored: DAY is given before, as "/DAY:6,Tue", and the first one counts',
        ]] + [""])
        # Friday is a payday by the 6; GB 0, GA 0, GER 1, EAR -1, EE 0
        out = result.stdout.decode()
        for line in ["Nova receives 14,995", "Rask receives 3,998", "Dusk receives 1,998"]:
            self.assertIn(f"{BULLET} {line} credits...", out)
        self.assertTrue(game.exists("KELVORAN.LOG"))
        self.assertFalse(game.exists("kv.log"))


class QuietTest(GameTestCase):
    TRADERS = [NOVA, RASK, DUSK]

    def assert_quiet(self, make_game, words, spellings):
        """Each spelling, beside the same run without it on a game made
        alike: the same files after it, KELVORAN.LOG with the traders' lines
        included, the same warnings and exit code, the console without the
        traders' lines and nothing else changed."""
        loud = make_game()
        expected = run(words, loud.path)
        traders = [line for line in lines(expected.stdout) if line.startswith(f"      {BULLET} ")
                   and line.endswith(" credits...") and " receives " in line]
        self.assertTrue(traders)
        for spelling in spellings:
            with self.subTest(words=words, spelling=spelling):
                game = make_game()
                if spelling[0].startswith("@"):  # the parameter file's lines
                    game.write(spelling[0][1:], "\r\n".join(words + spelling[1:]).encode())
                    result = run(spelling[:1], game.path)
                    os.remove(game.file(spelling[0][1:]))
                else:
                    result = run(words + spelling, game.path)
                self.assertEqual((result.returncode, result.stderr), (expected.returncode, expected.stderr))
                self.assertEqual(lines(result.stdout), [line for line in lines(expected.stdout) if line not in traders])
                self.assertEqual(game.snapshot(), loud.snapshot())

    def test_a_quiet_payday(self):
        self.assert_quiet(lambda: self.game(self.TRADERS), ["/LOG", "/PAYDAY"],
                          [["/QUIET"], ["-q"], ["--quiet"], ["q"], ["-Quiet"], ["/q:"], ["@Q.PRM", "QUIET"]])

    def test_a_quiet_preview(self):
        self.assert_quiet(lambda: self.game(self.TRADERS), ["/PREVIEW"], [["/QUIET"]])

    @unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
    def test_a_quiet_completion_of_a_cut_payday(self):
        def cut_game():
            game = self.game(self.TRADERS)
            killed_at(self, game, "TWUSER.DAT", "pwrite64", 1, ["/LOG"])  # before its first trader's credits
            return game
        self.assert_quiet(cut_game, ["/LOG"], [["-q"]])


class OptionWarningTest(GameTestCase):
    def test_warnings_on_standard_error_only(self):
        # words, the warnings they give
        # (a value that is not a number, or lies outside 32 bits, and a DAY
        # value of names are refused on the command line: ValueMistakeTest)
        table = [
            (["/GB"], ['"/GB" has no value; GB is 0']),
            (["/GB:", "/GAR:"], ['"/GB:" has no value; GB is 0', '"/GAR:" has no value; GAR is 1']),
            (["/DAY:6,7"], ['"/DAY:6,7": only the weekday digits 1 to 7 and R count; the rest is ignored '
                            '(did you mean /DAY:67?)']),
            (["/PAYDAY", "/ne"], ['"/PAYDAY" is no option of KEL-VORAN; it is ignored']),
            (["NOIDLE", "/K:1"], ['"NOIDLE" has no effect: the switch works as /NOIDLE on the command line only',
                                  '"/K:1" has no effect: the switch works as /K on the command line only']),
            (["/GAR:1500", "/DAY:6R", "/NOIDLE", "-k", "/EAR:-$10"], []),
        ]
        for words, warnings in table:
            with self.subTest(words=words):
                game = self.game([NOVA])
                result = run(words, game.path, THURSDAY)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr.decode(), "".join(f"KEL-VORAN: warning: {w}\n" for w in warnings))
                self.assertNotIn(b"warning", result.stdout)


class EarlyWarningTest(GameTestCase):
    WARNING = b'KEL-VORAN: warning: "/PAYDAY" is no option of KEL-VORAN; it is ignored'

    def test_warnings_come_before_the_run_and_again_after_its_screen(self):
        game = self.game([NOVA])
        term = PtyRun([os.path.abspath(KELVORAN), "/PAYDAY"], cwd=game.path, env=frozen_at(FRIDAY),
                      stderr_on_terminal=True)
        self.addCleanup(term.close)
        code, _ = term.finish()
        self.assertEqual(code, 0)
        # once before the screen is cleared, once more after the run
        self.assertEqual(term.raw.count(self.WARNING), 2)
        self.assertLess(term.raw.index(self.WARNING), term.raw.index(b"\x1b[2J"))
        self.assertGreater(term.raw.rindex(self.WARNING), term.raw.index(b"receives"))
        self.assertIn(self.WARNING.decode(), term.display())

    def test_warnings_once_where_no_screen_wipes_them_out(self):
        game = self.game([NOVA])
        term = PtyRun([os.path.abspath(KELVORAN), "/PAYDAY"], cwd=game.path, env=frozen_at(FRIDAY))
        self.addCleanup(term.close)
        code, err = term.finish()  # standard error is a pipe
        self.assertEqual((code, err), (0, self.WARNING + b"\n"))


if __name__ == "__main__":
    unittest.main()
