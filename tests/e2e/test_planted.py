"""A game directory that others can write: links, dangling links, FIFOs,
directories, devices and sockets planted in place of the program's own files
and of the game's files; a root run that works as the directory's owner
with that owner's groups, or is refused where that owner is not plain; a
parameter file's link that a root run follows or refuses; the two windows
after a temporary file is written, and the one between a file's check and
its reopening by name where /proc is missing, each held open under strace
while a file is swapped in. Nothing outside the game's directories may
change."""

import ctypes
import grp
import os
import platform
import pwd
import re
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import time
import unittest

from kvtest import (BULLET, FRIDAY, KELVORAN, THURSDAY, TRADER_SIZE, GameDir, GameTestCase, base_env, config_record,
                    credits_of, frozen_at, lines, log_record, message_record, opens_of, run, strace_works,
                    tracing_opens, trader_record, without_proc)

NOVA = trader_record(b"Nova", 1, 1500, 3000, 0)


def unprivileged_user():
    try:
        entry = pwd.getpwnam("nobody")
        return entry.pw_uid, entry.pw_gid
    except KeyError:
        return 65534, 65534


ROOT = (0, 0)
OWNER = unprivileged_user()  # the board's own user, who owns the game's directory
OTHER = (2, 2) if OWNER != (2, 2) else (3, 3)  # another local user

GAME_CODES = {"TWCFIG.DAT": 99, "TWUSER.DAT": 9, "TWSMF.DAT": 4, "TWOPENG.DAT": 11}
OWN_FILES = ("KELVORAN.LOG", "KELVORAN.INS", "KELVORAN.JNL", "KELVORAN.INS.new", "KELVORAN.JNL.new")
PLANTS = ("link", "dangling", "fifo", "dir")
SPECIAL = ("fifo", "dir", "device", "socket")  # refused without an open for writing

needs_root = unittest.skipUnless(os.geteuid() == 0, "needs root: runs as root and as other users")
STRACE = strace_works()
needs_strace = unittest.skipUnless(STRACE, "strace cannot trace on this machine")


# --- directories of given owners --------------------------------------------

def give(path, owner):
    """The directory and everything directly in it (links themselves) to `owner`."""
    os.chown(path, *owner)
    for name in os.listdir(path):
        os.lchown(os.path.join(path, name), *owner)


def scratch_dir(test, owner, mode=0o755):
    path = tempfile.mkdtemp(prefix="kelvoran-planted-")
    test.addCleanup(shutil.rmtree, path, True)
    os.chmod(path, mode)
    os.chown(path, *owner)
    return path


def owned_game(test, owner=OWNER, mode=0o755, **kwargs):
    """A game of one trader in a directory of `owner` that every user can
    reach (the temporary parent is /tmp)."""
    game = test.game([NOVA], **kwargs)
    os.chmod(game.path, mode)
    give(game.path, owner)
    return game


def user_names(uid):
    """The ways a message may name a user: the number, and the login name."""
    try:
        return (str(uid), pwd.getpwuid(uid).pw_name)
    except KeyError:
        return (str(uid),)


def state_of(path):
    """What a run might change in a directory: every name's type, owner,
    mode and contents."""
    state = {}
    for name in sorted(os.listdir(path)):
        info = os.lstat(os.path.join(path, name))
        contents = None
        if stat.S_ISREG(info.st_mode):
            with open(os.path.join(path, name), "rb") as f:
                contents = f.read()
        state[name] = (stat.S_IFMT(info.st_mode), info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode), contents)
    return state


# --- what is planted ---------------------------------------------------------

def plant(path, kind, target, owner):
    if os.path.lexists(path):
        os.remove(path)
    if kind in ("link", "dangling"):
        os.symlink(target, path)
    elif kind == "fifo":
        os.mkfifo(path)
    elif kind == "dir":
        os.mkdir(path)
    elif kind == "device":
        os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))  # the null device
    elif kind == "socket":
        with socket.socket(socket.AF_UNIX) as listener:
            listener.bind(path)
    os.lchown(path, *owner)


_journal = []


def complete_journal():
    """The journal of a payday made today, as a real run leaves it."""
    if not _journal:
        game = GameDir([NOVA])
        try:
            result = run([], game.path)
            assert result.returncode == 0, result.stderr
            _journal.append(game.read("KELVORAN.JNL"))
        finally:
            game.remove()
    return _journal[0]


