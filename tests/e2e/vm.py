"""Real power cuts: a payday in a small virtual machine, its power pulled.

Where powercut.py models what a file system may keep of a run's unsynced
writes, this runs the payday on a real kernel and file system and pulls the
plug. The guest is Debian's own kernel (unpacked by scripts/make-vm-kernel
into KELVORAN_VM_DIR/kernel, build/vm by default), booted by
qemu-system-x86_64 (KVM where it works, else TCG) with a busybox initramfs
made here: busybox, the built kelvoran with the shared libraries it needs
(found with ldd), libfaketime, the modules of the disk and its file system,
and tests/vm/init. The game, of 20,000 traders, lies on a disk image of ext4
(data=ordered, its default) or xfs, made from the game's directory without a
mount (mkfs.ext4 -d, mkfs.xfs -p) and attached with cache=none: what the
guest kernel has not yet sent to the disk (its page cache, the requests it
has not queued) is lost when qemu dies. What the disk was sent stays: a real
disk's volatile cache, which may lose or reorder writes it was sent but not
told to flush, is not played here (powercut.py covers those orders).

One cut:
1. boot on a fresh copy of the disk; the init prints a marker on the serial
   console when the payday starts, and the host kills qemu with SIGKILL at a
   moment drawn by the cut's number (a fraction of the payday's time in the
   guest, measured first by uninterrupted boots as many at a time as the
   cuts will run, each of which must itself leave the bytes of the payday on
   this machine);
2. boot again on the same disk: the init writes the game's directory as the
   cut left it (after the file system's own recovery) to a second disk, runs
   the same command, and writes the directory as that run leaves it to a
   third; both are tar archives, read here without a mount;
3. compare the game files with those of the uninterrupted payday of the same
   game under the same frozen clock on this machine: TWUSER.DAT,
   TWSMF.DAT, TWOPENG.DAT, TWCFIG.DAT and KELVORAN.INS the same bytes, the
   same exit code, and no all-zero record in TWSMF.DAT or TWOPENG.DAT;
   where they differ, powercut.describe() says how in words.

A failing cut keeps its disk images (the state the cut left, before the next
boot, and after it) in KELVORAN_VM_DIR/kept/, and prints its draw: the same
draw cuts at the same fraction of the payday again, on the same file system.

By hand, from the source directory after a build and scripts/make-vm-kernel:
    python3 tests/e2e/vm.py --cuts 50              fifty cuts, as many at a time as there are cores
    python3 tests/e2e/vm.py --cuts 1 --draw 1234 --fs xfs
                                                   the cut of draw 1234 on xfs again
    python3 tests/e2e/vm.py --initramfs OUT        only the initramfs, to boot by hand
KELVORAN names the program (build/kelvoran by default), KELVORAN_GAME the
game tool; KELVORAN_VM_ACCEL=tcg keeps KVM out.
"""

import argparse
import collections
import concurrent.futures
import dataclasses
import io
import lzma
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import emulation  # noqa: E402
from kvtest import (FRIDAY, KELVORAN, KELVORAN_GAME, LOG_SIZE, MESSAGE_SIZE, TRADER_SIZE, credits_of,  # noqa: E402
                    journal_entries, run, split)
from powercut import GAME_FILES, describe  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
VM_DIR = os.environ.get("KELVORAN_VM_DIR", "build/vm")
INIT = os.path.join(SOURCE, "tests", "vm", "init")
QEMU = "qemu-system-x86_64"
BUSYBOX = "/bin/busybox"
FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
LOCALE = "/usr/lib/locale/C.utf8"

