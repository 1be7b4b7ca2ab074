"""The fault matrix: every file step of a run failed, killed and cut by a
power cut, each in a run of its own.

A traced run of each scenario lists its file steps: every system call the
program makes on one of its files or on the game's directory, as the n-th
call of its kind on that file, the way strace -P counts them (a call on a
descriptor by the descriptor's path, a call on a name by the name as
written; "." for the directory). Each step is then, from the same start:

- failed: strace makes the call fail with EIO, ENOSPC or EACCES, in turn
  from step to step (a few steps with an error of their own, below);
- killed: strace kills the program with SIGKILL as it makes the call;
- cut by a power cut: each crash state the power-cut model (powercut.py)
  gives right after the step, not met at an earlier step, becomes a game
  directory of its own.

What must hold after each:

- the designed ending: a failed step ends with the report and exit code of
  its file (or a run-time error naming it, or goes on where the step is not
  needed); a killed one was killed at the step;
- TWUSER.DAT changed in Credits only;
- no partial record in TWSMF.DAT or TWOPENG.DAT, and after a failure no
  paid trader without both his messages (but after a failed step of
  TWSMF.DAT itself, which the next run mends); a power cut may tear a
  record, which the next run must cut back;
- the next run leaves the game files as the uninterrupted run does, with
  its exit code and no file half made (*.new) left behind. Its report says
  that it completed the payday cut off, found it made or made it (never
  twice), or that the removal was made (by it, or before it: a removal is
  made once).

A row of the matrix is one scenario and one way, or a part of its steps;
ctest runs each row as a test of its own (tests/CMakeLists.txt), side by
side.

By hand, from the source directory after a build:
    python3 tests/e2e/fault_matrix.py                   the scenarios and their steps
    python3 tests/e2e/fault_matrix.py payday killed     one row, as ctest runs it
    python3 tests/e2e/fault_matrix.py payday killed 1/2 the first of its two parts
KELVORAN names the program (build/kelvoran by default).
"""

import argparse
import collections
import dataclasses
import os
import re
import shutil
import signal
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import powercut  # noqa: E402
from kvtest import LOG_SIZE, MESSAGE_SIZE, TRADER_SIZE, run, split, strace_works  # noqa: E402

# The program's files in the game's directory.
FILES = ("TWCFIG.DAT", "TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.LOG", "KELVORAN.INS",
         "KELVORAN.INS.new", "KELVORAN.JNL", "KELVORAN.JNL.new")
HALF_MADE = ("KELVORAN.INS.new", "KELVORAN.JNL.new")
ERRORS = ("EIO", "ENOSPC", "EACCES")


@dataclasses.dataclass(frozen=True)
class Pinned:
    """A step failed with an error of its own, with the exit code it must
    end with and a line the next run must show (None: none in particular)."""
    error: str
    code: int
    next_line: str = None


@dataclasses.dataclass(frozen=True)
class Scenario:
    case: powercut.Case
    written: tuple  # the files its run must be seen writing
    # the exit codes a failed step on each file may end with, besides a
    # run-time error that names the file
    endings: dict
    # what the next run's report must say, one of these
    next_words: tuple
    pinned: dict = dataclasses.field(default_factory=dict)  # (file, call, n) -> Pinned


CUT_OFF = "\u25a0 Completing the payday of 06-04-03 that was cut off..."
# completed, or found made already, or made whole: never paid twice
PAID_ONCE = ("that was cut off", "Today's payday was made", "KELVORAN run is complete")

# The exit codes of the game's files (a failed step on the game's directory
# is one on a game file), 75 for a lock against the game refused on a file
# the run writes, and 0 where a failure does not end the run.
PAYDAY_ENDINGS = {"TWCFIG.DAT": {0, 75, 99}, "TWUSER.DAT": {0, 9, 75}, "TWSMF.DAT": {0, 4, 75},
                  "TWOPENG.DAT": {0, 1, 11, 75}, "KELVORAN.LOG": {0}, "KELVORAN.INS": {0}, "KELVORAN.INS.new": {0},
                  "KELVORAN.JNL": {0, 65, 73}, "KELVORAN.JNL.new": {0, 73}, ".": {0, 1, 4, 9, 11, 65, 73, 99}}
