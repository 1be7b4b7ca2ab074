"""EINTR on every call the program makes on its files and directories.

Each scenario runs once under strace with nothing injected, which counts its
calls on the game, as strace -P matches them: a call on the game's directory
or on a descriptor of a file in it, on a name in it, on ".", a reopen through
/proc/self/fd, and standard error, which is a file here (named as the systemd
journal, so that the program looks at it too). The console, standard input
and the C library's own files are not the game's. Then, for N = 1, 2, ... up
to the count of the call made most often, one run makes the N-th call of
each kind fail with EINTR, all kinds at once. Each run must end as the
uninterrupted one: the same exit code, the same standard output and
standard error (the game's path written as GAME), and the same files byte
for byte."""

import collections
import concurrent.futures
import os
import platform
import re
import shutil
import signal
import tempfile
import unittest

import powercut
from kvtest import FRIDAY, THURSDAY, frozen_at, run, strace_works

# The names the program may look up or open by a path of its own: the
# game's files, its own, their temporary names, the parameter file, the data
# directory, the current directory; and the reopens of descriptors.
NAMES = ("TWCFIG.DAT", "TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.LOG", "KELVORAN.INS",
         "KELVORAN.INS.new", "KELVORAN.JNL", "KELVORAN.JNL.new", "PAYDAY.PRM", "OPTIONS.PRM", "Data", "data", ".")
REOPENS = tuple(f"/proc/self/fd/{n}" for n in range(3, 24))
CALLS = "%file,%desc"  # every call on a name or a descriptor
CALL = re.compile(r"^(?:\d+ +)?([a-z0-9_]+)\(")
# The calls that the scenarios make between them, by their x86-64 names: each
# must be seen, or the filter has lost some of the program's calls.
SEEN_ON_X86_64 = {"openat", "read", "pread64", "write", "pwrite64", "fallocate", "ftruncate", "renameat",
                  "unlinkat", "newfstatat", "readlinkat", "faccessat2", "fstatfs", "fcntl", "flock", "fsync",
                  "fdatasync", "getdents64", "close"}


class Link(str):
    """A symbolic link's text, in place of a file's bytes."""


def first_run():
    """A game the program never ran in, the options from a parameter file
    reached through a link: it installs, writes the game day back, creates
    the message file and the game's log, and pays with the run log on."""
    files = powercut.fresh_game()
    files["OPTIONS.PRM"] = b"/LOG\r\n-gb:12000\r\n"
    files["PAYDAY.PRM"] = Link("OPTIONS.PRM")
    return files


def payday_in_data_directory():
    """An installed game in the subdirectory Data, its log TWOPENG.DAT a
    link to the file beside Data; the install marker and a run log of an
    earlier run beside the run (the current directory). TWSMF.DAT ends in a
    partial record, which the run cuts off as it begins."""
    files = {("" if name == "KELVORAN.INS" else "Data/") + name: data
             for name, data in powercut.installed_game().items()}
    files["Data/TWSMF.DAT"] += b"~c a message cut short"
    files["TWOPENG.DAT"] = files.pop("Data/TWOPENG.DAT")
    files["Data/TWOPENG.DAT"] = Link("../TWOPENG.DAT")
    files["KELVORAN.LOG"] = b"10:00:00 am - 06-03-27\r\n\r\n\xfe KELVORAN run is complete...\r\n\r\n"
    return files


def cut_payday(work):
    """A payday killed between its first batch's credits and their messages,
    which the next run completes."""
    directory = materialise(powercut.installed_game(), tempfile.mkdtemp(prefix="cut-", dir=work))
    killed = run(["/LOG"], directory, FRIDAY, wrapper=(
        "strace", "-f", "-o", "/dev/null", "-P", os.path.join(os.path.realpath(directory), "TWSMF.DAT"),
        "-e", "trace=write", "-e", "inject=write:signal=KILL:when=1"))
    assert killed.returncode == -signal.SIGKILL, killed.stdout[-300:]
    return read_tree(directory)


def payday_made(work):
    """An installed game whose payday of today was made."""
    directory = materialise(powercut.installed_game(), tempfile.mkdtemp(prefix="made-", dir=work))
    assert run(["/LOG"], directory, FRIDAY).returncode == 0
    return read_tree(directory)


SCENARIOS = {
    # name: (its start, made in the work directory; arguments; the clock)
    # (the first run's /LOG on the command line is ignored, with a warning:
    # the options come from the file)
    "first run": (lambda work: first_run(), ("@PAYDAY.PRM", "/LOG"), FRIDAY),
    "payday with /LOG": (lambda work: payday_in_data_directory(), ("/DP:data\\", "/LOG"), FRIDAY),
    "completion": (cut_payday, ("/LOG",), FRIDAY),
    "/REMOVE": (lambda work: powercut.installed_game(), ("/REMOVE",), THURSDAY),
    "/STATUS": (payday_made, ("/STATUS",), FRIDAY),
}


