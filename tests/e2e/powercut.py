"""Power cuts, modelled the way crash-consistency checkers such as ALICE model
them, on the built program's own runs.

A run is recorded with strace: every call that writes, syncs, creates,
renames or removes a file, and every call that moves a descriptor's file
position. The record is replayed against a model of the game's directory, in
which each file has a durable image (its bytes as of its last fsync or
fdatasync) and the writes made to it since, in order. Names always persist:
creating, renaming and removing a name are directory operations, kept at
once. After every step of the run (each write, truncation, allocation,
create, rename, removal and sync in the directory) the model gives the states
a power cut there could leave on disk:

- nothing lost, as a kill would leave it;
- each file in turn losing every write since its last sync, the others
  keeping theirs;
- every file losing those writes;
- a file of two or more writes since its last sync keeping some of them and
  losing others, as a file system that writes its pages in any order may
  leave it: each write lost in turn, and the earliest k lost, the later
  kept (a lost append that a kept one lies past leaves zeros); not for the
  run log, which is only appended to and never read back;
- the step's own write torn at each 512-byte boundary of the file inside it
  (the part before the boundary kept, the rest lost).

Each distinct state becomes a fresh game directory, and the same command is
run there again under the same frozen clock. Its game files must then be
those of the uninterrupted run from the same start, with its exit code. A
state that already holds the whole of that run may also end as the
uninterrupted run followed by the same command again, for a command that
does its work again when run again; a payday is made once a day, and a
removal once.

strace rather than an LD_PRELOAD recorder: it sees every system call however
the program makes it (a call made inside the C library never passes through
an interposed function), it needs nothing built, and with -y it names the file
behind every descriptor, so a file reopened through /proc/self/fd/N of an
O_PATH descriptor comes back to its name. -xx prints every byte of every
string and path as \\xNN, so the record parses without guessing.

By hand, from the source directory after a build:
    python3 tests/e2e/powercut.py --show payday          the steps and their crash states
    python3 tests/e2e/powercut.py --run payday           the next run on each state, and what differs
    python3 tests/e2e/powercut.py --run payday --step 41 --keep /tmp/states
KELVORAN names the program (build/kelvoran by default).
"""

import argparse
import codecs
import collections
import dataclasses
import hashlib
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kvtest import (FRIDAY, LOG_SIZE, MESSAGE_SIZE, TRADER_SIZE, config_record, credits_of, log_record,  # noqa: E402
                    message_record, run, split, strace_works, text_of, trader_record)

SECTOR = 512
# The run log is only ever appended to, never read back, and no check
# compares it: its writes reaching the disk out of order lead the next run
# nowhere else, so the model does not reorder them (they are most of a
# run's writes with /LOG).
APPENDED_ONLY = ("KELVORAN.LOG",)
# The files compared after the next run: the game's own and the install
# marker (the run log and the journal are the program's working files).
GAME_FILES = ("TWCFIG.DAT", "TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT", "KELVORAN.INS")

# The calls recorded. A leading "?" lets strace pass over a name that this
# architecture has no call for (open, creat, rename and unlink on arm64).
TRACED = ("write", "writev", "pwrite64", "pwritev", "pwritev2", "ftruncate", "?truncate", "fallocate", "fsync",
          "fdatasync", "?sync", "?syncfs", "?open", "openat", "?openat2", "?creat", "?rename", "renameat",
          "?renameat2", "?unlink", "unlinkat", "?link", "linkat", "fcntl", "close", "?close_range", "dup", "?dup2",
          "dup3", "lseek", "read", "readv", "chdir", "fchdir", "mmap", "?copy_file_range", "?sendfile",
          "?splice", "clone", "?clone3", "?fork", "?vfork")


class Unmodelled(Exception):
    """The record holds something the model cannot replay faithfully."""


# --- the record ---------------------------------------------------------------

@dataclasses.dataclass
class Call:
    pid: int
    name: str
    args: list
    ret: str
    line: str

    @property
    def result(self):
        """The returned number, or None when the call failed."""
        token = self.ret.split(" ", 1)[0]
        token = token.split("<", 1)[0]
        try:
            value = int(token, 0)
        except ValueError:
            return None
        return None if value < 0 else value


LINE = re.compile(r"^(?:(?P<pid>\d+) +)?(?P<rest>.*)$")
CALL = re.compile(r"^(?P<name>[a-z0-9_]+)\((?P<args>.*)\) += (?P<ret>.*)$")
RESUMED = re.compile(r"^<\.\.\. (?P<name>[a-z0-9_]+) resumed>(?P<rest>.*)$")
UNFINISHED = " <unfinished ...>"
FD = re.compile(r"^(?P<fd>-?\d+|AT_FDCWD)(?:<(?P<path>[^>]*)>)?(?P<deleted>\(deleted\))?$")


def strace_wrapper(trace_path):
    return ("strace", "-f", "-y", "-xx", "-s", "1048576", "-o", trace_path, "-e", "trace=" + ",".join(TRACED))


def split_args(text):
    """The top-level arguments of a call as strace prints them."""
    parts, depth, start, i, quoted = [], 0, 0, 0, False
    while i < len(text):
        c = text[i]
        if quoted:
            if c == "\\":
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
        elif c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
        i += 1
    last = text[start:].strip()
    if last or parts:
        parts.append(last)
    return parts


def unquote(token):
    if token.endswith("..."):
        raise Unmodelled("a string longer than strace's -s limit was cut short: " + token[:40])
    if len(token) < 2 or token[0] != '"' or token[-1] != '"':
        raise Unmodelled("not a string: " + token[:40])
    return codecs.escape_decode(token[1:-1].encode("ascii"))[0]


