"""The payday benchmark (run it through bench/payday, which builds what it
needs first).

It makes a game in which every trader is paid and measures, on fresh copies
of it (the copying is not timed):

  program  kelvoran of this tree, its console going to a pipe read as fast as
           it comes
  floor    floor_payday B (bench/floor_payday_posix.cpp): the same bytes made
           the plainest way the same design allows, with code of its own, B
           the traders per batch of src/payday/payday.h
  before   kelvoran of the commit before the constant syncs (a sync for every
           batch), its console going to a pipe
  pty      the program in an 80 x 25 pseudo-terminal
  cat      cat of the bytes the program writes to that terminal, into a fresh
           one (three times a round)

First it checks that the program and the floor leave the same TWUSER.DAT,
TWSMF.DAT, TWOPENG.DAT and KELVORAN.JNL under one frozen clock at several
game sizes, and stops there, loudly, when they do not. Then it counts system
calls, syncs and the bytes written against the bytes that must change,
callgrind's instructions, and times the program and the floor in pairs, in
alternating order, in three settings: on the build's disk, in /dev/shm, and
in /dev/shm under a shim that holds every sync 5 ms longer (the program
before there too). Then the peak memory at three sizes, and the goals. It is
a benchmark: it reports, it never fails on a figure.
"""

import argparse
import concurrent.futures
import fcntl
import os
import platform
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

CONFIG_SIZE, TRADER_SIZE, MESSAGE_SIZE, LOG_SIZE = 354, 1426, 186, 182
CREDITS_AT, CREDITS_SIZE = 1420, 6
PAYDAY_ARGS = ["/DAY:1234567"]  # every weekday is a payday
COLUMNS, ROWS = 80, 25
RSS_SIZES = (100, 10000, 65535)
BYTE_SIZES = (1, 255, 256, 257, 10000, 65535)
CAT_RUNS = 3
GAME_FILES = ("TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.JNL")
FROZEN_CLOCK = "2026-12-25 10:00:00"
SLOW_SYNC_MS = 5
SETTINGS = ("disk", "shm", "shim")

GOAL_FLOOR_RATIO = 1.15  # on disk and in /dev/shm
GOAL_SHIM_FLOOR_RATIO = 1.25
GOAL_SHIM_SPEEDUP = 8.0
GOAL_SPEEDUP_TRADERS = 65535
GOAL_SYNCS = 8
GOAL_PEAK_KIB = 4096
GOAL_PEAK_SPREAD_KIB = 512
GOAL_TERMINAL_RATIO = 2.0

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# --- the game ----------------------------------------------------------------

def real48(value):
    """The six-byte real of a whole number of at most 40 bits."""
    if value == 0:
        return bytes(6)
    magnitude = abs(value)
    exponent = magnitude.bit_length()
    raw = ((magnitude << (40 - exponent)) - (1 << 39)).to_bytes(5, "little")
    return bytes([exponent + 128]) + raw[:4] + bytes([raw[4] | (0x80 if value < 0 else 0)])


def make_game(path, traders):
    """A game of `traders` traders, every one of them paid: the odd ones good
    (alignment and experience at least 1000), the even ones evil (alignment
    at most -1000); credits far below the ceiling. Installed already (the
    marker in the game's directory, which is the current directory of the
    runs)."""
    os.makedirs(path)
    config = bytearray(CONFIG_SIZE)
    struct.pack_into("<h", config, 61, 1200)
    struct.pack_into("<H", config, 127, traders)
    struct.pack_into("<h", config, 148, 1250)
    users = bytearray(TRADER_SIZE * (traders + 1))
    first = [b"Nova", b"Rask", b"Vela", b"Orin", b"Tamsin", b"Kade", b"Lyra", b"Brannoc"]
    last = [b"Starfall", b"Voss", b"Quill", b"Hale", b"Drummond", b"Okafor", b"Reyes"]
    for n in range(1, traders + 1):
        offset = n * TRADER_SIZE
        name = b"%s %s %d" % (first[n % 8], last[n % 7], n)
        users[offset] = len(name)
        users[offset + 1:offset + 1 + len(name)] = name
        users[offset + 42] = 1
        alignment = 1000 + n % 5000 if n % 2 else -1000 - n % 5000
        struct.pack_into("<ii", users, offset + 1410, alignment, 1000 + n % 7000)
        users[offset + 1420:offset + 1426] = real48(1000 + 37 * n)
    # The message file and the game's log are there, empty, as in a game
    # that has run.
    files = (("TWCFIG.DAT", config), ("TWUSER.DAT", users), ("TWSMF.DAT", b""), ("TWOPENG.DAT", b""),
             ("KELVORAN.INS", b"12242026"))
    for name, data in files:
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)