REMOVE_ENDINGS = {"TWCFIG.DAT": {99, 125}, "TWUSER.DAT": {9, 75, 125}, "TWSMF.DAT": {4, 75, 125},
                  "TWOPENG.DAT": {1, 11, 75, 125}, "KELVORAN.LOG": {125}, "KELVORAN.INS": {125},
                  "KELVORAN.INS.new": {125}, "KELVORAN.JNL": {65, 73, 125}, "KELVORAN.JNL.new": {73, 125},
                  ".": {1, 4, 9, 11, 65, 73, 99, 125}}

SCENARIOS = {
    "first-run": Scenario(
        powercut.Case("first-run-log", "a first run that installs, writes GameDay back to TWCFIG.DAT and pays six "
                      "traders, with /LOG", powercut.fresh_game, ("/LOG",), True),
        ("TWCFIG.DAT", "TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.LOG", "KELVORAN.INS.new",
         "KELVORAN.JNL.new", "KELVORAN.JNL"),
        PAYDAY_ENDINGS, PAID_ONCE),
    "payday": Scenario(
        powercut.CASES["payday"], ("TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.LOG", "KELVORAN.JNL"),
        PAYDAY_ENDINGS, PAID_ONCE,
        # a trader's record, a message, a log line, the Underground's
        # entries of the journal, and the journal made on a file system
        # mounted read-only: each ends the payday with its file's code, and
        # the next run completes it (but the last, which stops it before it
        # began)
        {("TWUSER.DAT", "pwrite64", 2): Pinned("EIO", 9, CUT_OFF),
         ("TWSMF.DAT", "write", 2): Pinned("ENOSPC", 4, CUT_OFF),
         ("TWOPENG.DAT", "write", 2): Pinned("ENOSPC", 1, CUT_OFF),
         ("KELVORAN.JNL", "pwrite64", 2): Pinned("EIO", 73, CUT_OFF),
         ("KELVORAN.JNL.new", "openat", 1): Pinned("EROFS", 73)}),
    "remove": Scenario(powercut.CASES["remove"], ("TWOPENG.DAT",), REMOVE_ENDINGS,
                       ("KEL-VORAN has been removed...", "KEL-VORAN was removed from this game on 12-25-2026")),
}


@dataclasses.dataclass(frozen=True)
class Step:
    file: str
    call: str
    n: int
    cuts: tuple  # the power-cut model's steps the call made (a write, a sync, a rename...)

    def __str__(self):
        return f"{self.call} #{self.n} on {self.file}"


def files_of(call, directory):
    """The program's files a traced call is on, as strace -P matches them:
    by a descriptor's path or by a name passed, in the order of the
    arguments; then "." for the game's directory, whose descriptor every
    call on a name in it passes (the look-ups and opens of names, the sync
    after a rename), and for a call on "." itself."""
    found, on_directory = [], False
    for position, token in enumerate(call.args):
        descriptor = powercut.FD.match(token)
        if descriptor and descriptor.group("path") is not None:
            fd, path = powercut.fd_token(token)
            if fd == "AT_FDCWD":
                continue
            if os.path.dirname(path) == directory and os.path.basename(path) in FILES:
                found.append(os.path.basename(path))
            elif path == directory and position == 0:
                on_directory = True
        elif token.startswith('"') and token.endswith('"'):
            name = powercut.unquote(token).decode("utf-8", "surrogateescape")
            if name in FILES:
                found.append(name)
            elif name == "." and position == 1 and call.args[0].startswith("AT_FDCWD"):
                on_directory = True
    return list(dict.fromkeys(found)) + (["."] if on_directory else [])


@dataclasses.dataclass
class Record:
    scenario: Scenario
    start: dict
    steps: list  # Step, in the order of the run
    cuts: list  # the power-cut model's steps
    reference: powercut.Outcome  # the uninterrupted run
    work: str
    again: powercut.Outcome = None  # the uninterrupted run and the same command once more

    def expected(self, state):
        """The outcomes the next run may leave after a cut run that left
        `state`."""
        case = self.scenario.case
        if case.once or powercut.game_part(state) != powercut.game_part(self.reference.files):
            return [self.reference]
        if self.again is None:
            self.again = powercut.run_once(case, powercut.materialise(self.reference.files,
                                                                       os.path.join(self.work, "again")))
        return [self.reference, self.again]