TRADERS = 20000
ARGS = ("/LOG",)
FILE_SYSTEM = "ext4"
# The file systems a disk can be made of without a mount, by the program of
# the Debian package named.
MKFS = {"ext4": ("mkfs.ext4", "e2fsprogs"), "xfs": ("mkfs.xfs", "xfsprogs")}
X86_64 = (2, 1, 62)  # an ELF file's word size, byte order and machine
XZ_MAGIC = b"\xfd7zXZ\x00"
DISK_SIZE = 512 << 20  # bytes of the game's disk (sparse): xfs needs 300 MiB at least
REPORT_SIZE = 64 << 20  # bytes of each of the two disks the guest writes the game's directory to
GUEST_MEMORY = "256M"
# The moments of the cuts, as fractions of the payday's time in the guest:
# a little past its end, so that some cuts find the payday complete.
LATEST_CUT = 1.1
KVM_PROBE = 5  # seconds
BOOT_TIMEOUT = 600  # seconds a boot may take before the test gives up on it
SHOWN_DIFFERENCES = 30  # of a failing cut, the rest counted
MARK = "KELVORAN-VM: "
STARTS = MARK + "payday starts"
ENDS = re.compile(re.escape(MARK) + r"payday ends with exit code (\d+)")
DONE = MARK + "done"


# --- what can run here --------------------------------------------------------

def kernel_dir():
    return os.path.join(VM_DIR, "kernel")


def guest_kernel():
    """The guest's kernel as an ELF image (vmlinux), unpacked once from the
    xz stream inside vmlinuz into the kernel directory: qemu boots it
    through its PVH entry, which spares the guest the decompression (some
    seconds of each boot under TCG). vmlinuz itself where it holds no such
    stream."""
    vmlinuz, vmlinux = os.path.join(kernel_dir(), "vmlinuz"), os.path.join(kernel_dir(), "vmlinux")
    if not os.path.exists(vmlinux):
        with open(vmlinuz, "rb") as f:
            data = f.read()
        at = data.find(XZ_MAGIC)
        try:
            image = lzma.LZMADecompressor(lzma.FORMAT_XZ).decompress(data[at:]) if at >= 0 else b""
        except lzma.LZMAError:
            image = b""
        if image[:4] != b"\x7fELF" or (image[4], image[5], int.from_bytes(image[18:20], "little")) != X86_64:
            return vmlinuz
        fd, unpacked = tempfile.mkstemp(dir=kernel_dir())
        with os.fdopen(fd, "wb") as f:
            f.write(image)
        os.chmod(unpacked, 0o644)
        os.replace(unpacked, vmlinux)
    return vmlinux


def unavailable(file_systems=(FILE_SYSTEM,)):
    """Why the virtual machine cannot run here with disks of
    `file_systems`, or None."""
    if emulation.EMULATOR:
        return "the programs are an emulated cross build, and the guest's kernel is x86-64"
    if emulation.elf_kind(KELVORAN) != X86_64:
        return "kelvoran is not built for x86-64, the guest's processor"
    if shutil.which(QEMU) is None:
        return f"no {QEMU} (Debian package qemu-system-x86)"
    if not os.path.isfile(os.path.join(kernel_dir(), "vmlinuz")):
        return f"no guest kernel in {kernel_dir()}: run scripts/make-vm-kernel {VM_DIR}"
    if not static(BUSYBOX):
        return f"no static {BUSYBOX} (Debian package busybox-static)"
    for file_system in file_systems:
        program, package = MKFS[file_system]
        if shutil.which(program) is None:
            return f"no {program} (Debian package {package})"
    if not os.path.isfile(FAKETIME_LIBRARY):
        return f"no {FAKETIME_LIBRARY} (Debian package faketime)"
    return None