def fresh_copy(master, path):
    """A copy of the game at `path`, written to disk with everything else
    waiting to be written (the removal of the last copy among it), so that a
    timed run's syncs flush only what the run itself wrote."""
    shutil.rmtree(path, ignore_errors=True)
    shutil.copytree(master, path)
    os.sync()


# --- the programs --------------------------------------------------------------

def header_constant(header, name):
    """The constant `name` of a source header (src/payday/payday.h's
    kTradersPerBatch, src/journal/journal_format.h's kMostPaidPerBatch); the
    benchmark ends when the header has none."""
    with open(header) as f:
        found = re.search(name + r"\s*=\s*([0-9']+)", f.read())
    if not found:
        sys.exit(f"bench/payday: no {name} in {header}")
    return int(found.group(1).replace("'", ""))


def build_with_batch(build, batch):
    """kelvoran built with `batch` traders a batch: the tree's tracked files
    copied to build/batch-N/tree with that constant in src/payday/payday.h, and
    built there (RelWithDebInfo, as the package is). Returns the program's path."""
    base = os.path.join(build, f"batch-{batch}")
    tree = os.path.join(base, "tree")
    files = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, capture_output=True, check=True).stdout
    for name in files.decode().split("\0"):
        if not name or not os.path.isfile(os.path.join(ROOT, name)):
            continue
        source, target = os.path.join(ROOT, name), os.path.join(tree, name)
        with open(source, "rb") as f:
            data = f.read()
        if name == "src/payday/payday.h":
            data, found = re.subn(rb"(kTradersPerBatch\s*=\s*)[0-9']+", b"\\g<1>%d" % batch, data)
            if found != 1:
                sys.exit("bench/payday: --batch needs kTradersPerBatch in src/payday/payday.h")
        if os.path.exists(target):
            with open(target, "rb") as f:
                if f.read() == data:
                    continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        shutil.copymode(source, target)
    out = os.path.join(base, "build")
    for step in (["cmake", "-S", tree, "-B", out, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DBUILD_TESTING=OFF"],
                 ["cmake", "--build", out, "--target", "kelvoran"]):
        done = subprocess.run(step, capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"bench/payday: building with --batch {batch} failed:\n{done.stdout}{done.stderr}")
    return os.path.join(out, "kelvoran")


# --- running -------------------------------------------------------------------

def environment(extra=None):
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": os.environ.get("HOME", "/tmp"),
        "TZ": "UTC",
        "LC_ALL": "C.UTF-8",
        "TERM": "xterm",
    }
    env.update(extra or {})
    return env


def check(code, command, errors=b""):
    if code != 0:
        sys.stderr.write(errors.decode(errors="replace"))
        sys.exit(f"bench/payday: {' '.join(command)} ended with exit code {code}")


def run_to_file(command, cwd, output, wrapper=(), extra_env=None):
    """Runs the command with standard output to the file `output`."""
    with open(output, "wb") as out:
        done = subprocess.run(list(wrapper) + command, cwd=cwd, env=environment(extra_env), stdin=subprocess.DEVNULL,
                              stdout=out, stderr=subprocess.PIPE)
    check(done.returncode, command, done.stderr)


def run_to_pipe(command, cwd, extra_env=None):
    """Runs the command with standard output to a pipe read as fast as it
    comes; returns the seconds it took."""
    start = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, env=environment(extra_env), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = process.stdout.fileno()
    while os.read(out, 1 << 20):
        pass
    errors = process.stderr.read()
    code = process.wait()
    elapsed = time.perf_counter() - start
    process.stdout.close()
    process.stderr.close()
    check(code, command, errors)
    return elapsed


