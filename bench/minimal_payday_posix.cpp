// minimal_payday B [GAME]: the floor of bench/payday. It makes the bytes of
// a payday in batches of B traders (the game in GAME, else the current
// directory) in the fewest system calls that keep the journal's promise:
// the same syncs, at the same points, as the program, and nothing else. No
// console model, no lock, no path rules, no recovery; a failed call ends it.
//
//   the journal: KELVORAN.JNL.new written whole (its kBegin and kPayday
//     entries, one write), fdatasync, renamed to KELVORAN.JNL, fsync of the
//     directory; then each entry appended with one pwrite and made durable
//     with fdatasync before its step touches a game file;
//   each part: its kAnnouncement entry, then its line in TWOPENG.DAT (one
//     pwrite); then per batch of B traders: one pread of their records; when
//     anyone is paid, the kBatch entry, one fallocate of the batch's message
//     room in TWSMF.DAT, one pwrite of TWUSER.DAT from the first paid
//     trader's Credits to the last one's (the records between as read), one
//     write of the batch's messages (O_APPEND), one write of its console
//     lines;
//   the end: fsync of TWUSER.DAT, TWSMF.DAT and TWOPENG.DAT, the kDone entry.
//
// File sizes are read once and tracked. The bytes come from the program's
// pure helpers (records, six-byte reals, time texts, grouped numbers); the
// journal's entries are encoded here from the format in journal_format.h,
// so that the byte comparison also checks the program against its format.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "gamedata/records.h"
#include "gamedata/six_byte_real.h"
#include "journal/journal_format.h"
#include "locale/country.h"
#include "options/pay_rules.h"
#include "text/text.h"

namespace {

using kv::Text;

constexpr double kCreditCeiling = 2000000000.0;
constexpr std::size_t kUser = kv::kTraderRecordSize, kMessage = kv::kTraderMessageRecordSize,
                      kLogLine = kv::kGameLogRecordSize;

[[noreturn]] void Fail(const char* step) {
  std::fprintf(stderr, "minimal_payday: %s: %s\n", step, std::strerror(errno));
  std::exit(1);
}

void Check(bool done, const char* step) {
  if (!done) Fail(step);
}

void WriteAll(int fd, const std::string& bytes, const char* step) {
  Check(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), step);
}

void WriteAllAt(int fd, const void* bytes, std::size_t size, off_t at, const char* step) {
  Check(pwrite(fd, bytes, size, at) == static_cast<ssize_t>(size), step);
}

off_t SizeOf(int fd) {
  struct stat status;
  Check(fstat(fd, &status) == 0, "fstat");
  return status.st_size;
}

// --- the journal's entries ------------------------------------------------

void Put(std::string& out, std::uint64_t v, int bytes) {
  char little[8];
  for (int i = 0; i < bytes; ++i) little[i] = static_cast<char>(v >> (8 * i));
  out.append(little, static_cast<std::size_t>(bytes));
}

void PutCounted(std::string& out, const Text& text, std::size_t capacity) {
  const std::size_t length = std::min(text.size(), capacity);
  out += static_cast<char>(length);
  out += text.substr(0, length);
  out.append(capacity - length, '\0');
}

void PutReal(std::string& out, const kv::SixByteReal& r) { out.append(r.bytes.begin(), r.bytes.end()); }

struct Journal {
  int fd = -1;
  off_t size = 0;
  std::uint32_t sequence = 0;
};

std::string Entry(Journal& j, kv::EntryKind kind, const std::string& payload) {
  std::string e;
  Put(e, 0, 4);
  Put(e, payload.size(), 4);
  Put(e, j.sequence++, 4);
  Put(e, static_cast<std::uint8_t>(kind), 1);
  Put(e, 0, 3);
  e += payload;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(e.data());
  const std::uint32_t crc = kv::Crc32(bytes + 4, e.size() - 4);
  for (int i = 0; i < 4; ++i) e[static_cast<std::size_t>(i)] = static_cast<char>(crc >> (8 * i));
  return e;
}

