"""The bash completion of kelvoran (packaging/kelvoran.bash-completion), run
as bash runs it: the words of the line as bash splits them, the line and
the cursor, with the built program's own usage text behind it."""

import os
import shlex
import subprocess
import tempfile
import unittest

import emulation
from kvtest import KELVORAN

COMPLETION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                          "kelvoran.bash-completion")

# Runs the completion function for the line before the cursor ($1) and its
# words as bash makes them (the rest), in bash's own default word breaks or
# in those of $KELVORAN_BREAKS; prints one completion a line.
COMPLETE = r'''
. "$COMPLETION"
[ -n "${KELVORAN_BREAKS-}" ] && COMP_WORDBREAKS=$KELVORAN_BREAKS
COMP_LINE=$1
COMP_POINT=${#COMP_LINE}
shift
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_kelvoran kelvoran "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
'''


class CompletionTest(unittest.TestCase):
    def setUp(self):
        # `kelvoran` on the path is the built program (through the emulator in
        # a cross build), as the installed one is for a sysop.
        self.bin = tempfile.mkdtemp(prefix="kelvoran-bin-")
        program = os.path.join(self.bin, "kelvoran")
        with open(program, "w") as f:
            f.write("#!/bin/sh\nexec " + shlex.join(emulation.EMULATOR + [os.path.abspath(KELVORAN)]) + ' "$@"\n')
        os.chmod(program, 0o755)
        self.cwd = tempfile.mkdtemp(prefix="kelvoran-e2e-")
        os.mkdir(os.path.join(self.cwd, "sample game"))
        open(os.path.join(self.cwd, "sample.txt"), "w").close()
        self.addCleanup(subprocess.run, ["rm", "-rf", self.bin, self.cwd])

    def complete(self, line, words, breaks=None):
        env = {"PATH": self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin"), "COMPLETION": COMPLETION,
               "LC_ALL": "C.UTF-8"}
        if breaks is not None:
            env["KELVORAN_BREAKS"] = breaks
        done = subprocess.run(["bash", "-c", COMPLETE, "bash", "kelvoran " + line, "kelvoran", *words],
                              cwd=self.cwd, env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        return [word for word in done.stdout.split("\n") if word]

    def test_it_is_registered_for_kelvoran(self):
        done = subprocess.run(["bash", "-c", '. "$0" && complete -p kelvoran', COMPLETION], capture_output=True,
                              text=True, timeout=30)
        self.assertEqual(done.stdout, "complete -F _kelvoran kelvoran\n", done.stderr)

    def test_the_options_in_their_dos_forms(self):
        table = [
            # the line before the cursor, its words as bash splits them, the completions
            ("/D", ["/D"], ["/DAY:", "/DP:"]),
            ("/d", ["/d"], ["/day:", "/dp:"]),
            ("/Pre", ["/Pre"], ["/preview"]),
            ("-ge", ["-ge"], ["-ge:", "-ger:"]),
            ("/NO", ["/NO"], ["/NOIDLE"]),
            ("/h", ["/h"], ["/h", "/help"]),
            ("/?", ["/?"], ["/?"]),
            ("--", ["--"], ["--help", "--quiet", "--version"]),
            ("--VER", ["--VER"], []),
            ("/PREVIEW /ST", ["/PREVIEW", "/ST"], ["/STATUS"]),
            ("/X", ["/X"], []),
            ("GA", ["GA"], []),
            # a value: no completion for a number, a directory after DP, a
            # file after @ (the part after ":" is what bash replaces)
            ("/GAR:15", ["/GAR", ":", "15"], []),
            ("/DP:sa", ["/DP", ":", "sa"], ["sample game/"]),
            ("-dp:sa", ["-dp", ":", "sa"], ["sample game/"]),
            ("@sa", ["@sa"], ["@sample game/", "@sample.txt"]),
        ]
        for line, words, completions in table:
            with self.subTest(line=line):
                self.assertEqual(sorted(self.complete(line, words)), completions)

    def test_every_option_of_the_usage_text(self):
        offered = self.complete("/", ["/"])
        self.assertEqual(offered[:3], ["/DAY:", "/GAR:", "/GER:"])
        for option in ("/EE:", "/NG", "/LOG", "/REMOVE", "/AGAIN", "/STATUS", "/?", "/HELP", "/K", "/NOIDLE"):
            self.assertIn(option, offered)
        self.assertTrue(all(word.startswith("/") for word in offered), offered)

    def test_a_value_without_a_colon_among_the_word_breaks(self):
        self.assertEqual(self.complete("/DP:sa", ["/DP:sa"], breaks=" \t\n"), ["/DP:sample game/"])


if __name__ == "__main__":
    unittest.main()