def record(scenario, work):
    """The scenario's run traced from its start: its file steps and the
    model's steps they make, replayed on the model, which must end with the
    files the run left; then the same run untraced, which must do the
    same."""
    case = scenario.case
    start = case.start()
    directory = powercut.materialise(start, os.path.join(work, "traced"))
    trace = os.path.join(work, "traced.trace")
    traced = run(list(case.args), directory, case.when,
                 wrapper=("strace", "-f", "-y", "-xx", "-s", "1048576", "-o", trace))
    modelled = {name.lstrip("?") for name in powercut.TRACED}
    model = powercut.Model(directory, start)
    counts = collections.Counter()
    steps = []
    for call in powercut.parse_trace(trace):
        made = len(model.steps)
        if call.name in modelled:
            model.replay([call])
        files = files_of(call, os.path.realpath(directory))
        for name in files:
            counts[(name, call.name)] += 1
        if files:
            # one step per call, on the first file it names: the same call
            # through another of its files is the same step
            steps.append(Step(files[0], call.name, counts[(files[0], call.name)], tuple(model.steps[made:])))
    if model.final_files() != powercut.read_dir(directory):
        raise powercut.Unmodelled("the replayed record does not give the run's files")
    reference = powercut.run_once(case, powercut.materialise(start, os.path.join(work, "reference")))
    if powercut.game_part(reference.files) != powercut.game_part(powercut.read_dir(directory)) \
            or reference.code != traced.returncode:
        raise powercut.Unmodelled("the traced run did not do what the same run untraced does")
    return Record(scenario, start, steps, model.steps, reference, work)


def power_cut_states(rec):
    """(step, crash states) of every step: the distinct states a power cut
    right after it leaves, each given to the first step that reaches it."""
    seen, out = set(), []
    for step in rec.steps:
        states = []
        for cut in step.cuts:
            for how, files in powercut.crash_states(cut):
                key = powercut.state_key(files)
                if key not in seen:
                    seen.add(key)
                    states.append((how, files))
        out.append((step, states))
    return out


# --- the checks -------------------------------------------------------------------

def check_state(test, rec, files, whole_records=True):
    """What a cut run must leave: TWUSER.DAT changed in Credits only, and
    (but where a write may tear) no partial record."""
    before, after = split(rec.start["TWUSER.DAT"], TRADER_SIZE), files.get("TWUSER.DAT", b"")
    test.assertEqual(len(after), len(rec.start["TWUSER.DAT"]), "TWUSER.DAT changed in length")
    for n, (old, new) in enumerate(zip(before, split(after, TRADER_SIZE))):
        test.assertEqual(old[:1420], new[:1420], f"trader {n} changed outside its Credits")
    if whole_records:
        for name, size in (("TWSMF.DAT", MESSAGE_SIZE), ("TWOPENG.DAT", LOG_SIZE)):
            test.assertEqual(len(files.get(name, b"")) % size, 0, f"{name} ends in a partial record")


def check_paid_have_messages(test, rec, files):
    """Every trader paid by the cut run has both his messages of it, and
    only those traders."""
    start_messages = len(rec.start.get("TWSMF.DAT", b"")) // MESSAGE_SIZE
    paid = [n for n, (old, new) in enumerate(zip(split(rec.start["TWUSER.DAT"], TRADER_SIZE),
                                                    split(files["TWUSER.DAT"], TRADER_SIZE))) if n and old != new]
    new_messages = split(files.get("TWSMF.DAT", b""), MESSAGE_SIZE)[start_messages:]
    recipients = sorted(int.from_bytes(m[161:163], "little") for m in new_messages)
    test.assertEqual(recipients, sorted(paid * 2), "a paid trader without both messages, or messages without pay")


def check_next_run(test, rec, directory, state):
    """The next run on what the cut run left: the uninterrupted run's game
    files and exit code, nothing half made left, and a report of the
    scenario's; returns its output."""
    case = rec.scenario.case
    result = run(list(case.args), directory, case.when)
    text = result.stdout.decode("utf-8", "replace")
    lines = text.strip().split("\n")
    outcome = powercut.Outcome(result.returncode, powercut.read_dir(directory), lines[-1] if lines else "")
    differences = min((powercut.differing(rec.start, want, outcome) for want in rec.expected(state)), key=len)
    test.assertEqual(differences, [], f"the next run ({outcome.code}): {outcome.last_line}")
    test.assertEqual([name for name in HALF_MADE if name in outcome.files], [], "a file half made is left")
    test.assertTrue(any(words in text for words in rec.scenario.next_words), text)
    return text