// Appends the entry and makes it durable: the write-ahead rule.
void Append(Journal& j, kv::EntryKind kind, const std::string& payload) {
  const std::string e = Entry(j, kind, payload);
  WriteAllAt(j.fd, e.data(), e.size(), j.size, "writing KELVORAN.JNL");
  j.size += static_cast<off_t>(e.size());
  Check(fdatasync(j.fd) == 0, "syncing KELVORAN.JNL");
}

void PutRules(std::string& out, const kv::PayRules& r) {
  out += static_cast<char>(r.NG);
  out += static_cast<char>(r.NE);
  for (std::int32_t v : {r.GAR, r.GER, r.GB, r.GA, r.GE, r.EAR, r.EER, r.EB, r.EA, r.EE})
    Put(out, static_cast<std::uint32_t>(v), 4);
}

// --- the game ---------------------------------------------------------------

struct Game {
  int dir = -1;
  int users = -1, messages = -1, log = -1;
  off_t messageRecords = 0, logRecords = 0;
  kv::Calendar calendar;
  kv::UpperCaseTable upperCase;
  kv::StampTimeCache stamp;
  kv::PayRules rules;
  std::int16_t gameDay = 0;
  std::uint16_t traders = 0;
  Text gameDate;  // the stamps' date: GameDay - 365, two digits of the year
  Journal journal;
};

Text GameDate(const kv::Calendar& cal, std::int16_t gameDay) {
  const Text display = kv::DateDisplayText(cal, kv::DaysToDate(cal, gameDay - 365));
  return cal.YearPos == 5 ? display.substr(0, 6) + display.substr(8, 2) : display.substr(2, 8);
}

const Text& StampTime(Game& g) { return kv::StampTimeTextOf(g.calendar, g.stamp, kv::NowLocal()); }

int OpenAt(const Game& g, const char* name, int flags) {
  const int fd = openat(g.dir, name, flags | O_CLOEXEC, 0666);
  if (fd < 0) Fail(name);
  return fd;
}

// The start of the payday: the journal made whole under its temporary name.
void BeginPayday(Game& g, const kv::GameConfigRecord& config) {
  const kv::LocalMoment now = kv::NowLocal();
  std::string begin = "KVJN";
  Put(begin, kv::kJournalVersion, 2);
  Put(begin, static_cast<std::uint16_t>(kv::InitialGameDay(config)), 2);
  Put(begin, kv::TraderCount(config), 2);
  Put(begin, 0, 1 + 4);  // no payday known before
  begin += "00000000";
  std::string payday;
  Put(payday, static_cast<std::uint32_t>(kv::DateToDays(g.calendar, kv::TodayText(g.calendar))), 4);
  payday += kv::ClockTextOf(now);
  Put(payday, static_cast<std::uint16_t>(g.gameDay), 2);
  PutCounted(payday, g.gameDate, 8);
  PutRules(payday, g.rules);

  Journal& j = g.journal;
  j.fd = OpenAt(g, kv::kNewJournalName, O_WRONLY | O_CREAT | O_TRUNC);
  // Numbered in turn: the first entry is number 0.
  std::string entries = Entry(j, kv::EntryKind::kBegin, begin);
  entries += Entry(j, kv::EntryKind::kPayday, payday);
  WriteAll(j.fd, entries, "writing KELVORAN.JNL.new");
  j.size = static_cast<off_t>(entries.size());
  Check(fdatasync(j.fd) == 0, "syncing KELVORAN.JNL.new");
  Check(renameat(g.dir, kv::kNewJournalName, g.dir, kv::kJournalName) == 0, "renaming KELVORAN.JNL.new");
  Check(fsync(g.dir) == 0, "syncing the game's directory");
}

