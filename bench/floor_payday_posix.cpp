// floor_payday [B [GAME]]: the floor of bench/payday, a payday of the game in
// GAME (else the current directory) made the plainest way the journal's
// design allows, in batches of B traders (256 when not given).
//
// It shares no code with kelvoran: the record layouts, the six-byte real,
// the time and date texts, the grouped amounts, the message and log records,
// the journal's entries and their CRC-32 are all written here from the file
// formats. What it makes is the program's bytes for a game run with the
// default pay rules in the C locale (month-day-year, "-" and ":"), with no
// journal there before: TWUSER.DAT, TWSMF.DAT, TWOPENG.DAT and KELVORAN.JNL
// come out the same, so that bench/payday can cmp them and the times compare
// like with like. The console gets the paid traders' lines only.
//
// The design it keeps, and nothing more (no lock, no path rules, no
// recovery, no checks beyond what a failed call says: any failure ends it
// with exit code 1):
//   the journal: KELVORAN.JNL.new written whole (its first entry and the
//     payday's start, one sync group), fdatasync, renamed, fsync of the
//     directory;
//   each part's plan is one sync group of the journal (its announcement and
//     an entry for every batch in which someone is paid), written in writes
//     of up to kJournalChunk bytes and made durable by one fdatasync before
//     any step of it is made; then the part's line in TWOPENG.DAT and one
//     fallocate of the room for all its messages; and per batch with a paid
//     trader, one pwrite of TWUSER.DAT from the first paid trader's Credits
//     to the last one's, one append of its message lines, one write of its
//     console lines;
//   the traders are read three times, a batch at a time: for the
//     Federation's plan; for the Federation's batches, whose records, once
//     paid, give the Underground's plan too; for the Underground's batches;
//   the end: fsync of TWUSER.DAT, TWSMF.DAT and TWOPENG.DAT, then the done
//     entry, a sync group of its own, and its fdatasync.
// Eight syncs whatever the number of traders. Memory stays flat: one batch
// of records, its journal entry, its messages and console lines, one chunk
// of the journal, and the stamp time of each batch of the two parts.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// --- the game's files ----------------------------------------------------------

constexpr std::size_t kConfigSize = 354;
constexpr std::size_t kConfigInitialDay = 61, kConfigTraders = 127, kConfigGameDay = 148;

constexpr std::size_t kTraderSize = 1426;
constexpr std::size_t kTraderName = 0, kTraderNameCapacity = 41, kTraderActive = 42;
constexpr std::size_t kTraderAlignment = 1410, kTraderExperience = 1414, kTraderCredits = 1420;
constexpr std::size_t kRealSize = 6;

constexpr std::size_t kMessageSize = 186;
constexpr std::size_t kMessageText = 0, kMessageRecipient = 161, kMessageTag = 163;
constexpr std::size_t kMessageTime = 165, kMessageDate = 177;

constexpr std::size_t kLogSize = 182;
constexpr std::size_t kLogText = 0, kLogTime = 161, kLogDate = 173;

constexpr std::size_t kTextCapacity = 160, kTimeCapacity = 11, kDateCapacity = 8;

// --- the journal -------------------------------------------------------------------

constexpr std::size_t kHeaderSize = 16;
constexpr std::uint8_t kBegin = 1, kPayday = 2, kAnnouncement = 3, kBatch = 4, kDone = 5;
constexpr std::uint16_t kVersion = 4;
constexpr std::uint32_t kGroupEnd = 1u << 23;
constexpr std::size_t kBeginPayload = 23, kPaydayPayload = 65, kAnnouncementPayload = 38;
constexpr std::size_t kBatchHead = 40, kPaidSize = 22;
// A payday's done entry: what each part paid, the payday's day and clock.
constexpr std::size_t kDonePayload = 45;
// The journal's writes within a sync group: at most this many bytes each.
constexpr std::size_t kJournalChunk = 64 * 1024;

constexpr std::uint8_t kFederation = 1, kUnderground = 2;
constexpr std::uint8_t kFederationLine = 2, kUndergroundLine = 3;

// --- the pay ---------------------------------------------------------------------

// The program's default pay rules (no options given).
struct Rules {
  std::int32_t goodAlignment = 1000, goodExperience = 1000, goodBase = 10000, goodPerAlignment = 5,
               goodPerExperience = 5;
  std::int32_t evilAlignment = -1000, evilExperience = 1000, evilBase = 1000, evilPerAlignment = 2,
               evilPerExperience = 2;
};