def static(path):
    """Whether the ELF file at `path` needs no program interpreter."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return False
    if data[:4] != b"\x7fELF" or data[4] != 2:
        return False
    phoff, = struct.unpack_from("<Q", data, 32)
    phentsize, phnum = struct.unpack_from("<HH", data, 54)
    return all(struct.unpack_from("<I", data, phoff + i * phentsize)[0] != 3 for i in range(phnum))  # PT_INTERP


def accelerator():
    """kvm where it works here, else tcg; KELVORAN_VM_ACCEL names one
    outright. /dev/kvm may be there and still unusable (a nested guest
    whose host hides what KVM needs): kvm counts as working when the
    kernel, booted with it and no initramfs, prints its first line on the
    console within KVM_PROBE seconds."""
    wanted = os.environ.get("KELVORAN_VM_ACCEL", "")
    if wanted:
        return wanted
    try:
        os.close(os.open("/dev/kvm", os.O_RDWR))
    except OSError:
        return "tcg"
    process = subprocess.Popen([QEMU, "-nodefaults", "-no-user-config", "-display", "none", "-serial", "stdio",
                                "-no-reboot", "-accel", "kvm", "-cpu", "host", "-m", GUEST_MEMORY, "-kernel",
                                guest_kernel(), "-append", "console=ttyS0 panic=-1"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    first = []
    reader = threading.Thread(target=lambda: first.append(process.stdout.readline()), daemon=True)
    reader.start()
    reader.join(KVM_PROBE)
    process.kill()
    process.wait()
    reader.join()
    process.stdout.close()
    return "kvm" if first and first[0].strip() else "tcg"


# --- the initramfs ------------------------------------------------------------------

def module_depends(path):
    """The modules a kernel module names as its dependencies (its .modinfo
    section's depends=)."""
    with open(path, "rb") as f:
        data = f.read()
    shoff, = struct.unpack_from("<Q", data, 40)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 58)

    def section(i):
        name, _, _, _, offset, size = struct.unpack_from("<IIQQQQ", data, shoff + i * shentsize)
        return name, data[offset:offset + size]

    _, names = section(shstrndx)
    for i in range(shnum):
        name, body = section(i)
        if names[name:names.index(b"\0", name)] == b".modinfo":
            for item in body.split(b"\0"):
                if item.startswith(b"depends="):
                    return [d.decode() for d in item[len(b"depends="):].split(b",") if d]
    return []


# The modules the guest needs besides the dependencies they name: the
# virtio disk on PCI, the file system, and crc32c, which ext4 and xfs take
# through the crypto interface.
GUEST_MODULES = ("virtio_pci", "virtio_blk", "crc32c_generic")


def modules_for(directory, file_system):
    """The modules the guest loads for a disk of `file_system`, in the order
    of directory/order, which must load each one's dependencies before it."""
    with open(os.path.join(directory, "order")) as f:
        order = f.read().split()
    depends = {module: module_depends(os.path.join(directory, module + ".ko")) for module in order}
    position = {module.replace("-", "_"): i for i, module in enumerate(order)}
    wanted, todo = set(), list(GUEST_MODULES) + [file_system]
    while todo:
        module = todo.pop()
        if module not in position:
            raise RuntimeError(f"{directory} holds no module {module}: run scripts/make-vm-kernel again")
        if module not in wanted:
            wanted.add(module)
            for needed in depends[order[position[module]]]:
                needed = needed.replace("-", "_")
                if position.get(needed, len(order)) > position[module]:
                    raise RuntimeError(f"module {module} needs {needed}, which {directory}/order does not load first")
                todo.append(needed)
    return [module for module in order if module.replace("-", "_") in wanted]


def shared_libraries(program):
    """The shared libraries ldd lists for `program`, with the program
    interpreter: (the path the loader looks for, the real file)."""
    out = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        m = re.match(r"\s*(?:\S+ => )?(/\S+) \(0x", line)
        if m:
            found.append((m.group(1), os.path.realpath(m.group(1))))
    return found


class Cpio:
    """An initramfs: a cpio archive in the newc format, every entry owned by
    root, with the directories on the way to each entry before it."""

    def __init__(self):
        self.out = io.BytesIO()
        self.dirs = set()
        self.inode = 0

    def entry(self, name, mode, data=b"", rdev=(0, 0)):
        self.inode += 1
        encoded = name.encode() + b"\0"
        fields = (self.inode, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1], len(encoded), 0)
        self.out.write(b"070701" + b"".join(b"%08X" % field for field in fields) + encoded)
        self.out.write(bytes(-self.out.tell() % 4))
        self.out.write(data)
        self.out.write(bytes(-self.out.tell() % 4))

    def directory(self, name):
        parent = os.path.dirname(name)
        if parent and parent not in self.dirs:
            self.directory(parent)
        if name not in self.dirs:
            self.dirs.add(name)
            self.entry(name, 0o040755)

    def file(self, name, data, mode=0o644):
        self.directory(os.path.dirname(name))
        self.entry(name, 0o100000 | mode, data)

    def copy(self, name, path, mode=None):
        with open(path, "rb") as f:
            self.file(name, f.read(), mode if mode is not None else os.stat(path).st_mode & 0o777)

    def tree(self, name, path):
        for root, _, files in os.walk(path):
            for file in files:
                source = os.path.join(root, file)
                self.copy(os.path.join(name, os.path.relpath(source, path)), source)

    def finished(self):
        """The archive's bytes, with the entry that ends it."""
        self.entry("TRAILER!!!", 0)
        return self.out.getvalue()