void Announce(Game& g, kv::Part part) {
  const Text time = StampTime(g);
  std::string payload;
  Put(payload,
      static_cast<std::uint8_t>(part == kv::Part::kFederation ? kv::Announcement::kFederation
                                                              : kv::Announcement::kUnderground),
      1);
  PutCounted(payload, g.gameDate, 8);
  PutCounted(payload, time, 11);
  Put(payload, static_cast<std::uint64_t>(g.logRecords), 8);
  Put(payload, 0, 8);
  Append(g.journal, kv::EntryKind::kAnnouncement, payload);

  const char* opening = part == kv::Part::kFederation ? "~Z~Z~c The~G FEDERATION~c passed out paychecks at ~2"
                                                      : "~Z~Z~c The~G UNDERGROUND~c funded its rebels at ~2";
  const Text text =
      Text(opening) + kv::TrimLeft(time) + "~c on ~2" + kv::TrimLeft(kv::TrimRight(g.gameDate)) + " ~Z~Z";
  Text logDate = g.gameDate;
  std::replace(logDate.begin(), logDate.end(), '-', '/');
  const kv::GameLogRecord line =
      kv::MakeGameLogRecord(text, kv::CountryUpperCase(g.upperCase, time), logDate);
  WriteAllAt(g.log, line.bytes.data(), kLogLine, g.logRecords * static_cast<off_t>(kLogLine),
             "writing TWOPENG.DAT");
  ++g.logRecords;
}

std::int64_t Magnitude(std::int64_t v) { return v < 0 ? -v : v; }

struct Paid {
  std::uint16_t n = 0;
  kv::SixByteReal before, after;
  double pay = 0;
  Text amount;  // as the messages show it
};

// The trader's payment in this part, or false when there is none: not
// qualified, or a payment that changes nothing that shows.
bool Pay(const Game& g, kv::Part part, const kv::TraderRecord& record, Paid& paid) {
  const kv::PayRules& r = g.rules;
  const std::int64_t a = kv::TraderAlignment(record), e = kv::TraderExperience(record);
  std::int64_t amount = 0;
  if (part == kv::Part::kFederation) {
    if (a < r.GAR || e < r.GER) return false;
    amount = (a - r.GAR) * r.GA + r.GB + (e - r.GER) * r.GE;
  } else {
    if (a > r.EAR || e < r.EER) return false;
    amount = (Magnitude(a) - Magnitude(r.EAR)) * r.EA + r.EB + (e - r.EER) * r.EE;
  }
  // No name (a length of 0) or not active: no trader.
  if (record.bytes[kv::trader_field::kName] == 0 || kv::TraderActive(record) == 0) return false;
  const double credits = kv::TraderCredits(record);
  const double pay = credits + static_cast<double>(amount) > kCreditCeiling ? kCreditCeiling - credits
                                                                            : static_cast<double>(amount);
  if (!(pay > 0)) return false;
  std::copy_n(&record.bytes[kv::trader_field::kCredits], kv::kSixByteRealSize, paid.before.bytes.begin());
  paid.after = kv::DoubleToSixByteReal(credits + pay);
  paid.amount = kv::TrimLeft(kv::GroupedNumber(pay, 10, 0));
  if (paid.after.bytes == paid.before.bytes || paid.amount == "0") return false;
  paid.pay = pay;
  return true;
}

// The two message lines of a part, with the batch's stamps; the second
// without its text, which holds the amount.
struct Messages {
  Text time;
  kv::TraderMessageRecord first, second;
  const char* before = "";  // the second line's text around the amount
  const char* after = "~c Credits!";
};