def fresh(rec, label):
    directory = tempfile.mkdtemp(prefix=label + "-", dir=rec.work)
    os.rmdir(directory)
    return powercut.materialise(rec.start, directory)


def on_step(directory, step):
    """strace's options that count the calls of the step's kind on its file
    alone: -P both ways, the descriptor's full path and the name as
    written."""
    return ("-P", os.path.realpath(os.path.join(directory, step.file)), "-P", step.file, "-e", "trace=" + step.call)


TRACED_CALL = re.compile(r"^(?:\d+ +)?[a-z0-9_]+\(")


def check_failed(test, rec, step, error):
    scenario, case = rec.scenario, rec.scenario.case
    directory = fresh(rec, "failed")
    injected = directory + ".injected"
    failed = run(list(case.args), directory, case.when, wrapper=(
        # (--seccomp-bpf stops the program at calls of the step's kind only,
        # which halves the time of a run; it would keep a signal from being
        # injected)
        ("strace", "-f", "--seccomp-bpf", "-o", injected) + on_step(directory, step)
        + ("-e", f"inject={step.call}:error={error}:when={step.n}")))
    with open(injected) as f:
        calls = [line for line in f if TRACED_CALL.match(line) and "resumed>" not in line]
    test.assertIn("(INJECTED)", calls[step.n - 1] if len(calls) >= step.n else "", "the step was not failed")
    out, err, code = failed.stdout.decode(), failed.stderr.decode(), failed.returncode
    pinned = scenario.pinned.get((step.file, step.call, step.n))
    if pinned:
        test.assertEqual(code, pinned.code, out[-300:])
    if code not in scenario.endings[step.file]:
        # a run-time error of this file (of one in it, for the directory),
        # reported on standard error
        named = "KELVORAN" if step.file == "." else re.escape(step.file.split(".new")[0])
        test.assertRegex(err, rf"KEL-VORAN: run-time error {code}: .*{named}", out)
    elif code in (1, 4, 9, 11, 99):
        # the description line of the game file's report
        described = step.file if step.file != "." else ".DAT"
        test.assertIn(f"{described}.", "\n".join(out.split("\n")[-4:]), out)
    elif code == 75:
        # a lock against the game refused (EACCES is how the system may say
        # that another lock is in the way)
        test.assertEqual(out.split("\n")[-2], f"\u25a0 {step.file} is in use by the game; nothing was paid...", out)
        test.assertEqual(error, "EACCES")
    elif code == 73:
        # (a payday reads back each part's plan from the journal as it makes it)
        test.assertRegex(out.split("\n")[-2], r"^\u25a0 Unable to (write KELVORAN.JNL; the (payday|run) stops here"
                                              r"|read KELVORAN.JNL; (nothing was paid|the payday stops here))\.\.\.$",
                         out)
    files = powercut.read_dir(directory)
    check_state(test, rec, files)
    if step.file != "TWSMF.DAT":
        check_paid_have_messages(test, rec, files)
    again = check_next_run(test, rec, directory, files)
    if pinned and pinned.next_line:
        test.assertIn(pinned.next_line, again)


def check_killed(test, rec, step):
    case = rec.scenario.case
    directory = fresh(rec, "killed")
    killed = run(list(case.args), directory, case.when, wrapper=(
        ("strace", "-f", "-o", "/dev/null") + on_step(directory, step)
        + ("-e", f"inject={step.call}:signal=KILL:when={step.n}")))
    test.assertEqual(killed.returncode, -signal.SIGKILL, "the step was not reached")
    files = powercut.read_dir(directory)
    check_state(test, rec, files)
    check_next_run(test, rec, directory, files)


def check_power_cut(test, rec, states):
    for how, files in states:
        with test.subTest(state=how):
            check_state(test, rec, files, whole_records=False)
            directory = os.path.join(tempfile.mkdtemp(dir=rec.work), "game")
            check_next_run(test, rec, powercut.materialise(files, directory), files)


