"""Shared helpers of the end-to-end tests: game directories of a few traders
built byte by byte, the built programs run on them with a frozen clock, and
the game's records read back."""

import atexit
import fractions
import glob
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import unittest
import zlib

import emulation  # a cross build's programs run under the emulator

KELVORAN = os.environ.get("KELVORAN", "build/kelvoran")
KELVORAN_GAME = os.environ.get("KELVORAN_GAME", "build/kelvoran-game")
LOCALES = os.environ.get("KELVORAN_LOCALES", "")

FRIDAY = "2026-12-25 10:00:00"
THURSDAY = "2026-12-24 10:00:00"
WEEKDAYS = {  # 1 = Sunday ... 7 = Saturday, in the week of FRIDAY
    1: "2026-12-20", 2: "2026-12-21", 3: "2026-12-22", 4: "2026-12-23",
    5: "2026-12-24", 6: "2026-12-25", 7: "2026-12-26",
}

CONFIG_SIZE, TRADER_SIZE, MESSAGE_SIZE, LOG_SIZE = 354, 1426, 186, 182
BULLET = "\u25a0"
RULE = "\u2500" * 61
BANNER = [
    RULE,
    "KEL-VORAN  v1.7. (Wide Beta 6 Compatible)",
    "Part of the ZORBELLIX Series of TradeWars 2002 v2 add-ons",
    "Written by the KEL-VORAN Project for TradeWars 2002 sysops",
    RULE,
    "",
]


# --- the game's six-byte real ----------------------------------------------

def real48(value):
    """The six bytes of a number that they hold exactly (a whole number up
    to 2**40, a half, 2**60, ...)."""
    if value == 0:
        return bytes(6)
    sign = 0x80 if value < 0 else 0
    magnitude = abs(fractions.Fraction(value))
    exponent = magnitude.numerator.bit_length() - magnitude.denominator.bit_length()
    if magnitude >= fractions.Fraction(2) ** exponent:  # 2**(e-129) <= magnitude < 2**(e-128)
        exponent += 1
    scaled = magnitude * fractions.Fraction(2) ** (40 - exponent)
    assert scaled.denominator == 1 and 1 <= exponent + 128 <= 255, value
    raw = (scaled.numerator - (1 << 39)).to_bytes(5, "little")
    return bytes([exponent + 128]) + raw[:4] + bytes([raw[4] | sign])


def from_real48(data):
    if data[0] == 0:
        return 0
    fraction = int.from_bytes(data[1:5] + bytes([data[5] & 0x7F]), "little")
    value = ((1 << 39) + fraction) * 2.0 ** (data[0] - 129 - 39)
    return -value if data[5] & 0x80 else value


# --- records ------------------------------------------------------------------

def counted(text, capacity, behind=None):
    data = text[:capacity]
    filler = behind if behind is not None else bytes(capacity)
    return bytes([len(data)]) + data + filler[len(data):capacity]


def config_record(trader_count, game_day=1250, initial_day=1200, rng=None):
    rng = rng or random.Random(1)
    data = bytearray(rng.randbytes(CONFIG_SIZE))
    struct.pack_into("<h", data, 61, initial_day)
    struct.pack_into("<H", data, 127, trader_count)
    struct.pack_into("<h", data, 148, game_day)
    return bytes(data)


def trader_record(name=b"", active=1, alignment=0, experience=0, credits=0, rng=None):
    rng = rng or random.Random(len(name) * 7919 + alignment)
    data = bytearray(rng.randbytes(TRADER_SIZE))
    data[0:42] = counted(name, 41, bytes(rng.randbytes(41)))
    data[42] = active
    struct.pack_into("<ii", data, 1410, alignment, experience)
    data[1420:1426] = real48(credits)
    return bytes(data)


def credits_of(record):
    return from_real48(record[1420:1426])


def with_credits(record, credits):
    return record[:1420] + real48(credits)


def message_record(text, recipient, tag, time, date):
    return (counted(text, 160) + struct.pack("<Hh", recipient, tag) + counted(time, 11) + counted(date, 8))


def log_record(text, time, date):
    return counted(text, 160) + counted(time, 11) + counted(date, 8)


def split(data, size):
    return [data[i:i + size] for i in range(0, len(data) - len(data) % size, size)]


def text_of(field):
    return field[1:1 + field[0]]


def message_fields(record):
    recipient, tag = struct.unpack_from("<Hh", record, 161)
    return (text_of(record[0:161]), recipient, tag, text_of(record[165:177]), text_of(record[177:186]))


def log_fields(record):
    return (text_of(record[0:161]), text_of(record[161:173]), text_of(record[173:182]))


# --- the journal KELVORAN.JNL ---------------------------------------------------
# Entries of a 16-byte header (CRC-32 of the rest, payload length, sequence
# number, kind, three zeros) and a payload.

def summary_line(line):
    """A line of what a payday paid, which the console shows after the
    payday and the run log does not hold."""
    return re.match(f"{BULLET} (Federation|Underground): [0-9,]+ traders? paid ", line) is not None


