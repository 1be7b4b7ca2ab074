"""The end-to-end tests of a cross build: the built programs run under a
user-mode emulator (qemu-user).

KELVORAN_EMULATOR names the emulator, as the cross build's tests set it: the
first word of the toolchain's emulator ("qemu-arm"), without the -L sysroot
that the unit tests run with, so that the programs load the target's
multiarch libraries and see this machine's own root directory (see
tests/CMakeLists.txt). With it set, every command the tests start, through
subprocess or a pseudo-terminal, is looked at: a program in it built for
another processor than this machine's (by its ELF header) is started
through the emulator, wherever it stands in the command (after setpriv or
`sh -c`, say). The preload libraries of the command's environment
(LD_PRELOAD: libfaketime of the program's architecture, the short-transfer
library) go to the emulated program alone, with the emulator's -E, never
into the emulator or a wrapper of this machine.

A command that runs the emulated program under strace skips its test with
the reason: strace sees the emulator's system calls, which are not the
program's one for one (the emulator makes calls of its own, and looks a
path up under its own prefix first), so counting or filtering them proves
nothing."""

import os
import shlex
import subprocess
import sys
import unittest

EMULATOR = shlex.split(os.environ.get("KELVORAN_EMULATOR", ""))
STRACE_SKIP = "strace cannot trace a program under emulation: it would see the emulator's system calls"


def elf_kind(path):
    """The word size, byte order and machine of an ELF file; None for any
    other file."""
    try:
        with open(path, "rb") as f:
            header = f.read(20)
    except OSError:
        return None
    if len(header) < 20 or header[:4] != b"\x7fELF":
        return None
    return header[4], header[5], int.from_bytes(header[18:20], "little" if header[5] == 1 else "big")


HOST = elf_kind(sys.executable)


def foreign(word):
    """Whether a word of a command is a program of another processor."""
    if not isinstance(word, (str, bytes, os.PathLike)) or not os.path.isfile(word):
        return False
    kind = elf_kind(word)
    return kind is not None and kind != HOST


def emulated(command, env):
    """The command and environment that run `command` with the emulator in
    front of its first foreign program; unchanged without one."""
    at = next((i for i, word in enumerate(command) if foreign(word)), None)
    if at is None:
        return command, env
    if any(os.path.basename(os.fsdecode(word)) == "strace" for word in command[:at]
           if isinstance(word, (str, bytes, os.PathLike))):
        raise unittest.SkipTest(STRACE_SKIP)
    env = dict(os.environ if env is None else env)
    preload = env.pop("LD_PRELOAD", "")
    prefix = EMULATOR + (["-E", "LD_PRELOAD=" + preload] if preload else [])
    return command[:at] + prefix + command[at:], env


class EmulatedPopen(subprocess.Popen):
    def __init__(self, args, *rest, **kwargs):
        if isinstance(args, (list, tuple)):
            args, env = emulated(list(args), kwargs.get("env"))
            if env is not None:
                kwargs["env"] = env
        super().__init__(args, *rest, **kwargs)


if EMULATOR:
    # subprocess.run and every Popen of the tests and of ptyrun look the class
    # up in the module when called, so they all start programs through this.
    subprocess.Popen = EmulatedPopen
