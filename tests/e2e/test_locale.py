"""Dates and times of the game's files and the run log in the locale's
order and separators."""

import os
import unittest

from kvtest import LOCALES, GameTestCase, lines, run, trader_record

NOVA = trader_record(b"Nova", 1, 1500, 3000, 0)


def available(name):
    return bool(LOCALES) and os.path.isdir(os.path.join(LOCALES, name))


class LocaleTest(GameTestCase):
    def dates(self, locale):
        game = self.game([NOVA])
        result = run(["/LOG", "/NE"], game.path, env={"LC_ALL": locale})
        self.assertEqual(result.returncode, 0, result.stderr)
        (_, _, log_date), = game.log()
        message_dates = {m[4] for m in game.messages()}
        header = game.read("KELVORAN.LOG").split(b"\r\n")[0]
        return log_date, message_dates, header, result

    def test_c_locale(self):
        log_date, message_dates, header, result = self.dates("C")
        self.assertEqual((log_date, message_dates, header), (b"06/04/03", {b"06-04-03"}, b"10:00:00 am - 06-04-03"))
        self.assertEqual(lines(result.stdout)[0], "-" * 61)  # ASCII look-alikes
        self.assertIn("* Checking Day...", lines(result.stdout))

    @unittest.skipUnless(available("de_DE.UTF-8"), "de_DE.UTF-8 not generated")
    def test_day_month_year(self):
        log_date, message_dates, header, _ = self.dates("de_DE.UTF-8")
        self.assertEqual((log_date, message_dates, header), (b"04.06.03", {b"04.06.03"}, b"10:00:00 am - 04.06.03"))

    @unittest.skipUnless(available("en_DK.UTF-8"), "en_DK.UTF-8 not generated")
    def test_year_month_day(self):
        log_date, message_dates, header, _ = self.dates("en_DK.UTF-8")
        self.assertEqual((log_date, message_dates, header), (b"03/06/04", {b"03-06-04"}, b"10:00:00 am - 03-06-04"))

    @unittest.skipUnless(available("en_US.UTF-8"), "en_US.UTF-8 not generated")
    def test_month_day_year_with_slashes(self):
        log_date, message_dates, _, _ = self.dates("en_US.UTF-8")
        self.assertEqual((log_date, message_dates), (b"06/04/03", {b"06/04/03"}))


if __name__ == "__main__":
    unittest.main()
