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
      // What may run: options, words plainly no option, the POSIX options.
      {{"/DAY:6", "-gar:1500", "GB:0", "/NG:no", "/K", "NOIDLE", "/PAYDAY", "/", "", "/X", "1", "/GB:1OOO",
        "--help", "--version", "/LOG", "-H"},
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