constexpr double kCeiling = 2000000000.0;
constexpr std::uint32_t kDefaultBatch = 256, kMostBatch = 1024;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "floor_payday: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

void Must(bool done, const char* what) {
  if (!done) Fail(what);
}

void WriteAt(int fd, const void* data, std::size_t size, std::uint64_t at, const char* what) {
  Must(pwrite(fd, data, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size), what);
}

void Write(int fd, const void* data, std::size_t size, const char* what) {
  Must(write(fd, data, size) == static_cast<ssize_t>(size), what);
}

std::uint64_t SizeOf(int fd) {
  struct stat status;
  Must(fstat(fd, &status) == 0, "fstat");
  return static_cast<std::uint64_t>(status.st_size);
}

// Little-endian numbers at a byte address.
void Store(std::uint8_t* at, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t Load(const std::uint8_t* at, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = bytes; i > 0; --i) value = (value << 8) | at[i - 1];
  return value;
}

std::int32_t LoadSigned32(const std::uint8_t* at) { return static_cast<std::int32_t>(Load(at, 4)); }

// A counted text: its length byte, then its characters; the bytes behind
// them are left as they are (zero in a new record).
std::uint8_t* StoreCounted(std::uint8_t* at, const char* text, std::size_t length, std::size_t capacity) {
  if (length > capacity) length = capacity;
  at[0] = static_cast<std::uint8_t>(length);
  std::memcpy(at + 1, text, length);
  return at + 1 + capacity;
}

// --- CRC-32 (the reflected polynomial 0xEDB88320, as zlib's) -------------------

struct Crc {
  std::uint32_t table[256];
};

void MakeCrc(Crc& crc) {
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc.table[n] = c;
  }
}

std::uint32_t Continue(const Crc& crc, std::uint32_t state, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) state = crc.table[(state ^ data[i]) & 0xFF] ^ (state >> 8);
  return state;
}

// --- the six-byte real: exponent byte (bias 129, 0 for zero), 39 bits of
// fraction from byte 1 up, the sign in the top bit of byte 5 -------------------------

constexpr std::uint64_t kLeadingBit = std::uint64_t{1} << 39;
constexpr double kWholeLimit = 1099511627776.0;  // 2^40: whole numbers below it fit exactly