def make_initramfs(path, program=KELVORAN, file_system=FILE_SYSTEM):
    """The guest's initramfs at `path`: busybox, tests/vm/init, the modules
    for a disk of `file_system` in their order, kelvoran as /kv/kelvoran with
    its shared libraries and libfaketime's, the C.UTF-8 locale, and a user
    database that names root."""
    cpio = Cpio()
    cpio.directory("dev")
    cpio.entry("dev/console", 0o020600, rdev=(5, 1))  # the console init starts on
    cpio.copy("init", INIT, 0o755)
    cpio.copy("bin/busybox", BUSYBOX, 0o755)
    modules = os.path.join(kernel_dir(), "modules")
    wanted = modules_for(modules, file_system)
    for module in wanted:
        cpio.copy(f"lib/modules/{module}.ko", os.path.join(modules, module + ".ko"))
    cpio.file("lib/modules/order", "".join(module + "\n" for module in wanted).encode())
    cpio.copy("kv/kelvoran", program, 0o755)
    libraries = dict(shared_libraries(program) + shared_libraries(FAKETIME_LIBRARY))
    for looked_for, real in sorted(libraries.items()):
        cpio.copy(looked_for.lstrip("/"), real, 0o755)
    cpio.copy(FAKETIME_LIBRARY.lstrip("/"), FAKETIME_LIBRARY, 0o755)
    cpio.tree(LOCALE.lstrip("/"), LOCALE)
    cpio.file("etc/passwd", b"root:x:0:0:root:/:/bin/sh\n")
    cpio.file("etc/group", b"root:x:0:\n")
    with open(path, "wb") as f:
        f.write(cpio.finished())


# --- the disks ----------------------------------------------------------------------

def make_disk(image, game, file_system=FILE_SYSTEM):
    """A disk image of `file_system` whose directory game/ holds the files of
    the directory `game`, made without a mount."""
    staging = tempfile.mkdtemp(prefix="kelvoran-vm-disk-")
    try:
        with open(image, "wb") as f:
            f.truncate(DISK_SIZE)
        if file_system == "ext4":
            # the file system's root is made from a directory holding game/
            shutil.copytree(game, os.path.join(staging, "game"))
            os.chmod(os.path.join(staging, "game"), 0o755)
            command = ["mkfs.ext4", "-q", "-F", "-b", "4096", "-E", "lazy_itable_init=0", "-d", staging, image]
        elif file_system == "xfs":
            # a prototype file: a dummy line, two unused numbers, the root
            # directory, then game/ and its files, each with its source
            lines = ["/dev/null", "0 0", "d--755 0 0", "game d--755 0 0"]
            for name in sorted(os.listdir(game)):
                lines.append(f"{name} ---644 0 0 {os.path.join(os.path.abspath(game), name)}")
            lines += ["$", "$"]
            proto = os.path.join(staging, "proto")
            with open(proto, "w") as f:
                f.write("\n".join(lines) + "\n")
            command = ["mkfs.xfs", "-q", "-f", "-p", proto, image]
        else:
            raise ValueError(f"no disk of {file_system}")
        subprocess.run(command, check=True, capture_output=True)
    finally:
        shutil.rmtree(staging)


def blank(image, size=REPORT_SIZE):
    with open(image, "wb") as f:
        f.truncate(size)


def read_report(image):
    """The files of the tar archive the guest wrote to a disk, by name;
    None when the disk holds none."""
    try:
        with tarfile.open(image) as archive:
            return {os.path.basename(m.name): archive.extractfile(m).read() for m in archive.getmembers()
                    if m.isfile() and os.path.dirname(os.path.normpath(m.name)) in ("", ".")}
    except tarfile.ReadError:
        return None


# --- a boot -------------------------------------------------------------------------

