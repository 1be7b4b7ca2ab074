// The matching of a file as a cut left it with the records the cut steps
// append, one file state a row: the records found from the steps' start on,
// the expected records, and the plan the matching must give. Every row is
// planned with the whole file at once and again handed over in the smallest
// windows the matching allows, which must give the same plan.
#include "recovery/recovery_plan.h"

#include <gtest/gtest.h>

#include <sstream>

#include "gamedata/game_files.h"
#include "gamedata/records.h"
#include "install/install.h"
#include "payday/payday.h"

namespace kv {
namespace {

constexpr std::uint64_t kBase = 7;  // records of earlier steps before the cut ones
const Text kTime = "10:00:00 am";
const Text kDate = "06-04-03";

// The expected records of a trader's two message lines for each of
// `traders`; those in `leftAlone` are traders the recovery leaves alone.
std::vector<ExpectedRecord> Messages(const std::vector<std::uint16_t>& traders,
                                     const std::vector<std::uint16_t>& leftAlone = {}) {
  std::vector<ExpectedRecord> expected;
  std::uint64_t group = 0;
  for (const std::uint16_t t : traders) {
    std::string bytes;
    AppendMessageRecords(bytes, Part::kFederation, t, AmountText(22500.0 + t), kTime, kDate);
    const bool keep = std::find(leftAlone.begin(), leftAlone.end(), t) == leftAlone.end();
    for (std::size_t i = 0; i < 2; ++i)
      expected.push_back(ExpectedRecord{bytes.substr(i * kTraderMessageRecordSize, kTraderMessageRecordSize),
                                        keep, group, 2});
    ++group;
  }
  return expected;
}

UpperCaseTable Identity() {
  UpperCaseTable table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i);
  return table;
}

// The log's lines of the install announcement (whose first and last lines
// are alike) and of the Federation's announcement.
std::vector<ExpectedRecord> LogLines() {
  std::vector<std::vector<Text>> groups = {InstallAnnouncement(),
                                           {PartAnnouncement(Part::kFederation, kTime, kDate)}};
  std::vector<ExpectedRecord> expected;
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (const Text& line : groups[g])
      expected.push_back(ExpectedRecord{GameLogBytes(Identity(), kTime, kDate, line), true, g,
                                        static_cast<std::uint32_t>(groups[g].size())});
  return expected;
}

// A file's record that another program wrote: a message to trader 900 + n
// stamped as the steps' are, or a line of the game in the log.
std::string Other(std::size_t length, int n) {
  if (length == kGameLogRecordSize)
    return GameLogBytes(Identity(), kTime, kDate, "A player docked at sector " + DecimalText(n) + ".");
  std::string bytes;
  AppendMessageRecords(bytes, Part::kFederation, static_cast<std::uint16_t>(900 + n), "1", kTime, kDate);
  return bytes.substr(0, kTraderMessageRecordSize);
}

// The file as found, from words: `E3` the expected record 3 whole, `Z` a
// record of zeros, `T3` record 3 torn (its last 100 bytes read back as
// zeros), `S3` record 3 of which only the stamp's sector is left (its first
// 161 bytes zeros), `O1` another program's record.
std::string FileOf(const std::string& words, const std::vector<ExpectedRecord>& x) {
  const std::size_t length = x.front().bytes.size();
  std::istringstream in(words);
  std::string file;
  for (std::string w; in >> w;) {
    const int n = w.size() > 1 ? std::stoi(w.substr(1)) : 0;
    std::string record = w[0] == 'O'   ? Other(length, n)
                         : w[0] == 'Z' ? std::string(length, '\0')
                                       : x[n].bytes;
    if (w[0] == 'T') std::fill(record.end() - 100, record.end(), '\0');
    if (w[0] == 'S') std::fill(record.begin(), record.begin() + 161, '\0');
    file += record;
  }
  return file;
}

// The plan in words: each rewrite as `position=En` (its place from the
// steps' start), then `+En` for each record added at the end, then
// `other` when another program wrote. Records alike are named by the first
// of them.
std::string Words(const AppendPlan& plan, const std::vector<ExpectedRecord>& x) {
  const auto which = [&x](const std::string& bytes) {
    for (std::size_t i = 0; i < x.size(); ++i)
      if (x[i].bytes == bytes) return "E" + std::to_string(i);
    return std::string("?");
  };
  std::string words;
  const auto add = [&words](const std::string& w) { words += (words.empty() ? "" : " ") + w; };
  for (const RecordRewrite& r : plan.rewrites) add(std::to_string(r.index - kBase) + "=" + which(r.bytes));
  for (const std::string& a : plan.appends) add("+" + which(a));
  if (plan.otherWriter) add("other");
  return words;
}

struct Row {
  const char* what;
  std::vector<ExpectedRecord> expected;
  const char* found;
  const char* plan;
};

const std::vector<ExpectedRecord> kFour = Messages({1, 2});  // E0 E1 (trader 1), E2 E3 (trader 2)
const std::vector<ExpectedRecord> kSix = Messages({1, 2, 3});
const std::vector<ExpectedRecord> kAlone = Messages({1, 2, 3}, {2});  // trader 2 (E2 E3) left alone

const Row kRows[] = {
    {"every record there", kFour, "E0 E1 E2 E3", ""},
    {"nothing there", kFour, "", "+E0 +E1 +E2 +E3"},
    {"the last trader's missing at the end", kFour, "E0 E1", "+E2 +E3"},
    {"a trader's second line missing at the end", kFour, "E0 E1 E2", "+E3"},
    {"a record torn in the middle", kFour, "E0 T1 E2 E3", "1=E1"},
    {"a record torn at the end", kFour, "E0 E1 E2 T3", "3=E3"},
    {"zeros in the middle", kFour, "E0 Z E2 E3", "1=E1"},
    {"zeros at the end", kFour, "E0 E1 Z Z", "2=E2 3=E3"},
    {"zeros in several places", kSix, "E0 Z E2 Z Z E5", "1=E1 3=E3 4=E4"},
    {"zeros at the start", kFour, "Z Z E2 E3", "0=E0 1=E1"},
    {"fewer zeros at the end than records missing", kFour, "E0 Z", "1=E1 +E2 +E3"},
    {"zeros right before one found: the last of them", kFour, "E0 Z Z E2 E3", "2=E1"},
    {"zeros before another's record and one found: the first of them", kFour, "E0 Z Z O1 E2 E3",
     "1=E1 other"},
    {"a torn record among the zeros: in order", kFour, "E0 T1 Z E2 E3", "1=E1"},
    {"only a stamp left of a record: another's", kFour, "E0 E1 S2", "+E2 +E3 other"},
    {"another program's records between the steps'", kFour, "E0 E1 O1 O2 E2 E3", "other"},
    {"another program's records after the steps' there", kFour, "E0 E1 O1", "+E2 +E3 other"},
    {"another program's records after all the steps'", kFour, "E0 E1 E2 E3 O1", ""},
    {"another program's record where zeros were, before the end", kFour, "E0 O1 Z", "2=E1 +E2 +E3 other"},
    {"a trader left alone of whom nothing is there", kAlone, "E0 E1", "+E4 +E5"},
    {"a trader left alone of whom nothing is there, the next one there", kAlone, "E0 E1 E4 E5", ""},
    {"a trader left alone whose first line is there", kAlone, "E0 E1 E2", "+E3 +E4 +E5"},
    {"a trader left alone whose first line was lost as zeros", kAlone, "E0 E1 Z E3 E4 E5", "2=E2"},
    {"a trader left alone whose lines are both there", kAlone, "E0 E1 E2 E3", "+E4 +E5"},
};

// The log: E0 to E5 the install's six lines (E0 and E5 alike, the rule
// lines: a plan names both E0), E6 the Federation's line.
const std::vector<ExpectedRecord> kLog = LogLines();

const Row kLogRows[] = {
    {"the log's lines all there", kLog, "E0 E1 E2 E3 E4 E5 E6", ""},
    {"the log's part line missing", kLog, "E0 E1 E2 E3 E4 E5", "+E6"},
    {"the install's last lines lost as zeros", kLog, "E0 E1 E2 E3 Z Z", "4=E4 5=E0 +E6"},
    // the rule line found after the zeros is the install's last, by the part
    // line after it, and not its first
    {"two alike lines told apart by what follows", kLog, "Z Z Z Z Z E5 E6", "0=E0 1=E1 2=E2 3=E3 4=E4"},
    // the rule line after the zeros is the install's first, by the lines
    // after it: the zeros before it are another's, and stay
    {"the first of two alike lines, by what follows it", kLog, "Z Z Z Z Z E0 E1 E2 E3 E4 E5 E6", ""},
    {"a game's line among the announcement's", kLog, "E0 E1 E2 O1 E3 E4 E5 E6", "other"},
};

void CheckRows(const Row* rows, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.what);
    const std::size_t length = row.expected.front().bytes.size();
    const std::string found = FileOf(row.found, row.expected);
    const AppendPlan whole = PlanAppends(length, kBase, found, row.expected);
    EXPECT_EQ(Words(whole, row.expected), row.plan);
    const AppendPlan windowed = PlanAppends(length, kBase, found, row.expected, kAgreementLooked + 1);
    EXPECT_EQ(Words(windowed, row.expected), row.plan) << "handed over a window at a time";
  }
}