def taken_for(name):
    """Contents that the program would take for its own file of that name,
    so that a run following a link to them would change them."""
    return {
        "TWCFIG.DAT": config_record(1, game_day=0),  # a game day of 0 is written back
        "TWUSER.DAT": bytes(TRADER_SIZE) + NOVA,
        "TWSMF.DAT": message_record(b"Kept", 1, 0, b"10:00:00 am", b"12-24-26"),
        "TWOPENG.DAT": log_record(b"Kept", b"10:00:00 am", b"12/24/26"),
        "KELVORAN.LOG": b"A log of somebody else's\r\n",
        "KELVORAN.INS": b"12242026",
        "KELVORAN.INS.new": b"12242026",
        "KELVORAN.JNL": complete_journal(),
        "KELVORAN.JNL.new": b"Somebody else's file. " * 8,
    }[name]


@needs_root
class PlantedTest(GameTestCase):
    def case(self, name, kind, planter, runner):
        """Plants `kind` in place of `name` as `planter` and runs as `runner`;
        checks that nothing outside changed and how the run ended."""
        game = owned_game(self, installed=name != "KELVORAN.INS.new", mode=0o755 if planter == OWNER else 0o777)
        # A link of the run's own user to a game file is followed on purpose:
        # there only the privilege drop keeps root's files safe. Everywhere
        # else the file outside is one the directory's owner may write, so
        # that only refusing the link keeps it safe.
        followed = name in GAME_CODES and planter == OWNER
        outside = scratch_dir(self, ROOT if followed else OWNER)
        target = os.path.join(outside, name)
        kept = None
        if kind == "link":
            kept = taken_for(name)
            with open(target, "wb") as f:
                f.write(kept)
            os.chown(target, *(ROOT if followed else OWNER))
        if kind == "dangling":
            target = os.path.join(scratch_dir(self, OWNER), name)  # a directory the owner may write
        try:
            plant(game.file(name), kind, target, planter)
        except PermissionError as e:
            self.skipTest(f"cannot make a {kind} here: {e}")
        traders = game.read("TWUSER.DAT") if name != "TWUSER.DAT" else None
        wrapper = ()
        trace = os.path.join(outside, "trace")
        traced = name in GAME_CODES and kind in SPECIAL
        if traced and STRACE:
            wrapper = tracing_opens(trace)
        try:
            result = run(["/LOG"], game.path, FRIDAY, timeout=10, wrapper=wrapper,
                         user=None if runner == ROOT else runner)
        except subprocess.TimeoutExpired:
            self.fail(f"the run waited on the {kind} at {name}")
        if kind == "link":
            with open(target, "rb") as f:
                self.assertEqual(f.read(), kept, "the file outside was changed through the link")
        if kind == "dangling":
            self.assertFalse(os.path.lexists(target), "the run created a file outside")
        self.assertEnds(name, kind, game, result, traders)
        if traced and not STRACE:
            self.skipTest("strace cannot trace on this machine: the opens are not checked")
        if traced:
            self.assertEqual(opens_of(trace, name), [], "opened for writing before it was refused")

    def assertEnds(self, name, kind, game, result, traders):
        out, err, code = lines(result.stdout), result.stderr.decode(), result.returncode
        said = out[-8:] + err.split("\n")
        planted = game.file(name)
        if name == "KELVORAN.LOG":  # the run goes on without its log
            self.assertEqual(code, 0, err)
            self.assertIn("Unable to create KELVORAN.LOG.", out)
            self.assertIn("KELVORAN.LOG", err)
            self.assertIn(f"{BULLET} KELVORAN run is complete...", out)
        elif name == "KELVORAN.INS":  # a run-time error
            self.assertEqual(code, 5, said)
            self.assertRegex(err, r"^KEL-VORAN: run-time error 5: .*KELVORAN\.INS")
        elif name == "KELVORAN.JNL":  # the journal cannot be read: nothing paid
            self.assertEqual(code, 65, said)
            self.assertTrue([line for line in said if "KELVORAN.JNL" in line], said)
            self.assertEqual(game.read("TWUSER.DAT"), traders)
        elif name.endswith(".new") and kind == "dir":  # the step fails, the directory stays
            self.assertTrue(stat.S_ISDIR(os.lstat(planted).st_mode))
            if name == "KELVORAN.INS.new":
                self.assertNotEqual(code, 0)
                self.assertRegex(err, r"^KEL-VORAN: run-time error \d+: .*KELVORAN\.INS")
                self.assertFalse(game.exists("KELVORAN.INS"))
            else:
                self.assertEqual(code, 73, said)
                self.assertIn(f"{BULLET} Unable to write KELVORAN.JNL; the payday stops here...", out)
        elif name.endswith(".new"):  # removed, and the program's own file takes its place
            self.assertEqual(code, 0, said)
            self.assertFalse(os.path.lexists(planted))
            made = os.lstat(game.file(name[:-4]))
            self.assertTrue(stat.S_ISREG(made.st_mode))
            if name == "KELVORAN.INS.new":
                self.assertIn("  " + BULLET + " KEL-VORAN installation successful...", out)
                self.assertEqual(game.read("KELVORAN.INS"), b"12252026")
            self.assertIn(f"      {BULLET} Nova receives 22,500 credits...", out)
        else:  # a game file: the designed report and the file's exit code
            self.assertEqual(code, GAME_CODES[name], said)
            opening = f"  {name}." if name == "TWCFIG.DAT" else f"  OPENING {name}."  # the config's has no verb
            self.assertIn(opening, out)
            if kind != "dangling":
                at = out.index(opening)
                self.assertEqual(out[at - 1], "**ERROR** File access denied - ")
                if name == "TWCFIG.DAT":
                    self.assertEqual(out[at + 1], "Unable to open TWCFIG.DAT.")

    def test_planted_by_the_owner_then_a_root_run(self):
        for name in OWN_FILES + tuple(GAME_CODES):
            for kind in PLANTS + (SPECIAL[2:] if name in GAME_CODES else ()):
                with self.subTest(name=name, kind=kind):
                    self.case(name, kind, OWNER, ROOT)

    def test_links_of_another_user(self):
        # The directory is one the other user may write too; the run is
        # root's (taking on the owner) or the owner's own.
        for runner in (ROOT, OWNER):
            for name in OWN_FILES + tuple(GAME_CODES):
                for kind in ("link", "dangling"):
                    with self.subTest(runner=runner, name=name, kind=kind):
                        self.case(name, kind, OTHER, runner)

    def test_a_link_the_owner_made_to_its_own_file_is_followed(self):
        # A sysop may keep the game's files elsewhere and link them.
        game = owned_game(self)
        elsewhere = scratch_dir(self, OWNER)
        os.rename(game.file("TWUSER.DAT"), os.path.join(elsewhere, "TWUSER.DAT"))
        os.lchown(os.path.join(elsewhere, "TWUSER.DAT"), *OWNER)
        plant(game.file("TWUSER.DAT"), "link", os.path.join(elsewhere, "TWUSER.DAT"), OWNER)
        result = run(["/LOG"], game.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(elsewhere, "TWUSER.DAT"), "rb") as f:
            self.assertEqual(credits_of(f.read()[TRADER_SIZE:]), 22500)