JOURNAL_KINDS = {1: "begin", 2: "payday", 3: "announcement", 4: "batch", 5: "done", 6: "history"}


def journal_entries(data):
    """[(kind, sequence, payload)] of the whole entries of a journal."""
    entries, at = [], 0
    while at + 16 <= len(data):
        length, sequence, kind = struct.unpack_from("<IIB", data, at + 4)
        if at + 16 + length > len(data):
            break
        entries.append((kind, sequence, data[at + 16:at + 16 + length]))
        at += 16 + length
    return entries


def journal_entry(kind, sequence, payload):
    """One entry's bytes, with its check value."""
    rest = struct.pack("<IIB", len(payload), sequence, kind) + bytes(3) + payload
    return struct.pack("<I", zlib.crc32(rest)) + rest


def journal_bytes(entries):
    return b"".join(journal_entry(*entry) for entry in entries)


def drop_last_entry(game):
    """The state a cut leaves after every write of a payday but its journal's
    last entry (its done entry)."""
    game.write("KELVORAN.JNL", journal_bytes(journal_entries(game.read("KELVORAN.JNL"))[:-1]))


# --- a game directory -----------------------------------------------------

class GameDir:
    """A temporary game directory: TWCFIG.DAT and TWUSER.DAT of the given
    trader records (record 0 is added), installed unless told otherwise."""

    def __init__(self, traders=(), installed=True, game_day=1250, initial_day=1200, count=None):
        self.path = tempfile.mkdtemp(prefix="kelvoran-e2e-")
        self.write("TWCFIG.DAT", config_record(len(traders) if count is None else count, game_day, initial_day))
        self.write("TWUSER.DAT", bytes(TRADER_SIZE) + b"".join(traders))
        if installed:
            self.write("KELVORAN.INS", b"12242026")

    def file(self, name):
        return os.path.join(self.path, name)

    def write(self, name, data):
        with open(self.file(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(self.file(name))

    def snapshot(self):
        """Every file of the directory by name, with its bytes."""
        return {name: self.read(name) for name in sorted(os.listdir(self.path))}

    def traders(self):
        return split(self.read("TWUSER.DAT"), TRADER_SIZE)

    def messages(self):
        return [message_fields(r) for r in split(self.read("TWSMF.DAT"), MESSAGE_SIZE)]

    def log(self):
        return [log_fields(r) for r in split(self.read("TWOPENG.DAT"), LOG_SIZE)]

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class GameDirAt(GameDir):
    """A game directory that is there already."""

    def __init__(self, path):
        self.path = path


# A wrapper that runs a program in a mount namespace of its own whose /proc
# is an empty tmpfs, as in a chroot or a container without /proc.
WITHOUT_PROC = ("unshare", "-m", "--propagation", "private", "sh", "-c", 'mount -t tmpfs none /proc && exec "$@"',
                "sh")


def without_proc(test):
    """WITHOUT_PROC, or the test skipped where no such namespace can be made
    (not root, no unshare, a chroot whose root is no mount point)."""
    if os.geteuid() != 0 or not shutil.which("unshare") or subprocess.run(
            WITHOUT_PROC + ("true",), capture_output=True).returncode != 0:
        test.skipTest("no mount namespace with an empty /proc can be made here")
    return WITHOUT_PROC


def strace_works():
    """strace is there and may trace here (a container may deny ptrace)."""
    return shutil.which("strace") is not None and subprocess.run(
        ["strace", "-o", "/dev/null", "true"], capture_output=True).returncode == 0


def strace_faults(game, name, *faults, output="/dev/null"):
    """strace that makes each fault (as its inject= takes it, as in
    "write:error=ENOSPC:when=3") on the game's file `name` only, counting
    the calls on that file alone; on any file when `name` is None. -P both
    ways: a call on a descriptor gives its full path, a call on a name the
    name as the program wrote it. The calls traced go to the file
    `output`, where an injected one is marked "(INJECTED)"."""
    only = ("-P", os.path.realpath(game.file(name)), "-P", name) if name else ()
    calls = sorted({fault.split(":")[0] for fault in faults})
    wrapper = ("strace", "-f", "-o", output) + only + ("-e", "trace=" + ",".join(calls))
    for fault in faults:
        wrapper += ("-e", "inject=" + fault)
    return wrapper


def killed_at(test, game, name, call, n, args=(), when=FRIDAY):
    """A run killed by SIGKILL at the n-th `call` on the game's file `name`;
    the test fails when the run never reaches it."""
    result = run(list(args), game.path, when, wrapper=strace_faults(game, name, f"{call}:signal=KILL:when={n}"))
    test.assertEqual(result.returncode, -signal.SIGKILL,
                     f"the run was not killed at {call} {n} on {name}: " + result.stdout.decode()[-300:])
    return result


def tracing_opens(trace):
    """strace that writes every open call of a run to the file `trace`, each
    descriptor shown with the path it names (-y): a file opened by its name
    and then reopened through /proc/self/fd is seen under its name both
    times."""
    return ("strace", "-f", "-y", "-o", trace, "-e", "trace=?open,openat,?openat2,?creat")


def opens_of(trace, name, writing=True):
    """The open calls in a trace of tracing_opens() of the file `name`
    (named by the call, or by the descriptor it returns), for writing or at
    all."""
    named = re.escape(name)
    pattern = re.compile(r'\b(open|openat|openat2|creat)\(.*("(?:[^"]*/)?' + named + r'"|= \d+<(?:[^<>]*/)?' + named
                         + r'>)')
    with open(trace) as f:
        return [line for line in f if pattern.search(line)
                and (not writing or re.search(r"O_WRONLY|O_RDWR|\bcreat\(", line))]


def tmpfs_available():
    """A real full disk needs a small tmpfs, which only root may mount."""
    if os.geteuid() != 0 or not shutil.which("mount"):
        return False
    probe = tempfile.mkdtemp()
    ok = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", probe],
                        capture_output=True).returncode == 0
    if ok:
        subprocess.run(["umount", probe])
    os.rmdir(probe)
    return ok


def full_disk(test, files, room, size="320k"):
    """A small tmpfs (unmounted when the test ends) holding copies of
    `files`, then filled up but for `room` bytes; returns its path."""
    disk = tempfile.mkdtemp()
    # (mode 0755: a directory that root owns and only root may write, as a
    # root run requires)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", disk], check=True)
    test.addCleanup(os.rmdir, disk)
    test.addCleanup(subprocess.run, ["umount", disk])
    for path in files:
        shutil.copy(path, os.path.join(disk, os.path.basename(path)))
    filler = os.path.join(disk, "filler")
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT)
    try:
        while os.write(fd, b"\0" * 4096) > 0:
            pass
    except OSError:
        pass
    os.close(fd)
    os.truncate(filler, max(0, os.path.getsize(filler) - room))
    return disk


