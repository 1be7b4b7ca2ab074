/*
 * Keeps the wording of the help in one place and derives the unprompted text from the same pages.
 * A page is a list of lines, and a key prompt is an ordinary line at the end of a page that
 * another page follows. HelpTextWithoutWaits finds the prompts by comparing text, so pages and
 * filter must use the same constant. The ranges and defaults named in the lines are plain text,
 * not taken from the values the program uses, and have to be kept in step by hand.
 */
#include "run/help_text.h"

namespace kv {
namespace {

// A page that spelled the prompt out differently would have it printed among the lines of --help.
const char kPressAnyKey[] = "Press any key...";

}  // namespace

const std::vector<std::vector<std::string>>& HelpPages() {
  // Built on the first call and kept until the program ends, so callers may hold the returned
  // reference.
  static const std::vector<std::vector<std::string>> pages = {
      {
          "Good Traders will receive a paycheck from the Feds for fighting Evil.",
          "Evil Traders will receive funding from the Underground to fight the Feds.",
          "",
          "Optional command line parameters:",
          "",
          "  /DP:xxx  Allows you to set the path to the TradeWars data files.",
          "  /DAY:xx  Specifies the PayDay.  1=Sunday, 2=Monday, 3=Tuesday, 4=Wednesday,",
          "           5=Thursday, 6=Friday, 7=Saturday.  See documentation for details.",
          "  /GAR:xx  Specifies the Alignment required for Good Traders to eligable",
          "           to receive a paycheck.  Range = 1 to 2000000, Default = 1000.",
          "  /GER:xx  Specifies the Experience required for Good Traders to eligable",
          "           to receive a paycheck.  Range = 1 to 2000000, Default = 1000.",
          "  /GB:xxx  Specifies the Base Pay for Good Traders who meet the required",
          "           Experience and Alignment. Range = 1 - 1000000, Default = 10000.",
          "",
          kPressAnyKey,
      },
      {
          "More Optional command line parameters:",
          "",
          "  /GA:xxx  Specifies the additional credits to pay per alignment point,",
          "           over the required Alignment for Good Traders. Default = 5.",
          "  /GE:xxx  Specifies the additional credits to pay per experience point,",
          "           over the required Experience for Good Traders. Default = 5.",
          "  /EAR:xx  Specifies the Alignment required for Evil Traders to eligable to",
          "           receive a paycheck.  Range = -1 to -2000000, Default = -1000.",
          "  /EER:xx  Specifies the Experience required for Evil Traders to eligable to",
          "           receive a paycheck.  Range = 1 to 2000000, Default = 1000.",
          "  /EB:xxx  Specifies the Base Pay for Evil Traders who meet the required",
          "           Experience and Alignment. Range = 1 - 1000000, Default = 1000.",
          "  /EA:xxx  Specifies the additional credits to pay per alignment point,",
          "           over the required Alignment for Evil Traders. Default = 2.",
          "  /EE:xxx  Specifies the additional credits to pay per experience point,",
          "           over the required Experience for Evil Traders. Default = 2.",
          "",
          kPressAnyKey,
      },
      {
          "More Optional command line parameters:",
          "",
          "  /NG      Specifies that Good Guys don't get paid anything at all.",
          "  /NE      Specifies that Evil Guys don't get paid anything at all.",
          "  /LOG     Causes all KEL-VORAN actions to be written to a log file.",
          "  /REMOVE  Will remove KEL-VORAN from the game and inform traders.",
          "  /@xxxxx  Specifies all parameters are stored in parameter file xxxx.",
          "           See documentation for details.",
      },
  };
  return pages;
}

std::string HelpTextWithoutWaits() {
  std::string text;
  // The empty line before a prompt stays and parts the pages in the output: the first page's 16
  // lines give 15, the second's 18 give 17, and the last, without a prompt, gives its 8.
  for (const auto& page : HelpPages())
    for (const std::string& line : page)
      if (line != kPressAnyKey) text += line + "\n";
  return text;
}

}  // namespace kv
