"""What a person sees on a terminal: the console's screen, colours and
cursor, read back through a terminal emulator."""

import os
import re
import subprocess
import unittest

from kvtest import BANNER, BULLET, FRIDAY, KELVORAN, GameTestCase, base_env, frozen_at, trader_record
from ptyrun import DOS_COLOURS, PtyRun

DEMO = os.environ.get("KELVORAN_CONSOLE_DEMO", "build/tests/kelvoran-console-demo")


def kelvoran(test, game, args, when=FRIDAY, env=None):
    return pty(test, [os.path.abspath(KELVORAN)] + list(args), cwd=game.path, env={**frozen_at(when), **(env or {})})


def pty(test, command, **kwargs):
    run = PtyRun(command, **kwargs)
    test.addCleanup(run.close)
    return run


class ConsoleScreenTest(unittest.TestCase):
    def test_window_scrolls_below_kept_lines(self):
        run = pty(self, [os.path.abspath(DEMO), "screen"])
        code, err = run.finish()
        self.assertEqual(code, 0, err)
        screen = run.display()
        self.assertEqual(screen[0], " ".join("c%02d" % n for n in range(16)))
        self.assertEqual(screen[1:3], ["kept line 2", "kept line 3"])
        self.assertEqual(screen[3:9], ["scroll %d" % n for n in range(35, 41)])
        self.assertEqual(screen[9], "after the bad windows")  # the bad windows changed nothing
        self.assertEqual(screen[10:12], ["", ""])
        self.assertEqual([line[29:39].rstrip() for line in screen[13:16]], ["narrow 4", "narrow 5", ""])
        for colour in range(16):
            self.assertEqual(run.colour(1 + 4 * colour, 1), DOS_COLOURS[colour], colour)
        self.assertEqual(run.colour(1, 2), DOS_COLOURS[7])
        self.assertEqual(run.cursor(), (1, 24))

    def test_no_color_writes_no_colours(self):
        run = pty(self, [os.path.abspath(DEMO), "screen"], env={"NO_COLOR": "1"})
        run.finish()
        self.assertEqual(run.display()[1], "kept line 2")
        self.assertNotRegex(run.raw, rb"\x1b\[[0-9;]*m")
        self.assertEqual(run.cursor(), (1, 24))

    def test_ascii_look_alikes_outside_utf8(self):
        run = pty(self, [os.path.abspath(KELVORAN), "--version"], env={"LC_ALL": "C"})
        run.finish()
        self.assertEqual(run.display()[0], "KEL-VORAN v1.7.")


class PaydayScreenTest(GameTestCase):
    def test_banner_stays_on_top_and_the_cursor_ends_at_row_24(self):
        traders = [trader_record(b"Trader %02d" % n, 1, 1500 + n, 3000, 0) for n in range(1, 41)]
        game = self.game(traders)
        run = kelvoran(self, game, [])
        code, err = run.finish()
        self.assertEqual(code, 0, err)
        screen = run.display()
        self.assertEqual(screen[:6], BANNER)
        self.assertEqual(screen[6], f"{BULLET} Checking Day...")
        # the run's last line, then what the payday paid, in yellow
        self.assertEqual(screen[19:22], [f"{BULLET} KELVORAN run is complete...",
                                         f"{BULLET} Federation: 40 traders paid 904,100 credits",
                                         f"{BULLET} Underground: 0 traders paid 0 credits"])
        self.assertEqual(run.colour(1, 21), DOS_COLOURS[14])
        self.assertIn(f"  {BULLET} The Underground funds its Rebels...", screen)
        self.assertIn(f"      {BULLET} Trader 40 receives 22,700 credits...", screen)
        self.assertEqual(screen[22:], ["", "", ""])
        self.assertEqual(run.cursor(), (1, 24))
        # banner colours: cyan rule, yellow title, green lines
        self.assertEqual(run.colour(1, 1), DOS_COLOURS[3])
        self.assertEqual(run.colour(1, 2), DOS_COLOURS[14])
        self.assertEqual(run.colour(1, 3), DOS_COLOURS[2])
        self.assertEqual(run.colour(1, 7), DOS_COLOURS[15])
        line = screen.index(f"      {BULLET} Trader 40 receives 22,700 credits...") + 1
        self.assertEqual(run.colour(9, line), DOS_COLOURS[10])   # the name
        self.assertEqual(run.colour(19, line), DOS_COLOURS[2])   # " receives "
        self.assertEqual(run.screen.cursor.attrs.fg, "white")    # light grey at the end
        self.assertFalse(run.screen.cursor.attrs.bold)

    def test_window_shows_the_last_lines_of_the_plain_output(self):
        """The payday window on the screen holds, row for row, the last lines
        that plain mode writes, wrapped at 80 columns: lines that fill the
        row exactly or run past it, and many scrolls in one window."""
        traders = [trader_record(b"Trader %02d" % n, 1, 1500 + n, 3000, 0) for n in range(1, 31)]
        # Lines of 80, 81 and 82 characters (a name of 38 to 40, paid 2,000,000,000).
        traders += [trader_record(bytes([65 + n]) * (38 + n), 1, 500000000, 3000, 0) for n in range(3)]
        traders += [trader_record(b"Evil\x1b[2J\x01Twin", 1, -1500, 3000, 0)]
        traders += [trader_record(b"Late %02d" % n, 1, 1500, 3000, 0) for n in range(1, 9)]
        game = self.game(traders)
        plain = subprocess.run([os.path.abspath(KELVORAN)], cwd=game.path, capture_output=True,
                               env=base_env(frozen_at(FRIDAY)), timeout=60).stdout.decode().split("\n")
        game = self.game(traders)
        run = kelvoran(self, game, [])
        code, err = run.finish()
        self.assertEqual(code, 0, err)
        start = plain.index(f"{BULLET} Checking Day...") + 1
        rows = [line[i:i + 80] for line in plain[start:-1] for i in range(0, len(line) + 1, 80)] + [""]
        self.assertIn("A" * 38 + " receives 2,000,000,000 credits...", "".join(rows))
        screen = run.display()
        self.assertEqual(screen[:7], BANNER + [f"{BULLET} Checking Day..."])
        self.assertEqual(screen[7:23], [row.rstrip() for row in rows[-16:]])
        self.assertEqual(screen[23:], ["", ""])
        self.assertEqual(run.cursor(), (1, 24))
        # The window's scroll region is set once, and the whole screen scrolls again at the end.
        regions = re.findall(rb"\x1b\[[0-9;]*r", run.raw)
        self.assertEqual(regions, [b"\x1b[8;23r", b"\x1b[r"])

    def test_help_pages_answered_with_keys(self):
        game = self.game([])
        run = kelvoran(self, game, ["/?"])
        run.wait_for(b"Press any key...")
        self.assertEqual(run.display()[6], "Good Traders will receive a paycheck from the Feds for fighting Evil.")
        run.send(b"x")
        run.wait_for(b"More Optional command line parameters:")
        run.pump(0.2)
        self.assertEqual(run.display()[:6], BANNER)
        run.send(b"\x1b[B")
        code, err = run.finish()
        self.assertEqual(code, 0, err)
        screen = run.display()
        self.assertEqual(screen[:6], BANNER)
        self.assertEqual(screen[6], "More Optional command line parameters:")
        self.assertEqual(screen[8], "  /NG      Specifies that Good Guys don't get paid anything at all.")
        self.assertEqual(run.final_mode, run.initial_mode)


if __name__ == "__main__":
    unittest.main()