// A power of two from its exponent, built as the double's bits.
double PowerOfTwo(int exponent) {
  const std::uint64_t bits = static_cast<std::uint64_t>(exponent + 1023) << 52;
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The value: the 40 significant bits (the leading one implied) times 2^(e -
// 129 - 39), exactly, as every exponent byte gives a power a double holds.
double RealValue(const std::uint8_t* real) {
  if (real[0] == 0) return 0.0;
  std::uint64_t bits = 0;
  for (int i = 5; i >= 1; --i) bits = (bits << 8) | real[i];
  const double value =
      static_cast<double>(kLeadingBit | (bits & (kLeadingBit - 1))) * PowerOfTwo(real[0] - 129 - 39);
  return (bits & kLeadingBit) != 0 ? -value : value;
}

void StoreRealBits(std::uint8_t* real, int exponent, std::uint64_t fraction, bool negative) {
  real[0] = static_cast<std::uint8_t>(exponent);
  Store(real + 1, fraction | (negative ? kLeadingBit : 0), 5);
}

// The nearest real the six bytes hold (ties to even); zeros below their
// range, the largest above it. Whole numbers below 2^40, credits and
// amounts, are held exactly: their bits are moved into place.
void StoreReal(std::uint8_t* real, double x) {
  std::memset(real, 0, kRealSize);
  if (x == 0.0 || !std::isfinite(x)) return;
  const double magnitude = std::fabs(x);
  if (magnitude < kWholeLimit && magnitude == std::floor(magnitude)) {
    const std::uint64_t whole = static_cast<std::uint64_t>(magnitude);
    const int width = static_cast<int>(std::bit_width(whole));
    StoreRealBits(real, width + 128, (whole << (40 - width)) - kLeadingBit, x < 0);
    return;
  }
  int power = 0;
  const double mantissa = std::frexp(magnitude, &power);  // 0.5 <= mantissa < 1
  // The 40 significant bits, the leading one among them.
  double scaled = std::nearbyint(std::ldexp(mantissa, 40));
  int exponent = power + 128;
  if (scaled == kWholeLimit) {  // rounded up to the next power of two
    scaled /= 2.0;
    ++exponent;
  }
  if (exponent < 1) return;
  std::uint64_t fraction = static_cast<std::uint64_t>(scaled) - kLeadingBit;
  if (exponent > 255) {
    exponent = 255;
    fraction = kLeadingBit - 1;
  }
  StoreRealBits(real, exponent, fraction, x < 0);
}

// --- texts ------------------------------------------------------------------------

// An amount as the messages and the console show it: whole (rounded, ties
// to even), "," between groups of three digits, no blanks. The whole
// amounts every payment is are written digit by digit.
std::size_t AmountText(double pay, char* out) {
  char digits[400];
  std::size_t length = 0;
  if (pay >= 0 && pay < kWholeLimit && pay == std::floor(pay)) {
    char reversed[24];
    for (std::uint64_t v = static_cast<std::uint64_t>(pay); length == 0 || v != 0; v /= 10)
      reversed[length++] = static_cast<char>('0' + v % 10);
    for (std::size_t i = 0; i < length; ++i) digits[i] = reversed[length - 1 - i];
  } else {
    const int n = std::snprintf(digits, sizeof digits, "%.0f", pay);
    length = n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  std::size_t at = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (i > 0 && (length - i) % 3 == 0 && digits[i - 1] != '-') out[at++] = ',';
    out[at++] = digits[i];
  }
  return at;
}

// The clock now: the local date, and the time to the hundredth.
struct Moment {
  int year, month, day, hour, minute, second, hundredths;
};

Moment Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return Moment{local.tm_year + 1900,
                local.tm_mon + 1,
                local.tm_mday,
                local.tm_hour,
                local.tm_min,
                local.tm_sec,
                static_cast<int>(now.tv_nsec / 10000000L)};
}

// A stamp's time of day: hours on the 12-hour clock (the hour after noon
// counted from 1), minutes and seconds, " am" or " pm"; eleven characters.
struct Stamp {
  char text[kTimeCapacity + 1];
};

Stamp StampOf(const Moment& m) {
  const int hour = m.hour > 12 ? m.hour - 12 : m.hour;
  const auto digit = [](int v) { return static_cast<char>('0' + v % 10); };
  Stamp s{{hour >= 10 ? digit(hour / 10) : ' ', digit(hour), ':', digit(m.minute / 10), digit(m.minute), ':',
           digit(m.second / 10), digit(m.second), ' ', m.hour < 12 ? 'a' : 'p', 'm', '\0'}};
  return s;
}

// Day numbers as the game counts them: day 1 is January 1st of year 1, a
// year holds 365.25 days and a month 30.57, put right after February.
bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
std::int32_t YearDays(int y) { return (1461 * y - 1581) / 4; }
std::int32_t MonthDays(int m) { return 3057 * m / 100; }

std::int32_t DayNumber(int year, int month, int day) {
  std::int32_t n = day + YearDays(year) + MonthDays(month);
  if (month > 2) n -= LeapYear(year) ? 1 : 2;
  return n;
}

void DateOf(std::int32_t n, int& year, int& month, int& day) {
  year = static_cast<int>(std::int64_t{100} * n / 36526 + 1);
  std::int32_t rest = n - YearDays(year);
  const int skipped = LeapYear(year) ? 1 : 2;
  if (rest > 91 - skipped) rest += skipped;
  month = static_cast<int>(std::int64_t{100} * rest / 3057);
  day = static_cast<int>(rest - MonthDays(month));
  if (month > 12) {
    month = 1;
    ++year;
  }
}

// The last two decimal digits of a number of 0 or more.
void TwoDigits(char* at, int v) {
  at[0] = static_cast<char>('0' + v / 10 % 10);
  at[1] = static_cast<char>('0' + v % 10);
}

// --- the journal file --------------------------------------------------------------

// The journal being written: its file, the sync group under way and the
// chunk of it not written yet, whose last entry is held open until the next
// one (or the group's end) shows whether it ends the group.
struct Journal {
  int fd = -1;
  std::uint64_t size = 0;  // the bytes written to the file
  std::uint32_t sequence = 0, group = 0;
  std::vector<std::uint8_t> chunk;
  std::size_t used = 0;
  std::size_t open = 0;  // where the held entry starts
  bool holding = false;
};

// The held entry's check value, with the group's end marked on it when it
// ends the group.
void Seal(const Crc& crc, Journal& j, bool endsGroup) {
  if (!j.holding) return;
  std::uint8_t* e = j.chunk.data() + j.open;
  if (endsGroup) e[15] = static_cast<std::uint8_t>(e[15] | 0x80);
  Store(e, ~Continue(crc, 0xFFFFFFFFu, e + 4, j.used - j.open - 4), 4);
  j.holding = false;
}

void Flush(Journal& j) {
  WriteAt(j.fd, j.chunk.data(), j.used, j.size, "writing KELVORAN.JNL");
  j.size += j.used;
  j.used = 0;
}

// Room for an entry of `payload` bytes of `kind` in the group under way: its
// header made, the payload left to the caller.
std::uint8_t* NewEntry(const Crc& crc, Journal& j, std::uint8_t kind, std::size_t payload) {
  Seal(crc, j, false);
  if (j.used + kHeaderSize + payload > j.chunk.size()) Flush(j);
  std::uint8_t* e = j.chunk.data() + j.used;
  j.open = j.used;
  j.used += kHeaderSize + payload;
  j.holding = true;
  Store(e + 4, payload, 4);
  Store(e + 8, j.sequence++, 4);
  e[12] = kind;
  Store(e + 13, j.group, 3);
  return e + kHeaderSize;
}

// The group written and made durable.
void EndGroup(const Crc& crc, Journal& j) {
  Seal(crc, j, true);
  Flush(j);
  Must(fdatasync(j.fd) == 0, "syncing KELVORAN.JNL");
  ++j.group;
}

// --- the run -----------------------------------------------------------------------

struct Game {
  int dir = -1, users = -1, messages = -1, log = -1;
  std::uint16_t traders = 0;
  std::int16_t initialDay = 0, gameDay = 0;
  char date[kDateCapacity + 1] = {};  // the stamps' date, MM-DD-YY
  std::uint64_t messageRecords = 0, logRecords = 0;
};

// A trader of the batch who is paid.
struct Paid {
  std::uint16_t number = 0;
  std::uint8_t before[kRealSize] = {}, after[kRealSize] = {};
  double pay = 0;
  char amount[32] = {};
  std::size_t amountLength = 0;
  bool held = false;  // the ceiling held the amount down
};

// What a part paid: its traders, their credits, and how many the ceiling
// held down.
struct Totals {
  std::uint32_t traders = 0;
  double credits = 0;
  std::uint32_t held = 0;
};

// One batch and what it makes, reused from batch to batch.
struct Batch {
  std::uint32_t size = kDefaultBatch;
  std::vector<std::uint8_t> records;
  std::vector<Paid> paid;
  std::size_t count = 0;  // of `paid`
  std::vector<std::uint8_t> messages;
  std::vector<char> console;
};

struct Floor {
  Crc crc;
  Rules rules;
  Game game;
  Journal journal;
  Batch batch;
  Totals totals[2];                         // the Federation's, the Underground's
  std::uint8_t day[4] = {}, clock[8] = {};  // of the payday's start
};

// The trader's payment in `part`, when there is one that changes the
// trader's credits.
bool Pay(const Rules& r, std::uint8_t part, const std::uint8_t* record, Paid& paid) {
  if (record[kTraderName] == 0 || record[kTraderActive] == 0) return false;
  const std::int64_t alignment = LoadSigned32(record + kTraderAlignment);
  const std::int64_t experience = LoadSigned32(record + kTraderExperience);
  std::int64_t amount = 0;
  if (part == kFederation) {
    if (alignment < r.goodAlignment || experience < r.goodExperience) return false;
    amount = (alignment - r.goodAlignment) * r.goodPerAlignment + r.goodBase +
             (experience - r.goodExperience) * r.goodPerExperience;
  } else {
    if (alignment > r.evilAlignment || experience < r.evilExperience) return false;
    amount = (std::llabs(alignment) - std::llabs(r.evilAlignment)) * r.evilPerAlignment + r.evilBase +
             (experience - r.evilExperience) * r.evilPerExperience;
  }
  const double credits = RealValue(record + kTraderCredits);
  const double pay =
      credits + static_cast<double>(amount) > kCeiling ? kCeiling - credits : static_cast<double>(amount);
  if (!(pay > 0)) return false;
  paid.amountLength = AmountText(pay, paid.amount);
  if (paid.amountLength == 1 && paid.amount[0] == '0') return false;
  std::memcpy(paid.before, record + kTraderCredits, kRealSize);
  StoreReal(paid.after, credits + pay);
  if (std::memcmp(paid.before, paid.after, kRealSize) == 0) return false;
  paid.pay = pay;
  paid.held = pay < static_cast<double>(amount);
  return true;
}

// Reads `count` traders from `first` on into the batch.
void ReadBatch(Floor& f, std::uint32_t first, std::size_t count) {
  const std::size_t bytes = count * kTraderSize;
  Must(pread(f.game.users, f.batch.records.data(), bytes,
             static_cast<off_t>(std::uint64_t{first} * kTraderSize)) == static_cast<ssize_t>(bytes),
       "reading TWUSER.DAT");
}

// Finds who of the batch's records (traders `first` on) is paid in `part`,
// and sets their new credits in the records.
void PayBatch(Floor& f, std::uint8_t part, std::uint32_t first, std::size_t count) {
  Batch& b = f.batch;
  b.count = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* record = b.records.data() + i * kTraderSize;
    Paid& p = b.paid[b.count];
    if (!Pay(f.rules, part, record, p)) continue;
    p.number = static_cast<std::uint16_t>(first + i);
    std::memcpy(record + kTraderCredits, p.after, kRealSize);
    ++b.count;
  }
}