def parse_trace(path):
    """The calls of an strace -f -y -xx record, unfinished calls joined to
    their resumption."""
    calls, pending = [], {}
    with open(path, encoding="ascii", errors="strict") as f:
        for raw in f:
            raw = raw.rstrip("\n")
            m = LINE.match(raw)
            pid, rest = int(m.group("pid") or 0), m.group("rest")
            if rest.startswith("+++") or rest.startswith("---"):
                continue
            if rest.endswith(UNFINISHED):
                pending[pid] = rest[:-len(UNFINISHED)]
                continue
            resumed = RESUMED.match(rest)
            if resumed:
                rest = pending.pop(pid) + resumed.group("rest")
            call = CALL.match(rest)
            if call is None:
                if rest.endswith("= ?"):  # a call the process did not return from (its exit)
                    continue
                raise Unmodelled("cannot read the traced line: " + raw[:200])
            calls.append(Call(pid, call.group("name"), split_args(call.group("args")), call.group("ret"), raw))
    return calls


def fd_token(token):
    """(descriptor or "AT_FDCWD", its path or None) of an strace -y token."""
    m = FD.match(token)
    if m is None:
        raise Unmodelled("not a descriptor: " + token[:60])
    path = m.group("path")
    if path is not None:
        path = codecs.escape_decode(path.encode("ascii"))[0].decode("utf-8", "surrogateescape")
    fd = m.group("fd")
    return (fd if fd == "AT_FDCWD" else int(fd)), path


def returned_path(call):
    """The path strace -y shows for a returned descriptor."""
    token = call.ret.split(" ", 1)[0]
    return fd_token(token)[1] if "<" in token else None


def flags_of(token):
    return set(token.split("|"))


# --- the model of the directory -------------------------------------------------

def apply(data, op):
    kind = op[0]
    if kind == "write":
        _, offset, payload = op
        if offset > len(data):
            data = data + bytes(offset - len(data))
        return data[:offset] + payload + data[offset + len(payload):]
    if kind == "size":
        size = op[1]
        return data[:size] + bytes(max(0, size - len(data)))
    if kind == "extend":
        return data + bytes(max(0, op[1] - len(data)))
    raise AssertionError(op)


def image(durable, ops):
    for op in ops:
        durable = apply(durable, op)
    return durable


class Inode:
    def __init__(self, number, durable=b""):
        self.number = number
        self.durable = durable
        self.pending = []

    def current(self):
        return image(self.durable, self.pending)

    def sync(self):
        self.durable = self.current()
        self.pending = []


class Description:
    """An open file description: shared by duplicated descriptors."""

    def __init__(self, inode, append, path):
        self.inode = inode
        self.append = append
        self.position = 0
        self.path = path


@dataclasses.dataclass
class Step:
    number: int
    what: str
    names: dict  # name -> inode number
    files: dict  # inode number -> (durable bytes, pending ops)
    torn: tuple = None  # (inode number, offset, bytes) of the step's own write


