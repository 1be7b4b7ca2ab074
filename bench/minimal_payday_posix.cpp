// minimal_payday: the payday's file steps and nothing else, as the yardstick
// of bench/payday. It pays the traders of the game in the current directory
// by the default pay rules, with the program's own record helpers, but with
// no console, no run log, no path resolution and no checks beyond the
// system calls' results:
//
//   read TWCFIG.DAT for the trader count; open TWUSER.DAT, TWSMF.DAT,
//   TWOPENG.DAT and the journal KELVORAN.JNL; for each of the two sides,
//   append a line to TWOPENG.DAT (fstat, pwrite, fstat), then read every
//   trader (pread) and run the paid trader steps of kPaidTraderSteps for each
//   trader paid (the room for the two messages reserved, the journal
//   rewritten, the record written, the two messages appended); at the end
//   fsync and close the four files.
//
// A file step added to the program's payday gets a function here and a row
// in kPaidTraderSteps, so that the system calls per trader stay comparable.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gamedata/records.h"
#include "run/journal.h"
#include "run/payday.h"

namespace {

enum class Side { kGood, kEvil };

struct Files {
  int traders = -1;
  int messages = -1;
  int log = -1;
  int journal = -1;
  kv::JournalRecord record;  // the journal's content
};

struct Trader {
  std::uint16_t n = 0;
  Side side = Side::kGood;
  kv::TraderRecord record;
  kv::SixByteReal creditsBefore;
  kv::Text amount;  // the pay, as the message shows it
};

[[noreturn]] void Fail(const char* step) {
  std::fprintf(stderr, "minimal_payday: %s: %s\n", step, std::strerror(errno));
  std::exit(1);
}

int Open(const char* name, int flags) {
  const int fd = open(name, flags | O_CLOEXEC, 0666);
  if (fd < 0) Fail(name);
  return fd;
}

void ReadAt(int fd, off_t offset, std::uint8_t* data, std::size_t size, const char* step) {
  if (pread(fd, data, size, offset) != static_cast<ssize_t>(size)) Fail(step);
}

void WriteAt(int fd, off_t offset, const std::uint8_t* data, std::size_t size, const char* step) {
  if (pwrite(fd, data, size, offset) != static_cast<ssize_t>(size)) Fail(step);
}

off_t SizeOf(int fd, const char* step) {
  struct stat status;
  if (fstat(fd, &status) != 0) Fail(step);
  return status.st_size;
}

// Writes the record after the last whole record of the file.
void Append(int fd, const std::uint8_t* data, std::size_t size, const char* step) {
  const off_t end = SizeOf(fd, step) / static_cast<off_t>(size) * static_cast<off_t>(size);
  WriteAt(fd, end, data, size, step);
}

void AppendLogLine(Files& files, const char* text) {
  const kv::GameLogRecord record = kv::MakeGameLogRecord(text, "10:00:00 AM", "12/25/26");
  Append(files.log, record.bytes.data(), record.bytes.size(), "appending to TWOPENG.DAT");
  SizeOf(files.log, "counting TWOPENG.DAT");
}

void AppendMessageLine(Files& files, const Trader& trader, const kv::Text& text, std::int16_t tag) {
  const kv::TraderMessageRecord record =
      kv::MakeTraderMessage(text, trader.n, tag, "10:00:00 AM", "12-25-26");
  Append(files.messages, record.bytes.data(), record.bytes.size(), "appending to TWSMF.DAT");
}

void WriteJournal(Files& files) {
  const kv::JournalBlock block = kv::EncodeJournal(files.record);
  WriteAt(files.journal, 0, block.data(), block.size(), "writing KELVORAN.JNL");
}

kv::SixByteReal CreditsOf(const kv::TraderRecord& record) {
  kv::SixByteReal real;
  std::copy_n(&record.bytes[kv::trader_field::kCredits], kv::kSixByteRealSize, real.bytes.begin());
  return real;
}

// --- the steps of a paid trader, in the program's order ------------------

// The disk space of the trader's two message records, after the last whole
// record of TWSMF.DAT.
void ReserveMessageRoom(Files& files, Trader&) {
  constexpr off_t kSize = static_cast<off_t>(kv::kTraderMessageRecordSize);
  const off_t count = SizeOf(files.messages, "counting TWSMF.DAT") / kSize;
  if (fallocate(files.messages, FALLOC_FL_KEEP_SIZE, count * kSize, 2 * kSize) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS)
    Fail("reserving room in TWSMF.DAT");
  files.record.messagesBefore = static_cast<std::uint64_t>(count);
}

void UpdateJournal(Files& files, Trader& trader) {
  kv::JournalRecord& r = files.record;
  r.stage =
      trader.side == Side::kGood ? kv::JournalStage::kFederationTrader : kv::JournalStage::kUndergroundTrader;
  r.trader = trader.n;
  r.creditsBefore = trader.creditsBefore;
  r.creditsAfter = CreditsOf(trader.record);
  WriteJournal(files);
}

void WriteTraderRecord(Files& files, Trader& trader) {
  WriteAt(files.traders, off_t{trader.n} * static_cast<off_t>(kv::kTraderRecordSize),
          trader.record.bytes.data(), trader.record.bytes.size(), "writing TWUSER.DAT");
}

void AppendFirstMessageLine(Files& files, Trader& trader) {
  if (trader.side == Side::kGood)
    AppendMessageLine(files, trader, "~cFor your assistance in fighting the onslaught of Evil Scum,", -4);
  else
    AppendMessageLine(files, trader, "~cFor assisting the struggling rebellion against the Federation,", 0);
}

void AppendSecondMessageLine(Files& files, Trader& trader) {
  if (trader.side == Side::kGood)
    AppendMessageLine(files, trader,
                      "~cyou are awarded a paycheck totaling ~2" + trader.amount + "~c Credits!", 0);
  else
    AppendMessageLine(files, trader,
                      "~GKAL DURAK ~cand the ~GUNDERGROUND ~cslip you ~2" + trader.amount + "~c Credits!", 0);
}

using TraderStep = void (*)(Files&, Trader&);

constexpr TraderStep kPaidTraderSteps[] = {
    ReserveMessageRoom, UpdateJournal, WriteTraderRecord, AppendFirstMessageLine, AppendSecondMessageLine,
};

// -------------------------------------------------------------------------

// Credits the trader's pay to the record; false when the trader is not paid.
bool Pay(const kv::PayRules& rules, Trader& trader) {
  const kv::TraderRecord& r = trader.record;
  if (kv::TraderName(r).empty() || kv::TraderActive(r) == 0) return false;
  const std::int32_t alignment = kv::TraderAlignment(r);
  const std::int32_t experience = kv::TraderExperience(r);
  const bool good = trader.side == Side::kGood;
  const bool qualifies = good ? alignment >= rules.GAR && experience >= rules.GER
                              : alignment <= rules.EAR && experience >= rules.EER;
  if (!qualifies) return false;
  const std::int64_t amount = good ? kv::GoodTraderPay(rules, alignment, experience)
                                   : kv::EvilTraderPay(rules, alignment, experience);
  const double credits = kv::TraderCredits(r);
  const double pay = kv::PayUnderCeiling(credits, static_cast<double>(amount));
  trader.creditsBefore = CreditsOf(r);
  kv::SetTraderCredits(trader.record, credits + pay);
  if (!(pay > 0)) return false;
  trader.amount = kv::TrimLeft(kv::GroupedNumber(pay, 10, 0));
  return true;
}

void PayAll(Files& files, const kv::PayRules& rules, Side side, std::uint16_t count) {
  Trader trader;
  trader.side = side;
  for (std::uint32_t n = 1; n <= count; ++n) {
    trader.n = static_cast<std::uint16_t>(n);
    ReadAt(files.traders, off_t{trader.n} * static_cast<off_t>(kv::kTraderRecordSize),
           trader.record.bytes.data(), trader.record.bytes.size(), "reading TWUSER.DAT");
    if (!Pay(rules, trader)) continue;
    for (TraderStep step : kPaidTraderSteps) step(files, trader);
  }
}

void SyncAndClose(int fd, const char* step) {
  if (fsync(fd) != 0 || close(fd) != 0) Fail(step);
}

}  // namespace

