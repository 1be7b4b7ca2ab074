"""Keys and the mouse on a terminal, as the console reads them: cursor and
function keys, a lone Escape, Ctrl-C, mouse buttons and movements, the
terminal restored after each wait, and the idle call of a wait."""

import os
import re
import subprocess
import tempfile
import unittest

from test_screen import DEMO, pty


class KeysTest(unittest.TestCase):
    def keys(self, sequences, words=(), mouse=True):
        run = pty(self, [os.path.abspath(DEMO), "keys", str(len(sequences))] + list(words))
        for n, data in enumerate(sequences):
            run.wait_for(b"waiting", n + 1)
            if mouse:
                run.wait_for(b"\x1b[?1006h", n + 1)
            run.pump(0.05)
            self.assertFalse(run.mode()[3] & 0o2, "non-canonical while waiting")  # ICANON
            run.send(data)
            run.wait_for(b"key ", n + 1)
        code, err = run.finish()
        self.assertEqual(code, 0, err)
        codes = [int(n) for n in re.findall(rb"key (\d+)", run.raw)]
        return run, codes

    def test_cursor_keys_function_keys_escape_and_ctrl_c(self):
        sequences = [b"\x1b[A", b"\x1bOP", b"\x1b[15~", b"\x1b", b"\x03", b"a", b"\x1b[[A", b"\x1b[1;5D"]
        for words in ((), ("/K",)):
            run, codes = self.keys(sequences, words)
            self.assertEqual(codes, [200, 187, 191, 27, 3, ord("a"), 187, 203], words)
            self.assertEqual(run.final_mode, run.initial_mode)

    def test_mouse_buttons_and_movements(self):
        left = b"\x1b[<0;40;13M\x1b[<0;40;13m"
        right = b"\x1b[<2;40;13M\x1b[<2;40;13m"
        move_right = b"\x1b[<35;40;13M\x1b[<35;41;13M"
        move_down_right = b"\x1b[<35;41;13M\x1b[<35;42;14M"
        run, codes = self.keys([left, right, move_right, move_down_right])
        self.assertEqual(codes, [13, 27, 205, 205])  # after a horizontal key, horizontal first
        self.assertEqual(run.raw.count(b"\x1b[?1000h"), 4)
        self.assertEqual(run.raw.count(b"\x1b[?1000l"), 4)

    def test_terminal_restored_after_waits_and_after_sigterm(self):
        run = pty(self, [os.path.abspath(DEMO), "keys", "2"])
        run.wait_for(b"\x1b[?1006h")
        self.assertNotEqual(run.mode(), run.initial_mode)
        run.send(b"q")
        run.wait_for(b"key 113")
        run.wait_for(b"waiting", 2)
        run.wait_for(b"\x1b[?1006h", 2)
        run.signal(2)   # SIGINT is ignored
        run.pump(0.3)
        self.assertIsNone(run.process.poll())
        run.signal(15)
        code, _ = run.finish()
        self.assertEqual(code, 143)
        self.assertIn(b"stopped 15", run.raw)
        self.assertGreater(run.raw.rfind(b"\x1b[?1000l"), run.raw.rfind(b"\x1b[?1000h"))
        self.assertEqual(run.final_mode, run.initial_mode)

    def test_idle_call_waits_in_the_kernel_unless_noidle(self):
        for words, idle in (((), True), (("/NOIDLE",), False), (("NOIDLE",), True)):
            trace = tempfile.NamedTemporaryFile(prefix="kelvoran-trace-", delete=False).name
            self.addCleanup(os.remove, trace)
            run = pty(self, ["strace", "-o", trace, "-e", "trace=poll", os.path.abspath(DEMO), "keys", "1"] + list(words))
            run.wait_for(b"\x1b[?1006h")
            run.pump(0.3)
            run.send(b"x")
            code, _ = run.finish()
            self.assertEqual(code, 0)
            with open(trace) as f:
                polls = f.read()
            self.assertEqual(", 55)" in polls, idle, words)

    def test_end_of_input_ends_a_wait(self):
        result = subprocess.run([os.path.abspath(DEMO), "keys", "2"], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=10)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"waiting\nkey 13\nwaiting\nkey 13\n")


if __name__ == "__main__":
    unittest.main()
