"""Options from parameter files and standard input, the POSIX options,
what happens to words past the twentieth, mistaken options refused and
typed options warned of."""

import os
import re
import select
import unittest

from kvtest import BANNER, BULLET, FRIDAY, KELVORAN, THURSDAY, GameTestCase, frozen_at, lines, run, trader_record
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


class OptionMistakeTest(GameTestCase):
    def test_mistaken_options_are_refused_before_anything_is_read_or_written(self):
        # the command line, what standard error suggests
        table = [
            (["/DAY:3", "/PREVEIW"], 'unknown option "/PREVEIW": did you mean /PREVIEW?'),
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
                game = self.game([NOVA], installed=False)
                before = game.snapshot()
                result = run(words, game.path)
                self.assertEqual((result.returncode, result.stdout), (64, b""))
                self.assertEqual(result.stderr.decode(), f"KEL-VORAN: {line}\n")
                self.assertEqual(game.snapshot(), before)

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


class OptionWarningTest(GameTestCase):
    def test_warnings_on_standard_error_only(self):
        # words, the warnings they give
        table = [
            (["/GAR:1OOO"], ['"/GAR:1OOO": "1OOO" is not a number; GAR is 1']),
            (["/GB"], ['"/GB" has no value; GB is 0']),
            (["/GB:3000000000", "/GAR:-$80000001"],
             ['"/GB:3000000000": 3000000000 is outside the signed 32-bit range, so it counts as 0; GB is 0',
              '"/GAR:-$80000001": -$80000001 is outside the signed 32-bit range, so it counts as 0; GAR is 1']),
            (["/DAY:Friday"], ['"/DAY:Friday": only the weekday digits 1 to 7 and R count; the rest is ignored']),
            (["/PAYDAY", "/ne"], ['"/PAYDAY" is no option of KEL-VORAN; it is ignored']),
            (["NOIDLE", "/K:1"], ['"NOIDLE" has no effect: the switch works as /NOIDLE on the command line only',
                                  '"/K:1" has no effect: the switch works as /K on the command line only']),
            (["/GAR:1500", "/DAY:6R", "/NOIDLE", "-k", "/EAR:$-10"], ['"/EAR:$-10": "$-10" is not a number; EAR is -1']),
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
