"""Dates and times of the game's files and the run log in the locale's
order and separators."""

import os
import unittest

from kvtest import LOCALES, GameTestCase, lines, run, trader_record

NOVA = trader_record(b"Nova", 1, 1500, 3000, 0)


def available(name):
    return bool(LOCALES) and os.path.isdir(os.path.join(LOCALES, name))


# the locale; the date of the game log's line, of the messages and the run
# log's header
DATES = [
    ("C", b"06/04/03", b"06-04-03", b"10:00:00 am - 06-04-03"),
    ("de_DE.UTF-8", b"04.06.03", b"04.06.03", b"10:00:00 am - 04.06.03"),  # day, month, year
    ("en_DK.UTF-8", b"03/06/04", b"03-06-04", b"10:00:00 am - 03-06-04"),  # year, month, day
    ("en_US.UTF-8", b"06/04/03", b"06/04/03", b"10:00:00 am - 06/04/03"),  # month, day, year with slashes
]


class LocaleTest(GameTestCase):
    def test_dates_in_each_locale(self):
        for locale, log_date, message_date, header in DATES:
            with self.subTest(locale=locale):
                if locale != "C" and not available(locale):
                    self.skipTest(f"{locale} not generated")
                game = self.game([NOVA])
                result = run(["/LOG", "/NE"], game.path, env={"LC_ALL": locale})
                self.assertEqual(result.returncode, 0, result.stderr)
                (_, _, logged), = game.log()
                self.assertEqual(logged, log_date)
                self.assertEqual({m[4] for m in game.messages()}, {message_date})
                self.assertEqual(game.read("KELVORAN.LOG").split(b"\r\n")[0], header)
                if locale == "C":
                    self.assertEqual(lines(result.stdout)[0], "-" * 61)  # ASCII look-alikes
                    self.assertIn("* Checking Day...", lines(result.stdout))


if __name__ == "__main__":
    unittest.main()