void StampMessages(const Game& g, kv::Part part, const Text& time, Messages& m) {
  if (time == m.time) return;
  m.time = time;
  const bool good = part == kv::Part::kFederation;
  m.first = kv::MakeTraderMessage(good ? "~cFor your assistance in fighting the onslaught of Evil Scum,"
                                       : "~cFor assisting the struggling rebellion against the Federation,",
                                  0, good ? -4 : 0, time, g.gameDate);
  m.second = kv::MakeTraderMessage("", 0, 0, time, g.gameDate);
  m.before =
      good ? "~cyou are awarded a paycheck totaling ~2" : "~GKAL DURAK ~cand the ~GUNDERGROUND ~cslip you ~2";
}

struct Batch {
  std::vector<kv::TraderRecord> records;  // the batch's records, as read and then paid
  std::vector<Paid> paid;
  std::vector<kv::TraderMessageRecord> messages;
  std::string console, entry;
  Messages lines[2];
};

void AddMessages(Batch& b, const Messages& m, const Paid& p) {
  b.messages.push_back(m.first);
  kv::PutUint16(&b.messages.back().bytes[kv::message_field::kRecipient], p.n);
  b.messages.push_back(m.second);
  kv::TraderMessageRecord& second = b.messages.back();
  kv::PutUint16(&second.bytes[kv::message_field::kRecipient], p.n);
  std::uint8_t* text = &second.bytes[kv::message_field::kText];
  std::size_t length = 0;
  for (const char* piece : {m.before, p.amount.c_str(), m.after})
    for (; *piece != '\0' && length < kv::message_field::kTextCapacity; ++piece)
      text[1 + length++] = static_cast<std::uint8_t>(*piece);
  text[0] = static_cast<std::uint8_t>(length);
}

void AddConsoleLine(Batch& b, const kv::TraderRecord& record, const Paid& p) {
  const std::uint8_t* name = &record.bytes[kv::trader_field::kName];
  std::size_t length = std::min<std::size_t>(name[0], kv::trader_field::kNameCapacity);
  while (length > 0 && name[length] == ' ') --length;
  b.console += "      \xE2\x96\xA0 ";
  b.console.append(reinterpret_cast<const char*>(name + 1), length);
  b.console += " receives ";
  b.console += p.amount;
  b.console += " credits...\n";
}

void PayBatch(Game& g, kv::Part part, Batch& b, std::uint16_t first, std::uint16_t last) {
  const std::size_t count = std::size_t{last} - first + 1;
  b.records.resize(count);
  auto* bytes = reinterpret_cast<std::uint8_t*>(b.records.data());
  const off_t start = off_t{first} * static_cast<off_t>(kUser);
  Check(pread(g.users, bytes, count * kUser, start) == static_cast<ssize_t>(count * kUser),
        "reading TWUSER.DAT");
  b.paid.clear();
  b.console.clear();
  for (std::size_t i = 0; i < count; ++i) {
    kv::TraderRecord& record = b.records[i];
    Paid& paid = b.paid.emplace_back();
    if (!Pay(g, part, record, paid)) {
      b.paid.pop_back();
      continue;
    }
    paid.n = static_cast<std::uint16_t>(first + i);
    std::copy(paid.after.bytes.begin(), paid.after.bytes.end(), &record.bytes[kv::trader_field::kCredits]);
    AddConsoleLine(b, record, paid);
  }
  if (b.paid.empty()) return;

  const Text& time = StampTime(g);
  Messages& lines = b.lines[part == kv::Part::kFederation ? 0 : 1];
  StampMessages(g, part, time, lines);
  b.entry.clear();
  Put(b.entry, static_cast<std::uint8_t>(part), 1);
  Put(b.entry, first, 2);
  Put(b.entry, last, 2);
  PutCounted(b.entry, g.gameDate, 8);
  PutCounted(b.entry, time, 11);
  Put(b.entry, static_cast<std::uint64_t>(g.messageRecords), 8);
  Put(b.entry, kv::TraderNamesDigest(bytes, static_cast<std::uint32_t>(count)), 4);
  Put(b.entry, b.paid.size(), 2);
  b.messages.clear();
  for (const Paid& p : b.paid) {
    Put(b.entry, p.n, 2);
    PutReal(b.entry, p.before);
    PutReal(b.entry, p.after);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &p.pay, sizeof bits);
    Put(b.entry, bits, 8);
    AddMessages(b, lines, p);
  }
  Append(g.journal, kv::EntryKind::kBatch, b.entry);

  const off_t room = g.messageRecords * static_cast<off_t>(kMessage);
  const std::size_t size = b.messages.size() * kMessage;
  if (fallocate(g.messages, FALLOC_FL_KEEP_SIZE, room, static_cast<off_t>(size)) != 0)
    Check(errno == EOPNOTSUPP || errno == ENOSYS, "reserving room in TWSMF.DAT");
  // From the first paid trader's Credits to the last one's end.
  const std::size_t from = std::size_t{b.paid.front().n} - first, to = std::size_t{b.paid.back().n} - first;
  const std::size_t begin = from * kUser + kv::trader_field::kCredits, end = (to + 1) * kUser;
  WriteAllAt(g.users, bytes + begin, end - begin, start + static_cast<off_t>(begin), "writing TWUSER.DAT");
  Check(write(g.messages, b.messages.data(), size) == static_cast<ssize_t>(size), "writing TWSMF.DAT");
  g.messageRecords += static_cast<off_t>(b.messages.size());
  WriteAll(STDOUT_FILENO, b.console, "writing the console");
}