int main() {
  kv::GameConfigRecord config;
  const int configFd = Open("TWCFIG.DAT", O_RDONLY);
  ReadAt(configFd, 0, config.bytes.data(), config.bytes.size(), "reading TWCFIG.DAT");
  close(configFd);
  const std::uint16_t count = kv::TraderCount(config);

  Files files;
  files.traders = Open("TWUSER.DAT", O_RDWR);
  files.messages = Open("TWSMF.DAT", O_RDWR | O_CREAT);
  files.log = Open("TWOPENG.DAT", O_RDWR | O_CREAT);
  files.journal = Open("KELVORAN.JNL", O_RDWR | O_CREAT | O_TRUNC);

  const kv::PayRules rules;
  files.record.rules = rules;
  WriteJournal(files);
  AppendLogLine(files, "~Z~Z~c The~G FEDERATION~c passed out paychecks");
  PayAll(files, rules, Side::kGood, count);
  AppendLogLine(files, "~Z~Z~c The~G UNDERGROUND~c funded its rebels");
  PayAll(files, rules, Side::kEvil, count);

  SyncAndClose(files.traders, "closing TWUSER.DAT");
  SyncAndClose(files.messages, "closing TWSMF.DAT");
  SyncAndClose(files.log, "closing TWOPENG.DAT");
  files.record.complete = true;
  WriteJournal(files);
  SyncAndClose(files.journal, "closing KELVORAN.JNL");
  return 0;
}
