/*
 * Stores the state of a payday as one block of fixed size, guarded by a check value, so that a
 * later run can tell how far a cut-off payday came. EncodeJournal and DecodeJournal translate
 * between record and block and must agree on each offset. ReadJournal or CreateJournal leaves the
 * file open in the Journal; UpdateJournal then rewrites the block from the record through that
 * descriptor, and CompleteJournal writes it a last time and closes it.
 */
#include "run/journal.h"

#include <algorithm>
#include <cstring>

#include "gamedata/records.h"

namespace kv {
namespace {

constexpr char kTag[4] = {'K', 'V', 'J', 'N'};

namespace at {
// Each field starts where the one before it ends: the ten pay values of 4 bytes run from 26 to 66,
// where the trader begins. A changed layout needs another kJournalVersion, or DecodeJournal would
// take fields of an older file from the wrong places.
constexpr std::size_t kTag = 0, kVersion = 4, kSize = 6, kDay = 8, kClock = 12, kGameDay = 20, kComplete = 22,
                      kStage = 23, kNG = 24, kNE = 25, kValues = 26, kTrader = 66, kBefore = 68, kAfter = 74,
                      kMessages = 80, kLogLines = 88, kCheck = 96;
}  // namespace at

// The check value is the last field, as it covers the 96 bytes before it.
static_assert(at::kCheck + 4 == kJournalSize);

// The ten pay values in the order they are stored.
constexpr std::int32_t PayRules::*kValues[] = {&PayRules::GAR, &PayRules::GER, &PayRules::GB,  &PayRules::GA,
                                               &PayRules::GE,  &PayRules::EAR, &PayRules::EER, &PayRules::EB,
                                               &PayRules::EA,  &PayRules::EE};

// Stores the lowest byte first whatever the machine's own order, so 0x01020304 becomes 04 03 02
// 01.
void PutUint32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t GetUint32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void PutUint64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t GetUint64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The CRC-32 of each byte value (the reflected polynomial 0xEDB88320), so
// that the check value, made before every paid trader, takes a lookup a byte.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // The subtraction gives all ones when the low bit is set and 0 otherwise, which mixes in the
    // polynomial without a branch. For n = 128 seven steps shift the bit down to 1, and the eighth
    // leaves 0xEDB88320.
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

// Starts from all ones so that leading zero bytes change the result too, and inverts at the end;
// no data at all gives 0.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFFu];
  return ~crc;
}

JournalBlock EncodeJournal(const JournalRecord& r) {
  JournalBlock b{};
  std::memcpy(&b[at::kTag], kTag, sizeof kTag);
  PutUint16(&b[at::kVersion], kJournalVersion);
  PutUint16(&b[at::kSize], static_cast<std::uint16_t>(kJournalSize));
  PutInt32(&b[at::kDay], r.day);
  // The clock takes exactly eight characters: a shorter one is filled up with '0' on the right
  // ("1234" is stored as "12340000") and a longer one is cut.
  for (std::size_t i = 0; i < 8; ++i)
    b[at::kClock + i] = static_cast<std::uint8_t>(i < r.clock.size() ? r.clock[i] : '0');
  PutInt16(&b[at::kGameDay], r.gameDay);
  b[at::kComplete] = r.complete ? 1 : 0;
  b[at::kStage] = static_cast<std::uint8_t>(r.stage);
  b[at::kNG] = r.rules.NG ? 1 : 0;
  b[at::kNE] = r.rules.NE ? 1 : 0;
  for (std::size_t i = 0; i < std::size(kValues); ++i) PutInt32(&b[at::kValues + 4 * i], r.rules.*kValues[i]);
  PutUint16(&b[at::kTrader], r.trader);
  std::copy(r.creditsBefore.bytes.begin(), r.creditsBefore.bytes.end(), &b[at::kBefore]);
  std::copy(r.creditsAfter.bytes.begin(), r.creditsAfter.bytes.end(), &b[at::kAfter]);
  PutUint64(&b[at::kMessages], r.messagesBefore);
  PutUint64(&b[at::kLogLines], r.logLinesBefore);
  PutUint32(&b[at::kCheck], Crc32(b.data(), at::kCheck));
  return b;
}

// The size is tested first, so that the reads after it stay inside the block. `r` is assigned at
// the end, and a rejected block leaves it as it was.
bool DecodeJournal(const std::uint8_t* b, std::size_t size, JournalRecord& r) {
  if (size < kJournalSize || std::memcmp(b + at::kTag, kTag, sizeof kTag) != 0) return false;
  if (GetUint16(b + at::kVersion) != kJournalVersion || GetUint16(b + at::kSize) != kJournalSize)
    return false;
  if (GetUint32(b + at::kCheck) != Crc32(b, at::kCheck)) return false;
  // A matching check value does not prove the fields make sense, so they are still held to their
  // ranges. A stage added after kUndergroundTrader must move this limit, or its journals would be
  // rejected.
  if (b[at::kComplete] > 1 || b[at::kStage] > static_cast<std::uint8_t>(JournalStage::kUndergroundTrader) ||
      b[at::kNG] > 1 || b[at::kNE] > 1)
    return false;
  for (std::size_t i = 0; i < 8; ++i)
    if (b[at::kClock + i] < '0' || b[at::kClock + i] > '9') return false;
  JournalRecord read;
  read.day = GetInt32(b + at::kDay);
  read.clock = Text(reinterpret_cast<const char*>(b + at::kClock), 8);
  read.gameDay = GetInt16(b + at::kGameDay);
  read.complete = b[at::kComplete] == 1;
  read.stage = static_cast<JournalStage>(b[at::kStage]);
  read.rules.NG = b[at::kNG] == 1;
  read.rules.NE = b[at::kNE] == 1;
  for (std::size_t i = 0; i < std::size(kValues); ++i)
    read.rules.*kValues[i] = GetInt32(b + at::kValues + 4 * i);
  read.trader = GetUint16(b + at::kTrader);
  std::copy_n(b + at::kBefore, kSixByteRealSize, read.creditsBefore.bytes.begin());
  std::copy_n(b + at::kAfter, kSixByteRealSize, read.creditsAfter.bytes.begin());
  read.messagesBefore = GetUint64(b + at::kMessages);
  read.logLinesBefore = GetUint64(b + at::kLogLines);
  r = read;
  return true;
}

// A missing file is no failure, and `failure` is cleared for it. With kDamaged, `failure` tells
// the cases apart: set when the file could not be opened or read, clear when it was read but its
// contents were rejected.
JournalFound ReadJournal(const HostDir& dir, OpenMode mode, Journal& journal, HostResult& failure) {
  CloseJournal(journal);
  int fd = -1;
  failure = OpenInDir(dir, kJournalName, mode, FileKind::kOwnFile, fd);
  if (failure.code == 2) {
    failure = HostResult{};
    return JournalFound::kNone;
  }
  if (Failed(failure)) return JournalFound::kDamaged;
  JournalBlock block{};
  failure = ReadAt(fd, 0, block.data(), block.size());
  JournalRecord record;
  if (Failed(failure) || !DecodeJournal(block.data(), block.size(), record)) {
    CloseHostFile(fd);
    return JournalFound::kDamaged;  // 100: shorter than its block
  }
  journal.known = true;
  journal.record = record;
  journal.fd = fd;  // kept, to carry a cut-off payday on
  return JournalFound::kFound;
}

HostResult CreateJournal(const HostDir& dir, Journal& journal, const JournalRecord& record) {
  // Written whole under another name first, so that a kill or a failure while
  // it is made never leaves a half-written journal to be taken for a damaged
  // one. It is then renamed and written on through the descriptor it was
  // created with: never opened again by name.
  CloseJournal(journal);
  int fd = -1;
  HostResult result = CreateFreshInDir(dir, kNewJournalName, fd);
  if (Failed(result)) return result;
  const JournalBlock block = EncodeJournal(record);
  result = WriteAt(fd, 0, block.data(), block.size());
  // Synced before the rename, so that the journal's own name is not given to contents that may not
  // have reached the disk.
  if (!Failed(result)) result = SyncFile(fd);
  if (!Failed(result)) result = RenameInDir(dir, kNewJournalName, kJournalName, fd);
  if (Failed(result)) {
    CloseHostFile(fd);
    if (result.refusal != HostResult::Refusal::kReplaced) RemoveInDir(dir, kNewJournalName);
    return result;
  }
  // Renamed: a journal of a payday that has done nothing yet, which a later
  // run carries on as a whole payday if this one stops here.
  journal.known = true;
  journal.record = record;
  journal.fd = fd;
  // A failure here differs from the earlier ones: the journal already has its name and stays open
  // in `journal`, so the caller still has it to close.
  return SyncHostDir(dir);
}

// The block has a fixed size, so writing from offset 0 replaces the old one whole. The caller
// changes `journal.record` first and must have the file open for writing; nothing is synced here.
HostResult UpdateJournal(Journal& journal) {
  const JournalBlock block = EncodeJournal(journal.record);
  return WriteAt(journal.fd, 0, block.data(), block.size());
}

HostResult CompleteJournal(Journal& journal) {
  journal.record.complete = true;
  HostResult result = UpdateJournal(journal);
  // Synced and closed even when the write failed, so that the descriptor is not left open; the
  // write's failure is the one returned.
  const HostResult closed = SyncAndClose(journal.fd);
  return Failed(result) ? result : closed;
}

// A negative descriptor means no open file, so a journal that was not opened may be passed. The
// record is kept.
void CloseJournal(Journal& journal) {
  if (journal.fd >= 0) CloseHostFile(journal.fd);
}

// A journal that is not there counts as removed, so removing twice succeeds.
HostResult RemoveJournal(const HostDir& dir) {
  const HostResult result = RemoveInDir(dir, kJournalName);
  return result.code == 2 ? HostResult{} : result;
}

}  // namespace kv