def run_matrix(test, name, way, part=(1, 1)):
    """One way of one scenario, on part k of m of its steps (every m-th,
    from the k-th), each step a subtest."""
    scenario = SCENARIOS[name]
    work = tempfile.mkdtemp(prefix=f"kelvoran-matrix-{name}-")
    test.addCleanup(shutil.rmtree, work, True)
    rec = record(scenario, work)
    test.assertLessEqual(set(scenario.written), powercut.written_files(rec.cuts), "the record missed the run's writes")
    test.assertEqual(sum(len(step.cuts) for step in rec.steps), len(rec.cuts), "a write on no file step")
    for key in scenario.pinned:
        test.assertIn(key, [(s.file, s.call, s.n) for s in rec.steps], "a step failed with its own error is gone")
    k, m = part
    rows = power_cut_states(rec) if way == "power cut" else [(step, None) for step in rec.steps]
    for index, (step, states) in enumerate(rows):
        if index % m != k - 1:
            continue
        pinned = scenario.pinned.get((step.file, step.call, step.n))
        error = pinned.error if pinned else ERRORS[index % len(ERRORS)]
        with test.subTest(step=str(step), **({"error": error} if way == "failed" else {})):
            if way == "failed":
                check_failed(test, rec, step, error)
            elif way == "killed":
                check_killed(test, rec, step)
            elif states:
                check_power_cut(test, rec, states)


def matrix_test(name, way, part=(1, 1)):
    """The test class of one way of one scenario (part k of m of its
    steps)."""
    @unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
    class MatrixTest(unittest.TestCase):
        def test_every_step(self):
            run_matrix(self, name, way, part)

    words = re.split(r"[- ]", f"{name} {way}") + ([f"part{part[0]}"] if part[1] > 1 else []) + ["test"]
    MatrixTest.__name__ = MatrixTest.__qualname__ = "".join(word.capitalize() for word in words)
    MatrixTest.test_every_step.__doc__ = (f"{SCENARIOS[name].case.what}: every file step "
                                          f"{'cut by a power cut' if way == 'power cut' else way}"
                                          + (f" (part {part[0]} of {part[1]})" if part[1] > 1 else ""))
    return MatrixTest


def list_scenarios():
    if not strace_works():
        sys.exit("strace cannot trace on this machine")
    for name, scenario in SCENARIOS.items():
        with tempfile.TemporaryDirectory(prefix="kelvoran-matrix-") as work:
            rec = record(scenario, work)
            states = sum(len(s) for _, s in power_cut_states(rec))
            print(f"{name}: {scenario.case.what}; kelvoran {' '.join(scenario.case.args)}")
            print(f"  {len(rec.steps)} file steps, making {len(rec.cuts)} steps of the power-cut model (writes, "
                  f"syncs, creates, renames, removals), {states} distinct crash states")
            for step in rec.steps:
                print(f"    {step}" + (f"  ({'; '.join(c.what for c in step.cuts)})" if step.cuts else ""))


WAYS = ("failed", "killed", "power-cut")


def part_of(text):
    """K/M, part K of M (1 <= K <= M)."""
    found = re.fullmatch(r"([0-9]+)/([0-9]+)", text)
    if not found or not 1 <= int(found.group(1)) <= int(found.group(2)):
        raise argparse.ArgumentTypeError(f"a part is K/M with 1 <= K <= M, not {text!r}")
    return int(found.group(1)), int(found.group(2))


def main():
    parser = argparse.ArgumentParser(description="Every file step of a run failed, killed and cut by a power cut.")
    parser.add_argument("scenario", nargs="?", choices=SCENARIOS, help="run this scenario's row (without: list "
                        "the scenarios and their steps)")
    parser.add_argument("way", nargs="?", choices=WAYS, help="the way its steps are cut")
    parser.add_argument("part", nargs="?", type=part_of, default=(1, 1),
                        help="K/M: every M-th step from the K-th (all of them)")
    parser.add_argument("-v", "--verbose", action="store_true", help="name each test as it runs")
    options = parser.parse_args()
    if options.scenario is None:
        list_scenarios()
        return
    if options.way is None:
        parser.error("a row needs a way: " + ", ".join(WAYS))
    test = matrix_test(options.scenario, options.way.replace("-", " "), options.part)
    result = unittest.TextTestRunner(verbosity=2 if options.verbose else 1).run(
        unittest.defaultTestLoader.loadTestsFromTestCase(test))
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
