"""The payday benchmark (run it through bench/payday, which builds what it
needs first).

It makes a game in which every trader is paid and measures, alternating the
commands round by round, each program run on a fresh copy of the game (the
copying is not timed):

  file     kelvoran with its console output going to a file
  loop     minimal_payday, the same file steps and nothing else
  pty      kelvoran in an 80 x 25 pseudo-terminal
  cat      cat of the bytes kelvoran writes to that terminal, into a fresh one
           (three times a round)

It prints the medians (and the range), the system calls per trader of the
program and of the loop, the peak memory at three game sizes, and the ratios
against the goals. It is a benchmark: it reports, it never fails on a figure.
"""

import argparse
import concurrent.futures
import fcntl
import filecmp
import os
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
RSS_RUNS = 3
CAT_RUNS = 3

GOAL_FILE_RATIO = 1.10
GOAL_TERMINAL_RATIO = 2.0
GOAL_PEAK_MIB = 4.0
GOAL_PEAK_SPREAD_MIB = 0.5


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
    at most -1000); credits far below the ceiling."""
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
    for name, data in (("TWCFIG.DAT", config), ("TWUSER.DAT", users), ("KELVORAN.INS", b"12242026")):
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)


def fresh_copy(master, path):
    """A copy of the game at `path`, written to disk with everything else
    waiting to be written (the removal of the last copy among it), so that a
    timed run's fsync flushes only what the run itself wrote."""
    shutil.rmtree(path, ignore_errors=True)
    shutil.copytree(master, path)
    os.sync()


# --- running -------------------------------------------------------------------

def environment():
    return {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": os.environ.get("HOME", "/tmp"),
        "TZ": "UTC",
        "LC_ALL": "C.UTF-8",
        "TERM": "xterm",
    }


def check(code, what):
    if code != 0:
        sys.exit(f"bench/payday: {what} ended with exit code {code}")