@needs_root
class RootRunTest(GameTestCase):
    def test_files_made_by_a_root_run_belong_to_the_owner(self):
        # the game in the current directory, or named by /DP
        for separate in (False, True):
            with self.subTest(separate=separate):
                game = owned_game(self, installed=False)
                here = scratch_dir(self, OWNER) if separate else game.path
                args = [f"/DP:{game.path}"] if separate else []
                result = run(args + ["/LOG"], here)
                self.assertEqual(result.returncode, 0, result.stderr)
                made = [(game.path, "TWSMF.DAT"), (game.path, "TWOPENG.DAT"), (game.path, "KELVORAN.JNL"),
                        (here, "KELVORAN.LOG"), (here, "KELVORAN.INS")]
                for directory, name in made:
                    info = os.lstat(os.path.join(directory, name))
                    self.assertEqual((info.st_uid, info.st_gid), OWNER, name)
                for directory in {game.path, here}:
                    self.assertEqual([n for n, s in state_of(directory).items() if s[1:3] != OWNER], [], directory)
                log = os.path.join(here, "KELVORAN.LOG")
                size = os.path.getsize(log)
                again = run(args + ["/LOG", "/AGAIN"], here, user=OWNER)
                self.assertEqual(again.returncode, 0, again.stdout.decode()[-300:] + again.stderr.decode())
                self.assertNotIn("Unable to create KELVORAN.LOG.", lines(again.stdout))
                self.assertGreater(os.path.getsize(log), size)
                self.assertEqual(credits_of(game.traders()[1]), 45000)

    def refused(self, args, here, directories):
        """A root run refused before it opens a file of the game's or its own:
        one line on standard error, nothing made or changed."""
        before = {d: state_of(d) for d in directories}
        trace = os.path.join(scratch_dir(self, ROOT), "trace")
        wrapper = tracing_opens(trace) if STRACE else ()
        result = run(args + ["/LOG"], here, timeout=10, wrapper=wrapper)
        self.assertEqual(result.returncode, 77, result.stdout.decode()[-300:] + result.stderr.decode())
        err = result.stderr.decode()
        self.assertEqual(err.count("\n"), 1, err)
        for d in directories:
            self.assertEqual(state_of(d), before[d], d)
        if STRACE:
            for name in tuple(GAME_CODES) + OWN_FILES:
                self.assertEqual(opens_of(trace, name, writing=False), [], name)
        return err

    def test_root_refuses_directories_of_two_owners(self):
        # the data directory's owner, the current directory's owner
        for data_owner, here_owner in ((OWNER, OTHER), (OWNER, ROOT), (ROOT, OWNER)):
            with self.subTest(data=data_owner, here=here_owner):
                game = owned_game(self, data_owner, installed=False, game_day=0)
                here = scratch_dir(self, here_owner)
                err = self.refused([f"/DP:{game.path}"], here, (game.path, here))
                # each directory named by its path or by its owner
                for path, owner in ((game.path, data_owner), (here, here_owner)):
                    self.assertTrue(path in err or [n for n in user_names(owner[0]) if re.search(rf"\b{n}\b", err)],
                                    (err, path, owner))

    def test_root_refuses_its_own_directory_that_others_can_write(self):
        for mode in (0o775, 0o757, 0o1777):
            with self.subTest(mode=oct(mode)):
                game = owned_game(self, ROOT, mode, installed=False, game_day=0)
                self.refused([], game.path, (game.path,))

    def test_a_root_run_gains_no_group_the_owner_lacks(self):
        disk = grp.getgrnam("disk")
        if pwd.getpwuid(OWNER[0]).pw_name in disk.gr_mem:
            self.skipTest("the owner is in group disk here")
        game = owned_game(self)
        self.assertEqual(run([], game.path, THURSDAY).returncode, 0)
        os.chown(game.path, OWNER[0], disk.gr_gid)  # as a setgid parent directory would leave it
        outside = scratch_dir(self, ROOT)
        victim = os.path.join(outside, "victim")
        with open(victim, "w") as f:
            f.write("the group's file\n")
        os.chown(victim, 0, disk.gr_gid)
        os.chmod(victim, 0o660)
        plant(game.file("TWOPENG.DAT"), "link", victim, OWNER)  # the owner's own link
        result = run(["/AGAIN"], game.path)
        with open(victim) as f:
            self.assertEqual(f.read(), "the group's file\n")
        # followed as the owner, who may not write the group's file
        self.assertEqual(result.returncode, GAME_CODES["TWOPENG.DAT"], result.stdout.decode()[-400:])
        out = lines(result.stdout)
        self.assertEqual(out[-3:], ["**ERROR** File access denied - ", "  OPENING TWOPENG.DAT.", ""])

    def test_a_root_run_takes_the_directory_s_group_only_when_the_owner_is_in_it(self):
        # (owner, the directory's group, the group of the files the run makes)
        cases = [(OWNER, grp.getgrnam("disk").gr_gid, OWNER[1])]
        member = [(pwd.getpwnam(m), g.gr_gid) for g in grp.getgrall() for m in g.gr_mem
                  if m in {p.pw_name for p in pwd.getpwall()} and pwd.getpwnam(m).pw_gid != g.gr_gid]
        if member:  # a user in a group besides its own
            entry, group = member[0]
            cases.append(((entry.pw_uid, entry.pw_gid), group, group))
        for owner, group, made in cases:
            with self.subTest(owner=owner, group=group):
                game = owned_game(self, owner, installed=False)
                os.chown(game.path, owner[0], group)
                result = run([], game.path, THURSDAY)
                self.assertEqual(result.returncode, 0, result.stderr)
                for name in ("TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.JNL", "KELVORAN.INS"):
                    self.assertEqual(os.lstat(game.file(name)).st_gid, made, name)
        if not member:
            self.skipTest("no user here is in a group besides its own: that case is not run")

    def test_a_root_run_refuses_an_owner_the_user_database_does_not_know(self):
        unknown = next(uid for uid in range(4242, 60000) if uid not in {p.pw_uid for p in pwd.getpwall()})
        game = owned_game(self, (unknown, unknown), installed=False, game_day=0)
        err = self.refused([], game.path, (game.path,))
        self.assertIn(f"uid {unknown}", err)
        self.assertIn("user database", err)

    def test_root_s_own_directory_that_only_root_can_write_is_run_as_root(self):
        game = owned_game(self, ROOT, 0o755, installed=False)
        result = run(["/LOG"], game.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(credits_of(game.traders()[1]), 22500)
        self.assertEqual(os.lstat(game.file("KELVORAN.LOG")).st_uid, 0)


@needs_root
class ParameterFileLinkTest(GameTestCase):
    def test_a_root_run_follows_a_parameter_file_link_only_of_root_or_its_directory_s_owner(self):
        # the link's owner, who runs, whether the link is followed (the
        # directory owner's with a relative text)
        for link_owner, runner, followed in ((OTHER, ROOT, False), (OWNER, ROOT, True), (ROOT, ROOT, True),
                                             (OTHER, OWNER, True)):
            with self.subTest(link=link_owner, runner=runner):
                game = owned_game(self)
                where = scratch_dir(self, OWNER, 0o777)  # others may write in it
                elsewhere = scratch_dir(self, ROOT)
                target = os.path.join(elsewhere, "options")
                with open(target, "wb") as f:
                    f.write(b"/GB:1\n/GA:0\n/GE:0\n/NE\n")
                os.chmod(target, 0o644)
                name = os.path.join(where, "payday.prm")
                plant(name, "link", os.path.relpath(target, where) if link_owner == OWNER else target, link_owner)
                result = run(["@" + name], game.path, user=None if runner == ROOT else runner)
                if followed:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertIn(f"{BULLET} Nova receives 1 credits...", result.stdout.decode())
                else:
                    self.assertEqual(result.returncode, 5)
                    self.assertEqual(result.stdout.decode(), f"Error opening parameter file: {name}.\n")
                    self.assertEqual(result.stderr.decode(), f"KEL-VORAN: {name}: a symbolic link that another "
                                                             "user owns, which is not followed\n")
                    self.assertEqual(credits_of(game.traders()[1]), 0)

    def test_a_root_run_reads_options_from_a_pipe(self):
        game = owned_game(self)
        result = run([], game.path, wrapper=("bash", "-c", 'exec "$0" "$@" @<(printf "/GB:1\n/GA:0\n/GE:0\n")'))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"{BULLET} Nova receives 1 credits...", result.stdout.decode())