def materialise(files, directory):
    for name, data in files.items():
        path = os.path.join(directory, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(data, Link):
            os.symlink(data, path)
            continue
        with open(path, "wb") as f:
            f.write(data)
    return directory


def read_tree(directory):
    """Every file under the directory by its relative name: its bytes, or a
    link's text."""
    out = {}
    for at, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(at, name)
            if os.path.islink(path):
                out[os.path.relpath(path, directory)] = Link(os.readlink(path))
                continue
            with open(path, "rb") as f:
                out[os.path.relpath(path, directory)] = f.read()
    return out


def traced(directory, when, errors, trace, faults):
    """The command that runs the program in `directory` with its clock
    frozen at `when` and standard error appended to the file `errors`,
    under strace, which writes the calls on the game to `trace` and injects
    each fault. (The clock is the program's alone: strace resolves its -P
    paths in its own process, whose descriptors must not be libfaketime's.)"""
    game = os.path.realpath(directory)
    wrapper = ["sh", "-c", 'exec "$@" 2>>"$0"', errors,
               "strace", "-f", "--quiet=path-resolution", "--seccomp-bpf", "-o", trace, "-e", "trace=" + CALLS]
    for key, value in frozen_at(when).items():
        wrapper += ["-E", f"{key}={value}"]
    # each name as written, and as a descriptor's path names it, in the game's
    # directory and in Data
    paths = [os.path.join(at, name) for at in (game, os.path.join(game, "Data")) for name in NAMES]
    for path in paths + list(NAMES) + list(REOPENS) + [os.path.realpath(errors)]:
        wrapper += ["-P", path]
    for fault in faults:
        wrapper += ["-e", "inject=" + fault]
    return tuple(wrapper)


def calls_in(trace):
    """The calls of a trace, by name, with their lines."""
    with open(trace) as f:
        return [(match.group(1), line.rstrip("\n")) for line in f
                if (match := CALL.match(line)) and "resumed>" not in line]


def first_difference(got, want):
    """The first line of an output that differs from the one wanted."""
    got_lines, want_lines = got.split(b"\n"), want.split(b"\n")
    for n, (a, b) in enumerate(zip(got_lines + [b"(the end)"], want_lines + [b"(the end)"])):
        if a != b:
            return f"line {n + 1} {a.decode(errors='replace')!r} for {b.decode(errors='replace')!r}"
    return "the same lines"


class Outcome(collections.namedtuple("Outcome", "code stdout stderr files")):
    def differences(self, want):
        out = [f"exit code {self.code} for {want.code}"] if self.code != want.code else []
        for field in ("stdout", "stderr"):
            if getattr(self, field) != getattr(want, field):
                out.append(f"{field}: " + first_difference(getattr(self, field), getattr(want, field)))
        for name in sorted(set(self.files) | set(want.files)):
            if self.files.get(name) != want.files.get(name):
                out.append(f"{name} differs" if name in self.files and name in want.files
                           else f"{name} {'left' if name in self.files else 'missing'}")
        return out


def run_scenario(start, args, when, work, faults=()):
    """The scenario run from `start` in a directory of its own; its outcome
    and the calls it made on the game."""
    directory = materialise(start, tempfile.mkdtemp(dir=work))
    errors, trace = directory + ".stderr", directory + ".trace"
    open(errors, "wb").close()
    identity = os.stat(errors)
    result = run(list(args), directory, when=None, env={"JOURNAL_STREAM": f"{identity.st_dev}:{identity.st_ino}"},
                 wrapper=traced(directory, when, errors, trace, faults))
    with open(errors, "rb") as f:
        stderr = f.read() + result.stderr

    def plain(output):
        return output.replace(os.path.realpath(directory).encode(), b"GAME")

    return Outcome(result.returncode, plain(result.stdout), plain(stderr), read_tree(directory)), calls_in(trace)


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class InterruptedCallTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="kelvoran-interrupted-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def test_every_call_interrupted_is_made_again(self):
        starts = {name: start(self.work) for name, (start, _, _) in SCENARIOS.items()}
        jobs, references, seen = [], {}, set()
        for name, (_, args, when) in SCENARIOS.items():
            references[name], calls = run_scenario(starts[name], args, when, self.work)
            counts = collections.Counter(call for call, _ in calls)
            self.assertGreater(len(counts), 5, f"{name}: the calls on the game were not seen")
            seen |= set(counts)
            for n in range(1, max(counts.values()) + 1):
                kinds = ",".join(sorted(call for call, count in counts.items() if count >= n))
                jobs.append((name, n, f"{kinds}:error=EINTR:when={n}"))
        if platform.machine() == "x86_64":
            self.assertLessEqual(SEEN_ON_X86_64, seen)
        self.assertEqual(references["first run"].stderr.count(b"<4>KEL-VORAN: warning: "), 1,
                         "the first run's warning, as the journal takes it")

        def interrupted(job):
            name, _, fault = job
            _, args, when = SCENARIOS[name]
            return run_scenario(starts[name], args, when, self.work, [fault])

        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            results = list(pool.map(interrupted, jobs))
        failures = []
        for (name, n, _), (got, calls) in zip(jobs, results):
            injected = [line for _, line in calls if "(INJECTED)" in line]
            differences = got.differences(references[name])
            if not injected:
                differences.append("no call was interrupted")
            if differences:
                failures.append(f"{name}, EINTR at call {n} of each kind: " + "; ".join(differences)
                                + "".join("\n    " + line for line in injected))
        if failures:
            self.fail(f"{len(failures)} of {len(jobs)} runs did not end as the uninterrupted ones:\n"
                      + "\n".join(failures))


if __name__ == "__main__":
    unittest.main()
