"""Every run that ends with an error says why on standard error, in one line:
the file as the system names it, the system's reason, and what the sysop
can do; under systemd each line carries its priority for the journal."""

import grp
import os
import pwd
import shutil
import subprocess
import tempfile
import unittest

from kvtest import (TRADER_SIZE, GameTestCase, base_env, frozen_at, run, trader_record, KELVORAN)

NOVA = trader_record(b"Nova", 1, 1500, 3000, 0)
NOBODY = 65534
DAEMON = 1  # a second user who is not the game's owner
needs_root = unittest.skipUnless(os.geteuid() == 0, "needs root to run as the game's owner and as other users")


def user_name(uid):
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return f"uid {uid}"


def group_name(gid):
    try:
        return grp.getgrgid(gid).gr_name
    except KeyError:
        return f"gid {gid}"


# A wrapper that runs a program in a mount namespace of its own in which the
# directory given after it is mounted read-only (the current directory is
# entered again, for it may be that directory).
def read_only(directory):
    return ("unshare", "-m", "--propagation", "private", "sh", "-c",
            'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0" && cd "$(pwd -P)" && exec "$@"',
            directory)


# A wrapper that makes standard error the systemd journal's stream, as the
# service has it: JOURNAL_STREAM names its device and inode.
AS_A_SERVICE = ("sh", "-c", 'JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) exec "$@"', "sh")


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
            ("a drive that is not mapped", lambda: run(["/DP:C:\\TW"], empty), 99,
             "KEL-VORAN: C:\\TW\\TWCFIG.DAT: no directory is set for the drive C:; the game's directory C:\\TW\\ "
             "needs KELVORAN_DRIVE_C, the directory that C: stands for (KELVORAN_DRIVE_C=/srv/bbs makes it "
             "/srv/bbs/TW), or give it with /DP:DIR as this system names it"),
            ("a mapped drive without the directory",
             lambda: run(["/DP:C:\\TW"], empty, env={"KELVORAN_DRIVE_C": empty}), 99,
             f"KEL-VORAN: {empty}/TW/TWCFIG.DAT: No such file or directory; there is no directory {empty}/TW "
             f"(C:\\TW\\, with KELVORAN_DRIVE_C={empty}): give the game's directory with /DP:DIR, or run KEL-VORAN "
             "in it"),
            ("/DP without a directory", lambda: run(["/DP"], empty), 99,
             "KEL-VORAN: /TWCFIG.DAT: No such file or directory; /DP names no directory: DP needs the game's "
             "directory (/DP:DIR), or leave /DP out for the current directory"),
            ("a short trader file", lambda: run(["/NE"], short.path), 9,
             f"KEL-VORAN: {short.path}/TWUSER.DAT: no whole record there; TWUSER.DAT holds 14 records (traders 1 "
             "to 13), but TWCFIG.DAT counts 20 traders: restore TWUSER.DAT, or mend the game's trader count"),
        ]
        for what, start, code, line in table:
            with self.subTest(what=what):
                result = start()
                self.assertEqual(result.returncode, code, result.stdout.decode()[-300:])
                self.assertEqual(error_lines(result), [line])

    @needs_root
    def test_a_game_that_may_be_read_but_not_written(self):
        game = self.game([NOVA])
        os.chmod(game.path, 0o755)
        result = run([], game.path, user=(NOBODY, NOBODY))
        self.assertEqual(result.returncode, 99)
        self.assertEqual(error_lines(result), [
            f"KEL-VORAN: {game.path}/TWCFIG.DAT: Permission denied; the payday needs to write TWCFIG.DAT (owner "
            "root, group root, mode 0644), which nobody may only read: run KEL-VORAN as root"])

    @needs_root
    def test_a_refused_file_says_what_would_give_access(self):
        owner, other = user_name(NOBODY), user_name(DAEMON)
        owners_group = pwd.getpwuid(NOBODY).pw_gid
        group = group_name(owners_group)
        table = [
            # who runs (None: root), TWUSER.DAT's owner, group and mode, the options, the hint
            ((NOBODY, owners_group), NOBODY, owners_group, 0o000, [],
             "TWUSER.DAT has mode 0000: give its owner read and write (chmod u+rw)"),
            ((NOBODY, owners_group), NOBODY, owners_group, 0o200, ["/PREVIEW"],
             "TWUSER.DAT has mode 0200: give its owner read (chmod u+r)"),
            # a run as root takes on the owner of the game's directory
            (None, NOBODY, owners_group, 0o444, [], "TWUSER.DAT has mode 0444: give its owner write (chmod u+w)"),
            ((DAEMON, DAEMON), NOBODY, owners_group, 0o660, [],
             f"{other} may neither read nor write TWUSER.DAT (owner {owner}, group {group}, mode 0660): run "
             f"KEL-VORAN as {owner}, or add {other} to the group {group}"),
            ((DAEMON, owners_group), NOBODY, owners_group, 0o640, [],
             f"the payday needs to write TWUSER.DAT (owner {owner}, group {group}, mode 0640), which {other} may "
             f"only read: run KEL-VORAN as {owner}, or give its group write (chmod g+w)"),
            (None, 0, 0, 0o600, [],
             f"{owner} may neither read nor write TWUSER.DAT (owner root, group root, mode 0600): give it to "
             f"{owner}, the owner of the game's directory (chown {owner})"),
        ]
        for who, uid, gid, mode, args, hint in table:
            with self.subTest(who=who, mode=oct(mode), args=args):
                game = self.game([NOVA])
                os.chmod(game.path, 0o777)
                os.chown(game.path, NOBODY, owners_group)
                for name in os.listdir(game.path):
                    os.chmod(game.file(name), 0o666)
                os.chown(game.file("TWUSER.DAT"), uid, gid)
                os.chmod(game.file("TWUSER.DAT"), mode)
                before = game.snapshot()
                result = run(args, game.path, user=who)
                self.assertEqual(result.returncode, 9, result.stdout.decode()[-300:])
                self.assertEqual(error_lines(result), [
                    f"KEL-VORAN: {game.path}/TWUSER.DAT: Permission denied; {hint}"])
                self.assertEqual(game.snapshot(), before)

    @needs_root
    def test_a_read_only_game_says_how_to_make_it_writable(self):
        game = self.game([NOVA])
        # (a chroot whose root is no mount point makes no such namespace)
        if not shutil.which("unshare") or subprocess.run(read_only(game.path) + ("true",),
                                                         capture_output=True).returncode != 0:
            self.skipTest("no mount namespace here in which to mount the game read-only")
        elsewhere = tempfile.mkdtemp(prefix="kelvoran-e2e-")
        self.addCleanup(os.rmdir, elsewhere)
        # the instance of kelvoran@.service that runs in `elsewhere`, as
        # systemd-escape --path makes it of a temporary directory's name
        instance = "-".join(part.replace("-", "\\x2d") for part in elsewhere.strip("/").split("/"))
        remount = f"remount it read-write (findmnt -T {game.path} shows the mount)"
        table = [
            # where it runs, the options, under systemd, the line
            (game.path, [], False,
             f"KEL-VORAN: {game.path}/TWCFIG.DAT: Read-only file system; the file system of {game.path} is "
             f"mounted read-only: {remount}"),
            # the unit's own directory is writable to it: the mount is read-only
            (game.path, ["/PREVIEW"], True,
             f"<3>KEL-VORAN: {game.path}/TWCFIG.DAT: Read-only file system; the file system of {game.path} is "
             f"mounted read-only: {remount}"),
            # a game elsewhere is read-only to the unit until a drop-in names it
            (elsewhere, [f"/DP:{game.path}"], True,
             f"<3>KEL-VORAN: {game.path}/TWCFIG.DAT: Read-only file system; {game.path} is read-only to this "
             "service: kelvoran@.service may write only the directory it runs in, so add "
             f"{game.path} to ReadWritePaths= in a drop-in (systemctl edit kelvoran@{instance}.service); or, where "
             f"its file system is mounted read-only, {remount}"),
        ]
        for cwd, args, service, line in table:
            with self.subTest(cwd=cwd, args=args, service=service):
                wrapper = read_only(game.path) + (AS_A_SERVICE if service else ())
                result = run(args, cwd, wrapper=wrapper)
                self.assertEqual(result.returncode, 99, result.stderr.decode())
                self.assertEqual([l for l in result.stderr.decode().split("\n") if l], [line])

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