@dataclasses.dataclass
class Boot:
    lines: list
    started: float = None  # time.monotonic() when the payday's marker came
    ended: float = None  # when its end came
    code: int = None  # the program's exit code
    done: bool = False  # the guest unmounted its disk
    killed_after: float = None  # seconds from the marker to the kill

    def console(self, last=40):
        return "\n".join(self.lines[-last:])


def boot(vm, game_image, reports=(), kill_after=None, timeout=BOOT_TIMEOUT):
    """Boots the guest on `game_image`, with the report disks `reports`
    (the guest writes to them); with `kill_after`, qemu is killed by
    SIGKILL that many seconds after the payday's marker."""
    command = [QEMU, "-nodefaults", "-no-user-config", "-display", "none", "-serial", "stdio", "-no-reboot",
               "-accel", vm.accel, "-cpu", "host" if vm.accel == "kvm" else "qemu64", "-smp", "1",
               "-m", GUEST_MEMORY, "-kernel", vm.kernel, "-initrd", vm.initramfs,
               "-append", " ".join(vm.kernel_command_line(bool(reports))),
               "-drive", f"file={game_image},format=raw,if=virtio,cache=none"]
    for report in reports:
        command += ["-drive", f"file={report},format=raw,if=virtio,cache=unsafe"]
    result = Boot([])
    started = threading.Event()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def read():
        for raw in process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            result.lines.append(line)
            # (a kernel message may share the line with a marker)
            if STARTS in line:
                result.started = time.monotonic()
                started.set()
            m = ENDS.search(line)
            if m:
                result.ended = time.monotonic()
                result.code = int(m.group(1))
            if DONE in line:
                result.done = True
        started.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        if kill_after is not None:
            started.wait(timeout)
            if result.started is not None:
                delay = result.started + kill_after - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                if process.poll() is None:
                    process.send_signal(signal.SIGKILL)  # the plug pulled
                    result.killed_after = time.monotonic() - result.started
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        result.lines.append(f"(the boot did not end within {timeout} s: qemu killed)")
    reader.join()
    process.stdout.close()
    return result


# --- the run ------------------------------------------------------------------------

def zero_records(data, size):
    return sum(1 for record in split(data, size) if not any(record))


def game_files(files):
    return {name: files[name] for name in GAME_FILES if name in files}


def read_directory(directory):
    out = {}
    for name in os.listdir(directory):
        with open(os.path.join(directory, name), "rb") as f:
            out[name] = f.read()
    return out


@dataclasses.dataclass
class Game:
    """The game of TRADERS traders and its payday on this machine under the
    frozen clock."""
    directory: str  # the game before the payday, copied to each disk
    start: dict  # its files
    reference: dict  # the files after the payday
    code: int  # the payday's exit code

    def batches(self):
        return sum(1 for kind, _, _ in journal_entries(self.reference.get("KELVORAN.JNL", b"")) if kind == 4)


def make_game(work):
    directory = os.path.join(work, "game")
    subprocess.run([KELVORAN_GAME, "new", directory, "--traders", str(TRADERS)], check=True, capture_output=True)
    os.chmod(directory, 0o755)
    reference = os.path.join(work, "reference")
    shutil.copytree(directory, reference)
    result = run(list(ARGS), reference, FRIDAY, timeout=300)
    return Game(directory, read_directory(directory), read_directory(reference), result.returncode)


@dataclasses.dataclass
class Vm:
    """The guest for a disk of one file system: its initramfs, the disk
    image of the game, and the payday's time in it."""
    game: Game
    file_system: str
    accel: str
    work: str
    initramfs: str = None
    disk: str = None
    kernel: str = None
    payday_seconds: float = None  # the payday's time in the guest, uninterrupted

    def __post_init__(self):
        self.kernel = guest_kernel()
        self.initramfs = os.path.join(self.work, f"initramfs-{self.file_system}.cpio")
        make_initramfs(self.initramfs, file_system=self.file_system)
        self.disk = os.path.join(self.work, f"game-{self.file_system}.img")
        make_disk(self.disk, self.game.directory, self.file_system)

    def kernel_command_line(self, report):
        return ["console=ttyS0", "quiet", "panic=-1", f"kvfs={self.file_system}",
                f"kvwhen={FRIDAY.replace(' ', '_')}", f"kvargs={','.join(ARGS)}", f"kvreport={1 if report else 0}"]

    def fresh_disk(self, directory):
        """A copy of the game's disk image in `directory`, and blank disks
        for the guest's two reports."""
        image, found, left = (os.path.join(directory, n) for n in ("game.img", "found.tar", "left.tar"))
        subprocess.run(["cp", "--sparse=always", self.disk, image], check=True)
        blank(found)
        blank(left)
        return image, found, left