def run_in_pty(command, cwd, keep=None, raw=False, wrapper=()):
    """Runs the command in a fresh 80 x 25 pseudo-terminal, reading its
    master side as fast as it can; returns the seconds it took. With `keep`
    (a list) the bytes read are kept there; with `raw` the terminal passes
    them on unchanged (no output processing), so they are the bytes the
    command wrote."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    if raw:
        mode = termios.tcgetattr(slave)
        mode[1] &= ~termios.OPOST
        termios.tcsetattr(slave, termios.TCSANOW, mode)
    start = time.perf_counter()
    process = subprocess.Popen(list(wrapper) + command, cwd=cwd, env=environment(), stdin=slave, stdout=slave,
                               stderr=slave, start_new_session=True)
    os.close(slave)
    while True:
        try:
            data = os.read(master, 1 << 16)
        except OSError:  # EIO: the last holder of the terminal has closed it
            break
        if not data:
            break
        if keep is not None:
            keep.append(data)
    code = process.wait()
    elapsed = time.perf_counter() - start
    os.close(master)
    check(code, command)
    return elapsed


def syscall_counts(lines):
    """The calls per system call name of an `strace -c` summary's lines."""
    counts = {}
    for line in lines:
        fields = line.split()
        if len(fields) >= 5 and fields[3].isdigit():
            counts[fields[-1]] = int(fields[3])
    return counts


WRITE_CALL = re.compile(r"^(?:\d+\s+)?(write|pwrite64|writev|pwritev2?)\(\d+<([^>]*)>.*\)\s+=\s+(\d+)")


def traced_run(command, cwd, trace_file, console):
    """Runs the command under strace, every call traced with the files its
    descriptors name and a summary at the end. Returns the calls per system
    call name and the bytes written per file name (the game's files by their
    names, the console as "console")."""
    run_to_file(command, cwd, console, wrapper=["strace", "-f", "-C", "-y", "-s", "0", "-o", trace_file, "--"])
    with open(trace_file, errors="replace") as f:
        lines = f.read().splitlines()
    summary = next((i for i, line in enumerate(lines) if line.startswith("% time")), len(lines))
    written = {}
    for line in lines[:summary]:
        found = WRITE_CALL.match(line)
        if found:
            path = found.group(2)
            name = "console" if path == os.path.abspath(console) else os.path.basename(path)
            if name == "KELVORAN.JNL.new":
                name = "KELVORAN.JNL"
            written[name] = written.get(name, 0) + int(found.group(3))
    return syscall_counts(lines[summary:]), written


def faketime_library():
    for base in ("/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"):
        path = os.path.join(base, "faketime", "libfaketime.so.1")
        if os.path.exists(path):
            return path
    return None


def peak_rss_kib(command, cwd, work):
    """The peak RSS of a run in KiB, as GNU time reports it: the larger of the
    program's and that of time's own forked copy before the exec (about
    1 MiB, well below the program's)."""
    report = os.path.join(work, "time.txt")
    run_to_file(command, cwd, os.path.join(work, "console.txt"), wrapper=["/usr/bin/time", "-f", "%M", "-o", report])
    with open(report) as f:
        return int(f.read().split()[-1])


def instructions(command, cwd, work, name):
    """The instructions callgrind counts in a run, console to a file."""
    out = os.path.join(work, f"callgrind-{name}.out")
    run_to_file(command, cwd, os.path.join(work, f"console-callgrind-{name}.txt"),
                wrapper=["valgrind", "--tool=callgrind", "--quiet", f"--callgrind-out-file={out}"])
    with open(out) as f:
        for line in f:
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    sys.exit(f"bench/payday: no instruction count in {out}")


# --- reporting -----------------------------------------------------------------

def median_range(values, digits=2):
    return f"{statistics.median(values):.{digits}f}", f"({min(values):.{digits}f} to {max(values):.{digits}f})"


def seconds(values):
    value, extent = median_range(values, 3)
    return f"{value:>7} s  {extent}"


def goal(what, value, extent, target, met):
    print(f"  {what:<40}{value:>10}  {extent:<18}goal {target:<14}{'met' if met else 'NOT MET'}")


def machine_text(paths):
    """The machine: its cores, its processor, and the file system and device
    of each of `paths`."""
    model = "?"
    try:
        with open("/proc/cpuinfo") as f:
            model = next((line.split(":", 1)[1].strip() for line in f if line.startswith("model name")), "?")
    except OSError:
        pass
    text = [f"machine: {os.cpu_count()} cores ({model}), Linux {platform.release()}"]
    for label, path in paths:
        found = subprocess.run(["findmnt", "-n", "-o", "SOURCE,FSTYPE", "-T", path], capture_output=True, text=True)
        mount = found.stdout.splitlines()[:1]
        text.append(f"  {label}: {path} on {' '.join(mount[0].split()) if mount else '?'}")
    return "\n".join(text)


