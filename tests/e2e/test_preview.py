"""/PREVIEW: the whole run shown as a real run would show it, every file
opened for reading only and nothing written; where a real run could not
write a file, the preview ends there as that run would."""

import os
import shutil
import subprocess
import tempfile
import unittest

import emulation
from kvtest import (BULLET, FRIDAY, THURSDAY, GameTestCase, killed_at, lines, opens_of, run, strace_works, tracing_opens,
                    trader_record)

# The files of the game and the program's own that a real run opens for
# writing, and a preview never does.
WRITTEN = ("TWCFIG.DAT", "TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.LOG", "KELVORAN.INS", "KELVORAN.INS.new",
           "KELVORAN.JNL", "KELVORAN.JNL.new")
# (Under a cross build's emulator strace would see the emulator's calls.)
TRACED = strace_works() and not emulation.EMULATOR

TRADERS = [
    trader_record(b"Nova", 1, 1500, 3000, 1000),          # 22,500
    trader_record(b"Rich", 1, 1000, 1000, 1999999000),    # held at the ceiling: 1,000
    trader_record(b"Rask", 1, -1500, 3000, 50),           # 6,000
    trader_record(b"Idle", 0, 5000, 5000, 0),
]


def state(directory):
    """Every file's bytes and modification time, and the file names."""
    return {name: (open(os.path.join(directory, name), "rb").read(), os.stat(os.path.join(directory, name)).st_mtime_ns)
            for name in sorted(os.listdir(directory))}


def chattr_works(directory):
    probe = os.path.join(directory, "probe")
    open(probe, "w").close()
    ok = os.geteuid() == 0 and shutil.which("chattr") and subprocess.run(
        ["chattr", "+i", probe], capture_output=True).returncode == 0
    if ok:
        subprocess.run(["chattr", "-i", probe])
    os.remove(probe)
    return ok


