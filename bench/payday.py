"""The payday benchmark (run it through bench/payday, which builds what it
needs first).

It makes a game in which every trader is paid and measures three programs on
fresh copies of it (the copying is not timed):

  program  kelvoran of this tree, its console going to a pipe
  floor    minimal_payday B: the same bytes in the fewest system calls, with
           the same syncs at the same points (bench/minimal_payday_posix.cpp),
           B the traders per batch of src/payday/payday.h
  before   kelvoran of the commit before the payday in batches (per trader),
           its console going to a pipe
  pty      the program in an 80 x 25 pseudo-terminal
  cat      cat of the bytes the program writes to that terminal, into a fresh
           one (three times a round)

The commands run in turn, in the opposite order every other round. It prints
whether the program and the floor make the same bytes under one frozen clock,
their system calls and syncs, callgrind's instruction counts, the medians of
the per-round ratios (and their range), the peak memory at three game sizes,
and the goals. It is a benchmark: it reports, it never fails on a figure.
"""

import argparse
import concurrent.futures
import fcntl
import filecmp
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

CONFIG_SIZE, TRADER_SIZE = 354, 1426
PAYDAY_ARGS = ["/DAY:1234567"]  # every weekday is a payday
COLUMNS, ROWS = 80, 25
RSS_SIZES = (100, 10000, 65535)
CAT_RUNS = 3
GAME_FILES = ("TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.JNL")
FROZEN_CLOCK = "2026-12-25 10:00:00"

GOAL_FLOOR_RATIO = 1.25
GOAL_SPEEDUP = 3.0
GOAL_SPEEDUP_TRADERS = 65535
GOAL_TERMINAL_RATIO = 2.0
GOAL_PEAK_MIB = 4.0
GOAL_PEAK_SPREAD_MIB = 0.5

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

def traders_per_batch(header):
    """kTradersPerBatch of src/payday/payday.h; the benchmark ends when it
    has none."""
    with open(header) as f:
        found = re.search(r"kTradersPerBatch\s*=\s*([0-9']+)", f.read())
    if not found:
        sys.exit(f"bench/payday: no kTradersPerBatch in {header}")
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


def run_to_pipe(command, cwd):
    """Runs the command with standard output to a pipe read as fast as it
    comes; returns the seconds it took."""
    start = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, env=environment(), stdin=subprocess.DEVNULL,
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


def syscall_counts(summary_file):
    """The calls per system call name of an `strace -c` summary."""
    counts = {}
    with open(summary_file) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[3].isdigit():
                counts[fields[-1]] = int(fields[3])
    return counts


def strace_wrapper(summary_file, only=None):
    wrapper = ["strace", "-f", "-c", "-o", summary_file]
    if only:
        wrapper += ["--seccomp-bpf", "-e", "trace=" + only]
    return wrapper + ["--"]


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


def goal(what, value, extent, target, met, note=""):
    print(f"  {what:<36}{value:>10}  {extent:<18}goal {target:<13}{'met' if met else 'NOT MET'}{note}")