def main():
    parser = argparse.ArgumentParser(prog="bench/payday", description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build-bench", help="the build directory of kelvoran, the floor and the shim")
    parser.add_argument("--before", required=True, help="kelvoran of the commit before the constant syncs")
    parser.add_argument("--before-commit", default="?", help="that commit, for the output")
    parser.add_argument("--traders", type=int, help="traders in the timed game, 1 to 65535 (65,535)")
    parser.add_argument("--rounds", type=int, help="rounds of the timed commands in each setting (7)")
    parser.add_argument("--quick", action="store_true", help="10,000 traders and 3 rounds unless told otherwise")
    parser.add_argument("--settings", default=",".join(SETTINGS),
                        help="the settings timed, of disk, shm and shim (all three)")
    parser.add_argument("--keep", action="store_true", help="keep the games and outputs")
    parser.add_argument("--batch", type=int, help="build the program with this many traders a batch, and run the "
                        "floor alike, 1 to kMostPaidPerBatch of src/journal/journal_format.h (default: kTradersPerBatch "
                        "of src/payday/payday.h)")
    args = parser.parse_args()
    sys.stdout.reconfigure(line_buffering=True)
    if args.traders is None:
        args.traders = 10000 if args.quick else 65535
    if args.rounds is None:
        args.rounds = 3 if args.quick else 7
    if not 1 <= args.traders <= 65535:
        parser.error("--traders must be 1 to 65535")
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")
    args.settings = [s for s in args.settings.split(",") if s]
    if not args.settings or any(s not in SETTINGS for s in args.settings):
        parser.error("--settings takes disk, shm and shim, separated by commas")

    header_batch = header_constant(os.path.join(ROOT, "src", "payday", "payday.h"), "kTradersPerBatch")
    # The program's own limit: a batch's journal entry holds at most this many
    # paid traders, and payday.h asserts kTradersPerBatch within it.
    most_batch = header_constant(os.path.join(ROOT, "src", "journal", "journal_format.h"), "kMostPaidPerBatch")
    if args.batch is not None and not 1 <= args.batch <= most_batch:
        parser.error(f"--batch must be 1 to {most_batch} (kMostPaidPerBatch of src/journal/journal_format.h, "
                     "the most paid traders a batch's journal entry holds)")
    program_path = os.path.abspath(os.path.join(args.build, "kelvoran"))
    if args.batch is not None and args.batch != header_batch:
        program_path = os.path.abspath(build_with_batch(args.build, args.batch))
        batch, batch_source = args.batch, "--batch, the program built with it"
    else:
        batch, batch_source = header_batch, "kTradersPerBatch of src/payday/payday.h"
    programs = {
        "program": [program_path] + PAYDAY_ARGS,
        "floor": [os.path.abspath(os.path.join(args.build, "floor_payday")), str(batch)],
        "before": [os.path.abspath(args.before)] + PAYDAY_ARGS,
    }
    shim = os.path.abspath(os.path.join(args.build, "slow_sync.so"))
    # The games on the build's disk, and in memory.
    disk = tempfile.mkdtemp(prefix="games-", dir=os.path.abspath(args.build))
    memory = tempfile.mkdtemp(prefix="kelvoran-bench-", dir="/dev/shm") if os.path.isdir("/dev/shm") else None
    start = time.monotonic()
    same = False
    try:
        same = measure(args, programs, shim, batch, batch_source, disk, memory)
        if same:
            print(f"(the benchmark took {time.monotonic() - start:.0f} s)")
    finally:
        # The games of a difference stay for a look.
        for work in (disk, memory):
            if work is None:
                continue
            if args.keep or not same:
                print(f"kept: {work}")
            else:
                shutil.rmtree(work, ignore_errors=True)
    if not same:
        sys.exit(1)


# --- the same bytes --------------------------------------------------------------

def first_difference(a, b):
    """Where the program's file `a` and the floor's `b` first differ, from
    cmp."""
    said = subprocess.run(["cmp", a, b], capture_output=True, text=True)
    found = re.search(r"differ: (?:byte|char) (\d+)", said.stdout)
    if found:
        return f"the program's and the floor's first differ at byte {int(found.group(1)):,} (from 1)"
    shorter = "the program's" if a in said.stderr else "the floor's"
    return f"{shorter} is a part of the other ({os.path.getsize(a):,} and {os.path.getsize(b):,} bytes)"


def compare_bytes(programs, work):
    """Runs the program and the floor under one frozen clock on games of each
    of BYTE_SIZES (a game of their own each), and compares the game files
    they leave with cmp, and the console lines of the paid traders. Stops the
    benchmark when anything differs: the floor is no floor of the program
    then, and its times say nothing."""
    library = faketime_library()
    if library is None:
        sys.exit("bench/payday: libfaketime is missing: the bytes cannot be compared (apt-get install faketime)")
    frozen = {"LD_PRELOAD": library, "FAKETIME": FROZEN_CLOCK, "FAKETIME_DONT_RESET": "1"}

    def compared(size):
        base = os.path.join(work, f"bytes-{size}")
        games = {name: os.path.join(base, name) for name in ("program", "floor")}
        for name, game in games.items():
            make_game(game, size)
            run_to_file(programs[name], game, os.path.join(base, f"console-{name}.txt"), extra_env=frozen)
        differences = []
        for file in GAME_FILES:
            paths = [os.path.join(games[name], file) for name in ("program", "floor")]
            missing = [name for name, path in zip(games, paths) if not os.path.exists(path)]
            if missing:
                differences.append(f"{file} missing in the {' and the '.join(missing)}'s game")
            elif subprocess.run(["cmp", "-s", *paths]).returncode != 0:
                differences.append(f"{file}: {first_difference(*paths)}")
        with open(os.path.join(base, "console-program.txt"), "rb") as f:
            program_lines = [line for line in f if line.rstrip().endswith(b" credits...")]
        with open(os.path.join(base, "console-floor.txt"), "rb") as f:
            floor_lines = f.readlines()
        if program_lines != floor_lines:
            differences.append("the paid traders' console lines differ")
        if not differences:
            shutil.rmtree(base)
        return differences

    with concurrent.futures.ThreadPoolExecutor(len(BYTE_SIZES)) as pool:
        results = dict(zip(BYTE_SIZES, pool.map(compared, BYTE_SIZES)))
    print(f"the same bytes, program and floor, under one frozen clock ({FROZEN_CLOCK}, libfaketime), "
          f"compared with cmp:")
    for size, differences in results.items():
        print(f"  {size:>6,} traders: " + ("; ".join(differences) if differences else
                                            "TWUSER.DAT, TWSMF.DAT, TWOPENG.DAT, KELVORAN.JNL and the "
                                            "paid traders' console lines the same"))
    print()
    if any(results.values()):
        print("THE PROGRAM AND THE FLOOR DO NOT MAKE THE SAME BYTES: the floor measures nothing until they do.")
        print(f"The games that differ are kept in {work}/bytes-N (program/ and floor/).")
        return False
    return True


# --- what a payday writes and syncs ------------------------------------------------

def count_system_calls(programs, master, work):
    """Runs the three programs under strace at once (it slows them down a
    lot), each on a game of its own, and prints their system calls, their
    syncs and the bytes they write against the bytes that must change.
    Returns the syncs of each and the number of console lines the program
    wrote."""
    def counted(name):
        copy = os.path.join(work, f"game-strace-{name}")
        fresh_copy(master, copy)
        counts, written = traced_run(programs[name], copy, os.path.join(work, f"strace-{name}.txt"),
                                     os.path.join(work, f"console-strace-{name}.txt"))
        if name == "program":
            must = bytes_to_change(master, copy)
        else:
            must = None
        shutil.rmtree(copy)
        return counts, written, must

    names = ("program", "floor", "before")
    with concurrent.futures.ThreadPoolExecutor(len(names)) as pool:
        jobs = {name: pool.submit(counted, name) for name in names}
        results = {name: job.result() for name, job in jobs.items()}
    counts = {name: results[name][0] for name in names}
    written = {name: results[name][1] for name in names}
    must = results["program"][2]
    with open(os.path.join(work, "console-strace-program.txt"), "rb") as f:
        console_lines = sum(1 for _ in f)

    print("system calls per payday (strace -f -c)          program      floor     before")
    calls = (set().union(*(counts[n] for n in names))) - {"total"}
    most = {call: max(counts[n].get(call, 0) for n in names) for call in calls}
    shown = [call for call in sorted(calls, key=lambda c: (-most[c], c)) if most[call] >= 20]
    for call in shown + ["total"]:
        print(f"  {call:<44}" + "".join(f"{counts[n].get(call, 0):>11,}" for n in names))
    syncs = {n: counts[n].get("fsync", 0) + counts[n].get("fdatasync", 0) for n in names}
    print(f"  {'syncs (fsync + fdatasync)':<44}" + "".join(f"{syncs[n]:>11,}" for n in names))
    print()

    print("bytes written per payday (strace)         must change        program          floor         before")
    labels = {"TWUSER.DAT": "TWUSER.DAT (must: the changed Credits)", "TWSMF.DAT": "TWSMF.DAT (the messages)",
              "TWOPENG.DAT": "TWOPENG.DAT (the log lines)", "KELVORAN.JNL": "KELVORAN.JNL (the journal)"}
    for file in GAME_FILES:
        print(f"  {labels[file]:<38}{must[file]:>14,}" + "".join(f"{written[n].get(file, 0):>15,}" for n in names))
    total_must = sum(must.values())
    totals = {n: sum(written[n].get(file, 0) for file in GAME_FILES) for n in names}
    print(f"  {'the game files and the journal':<38}{total_must:>14,}" + "".join(f"{totals[n]:>15,}" for n in names))
    print(f"  {'  written / must change':<38}{'':>14}" + "".join(f"{totals[n] / total_must:>15.2f}" for n in names))
    print(f"  {'the console':<38}{'':>14}" + "".join(f"{written[n].get('console', 0):>15,}" for n in names))
    print()
    return syncs, console_lines


def bytes_to_change(master, game):
    """The bytes a payday must write in the game `master` to leave `game`: the
    Credits of each trader whose credits changed, the records appended to
    TWSMF.DAT and TWOPENG.DAT, and the journal."""
    def size(directory, name):
        path = os.path.join(directory, name)
        return os.path.getsize(path) if os.path.exists(path) else 0

    changed = 0
    with open(os.path.join(master, "TWUSER.DAT"), "rb") as a, open(os.path.join(game, "TWUSER.DAT"), "rb") as b:
        while True:
            before, after = a.read(TRADER_SIZE * 4096), b.read(TRADER_SIZE * 4096)
            if not before:
                break
            for at in range(CREDITS_AT, len(before), TRADER_SIZE):
                changed += before[at:at + CREDITS_SIZE] != after[at:at + CREDITS_SIZE]
    return {
        "TWUSER.DAT": changed * CREDITS_SIZE,
        "TWSMF.DAT": size(game, "TWSMF.DAT") - size(master, "TWSMF.DAT"),
        "TWOPENG.DAT": size(game, "TWOPENG.DAT") - size(master, "TWOPENG.DAT"),
        "KELVORAN.JNL": size(game, "KELVORAN.JNL"),
    }


def count_instructions(programs, master, work, traders):
    """The instructions of the program and the floor, counted by callgrind
    at once, each on a game of its own."""
    def counted(name):
        copy = os.path.join(work, f"game-callgrind-{name}")
        fresh_copy(master, copy)
        count = instructions(programs[name], copy, work, name)
        shutil.rmtree(copy)
        return count

    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        jobs = {name: pool.submit(counted, name) for name in ("program", "floor")}
        counts = {name: job.result() for name, job in jobs.items()}
    print("instructions (callgrind, console to a file)       program      floor")
    print(f"  {'per payday, millions':<44}{counts['program'] / 1e6:>11,.1f}{counts['floor'] / 1e6:>11,.1f}")
    print(f"  {'per trader':<44}{counts['program'] / traders:>11,.0f}{counts['floor'] / traders:>11,.0f}")
    print(f"  program / floor {counts['program'] / counts['floor']:.2f}")
    print()
    return counts


# --- times ----------------------------------------------------------------------

def capture_screen(programs, master, game, work, console_lines):
    """Runs the program once in a terminal that passes its bytes on
    unchanged, keeps them in a file and prints their size. Returns the
    file's name."""
    fresh_copy(master, game)
    kept = []
    run_in_pty(programs["program"], game, keep=kept, raw=True)
    screen = b"".join(kept)
    screen_file = os.path.join(work, "screen.bin")
    with open(screen_file, "wb") as f:
        f.write(screen)
    print(f"  in a terminal: {len(screen):,} bytes ({len(screen) / console_lines:.1f} per console line)")
    return screen_file


def time_rounds(setting, programs, master, game, work, rounds, shim, screen_file=None):
    """The program and the floor (and, under the shim, the program before;
    with `screen_file`, the program in a terminal and cat of its bytes) in
    turn, `rounds` times, in the opposite order every other round; each
    program run on a fresh copy of the game. Returns the seconds of each
    command's runs, round by round (cat: the median of its runs in the
    round), and under the shim the syncs each run made as the shim counted
    them."""
    syncs = {}
    report = os.path.join(work, "syncs.txt")
    extra = {"LD_PRELOAD": shim, "KELVORAN_SLOW_SYNC_MS": str(SLOW_SYNC_MS),
             "KELVORAN_SLOW_SYNC_REPORT": report} if setting == "shim" else None

    def program_run(name):
        def run():
            fresh_copy(master, game)
            if extra and os.path.exists(report):
                os.remove(report)
            elapsed = run_to_pipe(programs[name], game, extra)
            if extra:
                with open(report) as f:
                    syncs.setdefault(name, set()).add(int(f.read()))
            return elapsed
        return run

    def pty_run():
        fresh_copy(master, game)
        return run_in_pty(programs["program"], game)

    def cat_run():
        # cat takes a fraction of the time of the others, so a hiccup weighs
        # more: it runs several times a round.
        return statistics.median(run_in_pty(["cat", screen_file], work) for _ in range(CAT_RUNS))

    commands = [("program", program_run("program")), ("floor", program_run("floor"))]
    if setting == "shim":
        commands.append(("before", program_run("before")))
    if screen_file:
        commands += [("pty", pty_run), ("cat", cat_run)]
    times = {name: [] for name, _ in commands}
    for r in range(rounds):
        for name, run in commands if r % 2 == 0 else reversed(commands):
            times[name].append(run())
    print(f"  program, console to a pipe                {seconds(times['program'])}")
    print(f"  floor                                     {seconds(times['floor'])}")
    if "before" in times:
        print(f"  before, console to a pipe                 {seconds(times['before'])}")
    if "pty" in times:
        print(f"  program in an 80 x 25 terminal            {seconds(times['pty'])}")
        print(f"  cat of its bytes to a terminal            {seconds(times['cat'])}")
    ratios = [p / f for p, f in zip(times["program"], times["floor"])]
    value, extent = median_range(ratios)
    print(f"  program / floor, per round                {value:>7}    {extent}")
    if "before" in times:
        value, extent = median_range([b / p for b, p in zip(times["before"], times["program"])])
        print(f"  before / program, per round               {value:>7}    {extent}")
    if syncs:
        print("  syncs per payday, as the shim counts them: " +
              ", ".join(f"{name} {'/'.join(str(n) for n in sorted(counts))}" for name, counts in syncs.items()))
    print()
    return times, syncs


def peak_memory(programs, master, game, work, traders, runs):
    """The peak RSS in KiB of the program and the floor at each of RSS_SIZES,
    console to a file: the highest of `runs` runs each, as the figure moves by
    some pages of the shared libraries from run to run."""
    peaks = {"program": [], "floor": []}
    for size in RSS_SIZES:
        sized = master if size == traders else os.path.join(work, f"master-{size}")
        if sized != master:
            make_game(sized, size)
        for name in peaks:
            measured = []
            for _ in range(runs):
                fresh_copy(sized, game)
                measured.append(peak_rss_kib(programs[name], game, work))
            peaks[name].append(max(measured))
        if sized != master:
            shutil.rmtree(sized)
    print(f"peak RSS, console to a file, the highest of {runs}   " + "".join(f"{size:>11,}" for size in RSS_SIZES) +
          " traders")
    for name, kibs in peaks.items():
        print(f"  {name:<42}" + "".join(f"{kib:>7,} KiB" for kib in kibs))
    print()
    return peaks["program"]


SETTING_TITLES = {
    "disk": "on the build's disk",
    "shm": "in /dev/shm (memory)",
    "shim": f"in /dev/shm, every fsync and fdatasync held {SLOW_SYNC_MS} ms longer (slow_sync.so, both sides alike)",
}


def measure(args, programs, shim, batch, batch_source, disk, memory):
    print(f"payday of {args.traders:,} traders, all paid; {args.rounds} rounds a setting")
    print(f"  program: {programs['program'][0]}, {batch} traders a batch ({batch_source})")
    print(f"  floor:   {' '.join(programs['floor'])}")
    print(f"  before:  {programs['before'][0]}, commit {args.before_commit}")
    print(machine_text([("disk", disk)] + ([("memory", memory)] if memory else [])))
    print()
    settings = [s for s in args.settings if s == "disk" or memory]
    if not compare_bytes(programs, memory or disk):
        return False

    masters = {"disk": os.path.join(disk, "master")}
    make_game(masters["disk"], args.traders)
    if memory:
        masters["memory"] = os.path.join(memory, "master")
        shutil.copytree(masters["disk"], masters["memory"])
    syncs, console_lines = count_system_calls(programs, masters["disk"], disk)
    count_instructions(programs, masters["disk"], disk, args.traders)

    times, shim_syncs = {}, {}
    for setting in settings:
        where = disk if setting == "disk" else memory
        master = masters["disk" if setting == "disk" else "memory"]
        print(f"times {SETTING_TITLES[setting]}: median of {args.rounds} rounds (min to max), in alternating order")
        screen_file = None
        if setting == "shm":
            screen_file = capture_screen(programs, master, os.path.join(where, "game"), where, console_lines)
        times[setting], found = time_rounds(setting, programs, master, os.path.join(where, "game"), where,
                                            args.rounds, shim, screen_file)
        shim_syncs.update(found)
    peaks = peak_memory(programs, masters["disk"], os.path.join(disk, "game"), disk, args.traders,
                        1 if args.quick else 3)

    print("against the goals: medians of the per-round ratios (in brackets their range)")
    for setting in settings:
        t = times[setting]
        ratios = [p / f for p, f in zip(t["program"], t["floor"])]
        value, extent = median_range(ratios)
        target = GOAL_SHIM_FLOOR_RATIO if setting == "shim" else GOAL_FLOOR_RATIO
        goal(f"program / floor, {setting}", value, extent, f"<= {target:.2f}", float(value) <= target)
        if setting == "shim":
            value, extent = median_range([b / p for b, p in zip(t["before"], t["program"])])
            goal(f"before / program, {setting}", value, extent, f">= {GOAL_SHIM_SPEEDUP:.2f}",
                 float(value) >= GOAL_SHIM_SPEEDUP)
            if args.traders != GOAL_SPEEDUP_TRADERS:
                print(f"  (the goal is set for {GOAL_SPEEDUP_TRADERS:,} traders: the syncs of the program before "
                      f"grow with them)")
        if "pty" in t:
            value, extent = median_range([(y - p) / c for y, p, c in zip(t["pty"], t["program"], t["cat"])])
            goal("terminal's own cost / cat", value, extent, f"<= {GOAL_TERMINAL_RATIO:.2f}",
                 float(value) <= GOAL_TERMINAL_RATIO)
    for name in ("program", "floor"):
        counted = syncs[name]
        also = shim_syncs.get(name)
        note = f" (the shim: {'/'.join(str(n) for n in sorted(also))})" if also else ""
        goal(f"syncs per payday, {name}{note}", f"{counted}", "", f"<= {GOAL_SYNCS}",
             counted <= GOAL_SYNCS and (not also or max(also) <= GOAL_SYNCS))
    top, spread = max(peaks), max(peaks) - min(peaks)
    goal("peak RSS of the program, the highest", f"{top:,} KiB", "", f"<= {GOAL_PEAK_KIB:,} KiB",
         top <= GOAL_PEAK_KIB)
    goal("peak RSS, highest - lowest (flat)", f"{spread:,} KiB", "", f"<= {GOAL_PEAK_SPREAD_KIB:,} KiB",
         spread <= GOAL_PEAK_SPREAD_KIB)
    return True


if __name__ == "__main__":
    main()
