// Tests of the edit distance, the near misses, and the mistakes the
// command-line check finds and the words it lets pass.
#include "options/option_check.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(OptionCheckTest, EditDistance) {
  struct Case {
    Text a, b;
    int distance;
  } cases[] = {
      {"PREVIEW", "PREVIEW", 0}, {"PREVEIW", "PREVIEW", 1},
      {"PREVEW", "PREVIEW", 1},  {"PERVEIW", "PREVIEW", 2},
      {"GN", "NG", 1},           {"", "GB", 2},
      {"GAB", "GA", 1},          {"AGIAN", "AGAIN", 1},
      {"CA", "ABC", 3},  // a transposed pair is not edited again
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
    EXPECT_EQ(EditDistance(c.b, c.a), c.distance) << c.b << " " << c.a;
  }
}

TEST(OptionCheckTest, NearMisses) {
  struct Case {
    Text key;
    std::vector<std::string> names;
  } cases[] = {
      {"PREVEIW", {"PREVIEW"}},
      {"PRVIEW", {"PREVIEW"}},
      {"PREVIEWS", {"PREVIEW"}},
      {"PREVIEWING", {}},  // three edits from a long name
      {"LOGS", {"LOG"}},
      {"LOGGED", {}},  // three edits
      {"DAYS", {"DAY"}},
      {"DYA", {"DAY"}},
      {"GAB", {"GAR", "GB", "GA"}},  // the closest, all of them
      {"REMOVES", {"REMOVE"}},
      {"GN", {"GB", "GA", "GE", "NG"}},
      {"N", {"NG", "NE"}},
      {"GB", {}},  // an exact name is never a near miss, though one edit from GA
      {"H", {}},
      {"X", {}},  // changing every character is no near miss
      {"1", {}},
      {"", {}},
      {"PAYDAY", {}},
      {"NOTHING", {}},
      {"NOIDEL", {"NOIDLE"}},
      {"HLEP", {"HELP"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const char* name : NearMisses(c.key)) names.push_back(name);
    EXPECT_EQ(names, c.names) << c.key;
  }
}

TEST(OptionCheckTest, DaySuggestions) {
  struct Case {
    Text value;
    std::vector<std::string> days;
  } cases[] = {
      {"FRIDAY", {"6"}},
      {"Friday", {"6"}},
      {"Fri", {"6"}},
      {"fr", {"6"}},
      {"F", {"6"}},
      {"Fridays", {"6"}},
      {"Mon,Fri", {"26"}},
      {"Fri Mon", {"26"}},  // in order
      {"MON,MON", {"2"}},
      {"6,Sat", {"67"}},
      {"Wed,0,9", {"4"}},  // digits that are no weekday count for none
      {"Mon-Fri", {"23456"}},
      {"Mon - Wed", {"234"}},
      {"Fri-Mon", {"1267"}},  // on past Saturday
      {"Tue-6", {"3456"}},
      {"-Tue", {"3"}},  // no range without a beginning
      {"Fri,R", {"6R"}},
      {"T", {"3", "5"}},
      {"S", {"1", "7"}},
      {"Sa,Su", {"17"}},
      {"S,T", {}},  // four readings
      {"Friyay", {}},
      {"Freitag", {}},
      {"FRIDAYX", {}},
      {"Mon,Payday", {}},
      {"", {}},
      {"0", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(DaySuggestions(c.value), c.days) << c.value;
}

TEST(OptionCheckTest, NumberSuggestion) {
  struct Case {
    Text value;
    std::string number;
  } cases[] = {
      {"1,500", "1500"},
      {"1.500", "1500"},
      {"1_000_000", "1000000"},
      {"1'500", "1500"},
      {"12,345,678", "12345678"},
      {"5OOO", "5000"},
      {"5ooo", "5000"},
      {"l000", "1000"},
      {"I000", "1000"},
      {"1,OOO", "1000"},
      {"20k", "20000"},
      {"20K", "20000"},
      {"1.5k", "1500"},
      {"2M", "2000000"},
      {"2.5m", "2500000"},
      {"-1,000", "-1000"},
      {"+1,000", "1000"},
      {" 1500 ", "1500"},
      {"0x1F", "$1F"},
      {"$1O", "$10"},
      {"$-10", "-$10"},
      {"-0x10", "-$10"},
      // nothing a number was likely meant as
      {"1,5", ""},
      {"15,00", ""},
      {"1,500.50", ""},
      {"1,000.000", ""},
      {"1,,500", ""},
      {",500", ""},
      {"1.5", ""},  // a fraction, not a thousands group
      {"10.5", ""},
      {"1.2345k", ""},   // no whole number
      {"3000000k", ""},  // past the signed 32-bit range
      {"99999999999", ""},
      {"1 500", ""},
      {"ten", ""},
      {"k", ""},
      {"$", ""},
      {"$G", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberSuggestion(c.value), c.number) << '"' << c.value << '"';
}

TEST(OptionCheckTest, CommandLineMistakes) {
  struct Case {
    std::vector<Text> words;
    std::vector<std::string> lines;
  } cases[] = {
      {{"/DAY:3", "/PREVEIW"}, {"unknown option \"/PREVEIW\": did you mean /PREVIEW?"}},
      {{"/GB5000"}, {"unknown option \"/GB5000\": did you mean /GB:5000?"}},
      {{"-gar1500"}, {"unknown option \"-gar1500\": did you mean /GAR:1500?"}},
      {{"/EAR-500"}, {"unknown option \"/EAR-500\": did you mean /EAR:-500?"}},
      {{"/GER$10"}, {"unknown option \"/GER$10\": did you mean /GER:$10?"}},
      {{"/DAY67"}, {"unknown option \"/DAY67\": did you mean /DAY:67?"}},
      {{"/GB=5000"}, {"unknown option \"/GB=5000\": did you mean /GB:5000?"}},
      {{"/GB", "5000"}, {"\"/GB\" and \"5000\" are two words: did you mean /GB:5000?"}},
      {{"/DP", "C:\\TW"}, {"\"/DP\" and \"C:\\TW\" are two words: did you mean /DP:C:\\TW?"}},
      {{"-dp", "/srv/tw"}, {"\"-dp\" and \"/srv/tw\" are two words: did you mean /DP:/srv/tw?"}},
      {{"/DP", "/LOG"}, {}},
      {{"/DP:C:\\TW", "/LOG"}, {}},
      {{"/GAB:5"}, {"unknown option \"/GAB:5\": did you mean /GAR:5, /GB:5 or /GA:5?"}},
      {{"/LOGG:1"}, {"unknown option \"/LOGG:1\": did you mean /LOG?"}},
      {{"preveiw"}, {"unknown option \"preveiw\": did you mean /PREVIEW?"}},
      {{"-n"}, {"unknown option \"-n\": did you mean /PREVIEW?"}},
      {{"-dry-run"}, {"unknown option \"-dry-run\": did you mean /PREVIEW?"}},
      {{"--dry-run"}, {"unknown option \"--dry-run\": did you mean /PREVIEW?"}},
      {{"-V"}, {"unknown option \"-V\": did you mean --version?"}},
      {{"--verison"}, {"unknown option \"--verison\": did you mean --version?"}},
      {{"--Help"}, {"unknown option \"--Help\": did you mean --help?"}},
      {{"--preview"}, {"unknown option \"--preview\": did you mean /PREVIEW?"}},
      {{"--force"},
       {"unknown option \"--force\": options are written /NAME or /NAME:VALUE, as in /GAR:1500 (see kelvoran "
        "--help)"}},
      {{"/N"}, {"unknown option \"/N\": did you mean /NG or /NE?"}},
      {{"@PAY.TXT", "/PREVIEW"},
       {"\"/PREVIEW\" would be ignored beside the parameter file \"@PAY.TXT\", and the run would pay: give "
        "it in "
        "the file"}},
      {{"/LOGG", "/AGIAN"},
       {"unknown option \"/LOGG\": did you mean /LOG?", "unknown option \"/AGIAN\": did you mean /AGAIN?"}},
      // Words beside a parameter file are checked too; the file's word is not.
      {{"@PREVEIW", "/LGO"}, {"unknown option \"/LGO\": did you mean /LOG?"}},
      // Values the run would read otherwise than meant; a later word of an
      // option too, and one beside a parameter file.
      {{"/GAR:1,500"}, {"mistaken value \"/GAR:1,500\": did you mean /GAR:1500?"}},
      {{"-gb:5OOO"}, {"mistaken value \"-gb:5OOO\": did you mean /GB:5000?"}},
      {{"GB:20k"}, {"mistaken value \"GB:20k\": did you mean /GB:20000?"}},
      {{"/GB:99999999999"},
       {"mistaken value \"/GB:99999999999\": 99999999999 is outside the signed 32-bit range (GB is 0 to "
        "1,000,000)"}},
      {{"/EAR:-$80000001"},
       {"mistaken value \"/EAR:-$80000001\": -$80000001 is outside the signed 32-bit range (EAR is "
        "-2,000,000 to "
        "-1)"}},
      {{"/GA:ten"},
       {"mistaken value \"/GA:ten\": a number is written with decimal digits, or $ and hexadecimal digits, "
        "after an optional sign"}},
      {{"/DAY:Friday"}, {"mistaken value \"/DAY:Friday\": did you mean /DAY:6?"}},
      {{"/DAY:Mon,Fri"}, {"mistaken value \"/DAY:Mon,Fri\": did you mean /DAY:26?"}},
      {{"/DAY:t"}, {"mistaken value \"/DAY:t\": did you mean /DAY:3 or /DAY:5?"}},
      {{"/DAY:6X"},
       {"mistaken value \"/DAY:6X\": the paydays are the weekday digits 1 (Sunday) to 7 (Saturday), and R "
        "for an "
        "even chance"}},
      {{"/GB:5000", "/GB:5.OOO"}, {"mistaken value \"/GB:5.OOO\": did you mean /GB:5000?"}},
      {{"@PAY.TXT", "/GER:1 000"},
       {"mistaken value \"/GER:1 000\": a number is written with decimal digits, or $ and hexadecimal "
        "digits, "
        "after an optional sign"}},
      // A word of one "-" that names no option; -q and --quiet do.
      {{"-x"},
       {"unknown option \"-x\": options are written /NAME or /NAME:VALUE, as in /GAR:1500 (see kelvoran "
        "--help)"}},
      {{"-"},
       {"unknown option \"-\": options are written /NAME or /NAME:VALUE, as in /GAR:1500 (see kelvoran "
        "--help)"}},
      {{"-quit"}, {"unknown option \"-quit\": did you mean /QUIET?"}},
      {{"/QUITE"}, {"unknown option \"/QUITE\": did you mean /QUIET?"}},
      {{"--quite"}, {"unknown option \"--quite\": did you mean --quiet?"}},
      {{"--Quiet"}, {"unknown option \"--Quiet\": did you mean --quiet?"}},
      {{"--q"}, {"unknown option \"--q\": did you mean --quiet?"}},
      // What may run: options, words plainly no option, the POSIX options,
      // values read as meant, empty ones, those the run clamps, DAY's other
      // characters and values of options that take none (all with warnings).
      {{"/DAY:6",
        "-gar:1500",
        "GB:0",
        "/NG:no",
        "/K",
        "NOIDLE",
        "/PAYDAY",
        "/",
        "",
        "/X",
        "1",
        "--help",
        "--version",
        "/LOG",
        "-H",
        "-q",
        "--quiet",
        "-quiet",
        "/Q",
        "/NOLOG",
        "/GB:",
        "/GA",
        "/GE:  +5",
        "/EE:-$A",
        "/EB:$ff",
        "/EAR:1000",
        "/GB:5000000",
        "/DAY:",
        "/DAY:0",
        "/DAY:8",
        "/DAY:6,7",
        "/DAY:2-6",
        "/DAY:r",
        "/LOG:/var/log/kv.log",
        "/DP:C:\\TW\\FRIDAY"},
       {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) expected.push_back("KEL-VORAN: " + line);
    EXPECT_EQ(CommandLineMistakes(c.words), expected) << c.words[0];
  }
}

}  // namespace
}  // namespace kv
