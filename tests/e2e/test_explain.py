"""Every run that ends with an error says why on standard error, in one line:
the file as the system names it, the system's reason, and what the sysop
can do; under systemd each line carries its priority for the journal."""

import os
import subprocess
import tempfile
import unittest

from kvtest import (TRADER_SIZE, GameTestCase, base_env, frozen_at, run, trader_record, KELVORAN)

NOVA = trader_record(b"Nova", 1, 1500, 3000, 0)
NOBODY = 65534


def error_lines(result):
    return [line for line in result.stderr.decode().split("\n") if line and "warning" not in line]


class ExplainTest(GameTestCase):
    def test_each_failure_in_one_line(self):
        empty = tempfile.mkdtemp(prefix="kelvoran-e2e-")
        self.addCleanup(os.rmdir, empty)
        short = self.game([NOVA] * 13, count=20)  # 14 records: record 0 and traders 1 to 13
        table = [
            # what, the run, exit code, the line
            ("no game in the directory", lambda: run([], empty), 99,
             f"KEL-VORAN: {empty}/TWCFIG.DAT: No such file or directory; there is no game in {empty}: run "
             "KEL-VORAN in the game's directory, or give it with /DP:DIR"),
            ("no such directory", lambda: run(["/DP:/no/such/place"], empty), 99,
             "KEL-VORAN: /NO/SUCH/PLACE/TWCFIG.DAT: No such file or directory; there is no directory "
             "/NO/SUCH/PLACE: give the game's directory with /DP:DIR, or run KEL-VORAN in it (a drive letter X: "
             "needs KELVORAN_DRIVE_X)"),
            ("a short trader file", lambda: run(["/NE"], short.path), 9,
             f"KEL-VORAN: {short.path}/TWUSER.DAT: no whole record there; TWUSER.DAT holds 14 records (traders 1 "
             "to 13), but TWCFIG.DAT counts 20 traders: restore TWUSER.DAT, or mend the game's trader count"),
        ]
        for what, start, code, line in table:
            with self.subTest(what=what):
                result = start()
                self.assertEqual(result.returncode, code, result.stdout.decode()[-300:])
                self.assertEqual(error_lines(result), [line])

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run as a user who may read the game but not write it")
    def test_a_game_that_may_be_read_but_not_written(self):
        game = self.game([NOVA])
        os.chmod(game.path, 0o755)
        result = run([], game.path, user=(NOBODY, NOBODY))
        self.assertEqual(result.returncode, 99)
        self.assertEqual(error_lines(result), [
            f"KEL-VORAN: {game.path}/TWCFIG.DAT: Permission denied; the payday needs to write TWCFIG.DAT, which "
            "nobody may only read: give nobody write access to it, or run KEL-VORAN as the game's owner"])

    def test_another_run_and_a_stop_say_so(self):
        game = self.game([NOVA])
        import fcntl
        with open(game.file("TWUSER.DAT"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            result = run([], game.path)
        self.assertEqual(result.returncode, 75)
        self.assertEqual(error_lines(result), [
            f"KEL-VORAN: another KEL-VORAN run holds the lock on {game.path}/TWUSER.DAT; nothing was done: run it "
            "again when that run has ended"])

    def test_under_systemd_each_line_has_its_priority(self):
        empty = tempfile.mkdtemp(prefix="kelvoran-e2e-")
        self.addCleanup(os.rmdir, empty)
        def journal_lines(*args):
            read, write = os.pipe()
            info = os.fstat(write)
            env = base_env(dict(frozen_at("2026-12-25 10:00:00"), JOURNAL_STREAM=f"{info.st_dev}:{info.st_ino}"))
            done = subprocess.run([os.path.abspath(KELVORAN), *args], cwd=empty, env=env,
                                  stdout=subprocess.DEVNULL, stderr=write, timeout=30)
            os.close(write)
            with os.fdopen(read, "rb") as f:
                return done.returncode, f.read().decode().strip().split("\n"), env

        code, lines, env = journal_lines("/PAYDAY")
        self.assertEqual(code, 99)
        self.assertTrue(lines[0].startswith("<4>KEL-VORAN: warning: "), lines)
        self.assertTrue(lines[-1].startswith(f"<3>KEL-VORAN: {empty}/TWCFIG.DAT: "), lines)
        # a mistaken option, refused before the run, is an error line too
        code, lines, _ = journal_lines("/PREVEIW")
        self.assertEqual(code, 64)
        self.assertEqual(lines, ['<3>KEL-VORAN: unknown option "/PREVEIW": did you mean /PREVIEW?'])
        # a stream that is not the journal's gets no prefix
        other = subprocess.run([os.path.abspath(KELVORAN)], cwd=empty, env=env, capture_output=True, timeout=30)
        self.assertTrue(other.stderr.startswith(b"KEL-VORAN: "), other.stderr)


if __name__ == "__main__":
    unittest.main()
