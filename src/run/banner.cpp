// The program's identity texts and the banner that opens every screen.
#include "console/console.h"
#include "run/run.h"

namespace kv {

// Holds the fixed identity texts and prints them between two rules of 61 characters, setting the
// colour before each group of lines.
const char kDisplayName[] = "KEL-VORAN";
const char kVersion[] = "v" KELVORAN_VERSION ".";
// The two leading spaces keep the version apart from kDisplayName, which ShowBanner puts directly
// before it.
const char kVersionText[] = "  v" KELVORAN_VERSION ". (Wide Beta 6 Compatible)";
const char kSeriesLine[] = "Part of the ZORBELLIX Series of TradeWars 2002 v2 add-ons";
const char kAttributionLine[] = "Written by the KEL-VORAN Project for TradeWars 2002 sysops";

void ShowBanner(Run& run) {
  Console& c = run.console;
  const Text rule = Replicate(61, '\xC4');
  SetForeground(c, 3);
  WriteLine(c, rule);
  SetForeground(c, 14);
  WriteLine(c, Text(kDisplayName) + kVersionText);
  SetForeground(c, 2);
  WriteLine(c, kSeriesLine);
  WriteLine(c, kAttributionLine);
  SetForeground(c, 3);
  WriteLine(c, rule);
  // Colour 10 is still set when the banner returns.
  SetForeground(c, 10);
  WriteLine(c, "");
}

}  // namespace kv