def faketime_library():
    """libfaketime of the architecture kelvoran was built for."""
    wanted = emulation.elf_kind(KELVORAN) or emulation.HOST
    for path in glob.glob("/usr/lib/*/faketime/libfaketime.so.1") + ["/usr/lib/faketime/libfaketime.so.1"]:
        if emulation.elf_kind(path) == wanted:
            return path
    raise RuntimeError("libfaketime is not installed for kelvoran's architecture "
                       "(Debian package faketime; libfaketime:ARCH for a cross build)")


def frozen_at(when):
    """The environment that freezes the clock at `when` (libfaketime). A test
    that needs it is skipped where libfaketime cannot run beside the program
    (under the sanitizers: scripts/test-sanitizers)."""
    if os.environ.get("KELVORAN_NO_FAKETIME") == "1":
        raise unittest.SkipTest("needs libfaketime, which cannot run with these programs here")
    return {"LD_PRELOAD": faketime_library(), "FAKETIME": when, "FAKETIME_DONT_RESET": "1"}


def base_env(extra=None):
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "TZ": "UTC",
        "LC_ALL": "C.UTF-8",
        "HOME": os.environ.get("HOME", "/tmp"),
    }
    if LOCALES:
        env["LOCPATH"] = LOCALES
    env.update(extra or {})
    return env


_SHARED_PROGRAM = []


def program_for_anyone():
    """A copy of kelvoran that every user may run: the build tree may lie
    where only its owner may go (a clone under /root), and some tests run the
    program as another user."""
    if not _SHARED_PROGRAM:
        shared = tempfile.mkdtemp(prefix="kelvoran-bin-")
        os.chmod(shared, 0o755)
        copy = os.path.join(shared, "kelvoran")
        shutil.copy(os.path.abspath(KELVORAN), copy)
        os.chmod(copy, 0o755)
        atexit.register(shutil.rmtree, shared, True)
        _SHARED_PROGRAM.append(copy)
    return _SHARED_PROGRAM[0]


def run(args, cwd, when=FRIDAY, env=None, stdin=b"", timeout=60, wrapper=(), user=None):
    """Runs kelvoran with the clock frozen at `when`, as `user` (a uid and
    gid, with no supplementary groups) when given; returns the completed
    process, its stdout and stderr as bytes."""
    program = program_for_anyone() if user or any("setpriv" in str(w) for w in wrapper) else os.path.abspath(KELVORAN)
    command = list(wrapper) + [program] + list(args)
    full_env = dict(env or {})
    if when:
        full_env.update(frozen_at(when))
    as_user = {"user": user[0], "group": user[1], "extra_groups": []} if user else {}
    return subprocess.run(command, cwd=cwd, env=base_env(full_env), input=stdin, capture_output=True,
                          timeout=timeout, **as_user)


def lines(output):
    return output.decode("utf-8").split("\n")


class GameTestCase(unittest.TestCase):
    def game(self, *args, **kwargs):
        g = GameDir(*args, **kwargs)
        self.addCleanup(g.remove)
        return g