void RunPart(Game& g, kv::Part part, std::size_t perBatch, Batch& batch) {
  Announce(g, part);
  for (std::size_t first = 1; first <= g.traders; first += perBatch) {
    const std::size_t last = std::min<std::size_t>(first + perBatch - 1, g.traders);
    PayBatch(g, part, batch, static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long perBatch = argc >= 2 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (argc > 3 || perBatch < 1 || perBatch > 65535) {
    std::fprintf(stderr, "usage: minimal_payday TRADERS_PER_BATCH [GAME_DIRECTORY]\n");
    return 2;
  }
  Game g;
  kv::UseEnvironmentLocale();
  kv::InitCalendar(g.calendar, kv::LocaleCountryInfo());
  g.upperCase = kv::Cp437UpperCaseTable();
  g.dir = open(argc == 3 ? argv[2] : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Check(g.dir >= 0, "opening the game's directory");

  kv::GameConfigRecord config;
  const int configFd = OpenAt(g, "TWCFIG.DAT", O_RDONLY);
  Check(pread(configFd, config.bytes.data(), config.bytes.size(), 0) ==
            static_cast<ssize_t>(config.bytes.size()),
        "reading TWCFIG.DAT");
  g.traders = kv::TraderCount(config);
  g.gameDay = kv::GameDay(config) != 0 ? kv::GameDay(config) : kv::InitialGameDay(config);
  g.gameDate = GameDate(g.calendar, g.gameDay);

  g.users = OpenAt(g, "TWUSER.DAT", O_RDWR);
  g.messages = OpenAt(g, "TWSMF.DAT", O_WRONLY | O_CREAT | O_APPEND);
  g.log = OpenAt(g, "TWOPENG.DAT", O_WRONLY | O_CREAT);
  g.messageRecords = SizeOf(g.messages) / static_cast<off_t>(kMessage);
  g.logRecords = SizeOf(g.log) / static_cast<off_t>(kLogLine);

  BeginPayday(g, config);
  Batch batch;
  RunPart(g, kv::Part::kFederation, static_cast<std::size_t>(perBatch), batch);
  RunPart(g, kv::Part::kUnderground, static_cast<std::size_t>(perBatch), batch);

  Check(fsync(g.users) == 0, "syncing TWUSER.DAT");
  Check(fsync(g.messages) == 0, "syncing TWSMF.DAT");
  Check(fsync(g.log) == 0, "syncing TWOPENG.DAT");
  Append(g.journal, kv::EntryKind::kDone, "");
  return 0;
}
