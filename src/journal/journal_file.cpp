// The journal file: read and checked whole at start-up (the order of its
// entries included), then started anew or continued, appended to entry by
// entry, each made durable, and removed.
#include "journal/journal_file.h"

#include <algorithm>

#include "text/little_endian.h"

namespace kv {
namespace {

// The bytes of the reader's file from its offset on, at least `want` of them
// where the file has them (all the rest when fewer). They are read ahead, so
// that the file is read once, entry after entry, however small they are.
HostResult Fill(JournalReader& r, std::size_t want, const std::uint8_t*& data, std::size_t& size) {
  JournalBytes& b = *r.bytes;
  const std::uint64_t left = r.end - r.offset;
  const std::uint64_t need = std::min<std::uint64_t>(left, want);
  if (r.offset >= b.from && r.offset + need <= b.from + b.held) {
    data = b.data.data() + (r.offset - b.from);
    size = static_cast<std::size_t>(std::min<std::uint64_t>(b.from + b.held - r.offset, left));
    return HostResult{};
  }
  const std::size_t take =
      static_cast<std::size_t>(std::min<std::uint64_t>(left, std::max(want, r.readAhead)));
  if (b.data.size() < take) b.data.resize(take);
  std::size_t got = 0;
  const HostResult result = ReadAtMost(r.fd, r.offset, b.data.data(), take, got);
  b.from = r.offset;
  b.held = Failed(result) ? 0 : got;
  data = b.data.data();
  size = b.held;
  return result;
}

// The groups of the whole entries after one that did not decode (entry
// `index`, at `at`), found by looking at every offset after it: a header
// that may be one is checked with its whole entry.
HostResult FindLaterEntries(JournalReader& r, std::uint64_t at, std::uint32_t index, TornContext& context) {
  const std::uint64_t saved = r.offset;
  HostResult result;
  for (std::uint64_t o = at + 1; o + kEntryHeaderSize <= r.end && !Failed(result);) {
    r.offset = o;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    result = Fill(r, kEntryHeaderSize, data, size);
    // A header is looked at only once its bytes were read whole.
    const bool whole = !Failed(result) && size >= kEntryHeaderSize;
    const std::uint32_t number = whole ? GetUint32(data + 8) : 0;
    const bool mayBe = whole && number > index && number - index <= r.end - at &&
                       data[12] >= static_cast<std::uint8_t>(EntryKind::kBegin) &&
                       data[12] <= static_cast<std::uint8_t>(EntryKind::kHistory);
    std::size_t length = 0;
    std::uint32_t group = 0;
    if (mayBe) {
      result = Fill(r, kEntryHeaderSize + std::min<std::size_t>(EntryPayloadLength(data), kMostEntryBytes),
                    data, size);
      if (!Failed(result) && WholeEntryAt(data, size, index, r.version, length, group)) {
        context.laterLow = context.later ? std::min(context.laterLow, group) : group;
        context.laterHigh = context.later ? std::max(context.laterHigh, group) : group;
        context.later = true;
        o += length;
        continue;
      }
    }
    ++o;
  }
  r.offset = saved;
  return result;
}

// The entry at the reader's offset, decoded and checked on its own. One that
// does not decode is torn (`torn`) where it and what follows it have the
// shape a power cut leaves of the end of the file, as entry number `index`
// after the entry that `context` tells of (null: nothing to judge).
EntryRead ReadOne(JournalReader& r, std::uint32_t index, JournalEntry& entry, std::string& why,
                  const TornContext* context, bool& torn) {
  torn = false;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  r.failure = Fill(r, kEntryHeaderSize, data, size);
  if (Failed(r.failure)) return EntryRead::kDamaged;
  const std::uint64_t rest = r.end - r.offset;
  if (size >= kEntryHeaderSize) {
    const std::size_t wanted =
        kEntryHeaderSize + std::min<std::size_t>(EntryPayloadLength(data), kMostEntryBytes);
    if (wanted > size && size < rest) {
      r.failure = Fill(r, wanted, data, size);
      if (Failed(r.failure)) return EntryRead::kDamaged;
    }
  }
  std::size_t used = 0;
  const EntryRead decoded = DecodeEntry(data, size, r.version, entry, used, why);
  if (decoded == EntryRead::kEntry) {
    r.offset += used;
    return decoded;
  }
  if (decoded == EntryRead::kNewer || context == nullptr) return decoded;
  // Whether it is part of a torn tail, from what follows it.
  TornContext around = *context;
  r.failure = FindLaterEntries(r, r.offset, index, around);
  if (Failed(r.failure)) return EntryRead::kDamaged;
  r.failure = Fill(r, static_cast<std::size_t>(std::min<std::uint64_t>(rest, kMostEntryBytes)), data, size);
  if (Failed(r.failure)) return EntryRead::kDamaged;
  torn = TornTail(data, size, r.offset, rest, index, r.version, around);
  return decoded;
}

// The order of the steps in a journal: what each entry may follow.
struct Order {
  bool begun = false;
  GameIdentity game;
  bool inPayday = false;
  PaydayEntry payday;
  bool announced[2] = {false, false};  // the Federation's, the Underground's
  std::uint32_t lastTrader[2] = {0, 0};
  std::uint64_t messagesBefore = 0, logLinesBefore = 0;
  bool removing = false;  // a removal since the last kDone
  AnnouncementEntry removal;
  TornContext last;  // the sync group of the last entry
};

// Checks that the entry may follow the ones before it, and takes it in: into
// the order, and into what the journal says (`state`).
bool TakeEntryInOrder(Order& o, const JournalEntry& e, std::uint32_t index, JournalState& state,
                      std::string& why) {
  if (e.sequence != index) return FailBecause(why, "entries out of sequence");
  // Its sync group: the first entry's is 0; after that the next group, or
  // the same where the entry before did not end it.
  const bool groupFollows =
      index == 0 ? e.group == 0
                 : e.group == o.last.group + 1 || (e.group == o.last.group && !o.last.groupEnded);
  if (!groupFollows && state.version >= 3) return FailBecause(why, "entries out of their sync groups");
  o.last.group = e.group;
  o.last.groupEnded = e.endsGroup;
  state.lastGroup = e.group;
  state.lastGroupEnded = e.endsGroup;
  if (!o.begun) {
    if (e.kind != EntryKind::kBegin) return FailBecause(why, "no first entry");
    o.begun = true;
    o.game = e.begin.game;
    state.version = e.begin.version;
    state.game = e.begin.game;
    state.lastPaydayKnown = e.begin.lastPaydayKnown;
    state.lastPaydayDay = e.begin.lastPaydayDay;
    state.lastPaydayClock = e.begin.lastPaydayClock;
    return true;
  }
  switch (e.kind) {
    case EntryKind::kBegin: return FailBecause(why, "a second first entry");
    case EntryKind::kHistory:
      // (what came before the file: right after its first entry, of a
      // last payday that is known)
      if (index != 1 || !state.lastPaydayKnown) return FailBecause(why, "a history out of its place");
      state.history = e.history;
      return true;
    case EntryKind::kPayday:
      if (o.inPayday) return FailBecause(why, "a payday inside a payday");
      o.inPayday = true;
      o.payday = e.payday;
      state.removed = false;
      o.announced[0] = o.announced[1] = false;
      o.lastTrader[0] = o.lastTrader[1] = 0;
      return true;
    case EntryKind::kAnnouncement: {
      const AnnouncementEntry& a = e.announcement;
      if (a.logLinesBefore < o.logLinesBefore) return FailBecause(why, "the game's log counted back");
      o.logLinesBefore = a.logLinesBefore;
      const bool part = a.which == Announcement::kFederation || a.which == Announcement::kUnderground;
      if (part != o.inPayday) return FailBecause(why, "an announcement out of its place");
      if (a.which == Announcement::kInstall) o.removing = state.removed = false;
      if (a.which == Announcement::kRemoval) {
        o.removing = true;
        o.removal = a;
      }
      if (a.which == Announcement::kFederation) {
        if (o.payday.rules.NG || o.announced[0] || o.announced[1])
          return FailBecause(why, "an announcement out of order");
        o.announced[0] = true;
      } else if (a.which == Announcement::kUnderground) {
        if (o.payday.rules.NE || o.announced[1] || (!o.announced[0] && !o.payday.rules.NG))
          return FailBecause(why, "an announcement out of order");
        o.announced[1] = true;
      }
      return true;
    }
    case EntryKind::kBatch: {
      const BatchEntry& b = e.batch;
      const int side = PartIndex(b.part);
      if (!o.inPayday || !o.announced[side] || (side == 0 && o.announced[1]))
        return FailBecause(why, "a batch outside its part");
      if (b.first <= o.lastTrader[side] || b.last > o.game.traderCount)
        return FailBecause(why, "a batch of traders out of order or beyond the game's count");
      o.lastTrader[side] = b.last;
      if (b.messagesBefore < o.messagesBefore) return FailBecause(why, "the message file counted back");
      o.messagesBefore = b.messagesBefore;
      return true;
    }
    case EntryKind::kDone:
      if (o.removing) {
        state.removed = true;
        state.removedDate = o.removal.date;
        state.removedTime = o.removal.time;
        o.removing = false;
      }
      // From version 4 on the kDone of a payday, and only that, says what
      // the payday paid.
      if (state.version >= 4 && e.done.payday != o.inPayday)
        return FailBecause(why, "a done entry with or without a payday's summary out of its place");
      if (e.done.payday) {
        const PaydaySummary& s = e.done.summary;
        if (s.day != o.payday.day || s.clock != o.payday.clock || s.made[0] == o.payday.rules.NG ||
            s.made[1] == o.payday.rules.NE)
          return FailBecause(why, "a payday's summary that is not its payday's");
        KeepPaydaySummary(state, s);
      }
      if (o.inPayday) {
        state.lastPaydayKnown = true;
        state.lastPaydayDay = o.payday.day;
        state.lastPaydayClock = o.payday.clock;
      }
      o.inPayday = false;
      return true;
  }
  return FailBecause(why, "an entry of no known kind");
}

// A failure of the system's, not of what the file is or holds.
bool Unreadable(const HostResult& failure) {
  return failure.refusal == HostResult::Refusal::kNone && failure.error != 0;
}

}  // namespace

void KeepPaydaySummary(JournalState& state, const PaydaySummary& summary) {
  state.history.push_back(summary);
  if (state.history.size() > kPaydaysKept)
    state.history.erase(
        state.history.begin(),
        state.history.begin() + static_cast<std::ptrdiff_t>(state.history.size() - kPaydaysKept));
}

JournalFound ReadJournal(const HostDir& dir, int& fd, JournalState& state, JournalBytes& bytes,
                         std::string& why, HostResult& failure) {
  state = JournalState{};
  bytes = JournalBytes{};
  why.clear();
  fd = -1;
  failure = OpenInDir(dir, kJournalName, OpenMode::kRead, FileKind::kOwnFile, fd);
  if (failure.code == kFileNotFound) {
    failure = HostResult{};
    return JournalFound::kNone;
  }
  if (Failed(failure)) return Unreadable(failure) ? JournalFound::kUnreadable : JournalFound::kDamaged;
  JournalReader reader;
  reader.fd = fd;
  reader.bytes = &bytes;
  failure = FileSize(fd, reader.end);
  if (Failed(failure)) return JournalFound::kUnreadable;
  Order order;
  JournalEntry entry;
  for (std::uint32_t index = 0;; ++index) {
    if (reader.offset == reader.end) break;
    const std::uint64_t at = reader.offset;
    bool torn = false;
    // (the first entry has none before it, and is of group 0)
    TornContext before = order.last;
    if (index == 0) before = TornContext{0, false};
    const EntryRead decoded = ReadOne(reader, index, entry, why, &before, torn);
    failure = reader.failure;
    if (Failed(failure)) return Unreadable(failure) ? JournalFound::kUnreadable : JournalFound::kDamaged;
    if (decoded == EntryRead::kNewer) return JournalFound::kNewer;
    if (decoded == EntryRead::kDamaged) {
      if (!torn) return JournalFound::kDamaged;
      why.clear();
      state.tornTail = true;
      // Its bytes, for the recovery's look at whether its step had begun.
      if (at >= bytes.from && reader.end <= bytes.from + bytes.held)
        state.tornEntry.assign(reinterpret_cast<const char*>(bytes.data.data() + (at - bytes.from)),
                               static_cast<std::size_t>(reader.end - at));
      break;
    }
    if (!TakeEntryInOrder(order, entry, index, state, why)) return JournalFound::kDamaged;
    // The rest of the file's entries are in its format.
    if (entry.kind == EntryKind::kBegin) reader.version = entry.begin.version;
    if (entry.kind == EntryKind::kDone) {
      state.openSteps = false;
    } else if (!state.openSteps && entry.kind != EntryKind::kBegin && entry.kind != EntryKind::kHistory) {
      state.openSteps = true;
      state.openFrom = at;
    }
    state.nextSequence = index + 1;
  }
  state.end = reader.offset;
  if (!order.begun) {
    // Nothing whole: a journal cut while it was made is no journal, as the
    // temporary name keeps that from happening but for damage.
    why = "no first entry";
    return JournalFound::kDamaged;
  }
  return JournalFound::kFound;
}

JournalReader ReaderOf(int fd, const JournalState& state, JournalBytes& bytes, std::uint64_t from) {
  JournalReader reader;
  reader.fd = fd;
  reader.offset = from;
  reader.end = state.end;
  reader.version = state.version;
  reader.bytes = &bytes;
  return reader;
}

bool NextEntry(JournalReader& reader, JournalEntry& entry) {
  if (reader.offset >= reader.end) return false;
  std::string why;
  bool torn = false;
  return ReadOne(reader, 0, entry, why, nullptr, torn) == EntryRead::kEntry;
}

HostResult StartJournal(const HostDir& dir, JournalWriter& writer, const BeginEntry& begin,
                        const std::vector<PaydaySummary>& history, JournalEntry first) {
  // (what the new file opens counts once it is there: a journal that could
  // not be made holds no step to complete)
  const bool opens = first.kind != EntryKind::kDone;
  const bool payday = first.kind == EntryKind::kPayday;
  writer.nextGroup = 1;
  const bool kept = begin.lastPaydayKnown && !history.empty();
  const std::uint32_t firstNumber = kept ? 2 : 1;
  if (!writer.recording) {
    writer.openSteps = opens;
    writer.paydayOpen = payday;
    writer.nextSequence = firstNumber + 1;
    // A real run makes the new file in the directory, and renames it there.
    return writer.requireWritable ? CheckAccess(dir, kNewJournalName, true) : HostResult{};
  }
  CloseJournal(writer);
  writer.version = kJournalVersion;
  JournalEntry opening;
  opening.kind = EntryKind::kBegin;
  opening.sequence = 0;
  opening.begin = begin;
  opening.begin.version = kJournalVersion;
  std::string bytes = EncodeEntry(opening);
  if (kept) {
    // What the paydays before the file paid, the last kPaydaysKept of them.
    JournalEntry before;
    before.kind = EntryKind::kHistory;
    before.sequence = 1;
    const std::size_t from = history.size() - std::min(history.size(), kPaydaysKept);
    before.history.assign(history.begin() + static_cast<std::ptrdiff_t>(from), history.end());
    bytes += EncodeEntry(before);
  }
  first.sequence = firstNumber;
  first.group = 0;
  first.endsGroup = true;  // every entry so far is group 0
  bytes += EncodeEntry(first);
  // Made whole under another name first, so that a journal is never found
  // half made; then renamed and written on through the descriptor it was
  // created with, never opened again by name.
  int fd = -1;
  HostResult result = CreateFreshInDir(dir, kNewJournalName, fd);
  if (Failed(result)) return result;
  result = WriteAt(fd, 0, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (!Failed(result)) result = SyncFileData(fd);
  if (!Failed(result)) result = RenameInDir(dir, kNewJournalName, kJournalName, fd);
  if (Failed(result)) {
    CloseHostFile(fd);
    // A file that another put in place of the new journal took its name in
    // the rename: it goes, not to be taken for a journal.
    RemoveInDir(dir, result.refusal == HostResult::Refusal::kReplaced ? kJournalName : kNewJournalName);
    return result;
  }
  writer.fd = fd;
  writer.end = bytes.size();
  writer.nextSequence = firstNumber + 1;
  writer.openSteps = opens;
  writer.paydayOpen = payday;
  return SyncHostDir(dir);
}

HostResult ContinueJournal(const HostDir& dir, JournalWriter& writer, int fd, const JournalState& state) {
  writer.openSteps = state.openSteps;
  writer.end = state.end;
  writer.nextSequence = state.nextSequence;
  writer.nextGroup = state.lastGroup + 1;
  writer.version = state.version;
  if (!writer.recording) return writer.requireWritable ? CheckAccess(dir, kJournalName, true) : HostResult{};
  CloseJournal(writer);
  const HostResult reopened = ReopenForUpdate(dir, kJournalName, FileKind::kOwnFile, fd, writer.fd);
  if (Failed(reopened) || !state.tornTail) return reopened;
  const HostResult cut = TruncateFile(writer.fd, state.end);
  return Failed(cut) ? cut : SyncFileData(writer.fd);
}

namespace {

// Numbers an entry as the writer's next, and notes what it opens or closes.
void Number(JournalWriter& writer, JournalEntry& entry) {
  entry.sequence = writer.nextSequence++;
  writer.openSteps = entry.kind != EntryKind::kDone;
  writer.paydayOpen = entry.kind == EntryKind::kPayday || (writer.paydayOpen && writer.openSteps);
}

HostResult WriteOut(JournalWriter& writer, const std::string& bytes) {
  const HostResult result =
      WriteAt(writer.fd, writer.end, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (!Failed(result)) writer.end += bytes.size();
  return result;
}

// Writes what the group holds so far but its last entry, once it is some KiB
// (little memory, and few writes).
constexpr std::size_t kGroupWrite = 16 * 1024;

}  // namespace

HostResult AppendEntry(JournalWriter& writer, JournalEntry entry) {
  BeginGroup(writer);
  const HostResult added = AddToGroup(writer, std::move(entry));
  return Failed(added) ? added : EndGroup(writer);
}

void BeginGroup(JournalWriter& writer) {
  writer.inGroup = true;
  writer.groupUsed = false;
  writer.previewed.clear();
  writer.held.clear();
  writer.unwritten.clear();
}

HostResult AddToGroup(JournalWriter& writer, JournalEntry entry) {
  Number(writer, entry);
  writer.groupUsed = true;
  entry.group = writer.nextGroup;
  entry.endsGroup = false;
  if (!writer.recording) {
    writer.previewed += EncodeEntry(entry, writer.version);
    return HostResult{};
  }
  if (writer.unwritten.capacity() < kGroupWrite + kMostEntryBytes)
    writer.unwritten.reserve(kGroupWrite + kMostEntryBytes);
  writer.unwritten += writer.held;
  writer.held = EncodeEntry(entry, writer.version);
  if (writer.unwritten.size() < kGroupWrite) return HostResult{};
  const HostResult written = WriteOut(writer, writer.unwritten);
  writer.unwritten.clear();
  return written;
}

HostResult EndGroup(JournalWriter& writer) {
  writer.inGroup = false;
  if (!writer.groupUsed) return HostResult{};  // no group was made
  ++writer.nextGroup;
  if (!writer.recording || writer.held.empty()) return HostResult{};
  // The last entry ends the group: its header says so, under its check value.
  if (writer.version >= 3) {
    writer.held[15] = static_cast<char>(writer.held[15] | 0x80);
    const std::uint32_t check =
        Crc32(reinterpret_cast<const std::uint8_t*>(writer.held.data()) + 4, writer.held.size() - 4);
    PutUint32(reinterpret_cast<std::uint8_t*>(writer.held.data()), check);
  }
  writer.unwritten += writer.held;
  writer.held.clear();
  HostResult result = WriteOut(writer, writer.unwritten);
  writer.unwritten.clear();
  // The group is on disk before any of its steps touches a game file.
  if (!Failed(result)) result = SyncFileData(writer.fd);
  return result;
}

JournalReader GroupReader(const JournalWriter& writer, std::uint64_t from, JournalBytes& bytes,
                          std::size_t readAhead) {
  JournalReader reader;
  reader.version = writer.version;
  reader.bytes = &bytes;
  reader.readAhead = readAhead;
  if (writer.recording) {
    reader.fd = writer.fd;
    reader.offset = from;
    reader.end = writer.end;
    bytes = JournalBytes{};
    return reader;
  }
  // A preview's entries, read as if they lay in the file from offset 0.
  bytes.data.assign(writer.previewed.begin(), writer.previewed.end());
  bytes.from = 0;
  bytes.held = bytes.data.size();
  reader.end = bytes.held;
  return reader;
}

void CloseJournal(JournalWriter& writer) {
  if (writer.fd >= 0) CloseHostFile(writer.fd);
}

}  // namespace kv
