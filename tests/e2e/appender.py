"""Another program that appends to a game file while a run of kelvoran works
on it, held in step with the run: it appends one whole record, with
O_APPEND, each time the run begins a call on that file.

The run is traced by strace filtered to the file (-P), with every call on
it held a while at its entry (inject=...:delay_enter=...). strace writes a
call's name and arguments to its record as the call begins, before the
hold, so the appender sees each call begin and appends its record while the
call waits: the records land before each call of the run on the file,
between any two of them, at every moment the run touches the file.

    appender.py FILE KIND TRACE [--after-truncate] [--from N]

KIND is "message" (TWSMF.DAT's 186-byte records) or "log" (TWOPENG.DAT's
182-byte ones); record n is numbered in its text, "~cOTHER #n", and a
message goes to recipient 999 (OTHER), so that each is known again; with
--from N the first is number N. With --after-truncate it appends only
after the run's first truncation of the file has returned. It says "ready"
on standard output once it watches the record, appends until its standard
input ends, then writes the number of records it appended there. The file
is created when missing, as the game would create it.
"""

import os
import re
import select
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kvtest import log_record, message_record  # noqa: E402

OTHER = 999
# a call's first line in strace -f's record: its process and its name
CALL_BEGUN = re.compile(r"^\d+ +[a-z0-9_]+\(", re.M)
TRUNCATED = re.compile(r"^\d+ +f?truncate\(.*\) += 0( .*)?\n", re.M)


def record(kind, n):
    """The n-th record the appender writes."""
    text = b"~cOTHER #%d" % n
    if kind == "message":
        return message_record(text, OTHER, 0, b"1:00:00 AM", b"01/01/01")
    return log_record(text, b"1:00:00 AM", b"01/01/01")


def calls_begun(trace, after_truncate):
    """The calls on the file that the run has begun, as strace's record
    shows them so far (with after_truncate, those after its first
    truncation has returned)."""
    try:
        with open(trace, encoding="ascii", errors="replace") as f:
            text = f.read()
    except FileNotFoundError:
        return 0
    if after_truncate:
        cut = TRUNCATED.search(text)
        if cut is None:
            return 0
        text = text[cut.end():]
    return len(CALL_BEGUN.findall(text))


def main():
    path, kind, trace = sys.argv[1:4]
    options = sys.argv[4:]
    after_truncate = "--after-truncate" in options
    first = int(options[options.index("--from") + 1]) if "--from" in options else 0
    fd, appended = None, 0
    print("ready", flush=True)
    while True:
        ready, _, _ = select.select([sys.stdin], [], [], 0.001)
        if ready and not os.read(sys.stdin.fileno(), 4096):
            break  # the run has ended
        for _ in range(calls_begun(trace, after_truncate) - appended):
            if fd is None:
                fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
            data = record(kind, first + appended)
            if os.write(fd, data) != len(data):
                sys.exit("a record was written in part")
            appended += 1
    if fd is not None:
        os.close(fd)
    print(appended)


if __name__ == "__main__":
    main()
