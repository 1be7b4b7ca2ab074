// The three help pages, and the usage text of --help made from the option
// table.
#include "options/help_text.h"

#include <algorithm>
#include <cstdint>

#include "options/option_table.h"
#include "text/text.h"

namespace kv {
namespace {

const char kPressAnyKey[] = "Press any key...";

}  // namespace

// The pages are built on the first call and live until the program ends, so the reference stays
// good and later calls copy nothing. Each inner vector is one page, each string one line without
// its line end.
const std::vector<std::vector<std::string>>& HelpPages() {
  // The ranges and defaults here are plain text, while UsageText takes its own from the option
  // table and PayRules: a changed limit or default must be changed here by hand.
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

namespace {

// The exit statuses of the program and what ends with each, as the usage
// text lists them.
struct ExitStatus {
  const char* codes;  // "0", "129, 143", "other"
  // Broken by hand with "\n", as AddEntry indents lines but does not wrap them. A "\n" at the end
  // would add a line of blanks.
  const char* ending;
};

// The rows are literal text, not tied to the code that returns the statuses, so a new exit code
// needs a row here; the usage text shows them in this order.
constexpr ExitStatus kExitStatuses[] = {
    {"0", "a normal end; after the help pages; today's payday was made already"},
    {"1", "a line could not be appended to TWOPENG.DAT"},
    {"2, 3, 5", "the parameter file could not be opened (its result code)"},
    {"4", "a failed step on TWSMF.DAT"},
    {"9", "a failed step on TWUSER.DAT"},
    {"11", "TWOPENG.DAT could not be opened, created or closed"},
    {"64", "a mistaken option or value on the command line"},
    {"65", "KELVORAN.JNL is damaged"},
    {"73", "KELVORAN.JNL could not be written, or could not be read"},
    {"75",
     "another run is using the game, or the game holds a file the run\n"
     "writes"},
    {"77",
     "a run as root refused: the game's directory and the current one\n"
     "have different owners, the directory is root's and others may\n"
     "write to it, or the user database does not know its owner"},
    {"99", "TWCFIG.DAT could not be opened or read"},
    {"125", "after /REMOVE"},
    {"129, 143", "stopped by SIGHUP, SIGTERM"},
    {"other",
     "a run-time error: its result code (6 a closed output, 101 a full\n"
     "disk, 203 out of memory, ...), with \"KEL-VORAN: run-time error N:\n"
     "...\" on standard error"},
};

// "1,000,000": whole numbers with their thousands grouped.
std::string Grouped(std::int32_t n) {
  // Widening to 64 bits before the minus matters for the lowest 32-bit number, whose negation does
  // not fit 32 bits. The sign is left off until the end, or -100000 would become "-,100,000".
  std::string digits = DecimalText(n < 0 ? -std::int64_t{n} : n);
  // Working from the right leaves the places still to come unmoved: "2000000" becomes "2000,000"
  // at 4, then "2,000,000" at 1. Stopping at three digits keeps a comma from the front of "100".
  for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
  return (n < 0 ? "-" : "") + digits;
}

// One entry of a two-column list: the first column padded to `width`, the
// text's further lines under its first; a first column too wide for its
// place has a line of its own.
void AddEntry(std::string& out, const std::string& first, const std::string& text, std::size_t width) {
  std::string line = "  " + first;
  // An entry exactly width long counts as too wide, because the text would follow it without a
  // blank. With a width of 11, a first column of 10 keeps one blank.
  if (first.size() >= width) {
    out += line + "\n";
    line = "  ";
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    // This only ever pads: line holds at most 2 + width characters here, since a wider one was
    // written out above.
    line.resize(2 + width, ' ');
    // On the last line end is npos, and end - start is still larger than what is left, so substr
    // takes the rest.
    out += line + text.substr(start, end - start) + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
    line = "  ";
  }
}

}  // namespace

std::string UsageText() {
  // Used for the options and the exit statuses alike, so the texts of both lists begin in the same
  // column.
  constexpr std::size_t kWidth = 11;
  constexpr std::size_t kTextWidth = 41;  // of a pay option's text, before its range
  std::string out =
      "Usage: kelvoran [OPTION]...\n"
      "       kelvoran @FILE\n"
      "Pays the traders of the TradeWars 2002 game in the current directory on\n"
      "its paydays. Options are written /NAME or /NAME:VALUE (or -NAME, NAME) in\n"
      "any letter case; a mistaken one, or a value the program would read\n"
      "otherwise than meant (/GB:5,000, /DAY:Friday), ends the program before\n"
      "anything is read or written.\n"
      "\n"
      "Options (a pay option's range and default in brackets):\n";
  const PayRules defaults;
  for (const OptionRow& option : Options()) {
    if (option.usage == nullptr) continue;
    std::string shown = option.shownAs != nullptr ? option.shownAs : std::string("/") + option.name;
    // shownAs is printed as it stands, so only a name made here gets ":n", as in "/GB:n".
    if (option.shownAs == nullptr && option.value == OptionValue::kNumber) shown += ":n";
    std::string text = option.usage;
    if (option.field != nullptr) {
      // The larger of the two keeps at least one blank before the bracket: a text of 30 characters
      // is padded to 41, one of 50 to 51.
      text.resize(std::max(text.size() + 1, kTextWidth), ' ');
      // A low of 1, a high of 1000000 and a default of 10000 give "(1 to 1,000,000; 10,000)".
      text += "(" + Grouped(option.low) + " to " + Grouped(option.high) + "; " +
              Grouped(defaults.*option.field) + ")";
    }
    AddEntry(out, shown, text, kWidth);
  }
  // These three entries are written by hand; the loop above prints only rows of the option table.
  AddEntry(out, "@FILE", "take the options from FILE, one a line (@ alone: standard\ninput)", kWidth);
  AddEntry(out, "--help", "show this text", kWidth);
  AddEntry(out, "--version", "show the version", kWidth);
  out += "\nExit status:\n";
  for (const ExitStatus& status : kExitStatuses) AddEntry(out, status.codes, status.ending, kWidth);
  out += "\nSee kelvoran(1).\n";
  return out;
}

}  // namespace kv
