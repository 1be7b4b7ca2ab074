// The matching of what TWSMF.DAT or TWOPENG.DAT holds from the cut steps'
// start on with the records those steps append, and the plan it gives: the
// records to write again in place, those to add at the end, and whether
// another program wrote to the file since. Nothing here reads or writes a
// file: the recovery hands the file's records over a window at a time, and
// the expected records as far as they are looked at, so that what is held
// stays bounded however many records the steps append.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace kv {

// One record that the open steps append to a file, with the group it
// belongs to: the records that stand or fall together (a trader's two
// message lines, an announcement's lines).
struct ExpectedRecord {
  std::string bytes;
  bool keep = true;         // false: a trader whom the recovery leaves alone
  std::uint64_t group = 0;  // the group's number, in order
  std::uint32_t groupLength = 1;
};

// The file's records held at a time: record `first` on, and whether they
// reach the end of the file.
struct RecordWindow {
  std::uint64_t first = 0;
  std::string records;
  bool toTheEnd = false;
};

// A record written again in place.
struct RecordRewrite {
  std::uint64_t index = 0;
  std::string bytes;
};

// What the matching gives, as it goes: the records written again in place,
// in the order they are found; the records added at the end, in order; and
// whether another program's records lie among the steps' own.
struct AppendPlan {
  std::vector<RecordRewrite> rewrites;
  std::vector<std::string> appends;
  bool otherWriter = false;
};

// The places, since the last record of the steps that was found whole, of
// records that a power cut left as zeros, or tore: where the steps' records
// that were not found whole go.
struct LostRecord {
  std::uint64_t index = 0;
  bool torn = false;  // torn from the record expected there in order
};

struct LostRecords {
  std::vector<LostRecord> at;
  bool touching = false;  // the last of them lies right before the record looked at
};

// The most lost records kept before the oldest is taken as the next
// expected record's: the steps' own records lost in a row (a power cut
// gives nothing else so long).
constexpr std::size_t kMostLostRecords = 4096;
// How far on a record found whole is compared, to choose among the expected
// records alike (an announcement's two rule lines) the one it stands for.
constexpr std::size_t kAgreementLooked = 8;

// Where the matching of one file stands.
struct AppendMatching {
  std::size_t recordLength = 0;
  std::uint64_t next = 0;  // the file's record looked at next
  LostRecords lost;
  // The expected records that found no place among the file's, to be
  // appended once the groups they belong to are settled.
  std::vector<ExpectedRecord> unplaced;
  // The groups of traders left alone with a record in the file (or written
  // again there): only theirs are completed.
  std::set<std::uint64_t> leftAloneThere;
};

// The matching of a file's records of `recordLength` bytes from record
// `base` on (those before belong to earlier steps).
AppendMatching StartMatching(std::size_t recordLength, std::uint64_t base);

// How many expected records, from the first not placed yet, the next
// MatchNextRecord looks at (all that remain where they are fewer).
std::size_t ExpectedLookedAt(const AppendMatching& m, const std::deque<ExpectedRecord>& expected);

// Looks at the file's record `m.next`. `window` holds it and the
// kAgreementLooked records after it (or up to the file's end), and
// `expected` the ExpectedLookedAt records, or all that remain. One that is there whole stays. Another
// program's (the game, a tool appending to the file) stays where it is. One of the steps' that a power cut
// left as zeros, or tore, is written again in place: the steps' records not found whole between two that are
// go to the zero or torn records between those two. The expected records placed are taken off the front of
// `expected`. False, with nothing looked at, once the file's records or the expected ones are all gone over.
bool MatchNextRecord(AppendMatching& m, const RecordWindow& window, std::deque<ExpectedRecord>& expected,
                     AppendPlan& plan);

// After the last record looked at: the lost records after the last one
// found take the steps' records that follow, in order (a write whose end a
// power cut lost); `expected` holds at least as many as there are lost
// records, or all that remain. The records that found no place are then
// added to the appends.
void EndMatching(AppendMatching& m, std::deque<ExpectedRecord>& expected, AppendPlan& plan);

// The expected records left in `expected`, after EndMatching, added to the
// appends and taken off: all but a trader's that the recovery leaves alone
// and of whom nothing is there.
void AppendTheRest(const AppendMatching& m, std::deque<ExpectedRecord>& expected, AppendPlan& plan);

// The whole plan at once, for records held in memory: the file's records
// from `base` on (`found`, whole records), handed over `window` records at a
// time (0: all of them at once), and every expected record.
AppendPlan PlanAppends(std::size_t recordLength, std::uint64_t base, const std::string& found,
                       const std::vector<ExpectedRecord>& expected, std::size_t window = 0);

}  // namespace kv