def differences(game, files, code):
    """What differs between the files and exit code of a run in the guest
    and the payday on this machine, in words; empty when nothing does."""
    out = describe(game.start, game_files(game.reference), game_files(files))
    for name, size in (("TWSMF.DAT", MESSAGE_SIZE), ("TWOPENG.DAT", LOG_SIZE)):
        zeros = zero_records(files.get(name, b""), size)
        if zeros:
            out.append(f"{name} holds {zeros} all-zero record{'s' if zeros > 1 else ''}")
    if code != game.code:
        out.append(f"the run ended with exit code {code} (expected {game.code})")
    if not out and game_files(files) != game_files(game.reference):
        out.append("the game files differ in bytes the words above do not cover")
    return out


def uninterrupted(vm):
    """The payday in the guest, uninterrupted: (its time in the guest, what
    differs from the payday on this machine)."""
    directory = tempfile.mkdtemp(prefix=f"uninterrupted-{vm.file_system}-", dir=vm.work)
    image, found, left = vm.fresh_disk(directory)
    result = boot(vm, image, (found, left))
    files = read_report(left)
    shutil.rmtree(directory)
    if result.code is None or files is None or not result.done:
        return None, [f"the uninterrupted payday in the guest ({vm.file_system}) did not end:", result.console()]
    return result.ended - result.started, differences(vm.game, files, result.code)


def calibrate(vms, workers, pool):
    """`workers` uninterrupted paydays in the guests `vms` at once (one on
    each at least), taking turns, as the cuts will run: each must leave the
    files of the payday on this machine, and their mean time on each guest
    is the time its cuts are drawn in (a core shared with other boots makes
    it longer). Returns what differs (empty when nothing does)."""
    turns = [vms[i % len(vms)] for i in range(max(workers, len(vms)))]
    wrong, seconds = [], collections.defaultdict(list)
    for vm, (took, differs) in zip(turns, pool.map(uninterrupted, turns)):
        wrong += [line for line in differs if line not in wrong]
        if took is not None:
            seconds[vm.file_system].append(took)
    for vm in vms:
        if seconds[vm.file_system]:
            vm.payday_seconds = sum(seconds[vm.file_system]) / len(seconds[vm.file_system])
    return wrong


def state_of(game, files):
    """The kind of state a cut left (the game's directory as the next boot
    found it, after the file system's own recovery), in a few words, and
    its details in numbers."""
    journal = files.get("KELVORAN.JNL")
    entries = journal_entries(journal) if journal is not None else []
    kinds = [kind for kind, _, _ in entries]
    batches = kinds.count(4)
    if journal is None:
        kind = "no journal yet"
    elif 2 not in kinds:  # the install's journal, which the payday's replaces
        kind = "the install's journal" + (", complete" if kinds and kinds[-1] == 5 else "")
    elif kinds[-1] == 5:
        kind = "payday complete in the journal"
    elif batches:
        kind = "payday under way in the journal"
    else:
        kind = "payday begun, no batch in the journal"
    details = [f"journal: {batches} of {game.batches()} batches" if journal is not None else "no journal"]
    torn = len(journal or b"") - sum(16 + len(payload) for _, _, payload in entries)
    if torn:
        details.append(f"{torn} bytes of a torn last entry")
        kind += ", its last entry torn"
    start = split(game.start["TWUSER.DAT"], TRADER_SIZE)
    reference = split(game.reference["TWUSER.DAT"], TRADER_SIZE)
    now = split(files.get("TWUSER.DAT", b""), TRADER_SIZE)
    to_pay = [n for n in range(len(reference)) if reference[n] != start[n]]
    paid = sum(1 for n in to_pay if n < len(now) and credits_of(now[n]) == credits_of(reference[n]))
    details.append(f"{paid} of {len(to_pay)} traders' credits paid")
    kind += "; paid credits on disk: " + ("none" if paid == 0 else "all" if paid == len(to_pay) else "some")
    for name, size in (("TWSMF.DAT", MESSAGE_SIZE), ("TWOPENG.DAT", LOG_SIZE)):
        data = files.get(name, b"")
        zeros = zero_records(data, size)
        details.append(f"{name}: {len(data) // size} of {len(game.reference.get(name, b'')) // size} records"
                       + (f", {zeros} all zero" if zeros else ""))
        if zeros:
            kind += f", zero records in {name}"
    return kind, details