def main():
    parser = argparse.ArgumentParser(prog="bench/payday", description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build-bench", help="the build directory of kelvoran and minimal_payday")
    parser.add_argument("--before", required=True, help="kelvoran of the commit before the batches")
    parser.add_argument("--before-commit", default="?", help="that commit, for the output")
    parser.add_argument("--traders", type=int, help="traders in the timed game, 1 to 65535 (65,535)")
    parser.add_argument("--rounds", type=int, help="rounds of the timed commands (7)")
    parser.add_argument("--quick", action="store_true", help="10,000 traders and 3 rounds unless told otherwise")
    parser.add_argument("--dir", default=None, help="where the games are made (default: the temporary directory)")
    parser.add_argument("--keep", action="store_true", help="keep the games and outputs")
    parser.add_argument("--batch", type=int, help="build the program with this many traders a batch, and run the "
                        "floor alike (default: kTradersPerBatch of src/payday/payday.h)")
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
    if args.batch is not None and not 1 <= args.batch <= 65535:
        parser.error("--batch must be 1 to 65535")

    header_batch = traders_per_batch(os.path.join(ROOT, "src", "payday", "payday.h"))
    program_path = os.path.abspath(os.path.join(args.build, "kelvoran"))
    if args.batch is not None and args.batch != header_batch:
        program_path = os.path.abspath(build_with_batch(args.build, args.batch))
        batch, batch_source = args.batch, "--batch, the program built with it"
    else:
        batch, batch_source = header_batch, "kTradersPerBatch of src/payday/payday.h"
    programs = {
        "program": [program_path] + PAYDAY_ARGS,
        "floor": [os.path.abspath(os.path.join(args.build, "minimal_payday")), str(batch)],
        "before": [os.path.abspath(args.before)] + PAYDAY_ARGS,
    }
    work = tempfile.mkdtemp(prefix="kelvoran-bench-", dir=args.dir)
    start = time.monotonic()
    try:
        measure(args, programs, batch, batch_source, work)
        print(f"(the benchmark took {time.monotonic() - start:.0f} s)")
    finally:
        if args.keep:
            print(f"kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


def compare_bytes(programs, master, work):
    """Runs the program and the floor under one frozen clock, each on a game
    of its own, and prints whether they left the same game files and the
    same console lines of paid traders."""
    library = faketime_library()
    if library is None:
        print("the same bytes: not compared (libfaketime is missing)")
        return
    frozen = {"LD_PRELOAD": library, "FAKETIME": FROZEN_CLOCK, "FAKETIME_DONT_RESET": "1"}
    games, consoles = {}, {}
    for name in ("program", "floor"):
        games[name] = os.path.join(work, f"game-bytes-{name}")
        consoles[name] = os.path.join(work, f"console-bytes-{name}.txt")
        fresh_copy(master, games[name])
        run_to_file(programs[name], games[name], consoles[name], extra_env=frozen)
    verdicts = []
    for file in GAME_FILES:
        paths = [os.path.join(games[name], file) for name in ("program", "floor")]
        if not all(os.path.exists(p) for p in paths):
            same = "missing in " + " and ".join(n for n, p in zip(("program", "floor"), paths) if not os.path.exists(p))
        else:
            same = "same" if filecmp.cmp(*paths, shallow=False) else "NOT THE SAME"
        verdicts.append(f"{file} {same}")
    with open(consoles["program"], "rb") as f:
        program_lines = [line for line in f if line.rstrip().endswith(b" credits...")]
    with open(consoles["floor"], "rb") as f:
        floor_lines = f.readlines()
    verdicts.append(f"paid traders' console lines {'same' if program_lines == floor_lines else 'NOT THE SAME'}")
    print(f"the program's bytes and the floor's, under one frozen clock ({FROZEN_CLOCK}, libfaketime):")
    print("  " + "; ".join(verdicts))
    print()
    for game in games.values():
        shutil.rmtree(game)


def count_system_calls(programs, master, work):
    """Runs the three programs under strace at once (it slows them down a
    lot), each on a game of its own, and prints their system calls per run.
    Returns the number of console lines the program wrote."""
    def counted(name):
        copy = os.path.join(work, f"game-strace-{name}")
        fresh_copy(master, copy)
        summary = os.path.join(work, f"strace-{name}.txt")
        run_to_file(programs[name], copy, os.path.join(work, f"console-strace-{name}.txt"),
                    wrapper=strace_wrapper(summary))
        shutil.rmtree(copy)
        return syscall_counts(summary)

    names = ("program", "floor", "before")
    with concurrent.futures.ThreadPoolExecutor(len(names)) as pool:
        jobs = {name: pool.submit(counted, name) for name in names}
        counts = {name: job.result() for name, job in jobs.items()}
    with open(os.path.join(work, "console-strace-program.txt"), "rb") as f:
        console_lines = sum(1 for _ in f)

    print("system calls per run (strace -f -c)          program      floor     before")
    calls = (set().union(*(counts[n] for n in names))) - {"total"}
    most = {call: max(counts[n].get(call, 0) for n in names) for call in calls}
    shown = [call for call in sorted(calls, key=lambda c: (-most[c], c)) if most[call] >= 20]
    for call in shown + ["total"]:
        print(f"  {call:<40}" + "".join(f"{counts[n].get(call, 0):>11,}" for n in names))
    syncs = {n: counts[n].get("fsync", 0) + counts[n].get("fdatasync", 0) for n in names}
    print(f"  {'syncs (fsync + fdatasync)':<40}" + "".join(f"{syncs[n]:>11,}" for n in names))
    print()
    return console_lines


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
    print("instructions (callgrind, console to a file)   program      floor")
    print(f"  {'per run, millions':<40}{counts['program'] / 1e6:>11,.1f}{counts['floor'] / 1e6:>11,.1f}")
    print(f"  {'per trader':<40}{counts['program'] / traders:>11,.0f}{counts['floor'] / traders:>11,.0f}")
    print(f"  program / floor {counts['program'] / counts['floor']:.2f}")
    print()
    return counts


def capture_screen(programs, master, game, work, console_lines):
    """Runs the program once in a terminal that passes its bytes on
    unchanged, keeps them in a file and prints their size and the write calls
    that wrote them. Returns the file's name."""
    fresh_copy(master, game)
    kept = []
    summary = os.path.join(work, "strace-pty.txt")
    run_in_pty(programs["program"], game, keep=kept, raw=True, wrapper=strace_wrapper(summary, "write,writev"))
    screen = b"".join(kept)
    screen_file = os.path.join(work, "screen.bin")
    with open(screen_file, "wb") as f:
        f.write(screen)
    writes = syscall_counts(summary)
    print(f"in a terminal: {len(screen):,} bytes ({len(screen) / console_lines:.1f} per console line), "
          f"{writes.get('write', 0) + writes.get('writev', 0):,} write calls; {console_lines:,} console lines")
    print()
    return screen_file


def time_rounds(programs, master, game, work, screen_file, rounds):
    """The commands in turn, `rounds` times, in the opposite order every
    other round; each program run on a fresh copy of the game. Returns the
    seconds of each command's runs, round by round (cat: the median of its
    runs in the round)."""
    def program_run(name):
        def run():
            fresh_copy(master, game)
            return run_to_pipe(programs[name], game)
        return run

    def pty_run():
        fresh_copy(master, game)
        return run_in_pty(programs["program"], game)

    def cat_run():
        # cat takes a fraction of the time of the others, so a hiccup weighs
        # more: it runs several times a round.
        return statistics.median(run_in_pty(["cat", screen_file], work) for _ in range(CAT_RUNS))

    commands = [("program", program_run("program")), ("floor", program_run("floor")),
                ("before", program_run("before")), ("pty", pty_run), ("cat", cat_run)]
    times = {name: [] for name, _ in commands}
    for r in range(rounds):
        for name, run in commands if r % 2 == 0 else reversed(commands):
            times[name].append(run())
    print(f"times, median of {rounds} rounds (min to max), in alternating order")
    print(f"  program, console to a pipe          {seconds(times['program'])}")
    print(f"  floor                               {seconds(times['floor'])}")
    print(f"  before, console to a pipe           {seconds(times['before'])}")
    print(f"  program in an 80 x 25 terminal      {seconds(times['pty'])}")
    print(f"  cat of its bytes to a terminal      {seconds(times['cat'])}")
    print()
    return times


def peak_memory(programs, master, game, work, traders, runs):
    """The peak RSS in KiB of the program and the floor at each of RSS_SIZES,
    console to a file: the median of `runs` runs each, as the figure moves by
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
            peaks[name].append(statistics.median(measured))
        if sized != master:
            shutil.rmtree(sized)
    print(f"peak RSS, console to a file, median of {runs}   " + "".join(f"{size:>10,}" for size in RSS_SIZES) +
          " traders")
    for name, kibs in peaks.items():
        print(f"  {name:<40}" + "".join(f"{kib / 1024:>6.2f} MiB" for kib in kibs))
    print()
    return peaks["program"]


def measure(args, programs, batch, batch_source, work):
    master = os.path.join(work, "master")
    game = os.path.join(work, "game")
    make_game(master, args.traders)
    filesystem = subprocess.run(["stat", "-f", "-c", "%T", work], capture_output=True, text=True).stdout.strip()
    on_disk = filesystem not in ("tmpfs", "ramfs")
    print(f"payday of {args.traders:,} traders, all paid; {args.rounds} rounds; games in {work} ({filesystem})")
    print(f"  program: {programs['program'][0]}, {batch} traders a batch ({batch_source})")
    print(f"  floor:   {' '.join(programs['floor'])}")
    print(f"  before:  {programs['before'][0]}, per trader: commit {args.before_commit}")
    print()

    compare_bytes(programs, master, work)
    console_lines = count_system_calls(programs, master, work)
    count_instructions(programs, master, work, args.traders)
    screen_file = capture_screen(programs, master, game, work, console_lines)
    times = time_rounds(programs, master, game, work, screen_file, args.rounds)
    peaks = peak_memory(programs, master, game, work, args.traders, 1 if args.quick else 3)

    rounds = range(args.rounds)
    floor_ratios = [times["program"][i] / times["floor"][i] for i in rounds]
    speedups = [times["before"][i] / times["program"][i] for i in rounds]
    terminal_ratios = [(times["pty"][i] - times["program"][i]) / times["cat"][i] for i in rounds]
    top = max(peaks) / 1024
    spread_mib = (max(peaks) - min(peaks)) / 1024
    print("against the goals: medians of the per-round ratios (in brackets their range)")
    value, extent = median_range(floor_ratios)
    goal("program / floor", value, extent, f"<= {GOAL_FLOOR_RATIO:.2f}", float(value) <= GOAL_FLOOR_RATIO)
    value, extent = median_range(speedups)
    as_set = args.traders == GOAL_SPEEDUP_TRADERS and on_disk
    goal("before / program", value, extent, f">= {GOAL_SPEEDUP:.2f}", float(value) >= GOAL_SPEEDUP,
         "" if as_set else f"  (the goal is set for {GOAL_SPEEDUP_TRADERS:,} traders on disk)")
    goal("peak RSS, the highest of the three", f"{top:.2f} MiB", "", f"<= {GOAL_PEAK_MIB:.2f} MiB",
         top <= GOAL_PEAK_MIB)
    goal("peak RSS, highest - lowest", f"{spread_mib:.2f} MiB", "", f"<= {GOAL_PEAK_SPREAD_MIB:.2f} MiB",
         spread_mib <= GOAL_PEAK_SPREAD_MIB)
    value, extent = median_range(terminal_ratios)
    goal("terminal's own cost / cat", value, extent, f"<= {GOAL_TERMINAL_RATIO:.2f}",
         float(value) <= GOAL_TERMINAL_RATIO)


if __name__ == "__main__":
    main()
