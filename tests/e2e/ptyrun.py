"""Runs a program in a pseudo-terminal of 80 x 25 and reads the screen back
through the pyte terminal emulator."""

import fcntl
import os
import select
import signal
import struct
import subprocess
import termios
import time

import pyte

from kvtest import base_env

# pyte's names of the 16 DOS colours: (colour name, bold).
DOS_COLOURS = {
    0: ("black", False), 1: ("blue", False), 2: ("green", False), 3: ("cyan", False),
    4: ("red", False), 5: ("magenta", False), 6: ("brown", False), 7: ("white", False),
    8: ("black", True), 9: ("blue", True), 10: ("green", True), 11: ("cyan", True),
    12: ("red", True), 13: ("magenta", True), 14: ("brown", True), 15: ("white", True),
}


class PtyRun:
    def __init__(self, command, cwd=None, env=None, columns=80, rows=25, controlling=False, blocked=(),
                 stderr_on_terminal=False):
        """With `controlling`, the terminal is the program's controlling
        terminal, so that closing it (hang_up) sends SIGHUP as a real
        hang-up does. The signals in `blocked` start blocked in the program
        (a hang-up's SIGHUP then never arrives). Standard error is a pipe,
        read by finish(), unless `stderr_on_terminal`."""
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.initial_mode = termios.tcgetattr(self.slave)
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""
        full_env = base_env({"TERM": "xterm"})
        full_env.update(env or {})
        def take_terminal():
            if controlling:
                os.setsid()
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            signal.pthread_sigmask(signal.SIG_BLOCK, blocked)
        self.hung_up = False
        self.process = subprocess.Popen(command, cwd=cwd, env=full_env, stdin=self.slave, stdout=self.slave,
                                        stderr=self.slave if stderr_on_terminal else subprocess.PIPE, start_new_session=not controlling,
                                        preexec_fn=take_terminal if controlling or blocked else None)
        if controlling:
            # Only the program holds the terminal open, so that closing the
            # master side hangs it up.
            os.close(self.slave)
            self.slave = None

    def pump(self, seconds=0.05):
        if self.hung_up:
            time.sleep(seconds)
            return
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.master], [], [], left)
            if not ready:
                return
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.raw += data
            self.stream.feed(data)

    def wait_for(self, text, count=1, timeout=20):
        """Reads until `text` (bytes) has been written `count` times since the
        start; fails once the program has ended without it, or after
        `timeout` seconds."""
        end = time.monotonic() + timeout
        while self.raw.count(text) < count:
            if self.process.poll() is not None:
                self.pump(0.2)  # what it wrote before it ended
                if self.raw.count(text) >= count:
                    return
                why = f"the program ended with exit code {self.process.returncode}"
            elif time.monotonic() > end:
                why = f"not within {timeout} s"
            else:
                self.pump(0.1)
                continue
            raise AssertionError(f"{text!r} came {self.raw.count(text)} times of {count}: {why}; the screen:\n"
                                 + "\n".join(self.display()))

    def send(self, data):
        os.write(self.master, data)

    def mode(self):
        return termios.tcgetattr(self.slave)

    def hang_up(self):
        """Closes the terminal as a modem or an ssh session does when it drops."""
        os.close(self.master)
        self.hung_up = True

    def signal(self, number):
        self.process.send_signal(number)

    def finish(self, timeout=30):
        end = time.monotonic() + timeout
        while self.process.poll() is None:
            if time.monotonic() > end:
                self.process.kill()
                raise AssertionError("the program did not end; the screen:\n" + "\n".join(self.display()))
            self.pump(0.05)
        self.pump(0.2)
        self.final_mode = termios.tcgetattr(self.slave) if self.slave is not None else None
        err = self.process.stderr.read() if self.process.stderr else b""
        self.close()
        return self.process.returncode, err

    def close(self):
        """Ends the program if it still runs and closes the terminal."""
        if self.master is None:
            return
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.process.stderr:
            self.process.stderr.close()
        if self.slave is not None:
            os.close(self.slave)
        if not self.hung_up:
            os.close(self.master)
        self.master = self.slave = None

    def display(self):
        return [line.rstrip() for line in self.screen.display]

    def cursor(self):
        """The cursor as (column, row), counted from 1."""
        return self.screen.cursor.x + 1, self.screen.cursor.y + 1

    def colour(self, col, row):
        cell = self.screen.buffer[row - 1][col - 1]
        return cell.fg, cell.bold