@dataclasses.dataclass
class Cut:
    draw: int
    file_system: str
    fraction: float
    killed_after: float = None
    in_payday: bool = False  # the kill came before the payday's end in the guest
    state: str = "(not known)"
    details: list = dataclasses.field(default_factory=list)
    failures: list = dataclasses.field(default_factory=list)  # what went wrong or differs
    console: list = dataclasses.field(default_factory=list)  # what the guest said of it
    kept: str = None

    def lines(self):
        at = (f"killed {self.killed_after:.3f} s after the marker" if self.killed_after is not None
              else "not killed: the guest had ended")
        out = [f"cut of draw {self.draw} on {self.file_system}: at {self.fraction:.0%} of the payday "
               f"({at}): {self.state} ({'; '.join(self.details)})"]
        if self.failures:
            shown = self.failures[:SHOWN_DIFFERENCES]
            if len(self.failures) > len(shown):
                shown.append(f"... and {len(self.failures) - len(shown)} more")
            out += ["    " + line for text in shown + self.console for line in text.split("\n")]
            out.append(f"    disk images kept in {self.kept}: cut.img as the cut left it, game.img after the next "
                       f"run; found.tar and left.tar, the game's directory before and after that run")
        return out


def fraction_of(draw):
    """The moment of the cut of `draw`, as a fraction of the payday's time."""
    return random.Random(draw).uniform(0, LATEST_CUT)


def cut(vm, draw):
    """One cut of the payday at the moment drawn from `draw`, the next boot,
    and what differs from the payday on this machine."""
    result = Cut(draw, vm.file_system, fraction_of(draw))
    directory = tempfile.mkdtemp(prefix=f"cut-{vm.file_system}-{draw}-", dir=vm.work)
    image, found, left = vm.fresh_disk(directory)
    first = boot(vm, image, kill_after=result.fraction * vm.payday_seconds)
    result.killed_after = first.killed_after
    result.in_payday = first.killed_after is not None and first.code is None
    if first.started is None:
        result.failures = ["the first boot never started the payday"]
        result.console = ["its console:", first.console()]
    else:
        subprocess.run(["cp", "--sparse=always", image, os.path.join(directory, "cut.img")], check=True)
        second = boot(vm, image, (found, left))
        as_found, as_left = read_report(found), read_report(left)
        if as_found is not None:
            result.state, result.details = state_of(vm.game, as_found)
        if second.code is None or as_left is None or not second.done:
            result.failures = ["the next boot did not end its run"]
            result.console = ["its console:", second.console()]
        else:
            result.failures = differences(vm.game, as_left, second.code)
            result.console = ["the next boot's console:", second.console(12)]
    if result.failures:
        kept = os.path.join(VM_DIR, "kept", f"cut-{vm.file_system}-{draw}")
        shutil.rmtree(kept, ignore_errors=True)
        os.makedirs(os.path.dirname(kept), exist_ok=True)
        shutil.move(directory, kept)
        result.kept = kept
    else:
        shutil.rmtree(directory)
    return result