class PreviewTest(GameTestCase):
    def unwritable(self, game, name):
        """Makes the game's file `name` unwritable: immutable when the tests
        run as root on a file system that has it, else by its mode (which the
        root user would pass through); returns the wrapper to run the program
        under then."""
        path = game.file(name)
        if chattr_works(game.path):
            subprocess.run(["chattr", "+i", path], check=True)
            self.addCleanup(subprocess.run, ["chattr", "-i", path])
            return ()
        os.chmod(path, 0o444)
        return ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups") if os.geteuid() == 0 else ()

    def preview(self, args, game, when=FRIDAY, wrapper=()):
        """A preview run, which must leave every file as it was and open none
        of the files a real run writes for writing (seen by strace where it
        can trace the program)."""
        before = state(game.path)
        trace = None
        if TRACED:
            trace = os.path.join(tempfile.mkdtemp(prefix="kelvoran-trace-"), "trace")
            self.addCleanup(shutil.rmtree, os.path.dirname(trace), True)
            wrapper = tracing_opens(trace) + tuple(wrapper)
        result = run(args, game.path, when, wrapper=wrapper)
        self.assertEqual(state(game.path), before)
        if trace:
            for name in WRITTEN:
                self.assertEqual(opens_of(trace, name), [], f"a preview opened {name} for writing")
        return result

    def test_preview_writes_nothing_and_shows_the_real_run(self):
        real = self.game(TRADERS, installed=False, game_day=0, initial_day=1250)
        preview_game = self.game(TRADERS, installed=False, game_day=0, initial_day=1250)  # TWCFIG.DAT would be written back
        shown = run(["/DAY:1234567"], real.path)
        self.assertEqual(shown.returncode, 0)
        preview = self.preview(["/DAY:1234567", "/PREVIEW", "/LOG"], preview_game)
        self.assertEqual(preview.returncode, 0, preview.stderr)
        out = lines(preview.stdout)
        # line for line, install lines included, up to what the payday paid,
        # which the preview says in its own lines
        self.assertEqual(lines(shown.stdout)[-3:-1], [
            f"{BULLET} Federation: 2 traders paid 23,500 credits (1 held at the ceiling)",
            f"{BULLET} Underground: 1 trader paid 6,000 credits"])
        self.assertEqual(out[:-3], lines(shown.stdout)[:-3])
        self.assertEqual(out[-3:], [
            f"{BULLET} Preview: 2 good traders would receive 23,500 credits (1 held at the ceiling); nothing was written.",
            f"{BULLET} Preview: 1 evil trader would receive 6,000 credits; nothing was written.", ""])
        self.assertEqual(preview.stderr.decode(),
                         "KEL-VORAN: warning: /LOG is ignored in a preview: KELVORAN.LOG is not written\n")
        # beside /PREVIEW, /STATUS gives way, and says so
        both = self.preview(["/DAY:1234567", "/STATUS", "/PREVIEW"], preview_game)
        self.assertEqual(both.returncode, 0, both.stderr)
        self.assertEqual(lines(both.stdout), out)
        self.assertEqual(both.stderr.decode(),
                         "KEL-VORAN: warning: /STATUS is ignored beside /PREVIEW: the run is a preview\n")

    def test_preview_ends_where_a_real_run_could_not_write(self):
        # the file a real run could not write, the exit code it would end with
        for name, code in (("TWCFIG.DAT", 99), ("TWUSER.DAT", 9), ("TWSMF.DAT", 4), ("TWOPENG.DAT", 11)):
            with self.subTest(name=name):
                game = self.game(TRADERS)
                game.write("TWSMF.DAT", b"")
                game.write("TWOPENG.DAT", b"")
                wrapper = self.unwritable(game, name)
                before = state(game.path)
                real = run(["/DAY:1234567"], game.path, wrapper=wrapper) if not wrapper else None
                self.assertEqual(state(game.path), before)
                preview = self.preview(["/DAY:1234567", "/PREVIEW"], game, wrapper=wrapper)
                self.assertEqual(preview.returncode, code, preview.stdout.decode()[-400:])
                if real is not None:
                    self.assertEqual(real.returncode, code)
                out = lines(preview.stdout)
                self.assertIn("**ERROR** File access denied - ", out)
                self.assertTrue(out[-3].startswith(f"{BULLET} Preview: a real run would end here with exit code {code} ("),
                                out[-3])
                self.assertIn(name, out[-3])
                self.assertEqual(out[-2:], [f"{BULLET} Preview: nothing was written.", ""])

    def test_preview_of_a_removal(self):
        for installed in (True, False):
            with self.subTest(installed=installed):
                game = self.game(TRADERS, installed=installed)
                preview = self.preview(["/PREVIEW", "/REMOVE"], game, THURSDAY)
                self.assertEqual(preview.returncode, 125)
                out = lines(preview.stdout)[6:]
                installing = [f"{BULLET} Adding KEL-VORAN to the universe...",
                              f"  {BULLET} KEL-VORAN installation successful..."]
                self.assertEqual(out, ([] if installed else installing) + [
                    f"{BULLET} Removing KEL-VORAN from the universe...", f"{BULLET} KEL-VORAN has been removed...",
                    f"{BULLET} Preview: nothing was written.", ""])

    def test_preview_of_a_payday_made_and_of_one_cut_off(self):
        game = self.game(TRADERS)
        run([], game.path)
        made = self.preview(["/PREVIEW"], game)
        self.assertIn(f"{BULLET} Today's payday was made at 10:00:00 am...", lines(made.stdout))
        self.assertIn(f"{BULLET} Preview: nothing was written.", lines(made.stdout))

        if not TRACED:
            self.skipTest("the cut payday needs strace on the program itself")
        cut = self.game(TRADERS)
        killed_at(self, cut, "TWUSER.DAT", "pwrite64", 2)  # Rask's credits
        preview = self.preview(["/PREVIEW"], cut)
        self.assertEqual(preview.returncode, 0)
        out = lines(preview.stdout)
        self.assertIn(f"{BULLET} Completing the payday of 06-04-03 that was cut off...", out)
        self.assertIn(f"      {BULLET} Rask receives 6,000 credits...", out)
        self.assertIn(f"{BULLET} Today's payday was made at 10:00:00 am...", out)

    def test_missing_message_and_log_files_are_no_error_but_failing_reads_are(self):
        game = self.game(TRADERS)
        result = self.preview(["/PREVIEW"], game, THURSDAY)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(sorted(os.listdir(game.path)), ["KELVORAN.INS", "TWCFIG.DAT", "TWUSER.DAT"])
        game.write("TWUSER.DAT", game.read("TWUSER.DAT")[:2 * 1426])
        self.assertEqual(self.preview(["/PREVIEW"], game, FRIDAY).returncode, 9)
        os.remove(game.file("TWCFIG.DAT"))
        self.assertEqual(self.preview(["/PREVIEW"], game, FRIDAY).returncode, 99)


if __name__ == "__main__":
    unittest.main()