// The digest of the batch's names: one CRC-32 over each record's name, its
// length byte and characters, in turn.
std::uint32_t NamesDigest(const Floor& f, std::size_t count) {
  std::uint32_t state = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* name = f.batch.records.data() + i * kTraderSize + kTraderName;
    const std::size_t length = name[0] < kTraderNameCapacity ? name[0] : kTraderNameCapacity;
    state = Continue(f.crc, state, name, 1 + length);
  }
  return ~state;
}

std::uint8_t* StoreStamps(std::uint8_t* at, const Game& g, const Stamp& time) {
  at = StoreCounted(at, g.date, std::strlen(g.date), kDateCapacity);
  return StoreCounted(at, time.text, std::strlen(time.text), kTimeCapacity);
}

void PlanAnnouncement(Floor& f, std::uint8_t part, const Stamp& time) {
  std::uint8_t* p = NewEntry(f.crc, f.journal, kAnnouncement, kAnnouncementPayload);
  std::memset(p, 0, kAnnouncementPayload);
  p[0] = part == kFederation ? kFederationLine : kUndergroundLine;
  p = StoreStamps(p + 1, f.game, time);
  Store(p, f.game.logRecords, 8);
}

void PlanBatch(Floor& f, std::uint8_t part, std::uint32_t first, std::size_t count, const Stamp& time,
               std::uint64_t messagesBefore) {
  const Batch& b = f.batch;
  std::uint8_t* p = NewEntry(f.crc, f.journal, kBatch, kBatchHead + kPaidSize * b.count);
  std::memset(p, 0, kBatchHead);
  p[0] = part;
  Store(p + 1, first, 2);
  Store(p + 3, first + count - 1, 2);
  p = StoreStamps(p + 5, f.game, time);
  Store(p, messagesBefore, 8);
  Store(p + 8, NamesDigest(f, count), 4);
  Store(p + 12, b.count, 2);
  p += 14;
  for (std::size_t i = 0; i < b.count; ++i, p += kPaidSize) {
    const Paid& paid = b.paid[i];
    Store(p, paid.number, 2);
    std::memcpy(p + 2, paid.before, kRealSize);
    std::memcpy(p + 8, paid.after, kRealSize);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &paid.pay, sizeof bits);
    Store(p + 14, bits, 8);
  }
}