def run_cuts(cuts, file_systems=(FILE_SYSTEM,), draw=None, workers=None, out=sys.stderr):
    """`cuts` cuts of the draws draw, draw + 1, ... (a random first draw
    when None), the i-th on a disk of file_systems[i % len(file_systems)],
    `workers` at a time (one per core this process may use by default).
    Returns (what the uninterrupted paydays in the guest got wrong, the
    cuts)."""
    if draw is None:
        draw = random.SystemRandom().randrange(1, 1 << 31)
    workers = workers or max(1, min(cuts, len(os.sched_getaffinity(0))))
    os.makedirs(VM_DIR, exist_ok=True)
    work = tempfile.mkdtemp(prefix="runs-", dir=VM_DIR)  # on a disk, as cache=none needs (a tmpfs cannot)
    try:
        began = time.monotonic()
        guest_kernel()  # unpacked here once, before the guests start at once
        game, accel = make_game(work), accelerator()
        with concurrent.futures.ThreadPoolExecutor(max(workers, len(file_systems))) as pool:
            vms = list(pool.map(lambda fs: Vm(game, fs, accel, work), file_systems))
            wrong = calibrate(vms, workers, pool)
        paydays = ", ".join(f"{vm.payday_seconds or 0:.2f} s on {vm.file_system}" for vm in vms)
        print(f"vm: {accel}; the uninterrupted payday of {TRADERS} traders in the guest took {paydays}; "
              f"{cuts} cuts from draw {draw}, {workers} at a time", file=out, flush=True)
        if wrong:
            return wrong, []
        results = []
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            for result in pool.map(lambda i: cut(vms[i % len(vms)], draw + i), range(cuts)):
                print("\n".join(result.lines()), file=out, flush=True)
                results.append(result)
        print(f"vm: {cuts} cuts in {time.monotonic() - began:.0f} s", file=out, flush=True)
        return [], results
    finally:
        shutil.rmtree(work, ignore_errors=True)


def summary(results):
    """The kinds of state the cuts left on each file system, with how many
    of them failed."""
    out = [f"{len(results)} cuts, {sum(1 for r in results if r.failures)} failed"]
    for file_system in sorted({r.file_system for r in results}):
        these = [r for r in results if r.file_system == file_system]
        kinds = collections.Counter(r.state for r in these)
        failed = collections.Counter(r.state for r in these if r.failures)
        out.append(f"  on {file_system}, {len(these)} cuts left:")
        for kind, count in kinds.most_common():
            out.append(f"    {count:4} ({count / len(these):4.0%})  {kind}"
                       + (f": {failed[kind]} failed" if failed[kind] else ""))
    return out


def file_systems_wanted(text):
    wanted = tuple(fs for fs in text.split(",") if fs)
    unknown = [fs for fs in wanted if fs not in MKFS]
    if unknown or not wanted:
        raise ValueError(f"the file systems of a disk are {', '.join(MKFS)}, "
                         f"not {', '.join(unknown) if unknown else 'none'}")
    return wanted


def main():
    parser = argparse.ArgumentParser(description="Real power cuts of a payday in a virtual machine.")
    parser.add_argument("--cuts", type=int, default=int(os.environ.get("KELVORAN_VM_CUTS", "5")),
                        help="the number of cuts (KELVORAN_VM_CUTS, 5 by default)")
    parser.add_argument("--fs", default=os.environ.get("KELVORAN_VM_FS", ",".join(MKFS)),
                        help="the file systems, comma-separated, taken in turn (KELVORAN_VM_FS, ext4,xfs by default)")
    parser.add_argument("--draw", type=int, help="the first cut's draw (random by default)")
    parser.add_argument("--workers", type=int, help="cuts at a time (one per core by default)")
    parser.add_argument("--initramfs", metavar="OUT", help="only make the guest's initramfs, at OUT")
    options = parser.parse_args()
    file_systems = file_systems_wanted(options.fs)
    reason = unavailable(file_systems)
    if reason:
        sys.exit(f"vm: {reason}")
    if options.initramfs:
        make_initramfs(options.initramfs, file_system=file_systems[0])
        return
    wrong, results = run_cuts(options.cuts, file_systems, options.draw, options.workers, sys.stdout)
    if wrong:
        print("\n".join(["the uninterrupted payday in the guest differs from this machine's:"] + wrong))
        sys.exit(1)
    print("\n".join(summary(results)))
    sys.exit(1 if any(r.failures for r in results) else 0)


if __name__ == "__main__":
    main()
