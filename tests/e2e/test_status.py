"""/STATUS: the state of a game, nothing written, no lock taken: installed
and since when, the last payday and a cut one, today and the next payday,
and the files a real run could not write."""

import fcntl
import os
import unittest

import emulation
from kvtest import BULLET, FRIDAY, THURSDAY, GameTestCase, killed_at, lines, run, strace_works, trader_record

TRACED = strace_works() and not emulation.EMULATOR

TRADERS = [trader_record(b"Nova", 1, 1500, 3000, 1000), trader_record(b"Rask", 1, -1500, 3000, 50)]


class StatusTest(GameTestCase):
    def status(self, game, args=(), when=THURSDAY):
        before = game.snapshot()
        result = run(["/STATUS"] + list(args), game.path, when)
        self.assertEqual(game.snapshot(), before, "a status report wrote something")
        return result.returncode, lines(result.stdout)[6:-1]

    def test_the_states_of_a_game(self):
        fresh = self.game(TRADERS, installed=False)
        code, out = self.status(fresh)
        self.assertEqual(code, 0)
        self.assertEqual(out, [
            f"{BULLET} KEL-VORAN is not installed in this game: the next run installs it.",
            f"{BULLET} No payday has been made in this game yet (there is no KELVORAN.JNL).",
            f"{BULLET} Today, Thursday, 12-24-2026, is not a payday; the next one is Friday, 12-25-2026.",
            f"{BULLET} Every file a real run writes can be written."])

        paid = self.game(TRADERS, installed=False)
        run([], paid.path, FRIDAY)
        code, out = self.status(paid, when=FRIDAY)
        self.assertEqual(code, 0)
        self.assertEqual(out[:3], [
            f"{BULLET} KEL-VORAN is installed in this game since 12-25-2026.",
            f"{BULLET} The last payday was made on Friday, 12-25-2026, at 10:00:00 am.",
            f"{BULLET} Today, Friday, 12-25-2026, is a payday, and its payday was made already."])
        # the options given decide the paydays
        _, out = self.status(paid, ["/DAY:27"], when=FRIDAY)
        self.assertEqual(out[2], f"{BULLET} Today, Friday, 12-25-2026, is not a payday; the next one is "
                                 "Saturday, 12-26-2026.")
        _, out = self.status(paid, ["/DAY:0"], when=FRIDAY)
        self.assertEqual(out[2], f"{BULLET} Today, Friday, 12-25-2026, is not a payday; no day is a payday "
                                 "under /DAY:0.")

    @unittest.skipUnless(TRACED, "needs strace on the program itself")
    def test_a_cut_payday(self):
        cut = self.game(TRADERS)
        killed_at(self, cut, "TWUSER.DAT", "pwrite64", 2)  # Rask's credits: the payday is cut off
        code, out = self.status(cut, when=FRIDAY)
        self.assertEqual(code, 0)
        self.assertIn(f"{BULLET} A run was cut off in this game: the next run completes what it began.", out)

    def test_a_damaged_journal(self):
        damaged = self.game(TRADERS)
        damaged.write("KELVORAN.JNL", b"no journal at all")
        code, out = self.status(damaged)
        self.assertEqual(code, 65)
        self.assertTrue(out[1].startswith(f"{BULLET} KELVORAN.JNL is damaged ("), out)

    def test_a_short_trader_file_fails_the_next_payday(self):
        game = self.game(TRADERS)
        game.write("TWUSER.DAT", game.read("TWUSER.DAT")[:2 * 1426])  # Rask missing
        code, out = self.status(game, when=FRIDAY)
        self.assertEqual(code, 9)
        self.assertEqual(out[-2:], [
            f"{BULLET} TWUSER.DAT holds fewer traders than TWCFIG.DAT counts: a real run would pay nobody until it "
            "is mended.",
            f"{BULLET} A real run now would end with exit code 9."])
        result = run(["/STATUS"], game.path, FRIDAY)
        self.assertEqual(result.stderr.decode(),
                         f"KEL-VORAN: {game.path}/TWUSER.DAT: no whole record there; TWUSER.DAT holds 2 records "
                         "(traders 1 to 1), but TWCFIG.DAT counts 2 traders: restore TWUSER.DAT, or mend the game's "
                         "trader count\n")
        # the real run ends so, before anyone is paid
        self.assertEqual(run([], game.path, FRIDAY).returncode, 9)
        # on a day that is no payday, the next run succeeds
        code, out = self.status(game, when=THURSDAY)
        self.assertEqual(code, 0)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run as a user who may read the game but not write it")
    def test_files_a_real_run_could_not_write(self):
        game = self.game(TRADERS)
        game.write("TWSMF.DAT", b"")
        os.chmod(game.path, 0o755)  # root's: another user may read it, not write in it
        before = game.snapshot()
        result = run(["/STATUS"], game.path, THURSDAY, user=(65534, 65534))
        self.assertEqual(game.snapshot(), before)
        # a real run would end at TWCFIG.DAT, which every run opens for
        # update as it starts
        self.assertEqual(result.returncode, 99)
        self.assertEqual(lines(result.stdout)[-8:-1], [
            f"{BULLET} A real run could not write {name}: Permission denied."
            for name in ("TWCFIG.DAT", "TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.JNL", "KELVORAN.INS")] + [
            f"{BULLET} A real run now would end with exit code 99."])
        self.assertTrue(result.stderr.decode().startswith(f"KEL-VORAN: {game.path}/TWCFIG.DAT: Permission denied"),
                        result.stderr)

    def test_no_lock_is_taken_and_a_run_in_progress_is_seen(self):
        game = self.game(TRADERS)
        with open(game.file("TWUSER.DAT"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            code, out = self.status(game)
        self.assertEqual(code, 75)
        self.assertEqual(out[0], f"{BULLET} A KEL-VORAN run is using this game right now.")
        self.assertEqual(out[-1], f"{BULLET} A real run now would end with exit code 75.")


if __name__ == "__main__":
    unittest.main()