TEST(RecoveryPlanTest, MessageFiles) { CheckRows(kRows, std::size(kRows)); }

TEST(RecoveryPlanTest, LogFiles) { CheckRows(kLogRows, std::size(kLogRows)); }

// Zeros longer in a row than the records kept for them: the oldest is taken
// for the next expected record, and the expected records looked at stay
// bounded however many the steps append.
TEST(RecoveryPlanTest, ALongRunOfZerosKeepsWhatItHoldsBounded) {
  std::vector<std::uint16_t> traders;
  for (std::uint16_t t = 1; t <= 2100; ++t) traders.push_back(t);
  const std::vector<ExpectedRecord> x = Messages(traders);  // 4,200 records
  std::string found(x.size() * kTraderMessageRecordSize, '\0');
  std::copy(x.back().bytes.begin(), x.back().bytes.end(), found.end() - kTraderMessageRecordSize);
  AppendMatching m = StartMatching(kTraderMessageRecordSize, kBase);
  std::deque<ExpectedRecord> ahead;
  std::size_t given = 0, most = 0;
  AppendPlan plan;
  RecordWindow window{kBase, found, true};
  for (;;) {
    while (given < x.size() && ahead.size() < ExpectedLookedAt(m, ahead)) ahead.push_back(x[given++]);
    most = std::max(most, ahead.size());
    if (!MatchNextRecord(m, window, ahead, plan)) break;
  }
  EndMatching(m, ahead, plan);
  EXPECT_LE(most, kMostLostRecords + kAgreementLooked + 1);
  ASSERT_EQ(plan.rewrites.size(), x.size() - 1);
  for (std::size_t i = 0; i < plan.rewrites.size(); ++i) {
    EXPECT_EQ(plan.rewrites[i].index, kBase + i);
    EXPECT_EQ(plan.rewrites[i].bytes, x[i].bytes);
  }
  EXPECT_TRUE(plan.appends.empty());
  EXPECT_FALSE(plan.otherWriter);
}

}  // namespace
}  // namespace kv