// A part's plan as it is built, one sync group of the journal: its
// announcement, then an entry for each batch with a paid trader. The stamp
// times are kept for the part's batches to be made with.
struct Plan {
  std::uint8_t part = kFederation;
  std::vector<Stamp> stamps;   // the announcement's, then each batch's
  std::uint64_t messages = 0;  // the messages before its next batch's
  std::uint64_t paid = 0;
};

void BeginPlan(Floor& f, Plan& plan, std::uint64_t messagesBefore) {
  plan.stamps.assign(1 + (f.game.traders + f.batch.size - 1) / f.batch.size, Stamp{});
  plan.stamps.front() = StampOf(Now());
  plan.messages = messagesBefore;
  plan.paid = 0;
  PlanAnnouncement(f, plan.part, plan.stamps.front());
}

// The batch `index` (traders `first` on), paid as the batch holds it now.
void AddToPlan(Floor& f, Plan& plan, std::uint32_t first, std::size_t count, std::size_t index) {
  if (f.batch.count == 0) return;
  Stamp& time = plan.stamps[1 + index];
  time = StampOf(Now());
  PlanBatch(f, plan.part, first, count, time, plan.messages);
  plan.messages += 2 * f.batch.count;
  plan.paid += f.batch.count;
}

void Upper(char* text) {
  for (; *text != '\0'; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

// The part's line in the game's log, its time in capitals and its date with
// "/".
void AppendLogLine(Floor& f, std::uint8_t part, const Stamp& time) {
  const Game& g = f.game;
  const char* trimmed = time.text;
  while (*trimmed == ' ') ++trimmed;
  char text[kTextCapacity + 1];
  const int n = std::snprintf(text, sizeof text, "%s%s~c on ~2%s ~Z~Z",
                              part == kFederation ? "~Z~Z~c The~G FEDERATION~c passed out paychecks at ~2"
                                                  : "~Z~Z~c The~G UNDERGROUND~c funded its rebels at ~2",
                              trimmed, g.date);
  Stamp capitals = time;
  Upper(capitals.text);
  char date[kDateCapacity + 1];
  std::memcpy(date, g.date, sizeof date);
  for (char& c : date)
    if (c == '-') c = '/';
  std::uint8_t line[kLogSize] = {};
  StoreCounted(line + kLogText, text, static_cast<std::size_t>(n), kTextCapacity);
  StoreCounted(line + kLogTime, capitals.text, std::strlen(capitals.text), kTimeCapacity);
  StoreCounted(line + kLogDate, date, std::strlen(date), kDateCapacity);
  WriteAt(g.log, line, kLogSize, f.game.logRecords * kLogSize, "writing TWOPENG.DAT");
  ++f.game.logRecords;
}

// A message line with its stamps and no recipient yet.
void MessageLine(std::uint8_t* record, const char* text, std::int16_t tag, const Game& g, const Stamp& time) {
  std::memset(record, 0, kMessageSize);
  StoreCounted(record + kMessageText, text, std::strlen(text), kTextCapacity);
  Store(record + kMessageTag, static_cast<std::uint16_t>(tag), 2);
  StoreCounted(record + kMessageTime, time.text, std::strlen(time.text), kTimeCapacity);
  StoreCounted(record + kMessageDate, g.date, std::strlen(g.date), kDateCapacity);
}

void Append(std::vector<char>& out, std::size_t& at, const char* text, std::size_t length) {
  std::memcpy(out.data() + at, text, length);
  at += length;
}

// A batch made as planned, its records read and paid again: the credits from
// the first paid trader's to the last one's in one write, its messages in one
// append, its console lines in one write.
void MakeBatch(Floor& f, std::uint8_t part, std::uint32_t first, const Stamp& time) {
  Batch& b = f.batch;
  if (b.count == 0) return;
  // Within the batch's records.
  const std::size_t from = (b.paid[0].number - first) * kTraderSize + kTraderCredits;
  const std::size_t to = (b.paid[b.count - 1].number - first) * kTraderSize + kTraderCredits + kRealSize;
  WriteAt(f.game.users, b.records.data() + from, to - from, std::uint64_t{first} * kTraderSize + from,
          "writing TWUSER.DAT");

  const bool good = part == kFederation;
  const char* opening = good ? "~cFor your assistance in fighting the onslaught of Evil Scum,"
                             : "~cFor assisting the struggling rebellion against the Federation,";
  const char* award =
      good ? "~cyou are awarded a paycheck totaling ~2" : "~GKAL DURAK ~cand the ~GUNDERGROUND ~cslip you ~2";
  const char* closing = "~c Credits!";
  std::uint8_t lines[2][kMessageSize];
  MessageLine(lines[0], opening, good ? -4 : 0, f.game, time);
  MessageLine(lines[1], award, 0, f.game, time);
  const std::size_t awardLength = std::strlen(award), closingLength = std::strlen(closing);
  std::size_t console = 0;
  Totals& totals = f.totals[good ? 0 : 1];
  for (std::size_t i = 0; i < b.count; ++i) {
    const Paid& p = b.paid[i];
    ++totals.traders;
    totals.credits += p.pay;
    if (p.held) ++totals.held;
    std::uint8_t* m = b.messages.data() + 2 * i * kMessageSize;
    std::memcpy(m, lines, sizeof lines);
    Store(m + kMessageRecipient, p.number, 2);
    Store(m + kMessageSize + kMessageRecipient, p.number, 2);
    std::uint8_t* text = m + kMessageSize + kMessageText;
    std::size_t length = awardLength;
    for (const auto& [piece, size] :
         {std::pair{static_cast<const char*>(p.amount), p.amountLength}, std::pair{closing, closingLength}})
      for (std::size_t k = 0; k < size && length < kTextCapacity; ++k)
        text[1 + length++] = static_cast<std::uint8_t>(piece[k]);
    text[0] = static_cast<std::uint8_t>(length);

    const std::uint8_t* name = b.records.data() + (p.number - first) * kTraderSize + kTraderName;
    std::size_t nameLength = name[0] < kTraderNameCapacity ? name[0] : kTraderNameCapacity;
    while (nameLength > 0 && name[nameLength] == ' ') --nameLength;
    Append(b.console, console, "      \xE2\x96\xA0 ", 10);
    Append(b.console, console, reinterpret_cast<const char*>(name + 1), nameLength);
    Append(b.console, console, " receives ", 10);
    Append(b.console, console, p.amount, p.amountLength);
    Append(b.console, console, " credits...\n", 12);
  }
  const std::size_t size = 2 * b.count * kMessageSize;
  Write(f.game.messages, b.messages.data(), size, "writing TWSMF.DAT");
  f.game.messageRecords += 2 * b.count;
  Write(STDOUT_FILENO, b.console.data(), console, "writing the console");
}

// The part's line in the game's log and the room for all its messages, once
// its plan is on disk.
void OpenPart(Floor& f, const Plan& plan) {
  AppendLogLine(f, plan.part, plan.stamps.front());
  if (plan.paid > 0 && fallocate(f.game.messages, FALLOC_FL_KEEP_SIZE,
                                 static_cast<off_t>(f.game.messageRecords * kMessageSize),
                                 static_cast<off_t>(2 * plan.paid * kMessageSize)) != 0)
    Must(errno == EOPNOTSUPP || errno == ENOSYS, "reserving room in TWSMF.DAT");
}

// Both parts in three reads of the traders: the Federation's plan; the
// Federation's batches, and from the same records, paid, the Underground's
// plan; the Underground's batches.
void RunPayday(Floor& f) {
  Plan federation, underground;
  federation.part = kFederation;
  underground.part = kUnderground;
  const std::uint32_t size = f.batch.size;
  const auto each = [&](auto step) {
    std::size_t index = 0;
    for (std::uint32_t first = 1; first <= f.game.traders; first += size, ++index) {
      const std::size_t count = std::min<std::size_t>(size, f.game.traders - first + 1);
      ReadBatch(f, first, count);
      step(first, count, index);
    }
  };
  BeginPlan(f, federation, f.game.messageRecords);
  each([&](std::uint32_t first, std::size_t count, std::size_t index) {
    PayBatch(f, kFederation, first, count);
    AddToPlan(f, federation, first, count, index);
  });
  EndGroup(f.crc, f.journal);
  OpenPart(f, federation);

  BeginPlan(f, underground, f.game.messageRecords + 2 * federation.paid);
  each([&](std::uint32_t first, std::size_t count, std::size_t index) {
    PayBatch(f, kFederation, first, count);
    MakeBatch(f, kFederation, first, federation.stamps[1 + index]);
    PayBatch(f, kUnderground, first, count);
    AddToPlan(f, underground, first, count, index);
  });
  EndGroup(f.crc, f.journal);
  OpenPart(f, underground);

  each([&](std::uint32_t first, std::size_t count, std::size_t index) {
    PayBatch(f, kUnderground, first, count);
    MakeBatch(f, kUnderground, first, underground.stamps[1 + index]);
  });
}

// The journal's first entry and the payday's start, made whole under the
// temporary name and put in place.
void StartJournal(Floor& f) {
  Journal& j = f.journal;
  const Moment now = Now();
  j.fd = openat(f.game.dir, "KELVORAN.JNL.new", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  Must(j.fd >= 0, "creating KELVORAN.JNL.new");

  std::uint8_t* p = NewEntry(f.crc, j, kBegin, kBeginPayload);
  std::memcpy(p, "KVJN", 4);
  Store(p + 4, kVersion, 2);
  Store(p + 6, static_cast<std::uint16_t>(f.game.initialDay), 2);
  Store(p + 8, f.game.traders, 2);
  std::memset(p + 10, 0, 5);  // no payday made before
  std::memcpy(p + 15, "00000000", 8);

  p = NewEntry(f.crc, j, kPayday, kPaydayPayload);
  Store(p, static_cast<std::uint32_t>(DayNumber(now.year, now.month, now.day)), 4);
  char clock[9];
  std::snprintf(clock, sizeof clock, "%02d%02d%02d%02d", now.hour, now.minute, now.second, now.hundredths);
  std::memcpy(p + 4, clock, 8);
  std::memcpy(f.day, p, 4);
  std::memcpy(f.clock, clock, 8);
  Store(p + 12, static_cast<std::uint16_t>(f.game.gameDay), 2);
  std::memset(p + 14, 0, kPaydayPayload - 14);
  p = StoreCounted(p + 14, f.game.date, std::strlen(f.game.date), kDateCapacity);
  p += 2;  // NG and NE: both parts are made
  const Rules& r = f.rules;
  for (const std::int32_t v :
       {r.goodAlignment, r.goodExperience, r.goodBase, r.goodPerAlignment, r.goodPerExperience,
        r.evilAlignment, r.evilExperience, r.evilBase, r.evilPerAlignment, r.evilPerExperience}) {
    Store(p, static_cast<std::uint32_t>(v), 4);
    p += 4;
  }
  EndGroup(f.crc, j);
  Must(renameat(f.game.dir, "KELVORAN.JNL.new", f.game.dir, "KELVORAN.JNL") == 0,
       "renaming KELVORAN.JNL.new");
  Must(fsync(f.game.dir) == 0, "syncing the game's directory");
}

int OpenGameFile(const Game& g, const char* name, int flags) {
  const int fd = openat(g.dir, name, flags | O_CLOEXEC, 0666);
  if (fd < 0) Fail(name);
  return fd;
}

void OpenGame(Floor& f, const char* directory) {
  Game& g = f.game;
  g.dir = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Must(g.dir >= 0, "opening the game's directory");
  std::uint8_t config[kConfigSize];
  const int fd = OpenGameFile(g, "TWCFIG.DAT", O_RDONLY);
  Must(pread(fd, config, sizeof config, 0) == static_cast<ssize_t>(sizeof config), "reading TWCFIG.DAT");
  close(fd);
  g.traders = static_cast<std::uint16_t>(Load(config + kConfigTraders, 2));
  g.initialDay = static_cast<std::int16_t>(Load(config + kConfigInitialDay, 2));
  g.gameDay = static_cast<std::int16_t>(Load(config + kConfigGameDay, 2));
  if (g.gameDay == 0) g.gameDay = g.initialDay;
  // The stamps' date is the game day's, a year back, with two digits of
  // the year.
  int year = 0, month = 0, day = 0;
  DateOf(g.gameDay - 365, year, month, day);
  TwoDigits(g.date, month);
  TwoDigits(g.date + 3, day);
  TwoDigits(g.date + 6, year);
  g.date[2] = g.date[5] = '-';

  g.users = OpenGameFile(g, "TWUSER.DAT", O_RDWR);
  g.messages = OpenGameFile(g, "TWSMF.DAT", O_WRONLY | O_CREAT | O_APPEND);
  g.log = OpenGameFile(g, "TWOPENG.DAT", O_WRONLY | O_CREAT);
  g.messageRecords = SizeOf(g.messages) / kMessageSize;
  g.logRecords = SizeOf(g.log) / kLogSize;
}

}  // namespace

int main(int argc, char** argv) {
  const long size = argc >= 2 ? std::strtol(argv[1], nullptr, 10) : static_cast<long>(kDefaultBatch);
  if (argc > 3 || size < 1 || size > static_cast<long>(kMostBatch)) {
    std::fprintf(stderr, "usage: floor_payday [TRADERS_PER_BATCH (1 to %u)] [GAME_DIRECTORY]\n", kMostBatch);
    return 2;
  }
  Floor f;
  MakeCrc(f.crc);
  OpenGame(f, argc == 3 ? argv[2] : ".");
  Batch& b = f.batch;
  b.size = static_cast<std::uint32_t>(size);
  b.records.resize(b.size * kTraderSize);
  b.paid.resize(b.size);
  b.messages.resize(2 * b.size * kMessageSize);
  // A console line: its head, a name, " receives ", an amount and its end.
  b.console.resize(b.size * (10 + kTraderNameCapacity + 10 + 32 + 12));
  f.journal.chunk.resize(kJournalChunk);

  StartJournal(f);
  RunPayday(f);
  Must(fsync(f.game.users) == 0, "syncing TWUSER.DAT");
  Must(fsync(f.game.messages) == 0, "syncing TWSMF.DAT");
  Must(fsync(f.game.log) == 0, "syncing TWOPENG.DAT");
  // What the payday paid: both parts made, in one run.
  std::uint8_t* done = NewEntry(f.crc, f.journal, kDone, kDonePayload);
  done[0] = 2 | 4;
  for (std::size_t side = 0; side < 2; ++side) {
    std::uint8_t* at = done + 1 + 16 * side;
    const Totals& t = f.totals[side];
    Store(at, t.traders, 4);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &t.credits, sizeof bits);
    Store(at + 4, bits, 8);
    Store(at + 12, t.held, 4);
  }
  std::memcpy(done + 33, f.day, 4);
  std::memcpy(done + 37, f.clock, 8);
  EndGroup(f.crc, f.journal);
  return 0;
}
