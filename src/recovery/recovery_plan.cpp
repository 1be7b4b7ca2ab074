// The matching of a file's records with the records the cut steps append.
// Records are compared as bytes; a record is the steps' own when it is one
// of theirs exactly, lost when it reads as zeros or as one of theirs with
// sectors read back as zeros, and another program's otherwise.
#include "recovery/recovery_plan.h"

#include <algorithm>

namespace kv {
namespace {

// Record `index` of the window; null past its last.
const std::uint8_t* RecordIn(const AppendMatching& m, const RecordWindow& w, std::uint64_t index) {
  if (index < w.first || index - w.first >= w.records.size() / m.recordLength) return nullptr;
  return reinterpret_cast<const std::uint8_t*>(w.records.data()) +
         static_cast<std::size_t>(index - w.first) * m.recordLength;
}

// The expected record `k` places ahead; null past the last one held.
const ExpectedRecord* Ahead(const std::deque<ExpectedRecord>& expected, std::size_t k) {
  return k < expected.size() ? &expected[k] : nullptr;
}

bool HoldsExpected(const std::uint8_t* record, const ExpectedRecord& e) {
  return std::equal(e.bytes.begin(), e.bytes.end(), record,
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool AllZeros(const std::uint8_t* record, std::size_t length) {
  return std::all_of(record, record + length, [](std::uint8_t b) { return b == 0; });
}

// A record that a power cut tore from the expected one: that record but
// where it holds zeros (a sector of the write that read back empty), with
// enough of its text kept to tell it by (a stamp alone, the date or the
// time, is what another program's records of the day share). A record that
// differs from it anywhere else is another's.
bool TornFromExpected(const std::uint8_t* record, const ExpectedRecord& e) {
  constexpr std::size_t kTextBytes = 161;  // the counted text both records begin with
  constexpr std::size_t kTextKept = 16;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < e.bytes.size(); ++i) {
    if (record[i] == 0) continue;
    if (record[i] != static_cast<std::uint8_t>(e.bytes[i])) return false;
    if (i < kTextBytes) ++kept;
  }
  return kept >= kTextKept;
}

void NoteThere(AppendMatching& m, const ExpectedRecord& e) {
  if (!e.keep) m.leftAloneThere.insert(e.group);
}

void PlaceAt(AppendMatching& m, AppendPlan& plan, std::uint64_t index, const ExpectedRecord& e) {
  plan.rewrites.push_back(RecordRewrite{index, e.bytes});
  NoteThere(m, e);
}

// How many of the records after record `p` of the file are the expected
// records after the one `t` places ahead, up to kAgreementLooked.
std::size_t AgreementAfter(const AppendMatching& m, const RecordWindow& w,
                           const std::deque<ExpectedRecord>& expected, std::uint64_t p, std::size_t t) {
  std::size_t k = 1;
  for (; k <= kAgreementLooked; ++k) {
    const std::uint8_t* r = RecordIn(m, w, p + k);
    const ExpectedRecord* e = Ahead(expected, t + k);
    if (r == nullptr || e == nullptr || !HoldsExpected(r, *e)) break;
  }
  return k - 1;
}

// How far ahead among the expected records the matching may look for the
// one a record holds: as many places on as there are lost records for those
// before it to have gone to, and over a group of a trader left alone, which
// an earlier completion did not append.
std::size_t Reach(const AppendMatching& m, const std::deque<ExpectedRecord>& expected) {
  const ExpectedRecord* first = Ahead(expected, 0);
  return m.lost.at.size() + (first != nullptr && !first->keep ? first->groupLength : 0);
}

// Which expected record, `found` places ahead, the record `r` at `p` holds,
// when it holds one of those within reach. Of records alike, the one that
// the records after `p` agree with furthest, and of those the furthest on.
// False when it holds none of them.
bool ExpectedHeldBy(const AppendMatching& m, const RecordWindow& w,
                    const std::deque<ExpectedRecord>& expected, std::uint64_t p, const std::uint8_t* r,
                    std::size_t& found) {
  const std::size_t reach = Reach(m, expected);
  bool any = false;
  bool scored = false;  // the agreement of `found` is worked out only once another is alike
  std::size_t best = 0;
  for (std::size_t t = 0; t <= reach; ++t) {
    const ExpectedRecord* e = Ahead(expected, t);
    if (e == nullptr) break;
    if (!HoldsExpected(r, *e)) continue;
    if (!any) {
      any = true;
      found = t;
      continue;
    }
    if (!scored) best = AgreementAfter(m, w, expected, p, found);
    scored = true;
    const std::size_t agreement = AgreementAfter(m, w, expected, p, t);
    if (agreement >= best) {
      best = agreement;
      found = t;
    }
  }
  return any;
}

// The `skipped` expected records before one found whole go to the lost
// records before it: where those lie right before it, the last of them
// (records of the same write as the one found), else the first of them, or
// in order where one of them is torn from its record; those that find no
// lost record are unplaced. Lost records left over were another program's.
void PlaceSkipped(AppendMatching& m, std::deque<ExpectedRecord>& expected, std::size_t skipped,
                  AppendPlan& plan) {
  std::vector<LostRecord>& lost = m.lost.at;
  const std::size_t n = lost.size();
  const std::size_t k = std::min(skipped, n);
  const bool pinned = std::any_of(lost.begin(), lost.end(), [](const LostRecord& l) { return l.torn; });
  const bool last = m.lost.touching && !pinned;
  const std::size_t firstLost = last ? n - k : 0;
  const std::size_t firstPlaced = last ? skipped - k : 0;
  for (std::size_t i = 0; i < skipped; ++i) {
    const ExpectedRecord& e = expected.front();
    if (i >= firstPlaced && i < firstPlaced + k)
      PlaceAt(m, plan, lost[firstLost + i - firstPlaced].index, e);
    else
      m.unplaced.push_back(e);
    expected.pop_front();
  }
  lost.clear();
  m.lost.touching = false;
}

bool Completed(const AppendMatching& m, const ExpectedRecord& e) {
  return e.keep || m.leftAloneThere.count(e.group) != 0;
}

}  // namespace

AppendMatching StartMatching(std::size_t recordLength, std::uint64_t base) {
  AppendMatching m;
  m.recordLength = recordLength;
  m.next = base;
  return m;
}

std::size_t ExpectedLookedAt(const AppendMatching& m, const std::deque<ExpectedRecord>& expected) {
  if (expected.empty()) return 1;
  return Reach(m, expected) + kAgreementLooked + 1;
}

bool MatchNextRecord(AppendMatching& m, const RecordWindow& window, std::deque<ExpectedRecord>& expected,
                     AppendPlan& plan) {
  const std::uint64_t p = m.next;
  const std::uint8_t* r = RecordIn(m, window, p);
  if (expected.empty() || r == nullptr) return false;
  std::size_t t = 0;
  if (AllZeros(r, m.recordLength)) {
    if (m.lost.at.size() == kMostLostRecords) {  // the oldest is the next expected record's
      PlaceAt(m, plan, m.lost.at.front().index, expected.front());
      expected.pop_front();
      m.lost.at.erase(m.lost.at.begin());
    }
    m.lost.at.push_back(LostRecord{p, false});
    m.lost.touching = true;
  } else if (ExpectedHeldBy(m, window, expected, p, r, t)) {
    PlaceSkipped(m, expected, t, plan);
    NoteThere(m, expected.front());
    expected.pop_front();
  } else if (const ExpectedRecord* e = Ahead(expected, m.lost.at.size());
             e != nullptr && TornFromExpected(r, *e)) {
    m.lost.at.push_back(LostRecord{p, true});
    m.lost.touching = true;
  } else {
    plan.otherWriter = true;
    m.lost.touching = false;
  }
  ++m.next;
  return true;
}

void EndMatching(AppendMatching& m, std::deque<ExpectedRecord>& expected, AppendPlan& plan) {
  for (const LostRecord& l : m.lost.at) {
    if (expected.empty()) break;
    PlaceAt(m, plan, l.index, expected.front());
    expected.pop_front();
  }
  m.lost.at.clear();
  m.lost.touching = false;
  for (const ExpectedRecord& e : m.unplaced)
    if (Completed(m, e)) plan.appends.push_back(e.bytes);
  m.unplaced.clear();
}

void AppendTheRest(const AppendMatching& m, std::deque<ExpectedRecord>& expected, AppendPlan& plan) {
  for (const ExpectedRecord& e : expected)
    if (Completed(m, e)) plan.appends.push_back(e.bytes);
  expected.clear();
}

AppendPlan PlanAppends(std::size_t recordLength, std::uint64_t base, const std::string& found,
                       const std::vector<ExpectedRecord>& expected, std::size_t window) {
  const std::uint64_t total = found.size() / recordLength;
  const std::size_t held =
      window == 0 ? static_cast<std::size_t>(total) : std::max(window, kAgreementLooked + 1);
  AppendMatching m = StartMatching(recordLength, base);
  AppendPlan plan;
  std::deque<ExpectedRecord> ahead;
  std::size_t given = 0;
  const auto hand = [&](auto wanted) {
    while (given < expected.size() && ahead.size() < wanted()) ahead.push_back(expected[given++]);
  };
  RecordWindow w;
  w.first = base;
  w.toTheEnd = total == 0;
  for (;;) {
    const std::uint64_t heldTo = w.first + w.records.size() / recordLength;
    if (!w.toTheEnd && m.next + kAgreementLooked >= heldTo) {
      const std::uint64_t from = m.next - base;
      const std::uint64_t count = std::min<std::uint64_t>(held, total - from);
      w.first = m.next;
      w.records = found.substr(static_cast<std::size_t>(from) * recordLength,
                               static_cast<std::size_t>(count) * recordLength);
      w.toTheEnd = from + count == total;
    }
    hand([&] { return ExpectedLookedAt(m, ahead); });
    if (!MatchNextRecord(m, w, ahead, plan)) break;
  }
  hand([&] { return m.lost.at.size(); });
  EndMatching(m, ahead, plan);
  hand([&] { return expected.size(); });
  AppendTheRest(m, ahead, plan);
  return plan;
}

}  // namespace kv