def run_to_file(command, cwd, output, wrapper=()):
    """Runs the command with standard output to the file `output`; returns
    the seconds it took."""
    with open(output, "wb") as out:
        start = time.perf_counter()
        completed = subprocess.run(list(wrapper) + command, cwd=cwd, env=environment(), stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
    if completed.returncode != 0:
        sys.stderr.write(completed.stderr.decode(errors="replace"))
    check(completed.returncode, " ".join(command))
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
    check(code, " ".join(command))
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


def peak_rss_kib(command, cwd, output, work):
    """The peak RSS of a run in KiB, as GNU time reports it: the larger of the
    program's and that of time's own forked copy before the exec (about
    1 MiB, well below the program's)."""
    report = os.path.join(work, "time.txt")
    run_to_file(command, cwd, output, wrapper=["/usr/bin/time", "-f", "%M", "-o", report])
    with open(report) as f:
        return int(f.read().split()[-1])


# --- reporting -----------------------------------------------------------------

def spread(values):
    return f"{statistics.median(values):7.3f} s  ({min(values):.3f} to {max(values):.3f})"


def goal(what, value, rounds, target, met):
    print(f"  {what:<36}{value:>10}  {rounds:<16}goal {target:<13}{'met' if met else 'NOT MET'}")


def main():
    parser = argparse.ArgumentParser(prog="bench/payday", description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build-bench", help="the build directory of kelvoran and minimal_payday")
    parser.add_argument("--traders", type=int, help="traders in the timed game, 1 to 65535 (65,535)")
    parser.add_argument("--rounds", type=int, help="rounds of the four timed commands (7)")
    parser.add_argument("--quick", action="store_true", help="10,000 traders and 3 rounds unless told otherwise")
    parser.add_argument("--dir", default=None, help="where the games are made (default: the temporary directory)")
    parser.add_argument("--keep", action="store_true", help="keep the games and outputs")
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

    kelvoran = [os.path.abspath(os.path.join(args.build, "kelvoran"))] + PAYDAY_ARGS
    loop = [os.path.abspath(os.path.join(args.build, "minimal_payday"))]
    work = tempfile.mkdtemp(prefix="kelvoran-bench-", dir=args.dir)
    start = time.monotonic()
    try:
        measure(args, kelvoran, loop, work)
        print(f"(the benchmark took {time.monotonic() - start:.0f} s)")
    finally:
        if args.keep:
            print(f"kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


def count_system_calls(kelvoran, loop, master, work, traders):
    """Runs the program and the loop under strace at once (it slows them down
    a lot), each on a game of its own, and prints their system calls per
    trader and whether the loop did the program's work. Returns the number
    of console lines the program wrote."""
    def counted(name, command):
        copy = os.path.join(work, f"game-{name}")
        fresh_copy(master, copy)
        summary = os.path.join(work, f"strace-{name}.txt")
        run_to_file(command, copy, os.path.join(work, f"console-{name}.txt"), wrapper=strace_wrapper(summary))
        return syscall_counts(summary)

    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        jobs = {name: pool.submit(counted, name, command) for name, command in (("program", kelvoran), ("loop", loop))}
        counts = {name: job.result() for name, job in jobs.items()}
    with open(os.path.join(work, "console-program.txt"), "rb") as f:
        console_lines = sum(1 for _ in f)
    program_file, loop_file = (os.path.join(work, f"game-{name}") for name in ("program", "loop"))
    same_records = filecmp.cmp(os.path.join(program_file, "TWUSER.DAT"), os.path.join(loop_file, "TWUSER.DAT"),
                               shallow=False)
    same_messages = (os.path.getsize(os.path.join(program_file, "TWSMF.DAT")) ==
                     os.path.getsize(os.path.join(loop_file, "TWSMF.DAT")))
    shutil.rmtree(program_file)
    shutil.rmtree(loop_file)

    print("system calls per trader (strace -f -c)   program  minimal loop")
    names = (set(counts["program"]) | set(counts["loop"])) - {"total"}
    most = {name: max(counts["program"].get(name, 0), counts["loop"].get(name, 0)) for name in names}
    for name in sorted(names, key=lambda n: (-most[n], n)) + ["total"]:
        program_calls, loop_calls = counts["program"].get(name, 0), counts["loop"].get(name, 0)
        if name == "total" or most[name] >= traders * 0.005:
            print(f"  {name:<38} {program_calls / traders:7.2f}  {loop_calls / traders:12.2f}")
    print(f"  the loop's TWUSER.DAT is the program's: {'yes' if same_records else 'NO'}; "
          f"TWSMF.DAT of the same size: {'yes' if same_messages else 'NO'}")
    print()
    return console_lines


def capture_screen(kelvoran, master, game, work, console_lines):
    """Runs the program once in a terminal that passes its bytes on
    unchanged, keeps them in a file and prints their size and the write calls
    that wrote them. Returns the file's name."""
    fresh_copy(master, game)
    kept = []
    summary = os.path.join(work, "strace-pty.txt")
    run_in_pty(kelvoran, game, keep=kept, raw=True, wrapper=strace_wrapper(summary, "write,writev"))
    screen = b"".join(kept)
    screen_file = os.path.join(work, "screen.bin")
    with open(screen_file, "wb") as f:
        f.write(screen)
    writes = syscall_counts(summary)
    print(f"in a terminal: {len(screen):,} bytes ({len(screen) / console_lines:.1f} per console line), "
          f"{writes.get('write', 0) + writes.get('writev', 0):,} write calls; {console_lines:,} console lines")
    print()
    return screen_file


def time_rounds(kelvoran, loop, master, game, work, screen_file, rounds):
    """The four commands, in turn, `rounds` times; each program run on a
    fresh copy of the game. Returns the seconds of each command's runs."""
    output = os.path.join(work, "console.txt")
    times = {"file": [], "loop": [], "pty": [], "cat": []}
    for _ in range(rounds):
        fresh_copy(master, game)
        times["file"].append(run_to_file(kelvoran, game, output))
        fresh_copy(master, game)
        times["loop"].append(run_to_file(loop, game, output))
        fresh_copy(master, game)
        times["pty"].append(run_in_pty(kelvoran, game))
        # cat takes a tenth of the time of the others, so a hiccup weighs
        # more: it runs three times a round.
        for _ in range(CAT_RUNS):
            times["cat"].append(run_in_pty(["cat", screen_file], work))
    print(f"times, median of {rounds} rounds (min to max)")
    print(f"  program, console to a file        {spread(times['file'])}")
    print(f"  minimal loop                      {spread(times['loop'])}")
    print(f"  program in an 80 x 25 terminal    {spread(times['pty'])}")
    print(f"  cat of its bytes to a terminal    {spread(times['cat'])}")
    return times


def peak_memory(kelvoran, master, game, work, traders):
    """The program's peak RSS in KiB at each of RSS_SIZES, console to a file:
    the median of RSS_RUNS runs each, as the figure moves by some pages of the
    shared libraries from run to run."""
    output = os.path.join(work, "console.txt")
    peaks = []
    for size in RSS_SIZES:
        sized = master if size == traders else os.path.join(work, f"master-{size}")
        if sized != master:
            make_game(sized, size)
        runs = []
        for _ in range(RSS_RUNS):
            fresh_copy(sized, game)
            runs.append(peak_rss_kib(kelvoran, game, output, work))
        peaks.append((size, statistics.median(runs)))
        if sized != master:
            shutil.rmtree(sized)
    print("peak RSS, console to a file: " + "; ".join(f"{size:,} traders {kib / 1024:.2f} MiB" for size, kib in peaks))
    print()
    return [kib for _, kib in peaks]


def measure(args, kelvoran, loop, work):
    master = os.path.join(work, "master")
    game = os.path.join(work, "game")
    make_game(master, args.traders)
    filesystem = subprocess.run(["stat", "-f", "-c", "%T", work], capture_output=True, text=True).stdout.strip()
    print(f"payday of {args.traders:,} traders, all paid; {args.rounds} rounds; games in {work} ({filesystem})")
    print()

    console_lines = count_system_calls(kelvoran, loop, master, work, args.traders)
    screen_file = capture_screen(kelvoran, master, game, work, console_lines)
    times = time_rounds(kelvoran, loop, master, game, work, screen_file, args.rounds)
    median = {name: statistics.median(values) for name, values in times.items()}
    terminal_cost = median["pty"] - median["file"]
    print(f"  terminal's own cost (pty - file)  {terminal_cost:7.3f} s")
    print()
    peaks = peak_memory(kelvoran, master, game, work, args.traders)

    # The ratios of the medians, and the range of the ratios round by round.
    rounds = range(args.rounds)
    file_ratios = [times["file"][i] / times["loop"][i] for i in rounds]
    cats = [statistics.median(times["cat"][i * CAT_RUNS:(i + 1) * CAT_RUNS]) for i in rounds]
    terminal_ratios = [(times["pty"][i] - times["file"][i]) / cats[i] for i in rounds]
    file_ratio = median["file"] / median["loop"]
    terminal_ratio = terminal_cost / median["cat"]
    top = max(peaks) / 1024
    spread_mib = (max(peaks) - min(peaks)) / 1024
    print("against the goals (in brackets: the lowest and highest ratio of a single round)")
    goal("file run / minimal loop", f"{file_ratio:6.2f}", f"({min(file_ratios):.2f} to {max(file_ratios):.2f})",
         f"<= {GOAL_FILE_RATIO:.2f}", file_ratio <= GOAL_FILE_RATIO)
    goal("terminal's own cost / cat", f"{terminal_ratio:6.2f}",
         f"({min(terminal_ratios):.2f} to {max(terminal_ratios):.2f})", f"<= {GOAL_TERMINAL_RATIO:.2f}",
         terminal_ratio <= GOAL_TERMINAL_RATIO)
    goal("peak RSS, the highest of the three", f"{top:6.2f} MiB", "", f"<= {GOAL_PEAK_MIB:.2f} MiB",
         top <= GOAL_PEAK_MIB)
    goal("peak RSS, highest - lowest", f"{spread_mib:6.2f} MiB", "", f"<= {GOAL_PEAK_SPREAD_MIB:.2f} MiB",
         spread_mib <= GOAL_PEAK_SPREAD_MIB)


if __name__ == "__main__":
    main()