class Model:
    def __init__(self, directory, start):
        self.directory = os.path.realpath(directory)
        self.cwd = {}
        self.inodes = {}
        self.names = {}
        self.tables = {}
        self.steps = []
        self.start = start
        for name, data in start.items():
            self.names[name] = self.new_inode(data)

    def new_inode(self, data=b""):
        inode = Inode(len(self.inodes) + 1, data)
        self.inodes[inode.number] = inode
        return inode

    # where a path lies
    def name_of(self, path):
        """The name in the game's directory of an absolute path, else None."""
        if path is None:
            return None
        path = os.path.normpath(path)
        if os.path.dirname(path) == self.directory and os.path.basename(path):
            return os.path.basename(path)
        if path.startswith(self.directory + "/"):
            raise Unmodelled("a file below the game's directory: " + path)
        return None

    def resolve(self, pid, dirfd_token, path):
        if path.startswith("/"):
            return path
        if dirfd_token is None:
            base = self.cwd.get(pid, self.directory)
        else:
            fd, base = fd_token(dirfd_token)
            if base is None:
                raise Unmodelled("no path for the directory descriptor " + dirfd_token)
        return os.path.join(base, path)

    def table(self, pid):
        if pid not in self.tables:
            # the first process starts with no file of the game open; a child
            # met before its fork returns in the record has its parent's
            self.tables[pid] = dict(self.tables[min(self.tables)]) if self.tables else {}
        return self.tables[pid]

    def description(self, call, token):
        """The open file description of a descriptor argument, checked
        against the path strace -y shows for it."""
        fd, path = fd_token(token)
        desc = self.table(call.pid).get(fd)
        name = self.name_of(path)
        if desc is None:
            if name is not None:
                raise Unmodelled(f"descriptor {fd} of {name} was opened before the record: {call.line[:120]}")
            return None
        if desc.inode is not None and name is not None and self.names.get(name) is not desc.inode \
                and not token.endswith("(deleted)"):
            raise Unmodelled(f"descriptor {fd} should be on {desc.path}, strace shows {path}")
        return desc

    def names_of(self, inode):
        return [n for n, i in sorted(self.names.items()) if i is inode]

    # the steps
    def record_step(self, what, torn=None):
        files = {i.number: (i.durable, tuple(i.pending)) for i in self.inodes.values()}
        names = {n: i.number for n, i in self.names.items()}
        self.steps.append(Step(len(self.steps) + 1, what, names, files, torn))

    def write(self, call, desc, offset, data):
        """Data written at `offset` (None: at the position, or at the end for
        an appending descriptor)."""
        if desc is None or desc.inode is None:
            return
        inode = desc.inode
        if desc.append:
            at = len(inode.current())
        elif offset is None:
            at = desc.position
        else:
            at = offset
        if offset is None:
            desc.position = at + len(data)
        if not data:
            return
        inode.pending.append(("write", at, data))
        label = " ".join(self.names_of(inode)) or "a removed file"
        self.record_step(f"{call.name} of {len(data)} bytes at offset {at} of {label}{where(label, at, self.start)}",
                         torn=(inode.number, at, data))

    def replay(self, calls):
        for call in calls:
            handler = getattr(self, "on_" + call.name, None)
            if handler is None:
                raise Unmodelled("no model for " + call.name)
            if call.result is None and call.name not in ("close",):
                continue  # a failed call changes nothing
            handler(call)
        return self.steps

    # data
    def on_write(self, call):
        desc = self.description(call, call.args[0])
        self.write(call, desc, None, unquote(call.args[1])[:call.result])

    def on_pwrite64(self, call):
        desc = self.description(call, call.args[0])
        self.write(call, desc, int(call.args[3]), unquote(call.args[1])[:call.result])

    def iov(self, token):
        found = re.findall(r'iov_base=("(?:[^"\\]|\\.)*"(?:\.\.\.)?)', token)
        return b"".join(unquote(t) for t in found)

    def on_writev(self, call):
        desc = self.description(call, call.args[0])
        self.write(call, desc, None, self.iov(call.args[1])[:call.result])

    def on_pwritev(self, call):
        desc = self.description(call, call.args[0])
        self.write(call, desc, int(call.args[3]), self.iov(call.args[1])[:call.result])

    def on_pwritev2(self, call):
        desc = self.description(call, call.args[0])
        offset = int(call.args[3])
        data = self.iov(call.args[1])[:call.result]
        if desc is not None and "RWF_APPEND" in flags_of(call.args[4]):
            saved, desc.append = desc.append, True
            self.write(call, desc, offset, data)
            desc.append = saved
        else:
            self.write(call, desc, None if offset == -1 else offset, data)

    def resize(self, call, inode, size):
        inode.pending.append(("size", size))
        self.record_step(f"{call.name} of {' '.join(self.names_of(inode))} to {size} bytes")

    def on_ftruncate(self, call):
        desc = self.description(call, call.args[0])
        if desc is not None and desc.inode is not None:
            self.resize(call, desc.inode, int(call.args[1]))

    def on_truncate(self, call):
        name = self.name_of(self.resolve(call.pid, None, unquote(call.args[0]).decode()))
        if name is not None:
            self.resize(call, self.names[name], int(call.args[1]))

    def on_fallocate(self, call):
        desc = self.description(call, call.args[0])
        if desc is None or desc.inode is None:
            return
        mode = flags_of(call.args[1])
        if mode == {"FALLOC_FL_KEEP_SIZE"}:
            return  # room reserved: neither the bytes nor the size change
        if mode != {"0"}:
            raise Unmodelled("fallocate mode " + call.args[1])
        end = int(call.args[2]) + int(call.args[3])
        if end > len(desc.inode.current()):
            desc.inode.pending.append(("extend", end))
            self.record_step(f"fallocate of {' '.join(self.names_of(desc.inode))} to {end} bytes")

    def refuse_on_game_file(self, call, token):
        desc = self.description(call, token)
        if desc is not None and desc.inode is not None:
            raise Unmodelled(f"{call.name} into a game file is not modelled: {call.line[:120]}")

    def on_copy_file_range(self, call):
        self.refuse_on_game_file(call, call.args[2])

    def on_sendfile(self, call):
        self.refuse_on_game_file(call, call.args[0])

    def on_splice(self, call):
        self.refuse_on_game_file(call, call.args[2])

    def on_mmap(self, call):
        if "PROT_WRITE" in flags_of(call.args[2]) and "MAP_SHARED" in flags_of(call.args[3]):
            self.refuse_on_game_file(call, call.args[4])

    # syncs
    def sync(self, call, desc):
        if desc is None or desc.inode is None:
            return  # the directory (names always persist) or a file elsewhere
        had = len(desc.inode.pending)
        if had:
            desc.inode.sync()
            self.record_step(f"{call.name} of {' '.join(self.names_of(desc.inode)) or 'a removed file'}"
                             f" ({had} write{'s' if had > 1 else ''} made durable)")

    def on_fsync(self, call):
        self.sync(call, self.description(call, call.args[0]))

    on_fdatasync = on_fsync

    def on_sync(self, call):
        if any(inode.pending for inode in self.inodes.values()):
            for inode in self.inodes.values():
                inode.sync()
            self.record_step(call.name + " of every file")

    on_syncfs = on_sync

    # names and descriptors
    def open(self, call, dirfd_token, path_token, flags):
        fd = call.result
        path = returned_path(call) or self.resolve(call.pid, dirfd_token, unquote(path_token).decode())
        name = self.name_of(path)
        inode = None
        if name is not None:
            inode = self.names.get(name)
            if inode is None:
                if "O_CREAT" not in flags and "O_TMPFILE" not in flags:
                    raise Unmodelled(f"{name} opened but not in the model: {call.line[:120]}")
                inode = self.names[name] = self.new_inode()
                self.record_step(f"{call.name} creates {name}")
            elif "O_TRUNC" in flags and "O_PATH" not in flags and inode.current():
                self.resize(call, inode, 0)
        self.table(call.pid)[fd] = Description(inode, "O_APPEND" in flags, path)

    def on_openat(self, call):
        self.open(call, call.args[0], call.args[1], flags_of(call.args[2]))

    def on_open(self, call):
        self.open(call, None, call.args[0], flags_of(call.args[1]))

    def on_creat(self, call):
        self.open(call, None, call.args[0], {"O_CREAT", "O_WRONLY", "O_TRUNC"})

    def on_openat2(self, call):
        found = re.search(r"flags=([A-Z_|0-9]+)", call.args[2])
        self.open(call, call.args[0], call.args[1], flags_of(found.group(1)) if found else set())

    def rename(self, call, old, new, flags=frozenset()):
        old_name, new_name = self.name_of(old), self.name_of(new)
        if old_name is None and new_name is None:
            return
        if old_name is None or new_name is None:
            raise Unmodelled("a rename into or out of the game's directory: " + call.line[:120])
        if "RENAME_EXCHANGE" in flags:
            self.names[old_name], self.names[new_name] = self.names[new_name], self.names[old_name]
        else:
            self.names[new_name] = self.names.pop(old_name)
        self.record_step(f"{call.name} of {old_name} to {new_name}")

    def on_rename(self, call):
        self.rename(call, self.resolve(call.pid, None, unquote(call.args[0]).decode()),
                    self.resolve(call.pid, None, unquote(call.args[1]).decode()))

    def on_renameat(self, call):
        self.rename(call, self.resolve(call.pid, call.args[0], unquote(call.args[1]).decode()),
                    self.resolve(call.pid, call.args[2], unquote(call.args[3]).decode()))

    def on_renameat2(self, call):
        self.rename(call, self.resolve(call.pid, call.args[0], unquote(call.args[1]).decode()),
                    self.resolve(call.pid, call.args[2], unquote(call.args[3]).decode()), flags_of(call.args[4]))

    def unlink(self, call, path):
        name = self.name_of(path)
        if name is not None:
            del self.names[name]
            self.record_step(f"{call.name} of {name}")

    def on_unlink(self, call):
        self.unlink(call, self.resolve(call.pid, None, unquote(call.args[0]).decode()))

    def on_unlinkat(self, call):
        if "AT_REMOVEDIR" not in flags_of(call.args[2]):
            self.unlink(call, self.resolve(call.pid, call.args[0], unquote(call.args[1]).decode()))

    def link(self, call, old, new):
        old_name, new_name = self.name_of(old), self.name_of(new)
        if new_name is not None:
            if old_name is None:
                raise Unmodelled("a link into the game's directory: " + call.line[:120])
            self.names[new_name] = self.names[old_name]
            self.record_step(f"{call.name} of {old_name} as {new_name}")

    def on_link(self, call):
        self.link(call, self.resolve(call.pid, None, unquote(call.args[0]).decode()),
                  self.resolve(call.pid, None, unquote(call.args[1]).decode()))

    def on_linkat(self, call):
        self.link(call, self.resolve(call.pid, call.args[0], unquote(call.args[1]).decode()),
                  self.resolve(call.pid, call.args[2], unquote(call.args[3]).decode()))

    def on_close(self, call):
        fd, _ = fd_token(call.args[0])
        self.table(call.pid).pop(fd, None)

    def on_close_range(self, call):
        if "CLOSE_RANGE_CLOEXEC" not in call.args[2]:
            first, last = int(call.args[0]), int(call.args[1])
            table = self.table(call.pid)
            for fd in [fd for fd in table if isinstance(fd, int) and first <= fd <= last]:
                del table[fd]

    def duplicate(self, call, token, new_fd):
        desc = self.table(call.pid).get(fd_token(token)[0])
        if desc is not None:
            self.table(call.pid)[new_fd] = desc
        else:
            self.table(call.pid).pop(new_fd, None)

    def on_dup(self, call):
        self.duplicate(call, call.args[0], call.result)

    on_dup2 = on_dup3 = on_dup

    def on_fcntl(self, call):
        command = call.args[1]
        desc = self.description(call, call.args[0])
        if command == "F_SETFL" and desc is not None:
            desc.append = "O_APPEND" in flags_of(call.args[2])
        elif command in ("F_DUPFD", "F_DUPFD_CLOEXEC"):
            self.duplicate(call, call.args[0], call.result)

    def on_lseek(self, call):
        desc = self.description(call, call.args[0])
        if desc is not None:
            desc.position = call.result

    def on_read(self, call):
        desc = self.description(call, call.args[0])
        if desc is not None:
            desc.position += call.result

    on_readv = on_read

    def on_chdir(self, call):
        self.cwd[call.pid] = self.resolve(call.pid, None, unquote(call.args[0]).decode())

    def on_fchdir(self, call):
        self.cwd[call.pid] = fd_token(call.args[0])[1]

    def on_clone(self, call):
        child, table = call.result, self.table(call.pid)
        if child not in self.tables:
            self.tables[child] = table if "CLONE_FILES" in "".join(call.args) else dict(table)
        self.cwd.setdefault(child, self.cwd.get(call.pid, self.directory))

    on_clone3 = on_fork = on_vfork = on_clone

    def final_files(self):
        return {name: inode.current() for name, inode in self.names.items()}


