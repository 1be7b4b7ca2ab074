"""The Windows build of kelvoran under Wine, against the Linux build.

A payday, an install and a removal on a sample game (made by the Linux
kelvoran-game) must write the same bytes and say the same words as the
Linux kelvoran, under the same frozen clock (libfaketime in the Wine
loader, which scripts/wine-run preloads) and the same locale: en_US of
ISO-8859-1 on both sides, so that the separators agree and both write the
console's rules and bullets in ASCII (a Windows program writes UTF-8 into
a pipe only where the system's ANSI code page is UTF-8, and under Wine it is
code page 1252; a Linux one where the locale's character set is UTF-8). A preview writes nothing. A game
file that another Windows program holds (kelvoran-hold, a real second
process under the same Wine server, that opens the file with a share mode
that lets no writer in) ends the run with exit code 75, says the file is in
use by the game, and nothing is written. And a run killed mid-payday is
completed by the next one: strace -f on the Wine loader kills the program
(SIGKILL) at its N-th write of a game file or the journal; Wine's client
makes the program's file writes itself (pwrite64 at an offset, write at an
append's end), so strace -P counts exactly the program's calls on that one
file. The next run must leave the same game as an uninterrupted payday.

Run by scripts/test-windows, with:
  KELVORAN          the Linux kelvoran (build/kelvoran)
  KELVORAN_GAME     the Linux kelvoran-game (build/kelvoran-game)
  KELVORAN_LOCALES  a directory of locales holding en_US.ISO-8859-1
  KELVORAN_WINDOWS  kelvoran.exe (build-win64/kelvoran.exe)
  KELVORAN_HOLDER   kelvoran-hold.exe (build-win64/tests/kelvoran-hold.exe)
  KELVORAN_WINEPREFIX  the Wine prefix (else one made for this run and removed)

A Wine server is kept running for the whole run (wineserver -p), started
without the frozen clock: the server's timeouts must run."""

import concurrent.futures
import contextlib
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

import kvtest
from kvtest import FRIDAY, GameDirAt, base_env, strace_works

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, "..", "..", "scripts", "wine-run")
WINESERVER = "/usr/lib/wine/wineserver64"
WINDOWS = os.environ.get("KELVORAN_WINDOWS", "build-win64/kelvoran.exe")
HOLDER = os.environ.get("KELVORAN_HOLDER", "build-win64/tests/kelvoran-hold.exe")
# The locale of both builds: under Wine the locale follows LC_ALL.
LOCALE = {"LC_ALL": "en_US.ISO-8859-1"}
GAME_FILES = ("TWCFIG.DAT", "TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.INS")
PAYDAY = ["/DAY:1234567", "/LOG"]
PARALLEL = max(2, os.cpu_count() or 2)

_OWN_PREFIX = []


def setUpModule():
    if not os.path.isdir(os.path.join(kvtest.LOCALES, LOCALE["LC_ALL"])):
        raise RuntimeError(f"KELVORAN_LOCALES must name a directory holding the locale {LOCALE['LC_ALL']} "
                           "(localedef -i en_US -f ISO-8859-1 DIR/en_US.ISO-8859-1)")
    if "KELVORAN_WINEPREFIX" not in os.environ:
        prefix = tempfile.mkdtemp(prefix="kelvoran-wine-")
        _OWN_PREFIX.append(prefix)
        os.environ["KELVORAN_WINEPREFIX"] = prefix
    # The server first, without libfaketime; it stays until told to go (it
    # ends at once, with an exit code of its own, where one runs already).
    # Then one program, which sets the prefix up on its first use.
    subprocess.run([WINESERVER, "-p"], env=dict(os.environ, WINEPREFIX=os.environ["KELVORAN_WINEPREFIX"]))
    subprocess.run([WINE_RUN, os.path.abspath(HOLDER)], env=wine_env(), capture_output=True, timeout=120)


def tearDownModule():
    for prefix in _OWN_PREFIX:
        subprocess.run([WINESERVER, "-k"], env=dict(os.environ, WINEPREFIX=prefix))
        shutil.rmtree(prefix, ignore_errors=True)


def wine_env(when=None):
    """The environment of a Windows program: scripts/wine-run preloads
    libfaketime into the loader when FAKETIME is set (an absolute time, as
    Wine needs)."""
    extra = dict(LOCALE, KELVORAN_WINEPREFIX=os.environ["KELVORAN_WINEPREFIX"])
    if when:
        extra.update(FAKETIME=when, FAKETIME_DONT_RESET="1")
    return base_env(extra)