# --- a run held at a call -----------------------------------------------------

PR_SET_CHILD_SUBREAPER = 36
# The numbers of the calls a run is held at, where the machine is known: the
# tracer stops the run briefly at every call, and only a stop at the held
# call itself is the hold.
CALL_NUMBERS = {
    "x86_64": {"rename": {82, 264, 316}, "write": {1, 18, 296, 328}, "fsync": {74, 75}, "fstat": {5, 262}},
    "aarch64": {"rename": {38, 276}, "write": {64, 68, 70, 287}, "fsync": {82, 83}, "fstat": {79, 80}},
}.get(platform.machine(), {})
HOLD = 60_000_000  # microseconds: longer than any test, the hold ends when the tracer is taken away


def set_subreaper(on):
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, int(on), 0, 0, 0)


class HeldRun:
    """A root run under strace that is held at the end of the first of
    `calls` (of the `kind` in CALL_NUMBERS) on one of `paths` (the
    `at`-th of `held` of them, when given), however long the test needs,
    until release() takes the tracer away and the run goes on from there.
    `also` are more strace arguments (another injection), `inside` a
    command that the tracer runs the program through (one that execs it,
    as a mount namespace's). The tracer runs
    as a grandchild (-D), so the run is this process's child and gives its
    exit code; as a subreaper this process also reaps the tracer."""

    def __init__(self, test, cwd, args, when, kind, calls, paths, held=None, at=None, also=(), inside=()):
        self.numbers = CALL_NUMBERS.get(kind)
        set_subreaper(True)
        test.addCleanup(set_subreaper, False)
        command = ["strace", "-D", "-o", "/dev/null", "-e", "trace=" + calls,
                   "-e", f"inject={held or calls}:delay_exit={HOLD}" + (f":when={at}" if at else "")] + list(also)
        for path in paths:
            command += ["-P", path]
        self.process = subprocess.Popen(command + list(inside) + [os.path.abspath(KELVORAN)] + args, cwd=cwd,
                                        env=base_env(frozen_at(when)), stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.test = test
        test.addCleanup(self.end)

    def proc(self, name):
        with open(f"/proc/{self.process.pid}/{name}") as f:
            return f.read()

    def held_call(self):
        """The call the run is stopped in by its tracer, as /proc shows it
        (number and arguments), or None."""
        try:
            state = self.proc("stat").rsplit(")", 1)[1].split()[0]
            call = self.proc("syscall").split()
        except (OSError, IndexError):
            return None
        # ("running" when it has just been let go on)
        return call if state == "t" and call and call[0].isdigit() else None

    def checks_type_of(self, path):
        """A test of wait_until: the call is the fstat of a descriptor open
        on `path` (an fstatat of it with AT_EMPTY_PATH)."""
        def ready(call):
            try:
                named = os.readlink(f"/proc/{self.process.pid}/fd/{int(call[1], 16)}")
            except (OSError, ValueError, IndexError):
                return False
            return int(call[4], 16) & 0x1000 != 0 and named == os.path.realpath(path)
        return ready

    def wait_until(self, ready):
        """Polls until the run is stopped at the held call and `ready(call)`
        holds; then checks that the stop lasts (it is the hold, not a passing
        stop of the tracer's)."""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            self.test.assertIsNone(self.process.poll(), "the run ended without being held")
            call = self.held_call()
            if call and (not self.numbers or int(call[0]) in self.numbers) and ready(call):
                time.sleep(0.02)
                self.test.assertEqual(self.held_call(), call, "the run was not held")
                return call
            time.sleep(0.001)
        self.test.fail("the run was never held at the call")

    def tracer(self):
        for line in self.proc("status").split("\n"):
            if line.startswith("TracerPid:"):
                return int(line.split()[1])
        return 0

    def release(self):
        tracer = self.tracer()
        self.test.assertNotEqual(tracer, 0)
        os.kill(tracer, signal.SIGKILL)  # its tracee is let go and carries on
        try:
            os.waitpid(tracer, 0)
        except ChildProcessError:
            pass
        out, err = self.process.communicate(timeout=30)
        return self.process.returncode, out, err

    def end(self):
        if self.process.poll() is None:
            tracer = self.tracer()
            if tracer:
                os.kill(tracer, signal.SIGKILL)
            self.process.kill()
            self.process.communicate()


def swap_in_link(game, name, target, owner=OWNER):
    """Puts a link of `owner` (the directory's) in place of `name` at once."""
    fresh = game.file("swap.tmp")
    os.symlink(target, fresh)
    os.lchown(fresh, *owner)
    os.rename(fresh, game.file(name))


IN_OPEN = 0x20


class OpenWatch:
    """Tells whether anyone opened a file after the watch began (inotify)."""

    def __init__(self, test, path):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        test.assertGreaterEqual(self.fd, 0)
        test.addCleanup(os.close, self.fd)
        test.assertGreaterEqual(libc.inotify_add_watch(self.fd, os.fsencode(path), IN_OPEN), 0)

    def opened(self):
        try:
            return len(os.read(self.fd, 4096)) > 0
        except BlockingIOError:
            return False


@needs_root
@needs_strace
class ReopenRaceTest(GameTestCase):
    def outside_file(self):
        path = os.path.join(scratch_dir(self, OWNER), "precious")  # the owner may write it
        with open(path, "wb") as f:
            f.write(b"Precious lines of another file. " * 8)
        os.chown(path, *OWNER)
        return path

    def assertUnchanged(self, path):
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"Precious lines of another file. " * 8, "written through the link")

    def test_journal_swapped_for_a_link_after_its_rename(self):
        game = owned_game(self)
        outside = self.outside_file()
        held = HeldRun(self, game.path, ["/LOG"], FRIDAY, "rename", "?rename,renameat,?renameat2",
                       ["KELVORAN.JNL.new", game.file("KELVORAN.JNL.new")])

        def renamed(call):
            journal = game.file("KELVORAN.JNL")
            return (not os.path.lexists(game.file("KELVORAN.JNL.new")) and os.path.lexists(journal)
                    and stat.S_ISREG(os.lstat(journal).st_mode))
        call = held.wait_until(renamed)
        swap_in_link(game, "KELVORAN.JNL", outside)
        self.assertEqual(held.held_call(), call)
        code, out, err = held.release()
        self.assertUnchanged(outside)
        self.assertGreaterEqual(code, 0, err)  # ended by itself, with an error or not

    def test_marker_swapped_for_a_link_before_its_rename(self):
        game = owned_game(self, installed=False)
        outside = self.outside_file()
        marker = game.file("KELVORAN.INS.new")
        # held once the marker is written and synced, before its rename
        held = HeldRun(self, game.path, [], THURSDAY, "fsync", "fsync,?fdatasync",
                       [os.path.realpath(marker), "KELVORAN.INS.new"])

        def written(call):
            try:
                return stat.S_ISREG(os.lstat(marker).st_mode) and game.read("KELVORAN.INS.new") == b"12242026"
            except OSError:
                return False
        call = held.wait_until(written)
        swap_in_link(game, "KELVORAN.INS.new", outside)
        self.assertEqual(held.held_call(), call)
        code, out, err = held.release()
        self.assertUnchanged(outside)
        self.assertGreaterEqual(code, 0, err)
        # the link was caught after the rename and is not left as the marker
        self.assertFalse(os.path.lexists(game.file("KELVORAN.INS")))

    def without_proc(self):
        return without_proc(self)

    def test_a_game_file_swapped_for_a_link_is_not_followed_where_it_is_reopened_by_name(self):
        # Where /proc is missing a game file is reopened by its name once its
        # type is checked; a link put there meanwhile is never followed
        # (though a link of the run's user found at the first look is).
        game = owned_game(self, mode=0o777)  # others may write in it
        outside = self.outside_file()
        watch = OpenWatch(self, outside)
        userdat = game.file("TWUSER.DAT")
        # held after the type check of its first open (its name looked up,
        # then the descriptor's type checked)
        held = HeldRun(self, game.path, [], FRIDAY, "fstat", "newfstatat", ["TWUSER.DAT", os.path.realpath(userdat)],
                       at=2, inside=self.without_proc())
        held.wait_until(held.checks_type_of(userdat))
        swap_in_link(game, "TWUSER.DAT", outside, OTHER)
        code, out, err = held.release()
        self.assertFalse(watch.opened(), "the link swapped in was followed")
        self.assertUnchanged(outside)
        self.assertEqual(code, GAME_CODES["TWUSER.DAT"], err)
        self.assertIn("replaced by another file while it was in use", err.decode())

    def test_a_run_log_swapped_in_is_not_written_before_it_is_checked(self):
        # The run log is created when missing, and the log another run made
        # after it was found missing is added to. Where it is reopened by its
        # name, the file it reaches is written only once it is the one checked.
        game = owned_game(self)
        outside = self.outside_file()
        log = game.file("KELVORAN.LOG")
        game.write("KELVORAN.LOG", b"")
        os.chown(log, *OWNER)
        # The first look is told the log is missing (as if the file came
        # just after it); held after the type check of the second.
        held = HeldRun(self, game.path, ["/LOG"], FRIDAY, "fstat", "openat,newfstatat",
                       ["KELVORAN.LOG", os.path.realpath(log)], held="newfstatat", at=3,
                       also=("-e", "inject=openat:error=ENOENT:when=1"), inside=self.without_proc())
        held.wait_until(held.checks_type_of(log))
        os.link(outside, game.file("swap.tmp"))  # the same file under a second name
        os.rename(game.file("swap.tmp"), log)
        code, out, err = held.release()
        self.assertUnchanged(outside)
        self.assertEqual(code, 0, err)
        self.assertIn("Unable to create KELVORAN.LOG.", lines(out))
        self.assertIn("KELVORAN.LOG: replaced by another file while it was in use", err.decode())


if __name__ == "__main__":
    unittest.main()