def where(name, offset, start):
    """What a write at `offset` of a game file reaches, in the game's terms."""
    if name == "TWUSER.DAT":
        number = offset // TRADER_SIZE
        names = trader_names(start.get("TWUSER.DAT", b""))
        return f" (trader {number}{', ' + names[number] if number in names else ''})"
    if name == "TWSMF.DAT":
        return f" (message record {offset // MESSAGE_SIZE})"
    if name == "TWOPENG.DAT":
        return f" (log record {offset // LOG_SIZE})"
    return ""


def written_files(steps):
    """The names of the files that the steps write data to."""
    return {name for step in steps if step.torn for name, n in step.names.items() if n == step.torn[0]}


def unsynced_writes(steps):
    """The names of the files that hold two or more writes since their last
    sync after one of the steps."""
    return {name for step in steps for name, n in step.names.items()
            if sum(op[0] == "write" for op in step.files[n][1]) >= 2}


def tears(steps):
    """(file name, byte) of every place where a write of the steps tears."""
    return {(name, boundary) for step in steps if step.torn for name, n in step.names.items() if n == step.torn[0]
            for boundary in range((step.torn[1] // SECTOR + 1) * SECTOR, step.torn[1] + len(step.torn[2]), SECTOR)}


# --- crash states --------------------------------------------------------------

@dataclasses.dataclass
class State:
    number: int
    files: dict
    seen: list  # (step, how) where a power cut leaves this state


def crash_states(step):
    """(how, files) of every state a power cut right after `step` may leave."""
    named = sorted(set(step.names.values()))
    # each file's bytes with every write kept, worked out once for all the
    # states of the step (a state shares the bytes of the files it keeps)
    kept_images = {number: image(*step.files[number]) for number in named}

    def files_with(choose):
        return {name: choose(number) for name, number in step.names.items()}

    def kept(number):
        return kept_images[number]

    def who(number):
        return " ".join(sorted(name for name, i in step.names.items() if i == number))

    out = [("nothing lost", files_with(kept))]
    losing = [n for n in named if step.files[n][1]]
    for number in losing:
        count = len(step.files[number][1])
        out.append((f"{who(number)} loses its {count} write{'s' if count > 1 else ''} since its last sync",
                    files_with(lambda n, lost=number: step.files[n][0] if n == lost else kept(n))))
    if len(losing) > 1:
        out.append(("every file loses its writes since its last sync", files_with(lambda n: step.files[n][0])))
    for number in losing:
        if set(who(number).split()) <= set(APPENDED_ONLY):
            continue
        for how, data in reordered(who(number), *step.files[number]):
            out.append((how, files_with(lambda n, lost=number, d=data: d if n == lost else kept(n))))
    if step.torn is not None and step.torn[0] in named:
        number, offset, data = step.torn
        durable, pending = step.files[number]
        before = image(durable, pending[:-1])
        for boundary in range((offset // SECTOR + 1) * SECTOR, offset + len(data), SECTOR):
            torn = apply(before, ("write", offset, data[:boundary - offset]))
            kept_bytes = f"{boundary - offset} of {len(data)} bytes kept"
            out.append((f"its write torn at byte {boundary} of the file ({kept_bytes})",
                        files_with(lambda n, t=torn: t if n == number else kept(n))))
    return out


def reordered(who, durable, pending):
    """(how, bytes) of a file whose unsynced writes reached the disk out of
    order: a file system may write a later page before an earlier one, so a
    power cut can keep a later write and lose an earlier one. For a file
    with two or more writes since its last sync: each write lost in turn,
    the others kept; and the earliest k lost (k from 2: the first alone is
    the state above), the later ones kept. Changes of size (a truncation,
    an allocation) are kept. A lost append that a kept one lies past leaves
    zeros where it was."""
    writes = [i for i, op in enumerate(pending) if op[0] == "write"]
    count = len(writes)
    if count < 2:
        return []
    out = []
    for n, i in enumerate(writes, 1):
        out.append((f"{who} loses write {n} of its {count} since its last sync, the others kept",
                    image(durable, pending[:i] + pending[i + 1:])))
    for k in range(2, count):
        lost = set(writes[:k])
        out.append((f"{who} loses its first {k} of {count} writes since its last sync, the later kept",
                    image(durable, [op for i, op in enumerate(pending) if i not in lost])))
    return out


def state_key(files):
    """A digest of a crash state's files, names and bytes, by which equal
    states are found."""
    digest = hashlib.sha256()
    for name, data in sorted(files.items()):
        digest.update(b"%d:%s:%d:" % (len(name), name.encode("utf-8", "surrogateescape"), len(data)))
        digest.update(data)
    return digest.hexdigest()


def distinct_states(steps):
    """The distinct crash states of all the steps, each with every step and
    way a power cut reaches it."""
    found = {}
    for step in steps:
        for how, files in crash_states(step):
            key = state_key(files)
            if key not in found:
                found[key] = State(len(found) + 1, files, [])
            found[key].seen.append((step, how))
    return list(found.values())


# --- the game's files, in words ----------------------------------------------------

def trader_names(userdat):
    return {n: text_of(r[0:42]).decode("latin-1") for n, r in enumerate(split(userdat, TRADER_SIZE)) if n}


def amount(value):
    return f"{value:,.0f}" if value == int(value) else f"{value:,.2f}"


def times(n):
    return {0: "not made", 1: "made once", 2: "made twice"}.get(n, f"made {n} times")


# each announcement by words of one of its lines
ANNOUNCEMENTS = (("install", b"has been installed in this universe"),
                 ("removal", b"has been removed from this universe"),
                 ("Federation", b"FEDERATION~c passed out paychecks"),
                 ("Underground", b"UNDERGROUND~c funded its rebels"))
ONE_LINE = ("Federation", "Underground")
RULE = b"~E-=-="


def kind_of(texts):
    return next((kind for kind, key in ANNOUNCEMENTS if any(key in t for t in texts)), None)


def announcements(texts, known=None):
    """The announcements of a log, in order, as (kind, texts), with None for
    a line that belongs to no whole announcement. An announcement is the
    lines from a rule line to the next, or a line of its own, that name its
    kind; where `known` holds the kind's lines as the uninterrupted run made
    them, exactly those lines. Of the ways to read the log so, the one that
    leaves the fewest lines over (a rule line may open one announcement or
    close another)."""
    known = known or {}

    def block_at(i):
        end = i + 1
        if texts[i].startswith(RULE):
            while end < len(texts) and not texts[end].startswith(RULE):
                end += 1
            end += 1
        block = texts[i:end]
        kind = kind_of(block)
        if end <= len(texts) and kind is not None and (kind in ONE_LINE) == (len(block) == 1) \
                and known.get(kind, block) == block:
            return kind, end
        return None, None

    # best[i]: (lines over, the reading) of texts[i:]
    best = [(0, [])] * (len(texts) + 1)
    for i in range(len(texts) - 1, -1, -1):
        over, reading = best[i + 1]
        choice = (over + 1, [(None, texts[i:i + 1])] + reading)
        kind, end = block_at(i)
        if kind is not None and best[end][0] <= choice[0]:
            choice = (best[end][0], [(kind, texts[i:end])] + best[end][1])
        best[i] = choice
    return best[0][1]


def all_zero(name, size, what, expected, got):
    """Words for each record of `got` that is all zeros where `expected` has
    no such record at that place (what a lost write leaves when a later one
    past it was kept), and the records of `got` without them."""
    zero = bytes(size)
    out = [f"{name}: an all-zero record, record {i} of the file (the uninterrupted run has "
           + (f"{what} there)" if i < len(expected) else "no record there)")
           for i, r in enumerate(got) if r == zero and (i >= len(expected) or expected[i] != zero)]
    return out, [r for i, r in enumerate(got) if r != zero or (i < len(expected) and expected[i] == zero)]


def describe_log(start, expected, got):
    out = []
    s, e, g = (split(data, LOG_SIZE) for data in (start, expected, got))
    if len(got) % LOG_SIZE:
        out.append(f"TWOPENG.DAT ends in a torn log record ({len(got) % LOG_SIZE} bytes)")
    if g[:len(s)] != s:
        return out + ["TWOPENG.DAT: the log lines of earlier days changed"]
    zeros, g = all_zero("TWOPENG.DAT", LOG_SIZE, "a log line", e, g)
    out += zeros
    found = len(out)
    new_e, new_g = e[len(s):], g[len(s):]
    if new_e == new_g:
        return out
    texts = lambda records: [text_of(r[0:161]) for r in records]
    want = announcements(texts(new_e))
    have = announcements(texts(new_g), {kind: block for kind, block in want if kind})
    wanted = collections.Counter(kind for kind, _ in want if kind)
    made = collections.Counter(kind for kind, _ in have if kind)
    for kind, _ in ANNOUNCEMENTS:
        if made[kind] != wanted[kind]:
            out.append(f"the {kind} announcement {times(made[kind])} (expected {times(wanted[kind])})")
    stray = [block[0] for kind, block in have if kind is None]
    if stray:
        words = [" ".join(re.sub(rb"~.", b" ", t).decode("latin-1").split()) for t in stray if not t.startswith(RULE)]
        words = [f'"{w}"' for w in dict.fromkeys(words) if w]
        out.append(f"{len(stray)} stray log line{'s' if len(stray) > 1 else ''}, part of an announcement"
                   + (f" ({', '.join(words)})" if words else " (rule lines)"))
    if len(out) == found:
        out.append("TWOPENG.DAT: the announcements are in another order or stamped otherwise")
    return out


def describe_messages(start, expected, got, names):
    out = []
    s, e, g = (split(data, MESSAGE_SIZE) for data in (start, expected, got))
    if len(got) % MESSAGE_SIZE:
        out.append(f"TWSMF.DAT ends in a torn message record ({len(got) % MESSAGE_SIZE} bytes)")
    if g[:len(s)] != s:
        return out + ["TWSMF.DAT: the messages of earlier days changed"]
    zeros, g = all_zero("TWSMF.DAT", MESSAGE_SIZE, "a message", e, g)
    out += zeros
    found = len(out)
    new_e, new_g = e[len(s):], g[len(s):]
    if new_e == new_g:
        return out

    def by_recipient(records):
        found = collections.defaultdict(list)
        for r in records:
            found[int.from_bytes(r[161:163], "little")].append(r)
        return found

    want, have = by_recipient(new_e), by_recipient(new_g)
    for who in sorted(set(want) | set(have)):
        w, h = want.get(who, []), have.get(who, [])
        if w == h:
            continue
        person = f"{names.get(who, '?')} (trader {who})"
        wanted_texts = [text_of(r[0:161]) for r in w]
        labels = [str(wanted_texts.index(text_of(r[0:161])) + 1) if text_of(r[0:161]) in wanted_texts else "?"
                  for r in h]
        expected_labels = ", ".join(str(i + 1) for i in range(len(w))) or "none"
        if [text_of(r[0:161]) for r in h] == wanted_texts:
            out.append(f"{person}: its messages differ in their stamps or tags")
        elif not h:
            out.append(f"{person} got no message (expected lines {expected_labels})")
        else:
            out.append(f"{person} got message lines {', '.join(labels)} (expected {expected_labels})")
    if len(out) == found:
        out.append("TWSMF.DAT: the same messages in another order")
    return out


def describe_traders(start, expected, got, names):
    out = []
    s, e, g = (split(data, TRADER_SIZE) for data in (start, expected, got))
    if len(got) != len(expected):
        out.append(f"TWUSER.DAT is {len(got)} bytes (expected {len(expected)})")
    for n in range(1, min(len(e), len(g))):
        if e[n] == g[n]:
            continue
        person = f"{names.get(n, '?')} (trader {n})"
        if e[n][:1420] != g[n][:1420]:
            out.append(f"{person}: its record changed outside its Credits")
        before = credits_of(s[n]) if n < len(s) else 0
        want, have = credits_of(e[n]), credits_of(g[n])
        if want == have:
            continue
        if have == before:
            out.append(f"{person} not paid (credits {amount(have)}, expected {amount(want)})")
        elif want == before:
            out.append(f"{person} paid though the uninterrupted run did not pay (credits {amount(have)})")
        elif have - before == 2 * (want - before):
            out.append(f"{person} paid twice (credits {amount(have)}, expected {amount(want)})")
        else:
            out.append(f"{person}: credits {amount(have)}, expected {amount(want)}")
    return out


def describe(start, expected, got):
    """What differs between the game files `got` and `expected`, in words a
    maintainer can act on; empty when they are the same."""
    out = []
    names = trader_names(start.get("TWUSER.DAT", b""))
    e_ins, g_ins = expected.get("KELVORAN.INS"), got.get("KELVORAN.INS")
    if e_ins != g_ins:
        if g_ins is None:
            out.append("KELVORAN.INS missing: the game is not marked installed")
        elif e_ins is None:
            out.append("KELVORAN.INS present: the game is still marked installed")
        else:
            out.append(f"KELVORAN.INS holds {g_ins!r} (expected {e_ins!r})")
    e_cfg, g_cfg = expected.get("TWCFIG.DAT", b""), got.get("TWCFIG.DAT", b"")
    if e_cfg != g_cfg:
        day = lambda c: int.from_bytes(c[148:150], "little", signed=True) if len(c) >= 150 else None
        out.append(f"TWCFIG.DAT differs (GameDay {day(g_cfg)}, expected {day(e_cfg)})")
    out += describe_traders(start.get("TWUSER.DAT", b""), expected.get("TWUSER.DAT", b""),
                            got.get("TWUSER.DAT", b""), names)
    for name in ("TWSMF.DAT", "TWOPENG.DAT"):
        if (name in expected) != (name in got):
            out.append(f"{name} {'missing' if name not in got else 'present'} (expected "
                       f"{'present' if name in expected else 'missing'})")
    out += describe_messages(start.get("TWSMF.DAT", b""), expected.get("TWSMF.DAT", b""),
                             got.get("TWSMF.DAT", b""), names)
    out += describe_log(start.get("TWOPENG.DAT", b""), expected.get("TWOPENG.DAT", b""),
                        got.get("TWOPENG.DAT", b""))
    return out


# --- the cases -------------------------------------------------------------------

SIX_TRADERS = (
    trader_record(b"Nova", 1, 1500, 3000, 1000),
    trader_record(b"Rask", 1, -1500, 3000, 50),
    trader_record(b"Idle", 1, 10, 10, 0),
    trader_record(b"Vela", 1, 4000, 2000, 7),
    trader_record(b"Kade", 1, -3000, 1000, 0),
    trader_record(b"Orin", 1, 2500, 5000, 300),
)


def installed_game():
    """Six traders in a game installed some days ago: messages and log
    lines of earlier days already in place."""
    return {
        "TWCFIG.DAT": config_record(len(SIX_TRADERS), 1250, 1200),
        "TWUSER.DAT": bytes(TRADER_SIZE) + b"".join(SIX_TRADERS),
        "TWSMF.DAT": message_record(b"~cWelcome to the sector, pilot.", 1, 0, b"09:15:00 am", b"06-04-01")
        + message_record(b"~cYour ship has been repaired.", 4, 0, b"09:20:00 am", b"06-04-02"),
        "TWOPENG.DAT": b"".join(log_record(text, b"09:00:00 AM", b"06/04/02") for text in (
            b"~c Nova docked at StarDock", b"~c Rask took a planet", b"~c Vela was seen")),
        "KELVORAN.INS": b"12242026",
    }


# Trader 120's Credits (bytes 172540 to 172546 of TWUSER.DAT) straddle the
# sector boundary at byte 172544, the first trader's that do.
STRADDLING = 120


def straddling_game():
    """An installed game of 120 traders, of whom three are paid: Nova (1),
    Rask (60) and Vela (120), whose Credits straddle a sector boundary, so
    that a write of them can tear inside the field."""
    traders = [trader_record(b"T%03d" % n, 1, 10, 10, n) for n in range(1, STRADDLING + 1)]
    traders[0], traders[59], traders[STRADDLING - 1] = SIX_TRADERS[0], SIX_TRADERS[1], SIX_TRADERS[3]
    assert (STRADDLING * TRADER_SIZE + 1420) // SECTOR != (STRADDLING * TRADER_SIZE + 1426) // SECTOR
    game = installed_game()
    game["TWCFIG.DAT"] = config_record(len(traders), 1250, 1200)
    game["TWUSER.DAT"] = bytes(TRADER_SIZE) + b"".join(traders)
    return game


# Traders are paid in batches of 256 (kTradersPerBatch): a game of 300 has
# two batches in each part, so that each game file gets two writes of the
# payday's between its syncs.
BATCHES = 300
# the paid: good traders in both batches, evil ones in both
BATCH_PAID = {10: SIX_TRADERS[0], 100: SIX_TRADERS[3], 250: SIX_TRADERS[5], 270: SIX_TRADERS[0],
              299: SIX_TRADERS[3], 50: SIX_TRADERS[1], 280: SIX_TRADERS[4]}


def batches_game():
    """An installed game of 300 traders, a handful paid in each of the two
    batches of both parts."""
    traders = [BATCH_PAID.get(n, trader_record(b"T%03d" % n, 1, 10, 10, n)) for n in range(1, BATCHES + 1)]
    game = installed_game()
    game["TWCFIG.DAT"] = config_record(len(traders), 1250, 1200)
    game["TWUSER.DAT"] = bytes(TRADER_SIZE) + b"".join(traders)
    return game


def fresh_game():
    """Six traders in a game KEL-VORAN never ran in: GameDay 0 (written
    back by the run), no TWSMF.DAT or TWOPENG.DAT yet (created)."""
    return {
        "TWCFIG.DAT": config_record(len(SIX_TRADERS), 0, 1250),
        "TWUSER.DAT": bytes(TRADER_SIZE) + b"".join(SIX_TRADERS),
    }


@dataclasses.dataclass(frozen=True)
class Case:
    name: str
    what: str
    start: object  # a function giving the start's files by name
    args: tuple
    # True: the same command run again on the finished run's files changes
    # no game file (a payday is made once a day, a removal once). False: it
    # does its own work again, so that a state already holding the whole run
    # may also end as that.
    once: bool
    when: str = FRIDAY


CASES = {case.name: case for case in (
    Case("payday", "a payday of six traders (five paid) in an installed game, with /LOG", installed_game, ("/LOG",),
         True),
    Case("straddling", "a payday of 120 traders (three paid, the last with Credits across a sector boundary)",
         straddling_game, ("/LOG",), True),
    Case("batches", "a payday of 300 traders in two batches a part, a handful paid in each", batches_game,
         ("/LOG",), True),
    Case("first-run", "a first run that installs, writes GameDay back and pays six traders", fresh_game, (), True),
    Case("remove", "/REMOVE on an installed game", installed_game, ("/REMOVE",), True),
    Case("first-run-remove", "/REMOVE on a fresh game: installs, then removes", fresh_game, ("/REMOVE",), True),
)}


# --- the check ---------------------------------------------------------------------

def materialise(files, directory):
    os.makedirs(directory)
    for name, data in files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
    return directory


def read_dir(directory):
    out = {}
    for name in os.listdir(directory):
        with open(os.path.join(directory, name), "rb") as f:
            out[name] = f.read()
    return out


def game_part(files):
    return {name: files[name] for name in GAME_FILES if name in files}


@dataclasses.dataclass
class Outcome:
    code: int
    files: dict
    last_line: str


def run_once(case, directory):
    result = run(list(case.args), directory, case.when)
    text = result.stdout.decode("utf-8", "replace").strip().split("\n")
    return Outcome(result.returncode, read_dir(directory), text[-1] if text else "")


@dataclasses.dataclass
class Failure:
    state: State
    differences: list


@dataclasses.dataclass
class Report:
    case: Case
    steps: list
    states: list
    failures: list
    runs: int
    seconds: float

    def summary(self):
        failing_steps = {step.number for f in self.failures for step, _ in f.state.seen}
        return (f"{self.case.name}: {len(self.failures)} of {len(self.states)} distinct crash states fail "
                f"(a cut after {len(failing_steps)} of {len(self.steps)} steps can fail); "
                f"{self.runs} runs in {self.seconds:.1f} s")

    def lines(self):
        """Every failing state with what differs, then the failures grouped
        by what differs."""
        out = [self.summary()]
        for f in self.failures:
            step, how = f.state.seen[0]
            also = len(f.state.seen) - 1
            out.append(f"  state {f.state.number}: after step {step.number} ({step.what}), {how}"
                       + (f" [and {also} more cut{'s' if also > 1 else ''}]" if also else "") + ":")
            out += ["      " + d for d in f.differences]
        grouped = collections.Counter(d for f in self.failures for d in f.differences)
        if grouped:
            out.append("  by what differs (states):")
            out += [f"    {count:4}  {d}" for d, count in grouped.most_common()]
        return out


def recorded(start, directory, trace, command):
    """The steps of a run, replayed from its record: `command(wrapper)`
    runs it in `directory`, which holds the files `start`, under strace.
    The replayed model must end with the files the run left there."""
    materialise(start, directory)
    result = command(strace_wrapper(trace))
    model = Model(directory, start)
    steps = model.replay(parse_trace(trace))
    on_disk, replayed = read_dir(directory), model.final_files()
    if replayed != on_disk:
        wrong = sorted(n for n in set(on_disk) | set(replayed) if on_disk.get(n) != replayed.get(n))
        raise Unmodelled(f"the replayed record does not give the run's files: {wrong}")
    return result, steps, on_disk


def record(case, work):
    """The start's files, the steps of the case's run and the
    uninterrupted run's outcome (checked to be that of the traced run)."""
    start = case.start()
    result, steps, on_disk = recorded(start, os.path.join(work, "traced"), os.path.join(work, "traced.trace"),
                                      lambda wrapper: run(list(case.args), os.path.join(work, "traced"), case.when,
                                                          wrapper=wrapper))
    reference = run_once(case, materialise(start, os.path.join(work, "reference")))
    if game_part(reference.files) != game_part(on_disk) or reference.code != result.returncode:
        raise Unmodelled("the traced run did not do what the same run untraced does")
    return start, steps, reference


def differing(start, expected, outcome):
    """What differs between the next run's outcome and an expected one."""
    out = describe(start, game_part(expected.files), game_part(outcome.files))
    if outcome.code != expected.code:
        out.append(f"the next run ended with exit code {outcome.code} (expected {expected.code}): {outcome.last_line}")
    if not out and game_part(outcome.files) != game_part(expected.files):
        out.append("the game files differ in bytes the words above do not cover")
    return out


def check(case, only_step=None, keep=None):
    """The next run on every distinct crash state of the case's run (those
    after step `only_step` only, when given), compared with the
    uninterrupted run. With `keep`, each state is left in keep/state-N and
    the files after its next run in keep/state-N.next."""
    began = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="kelvoran-powercut-") as work:
        start, steps, reference = record(case, work)
        runs = 2
        states = distinct_states(steps)
        if only_step is not None:
            states = [s for s in states if any(step.number == only_step for step, _ in s.seen)]
        again = None  # the uninterrupted run followed by the same command
        failures = []
        for state in states:
            directory = materialise(state.files, os.path.join(work, f"state-{state.number}"))
            if keep:
                materialise(state.files, os.path.join(keep, f"state-{state.number}"))
            outcome = run_once(case, directory)
            runs += 1
            if keep:
                shutil.copytree(directory, os.path.join(keep, f"state-{state.number}.next"))
            shutil.rmtree(directory)
            # what the next run may leave: the uninterrupted run's files; for
            # a state that already holds them, of a command that does its
            # work again when run again, also what it leaves after the
            # uninterrupted run (the cut run taken as done)
            expected = [reference]
            if not case.once and game_part(state.files) == game_part(reference.files):
                if again is None:
                    again = run_once(case, materialise(reference.files, os.path.join(work, "again")))
                    runs += 1
                expected.append(again)
            differences = min((differing(start, want, outcome) for want in expected), key=len)
            if differences:
                failures.append(Failure(state, differences))
    return Report(case, steps, states, failures, runs, time.monotonic() - began)


def assert_survives_power_cuts(test, name, written, torn_at=(), reordered_in=()):
    """The unittest check of one case: every crash state of its run is
    completed by the next run exactly as the uninterrupted run did it. The
    run must be seen writing the files `written`, a write of it tearing at
    each (file, byte) of `torn_at`, and each file of `reordered_in` holding
    two or more writes since its last sync at some step, so that a later
    one may be kept and an earlier lost (a record that missed them would
    pass for nothing)."""
    report = check(CASES[name])
    print(report.summary(), file=sys.stderr)
    test.assertLessEqual(set(written), written_files(report.steps), "the record missed the run's writes")
    test.assertLessEqual(set(torn_at), tears(report.steps), "no write tears there")
    test.assertLessEqual(set(reordered_in), unsynced_writes(report.steps),
                         "no two writes of the file since its last sync")
    if report.failures:
        test.fail("\n".join(report.lines()))


def show(case, only_step=None):
    """The steps of the case's run and the crash states after each."""
    with tempfile.TemporaryDirectory(prefix="kelvoran-powercut-") as work:
        _, steps, _ = record(case, work)
    states = distinct_states(steps)
    index = {}
    for state in states:
        for step, how in state.seen:
            index[(step.number, how)] = state.number
    print(f"{case.name}: {case.what}; kelvoran {' '.join(case.args)}")
    for step in steps:
        if only_step is not None and step.number != only_step:
            continue
        print(f"step {step.number}: {step.what}")
        for how, files in crash_states(step):
            sizes = ", ".join(f"{n} {len(d)}" for n, d in sorted(files.items()))
            print(f"    state {index[(step.number, how)]:3}: {how}  [{sizes}]")
    print(f"{len(steps)} steps, {sum(len(crash_states(s)) for s in steps)} crash states, {len(states)} distinct")


def main():
    parser = argparse.ArgumentParser(description="Power cuts after every step of a run, modelled.")
    parser.add_argument("case", choices=sorted(CASES), help="the run")
    what = parser.add_mutually_exclusive_group(required=True)
    what.add_argument("--show", action="store_true", help="list the steps and the crash states after each")
    what.add_argument("--run", action="store_true", help="run the next run on each state and say what differs")
    parser.add_argument("--step", type=int, help="the crash states after this step only")
    parser.add_argument("--keep", help="leave each state in DIR/state-N, and the files after its next run in "
                        "DIR/state-N.next")
    options = parser.parse_args()
    if not strace_works():
        sys.exit("strace cannot trace on this machine")
    case = CASES[options.case]
    if options.show:
        show(case, options.step)
        return
    if options.keep:
        os.makedirs(options.keep, exist_ok=True)
    report = check(case, options.step, options.keep)
    print("\n".join(report.lines()))
    sys.exit(1 if report.failures else 0)


if __name__ == "__main__":
    main()