def run_windows(args, cwd, when=FRIDAY, wrapper=(), timeout=120):
    """kelvoran.exe run in `cwd` under Wine with the clock frozen at `when`."""
    command = list(wrapper) + [WINE_RUN, os.path.abspath(WINDOWS)] + list(args)
    return subprocess.run(command, cwd=cwd, env=wine_env(when), stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=timeout)


def run_linux(args, cwd, when=FRIDAY):
    return kvtest.run(args, cwd, when, env=LOCALE)


def windows_path(path):
    """The Wine path of a Linux path (Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def differing(ours, theirs, names=None):
    """The names of the files whose bytes differ between two snapshots
    (only `names`, when given), one missing on one side among them."""
    names = names or sorted(set(ours) | set(theirs))
    return [name for name in names if ours.get(name) != theirs.get(name)]


def same_words(test, linux, windows, linux_game, windows_game):
    """The two runs ended alike and wrote the same lines, the game's path
    written as GAME."""
    test.assertEqual(windows.returncode, linux.returncode, windows.stderr.decode(errors="replace"))
    for stream in ("stdout", "stderr"):
        ours = getattr(linux, stream).decode().replace(os.path.abspath(linux_game) + "/", "GAME\\")
        theirs = getattr(windows, stream).decode().replace(windows_path(windows_game) + "\\", "GAME\\")
        test.assertEqual(theirs.replace("\r\n", "\n"), ours, stream)


class WineTestCase(unittest.TestCase):
    def directory(self):
        path = tempfile.mkdtemp(prefix="kelvoran-wine-e2e-")
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def sample_game(self, traders=20, variant=1):
        """A fresh sample game (not installed) in a directory of its own."""
        path = os.path.join(self.directory(), "game")
        subprocess.run([kvtest.KELVORAN_GAME, "new", path, "--traders", str(traders), "--variant", str(variant)],
                       check=True, capture_output=True)
        return path

    def copy(self, game, name):
        path = os.path.join(os.path.dirname(game), name)
        shutil.copytree(game, path)
        return path

    def installed_game(self, traders=20, variant=1):
        """A sample game installed and paid once by the Linux build (a day
        earlier), so that its message file and log are there."""
        game = self.sample_game(traders, variant)
        result = run_linux(["/DAY:1234567"], game, kvtest.THURSDAY)
        self.assertEqual(result.returncode, 0, result.stderr)
        return game


class SameBytesAsLinux(WineTestCase):
    # (what, traders, variant, whether the game is installed first, the runs
    # made one after the other)
    CASES = [
        ("a first run: the install and a payday", 20, 1, False, [PAYDAY]),
        ("a first run on a day that is no payday: the install alone", 20, 2, False, [["/DAY:1"]]),
        ("a payday of several batches, then a removal", 600, 3, True, [PAYDAY, ["/REMOVE", "/LOG"]]),
        ("a removal on a fresh game: the install, then the removal", 20, 4, False, [["/REMOVE"]]),
    ]

    def test_the_same_bytes_and_words_as_the_linux_build(self):
        def case(row):
            what, traders, variant, installed, runs = row
            game = self.installed_game(traders, variant) if installed else self.sample_game(traders, variant)
            linux, windows = self.copy(game, "linux"), self.copy(game, "windows")
            outcome = []
            for args in runs:
                outcome.append((args, run_linux(args, linux), run_windows(args, windows)))
            return row, game, linux, windows, outcome

        with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
            done = list(pool.map(case, self.CASES))
        for (what, _, _, _, _), game, linux, windows, outcome in done:
            with self.subTest(what):
                for args, on_linux, on_windows in outcome:
                    with self.subTest(args=args):
                        same_words(self, on_linux, on_windows, linux, windows)
                # Every file, the journal and the run log too, as after the
                # last run; and the runs wrote something.
                self.assertEqual(differing(GameDirAt(windows).snapshot(), GameDirAt(linux).snapshot()), [])
                self.assertNotEqual(differing(GameDirAt(linux).snapshot(), GameDirAt(game).snapshot()), [])


class Preview(WineTestCase):
    def test_a_preview_writes_nothing_and_says_what_the_payday_would_pay(self):
        game = self.installed_game()
        linux, windows = self.copy(game, "linux"), self.copy(game, "windows")
        before = GameDirAt(game).snapshot()
        on_linux = run_linux(["/PREVIEW", "/DAY:1234567"], linux)
        on_windows = run_windows(["/PREVIEW", "/DAY:1234567"], windows)
        self.assertEqual(on_windows.returncode, 0, on_windows.stderr)
        self.assertIn(b"receives", on_windows.stdout)
        same_words(self, on_linux, on_windows, linux, windows)
        self.assertEqual(differing(GameDirAt(windows).snapshot(), before), [])


@contextlib.contextmanager
def held(game, name, share):
    """kelvoran-hold holding the game's file `name` with the share mode
    `share` ("none", "read") until the block ends."""
    holder = subprocess.Popen([WINE_RUN, os.path.abspath(HOLDER), name, share], cwd=game, env=wine_env(),
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        line = holder.stdout.readline()
        if line.strip() != b"held":
            raise AssertionError(f"kelvoran-hold could not hold {name}")
        yield
    finally:
        holder.stdin.close()
        holder.wait(timeout=60)
        holder.stdout.close()


class HeldFile(WineTestCase):
    # (the file another program holds, the share mode of its open); a share
    # mode that lets readers in keeps the run's writes out all the same.
    # TWCFIG.DAT, read at start-up, cannot be read at all when it is shared
    # with no one: the run ends there, in the same words.
    CASES = [("TWUSER.DAT", "none"), ("TWUSER.DAT", "read"), ("TWSMF.DAT", "none"), ("TWOPENG.DAT", "read"),
             ("TWCFIG.DAT", "none")]

    def test_a_file_another_program_holds_ends_the_run_with_75_and_nothing_written(self):
        def case(row):
            name, share = row
            game = self.installed_game()
            before = GameDirAt(game).snapshot()
            with held(game, name, share):
                result = run_windows(PAYDAY, game)
                during = GameDirAt(game).snapshot()
            # Once the other program has gone, the payday is made.
            after = run_windows(PAYDAY, game)
            return row, game, before, result, during, after

        with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
            done = list(pool.map(case, self.CASES))
        for (name, share), game, before, result, during, after in done:
            with self.subTest(file=name, share=share):
                stderr = result.stderr.decode()
                self.assertEqual(result.returncode, 75, stderr)
                self.assertIn(f"{windows_path(game)}\\{name} is in use by the game: another program has it open",
                              stderr)
                self.assertIn("nothing was paid: run again when no player is in the game", stderr)
                self.assertIn(f"{name} is in use by the game; nothing was paid...", result.stdout.decode())
                self.assertEqual(differing(during, before), [])
                self.assertEqual(after.returncode, 0, after.stderr)
                self.assertTrue(GameDirAt(game).read("TWUSER.DAT") != before["TWUSER.DAT"], "nothing was paid after")


@unittest.skipUnless(strace_works(), "strace cannot trace here")
class KilledMidPayday(WineTestCase):
    # (the file, the call on it, the N-th of which kills the program): the
    # journal's plan written and nothing paid; the Federation's batches
    # written, the Underground's not (a game of 600 traders has three
    # batches a part); the messages of the Federation's first batch appended
    # and of its second not; the journal's plan of the Underground, after the
    # Federation's credits and messages.
    CASES = [("TWUSER.DAT", "pwrite64", 1), ("TWUSER.DAT", "pwrite64", 4), ("TWSMF.DAT", "write", 2),
             ("KELVORAN.JNL", "pwrite64", 2)]

    def test_a_payday_killed_is_completed_by_the_next_run(self):
        game = self.installed_game(traders=600, variant=5)
        reference = self.copy(game, "reference")
        result = run_linux(PAYDAY, reference)
        self.assertEqual(result.returncode, 0, result.stderr)
        paid = GameDirAt(reference).snapshot()

        def case(row):
            name, call, n = row
            cut = self.copy(game, f"{name}-{call}-{n}")
            journal = GameDirAt(cut).read("KELVORAN.JNL")
            killer = ("strace", "-f", "-o", "/dev/null", "-P", os.path.join(os.path.realpath(cut), name), "-e",
                      f"trace={call}", "-e", f"inject={call}:signal=KILL:when={n}")
            killed = run_windows(PAYDAY, cut, wrapper=killer)
            left = GameDirAt(cut).snapshot()
            again = run_windows(PAYDAY, cut)
            return row, killed, journal, left, again, GameDirAt(cut).snapshot()

        with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
            done = list(pool.map(case, self.CASES))
        for (name, call, n), killed, journal, left, again, final in done:
            with self.subTest(file=name, call=call, n=n):
                self.assertEqual(killed.returncode, -signal.SIGKILL,
                                 f"not killed at {call} {n} on {name}: " + killed.stdout.decode()[-300:])
                self.assertTrue(left["TWUSER.DAT"] != paid["TWUSER.DAT"], "the kill came after the payday")
                self.assertTrue(left["KELVORAN.JNL"] != journal, "the kill came before the payday began")
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertEqual(differing(final, paid, GAME_FILES), [])


if __name__ == "__main__":
    unittest.main()
