// The payday: each part's announcement, then its traders batch by batch, who
// qualifies and what each is paid under the ceiling, each batch's journal
// entry before its writes.
#include "payday/payday.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "gamedata/game_config.h"
#include "gamedata/game_files.h"
#include "program_exit.h"
#include "run/file_reports.h"
#include "run/journal_steps.h"
#include "runlog/run_log.h"

namespace kv {
namespace {

// A trader of a batch who is paid.
struct Payment {
  PaidTrader paid;
  bool held = false;  // the ceiling held the amount down
};

// The head of a paid trader's line, before the name.
const Text kPaidHead = "      " + kBulletText + " ";

// A count or an amount as the console shows it: grouped, no decimals.
Text Grouped(double n) { return GroupedNumber(n, 0, 0); }

std::int64_t Magnitude(std::int32_t v) { return v < 0 ? -std::int64_t{v} : std::int64_t{v}; }

// Whether the trader whose record is at `record` is one whom the part pays:
// a trader there, active, good or evil enough and experienced enough.
bool Qualifies(const PayRules& r, Part part, const std::uint8_t* record) {
  if (record[trader_field::kName] == 0 || record[trader_field::kActive] == 0) return false;
  const std::int32_t alignment = GetInt32(record + trader_field::kAlignment);
  const std::int32_t experience = GetInt32(record + trader_field::kExperience);
  return part == Part::kFederation ? alignment >= r.GAR && experience >= r.GER
                                   : alignment <= r.EAR && experience >= r.EER;
}

// The payment of the trader whose record is at `record`, when the trader
// qualifies and the payment changes the trader's credits: the amount and the
// credits before and after it. A payment that leaves the six bytes of the
// credits as they were, or that shows as 0, is no payment.
bool PaymentOf(const PaydayEntry& p, Part part, std::uint16_t n, const std::uint8_t* record,
               Payment& payment) {
  if (!Qualifies(p.rules, part, record)) return false;
  const PayRules& r = p.rules;
  const std::int32_t alignment = GetInt32(record + trader_field::kAlignment);
  const std::int32_t experience = GetInt32(record + trader_field::kExperience);
  const bool good = part == Part::kFederation;
  const std::int64_t amount =
      good ? GoodTraderPay(r, alignment, experience) : EvilTraderPay(r, alignment, experience);
  const SixByteReal before = CreditsAt(record);
  const double credits = SixByteRealToDouble(before);
  const double pay = PayUnderCeiling(credits, static_cast<double>(amount));
  // (an amount of one credit or more never shows as 0)
  if (!(pay > 0) || (pay < 1 && AmountText(pay) == "0")) return false;
  payment.paid.number = n;
  payment.paid.before = before;
  payment.paid.after = DoubleToSixByteReal(credits + pay);
  payment.paid.pay = pay;
  payment.held = pay < static_cast<double>(amount);
  return payment.paid.before.bytes != payment.paid.after.bytes;
}

// The payments of traders `first` on (`whole` records read into
// run.traders), their credits set in the records to their amounts.
std::vector<Payment> PaymentsOf(Run& run, const PaydayEntry& p, Part part, std::uint32_t first,
                                std::uint32_t whole) {
  std::vector<Payment> payments;
  Payment found;
  for (std::uint32_t i = 0; i < whole; ++i) {
    std::uint8_t* at = run.traders.data() + std::size_t{i} * kTraderRecordSize;
    if (!PaymentOf(p, part, static_cast<std::uint16_t>(first + i), at, found)) continue;
    std::copy(found.paid.after.bytes.begin(), found.paid.after.bytes.end(), at + trader_field::kCredits);
    payments.push_back(found);
  }
  return payments;
}

// What the plan of a part holds: where its group begins in the journal, the
// paid traders in all, and a read of TWUSER.DAT that ended early (reported
// once the batches before it are made).
struct PartPlan {
  std::uint64_t groupStart = 0;
  std::uint64_t paid = 0;
  FileStep shortRead;
};

// A part's plan being made, batch by batch, into its sync group: the next
// trader to plan, the message records before the next batch's messages,
// and the batch entry that each planned batch reuses.
struct Planning {
  Part part = Part::kFederation;
  std::uint32_t next = 1;
  std::uint64_t messages = 0;
  JournalEntry entry;
  PartPlan plan;
  // The Federation's plan counts the traders whom the Underground will pay,
  // where its part begins at the same trader: room for all the payday's
  // messages is made before its first batch.
  bool countUnderground = false;
  std::uint64_t undergroundPaid = 0;
};

// Begins the plan of a part from `position` on: its sync group, and its
// announcement's entry (unless made already). `messages` is the count of
// message records before its first batch.
Planning BeginPlan(Run& run, const PaydayEntry& p, Part part, const PaydayPosition& position,
                   std::uint64_t messages, JournalEntry& announcement) {
  const int side = PartIndex(part);
  Planning planning;
  planning.part = part;
  planning.next = position.nextTrader[side];
  planning.messages = messages;
  planning.entry.kind = EntryKind::kBatch;
  planning.entry.batch.part = part;
  planning.entry.batch.gameDate = p.gameDate;
  planning.plan.groupStart = BeginStepGroup(run);
  if (!position.announced[side]) {
    announcement = AnnouncementStep(
        run, part == Part::kFederation ? Announcement::kFederation : Announcement::kUnderground, p.gameDate);
    AddGroupStep(run, announcement);
  }
  return planning;
}

// Plans the batch of the `whole` traders from planning.next on, read into
// run.traders: its entry added to the group when anyone in it is paid.
void PlanBatch(Run& run, const PaydayEntry& p, Planning& planning, std::uint32_t whole) {
  const std::uint32_t first = planning.next;
  planning.next += kTradersPerBatch;
  if (planning.countUnderground) {
    // (before the Federation's payments are set in the records: it pays
    // none of the Underground's traders, whose records stay as they are)
    Payment unused;
    for (std::uint32_t i = 0; i < whole; ++i)
      if (PaymentOf(p, Part::kUnderground, static_cast<std::uint16_t>(first + i),
                    run.traders.data() + std::size_t{i} * kTraderRecordSize, unused))
        ++planning.undergroundPaid;
  }
  const std::vector<Payment> payments = PaymentsOf(run, p, planning.part, first, whole);
  if (payments.empty()) return;
  BatchEntry& batch = planning.entry.batch;
  batch.first = static_cast<std::uint16_t>(first);
  batch.last = static_cast<std::uint16_t>(first + whole - 1);
  batch.time = StampTime(run);
  batch.messagesBefore = planning.messages;
  batch.names = TraderNamesDigest(run.traders.data(), whole);
  batch.paid.clear();
  for (const Payment& payment : payments) batch.paid.push_back(payment.paid);
  AddGroupStep(run, planning.entry);
  planning.messages += 2 * payments.size();
  planning.plan.paid += payments.size();
}

// The traders of the batch from `first` on, read into run.traders: how many
// were read whole (fewer than a batch's at the end of the game, or where a
// read ended early: `read` says so).
std::uint32_t ReadBatch(Run& run, std::uint32_t first, FileStep& read) {
  const std::uint32_t wanted =
      std::min<std::uint32_t>(kTradersPerBatch, std::uint32_t{TraderCount(run.game.config)} - first + 1);
  run.traders.resize(std::size_t{wanted} * kTraderRecordSize);
  std::uint32_t whole = 0;
  read = ReadTraders(run.game, static_cast<std::uint16_t>(first), wanted, run.traders.data(), whole);
  return whole;
}

// The plan of a part from `position` on, recorded as one sync group of the
// journal before any of it is made: its announcement (unless made already)
// and every batch in which a trader is paid, traders read a batch at a time.
PartPlan PlanPart(Run& run, const PaydayEntry& p, Part part, const PaydayPosition& position,
                  JournalEntry& announcement, std::uint64_t* undergroundPaid = nullptr) {
  Planning planning = BeginPlan(run, p, part, position, run.game.messages.records, announcement);
  planning.countUnderground = undergroundPaid != nullptr;
  while (planning.next <= TraderCount(run.game.config)) {
    AtSafePoint(run);
    FileStep read;
    PlanBatch(run, p, planning, ReadBatch(run, planning.next, read));
    if (Failed(read)) {
      planning.plan.shortRead = read;  // no trader past it is looked at
      break;
    }
  }
  EndStepGroup(run);
  if (undergroundPaid != nullptr) *undergroundPaid = planning.undergroundPaid;
  return planning.plan;
}

// A batch as its journal entry records it: its traders read again, each
// paid trader's credits made what the entry holds (they must be what it
// holds from before, or the run stops: TWUSER.DAT changed under it, and the
// next run completes the payday from the journal), the credits of the first
// to the last paid trader in one write (the records between go back as they
// were read), every message line in one append, and their progress lines.
void MakeBatch(Run& run, const PaydayEntry& p, const BatchEntry& b) {
  const std::uint32_t count = std::uint32_t{b.last} - b.first + 1;
  run.traders.resize(std::size_t{count} * kTraderRecordSize);
  std::uint32_t whole = 0;
  const FileStep read = ReadTraders(run.game, b.first, count, run.traders.data(), whole);
  if (whole < count) EndIfFailed(run, read);
  const auto recordOf = [&](const PaidTrader& t) {
    return run.traders.data() + (std::size_t{t.number} - b.first) * kTraderRecordSize;
  };
  for (const PaidTrader& t : b.paid) {
    std::uint8_t* record = recordOf(t);
    if (CreditsAt(record).bytes != t.before.bytes) {
      WriteProgressLine(run, 12,
                        kBulletText + " TWUSER.DAT changed while the payday ran; the payday stops here...");
      run.failure =
          HostPathOf(run.game, FileStep{GameFileId::kTraders, StepKind::kRead, t.number, HostResult{}}) +
          ": trader " + DecimalText(t.number) +
          " changed while the payday ran (another program wrote it); the next run completes the payday";
      throw ProgramExit{9, ""};
    }
    std::copy(t.after.bytes.begin(), t.after.bytes.end(), record + trader_field::kCredits);
  }
  WritePaidCredits(run, b.first, b.paid.front().number, b.paid.back().number);
  // Paid from here on, whatever becomes of the messages (the next run
  // completes them): counted now.
  for (const PaidTrader& t : b.paid)
    CountPaidTrader(run, b.part, t.pay, HeldAtCeiling(p.rules, b.part, recordOf(t), t.pay));
  std::string messages;
  messages.reserve(b.paid.size() * 2 * kTraderMessageRecordSize);
  std::vector<Text> amounts;
  amounts.reserve(b.paid.size());
  for (const PaidTrader& t : b.paid) {
    amounts.push_back(AmountText(t.pay));
    AppendMessageRecords(messages, b.part, t.number, amounts.back(), b.time, b.gameDate);
  }
  EndIfFailed(run, AppendRecords(run.game, run.game.messages, messages));
  for (std::size_t i = 0; i < b.paid.size(); ++i)
    ShowPaidTrader(run,
                   CountedStringView(recordOf(b.paid[i]) + trader_field::kName, trader_field::kNameCapacity),
                   amounts[i]);
}

// The batches of a part as its plan records them, read back from the
// journal a little at a time. With `alongside`, the plan of the part that
// follows is made from the same reads: every batch of traders is read,
// made where the plan has it, and planned for that part.
void MakePart(Run& run, const PaydayEntry& p, const PartPlan& plan, JournalReader& reader,
              Planning* alongside) {
  if (plan.paid == 0) reader.offset = reader.end;  // no batch to read back
  JournalEntry e;
  const auto nextBatch = [&]() {
    while (NextEntry(reader, e))
      if (e.kind == EntryKind::kBatch) return true;
    if (reader.offset < reader.end) JournalReadBackFailed(run, reader.failure);
    return false;
  };
  bool have = nextBatch();
  if (alongside == nullptr) {
    for (; have; have = nextBatch()) {
      AtSafePoint(run);
      FlushConsoleWhenDue(run.console);
      MakeBatch(run, p, e.batch);
    }
  } else {
    while (alongside->next <= TraderCount(run.game.config)) {
      AtSafePoint(run);
      FlushConsoleWhenDue(run.console);
      FileStep read;
      std::uint32_t whole = 0;
      if (have && e.batch.first == alongside->next) {
        MakeBatch(run, p, e.batch);  // its traders read, and paid
        whole = std::uint32_t{e.batch.last} - e.batch.first + 1;
        have = nextBatch();
      } else {
        whole = ReadBatch(run, alongside->next, read);
      }
      PlanBatch(run, p, *alongside, whole);
      if (Failed(read)) {
        alongside->plan.shortRead = read;
        break;
      }
    }
  }
  run.journal.bytes = JournalBytes{};
}

// The reader of a part's plan, as its sync group holds it (to be taken
// before another group begins).
JournalReader PlanReader(Run& run, const PartPlan& plan) {
  constexpr std::size_t kReadBack = 32 * 1024;
  return GroupReader(run.journal.writer, plan.groupStart, run.journal.bytes, kReadBack);
}

void AnnounceIn(Run& run, const PaydayEntry& p, Part part, const PaydayPosition& position,
                const JournalEntry& announcement) {
  if (position.announced[PartIndex(part)]) return;
  AppendGameLogLine(run, PartAnnouncement(part, announcement.announcement.time, p.gameDate),
                    announcement.announcement.time, p.gameDate);
}

// The parts still to be made from `position` on. Each part's plan is made
// durable before any of it is made, then its announcement, then its
// batches; where both parts are made, the Underground's plan is made while
// the Federation's batches are, from the same reads of TWUSER.DAT (the
// Underground pays no trader the Federation does).
void RunParts(Run& run, const PaydayEntry& p, const PaydayPosition& position) {
  const bool federation = !p.rules.NG && !position.announced[1];
  const bool underground = !p.rules.NE;
  JournalEntry undergroundAnnouncement;
  PartPlan undergroundPlan;
  bool undergroundPlanned = false;
  if (federation) {
    run.partRan[0] = true;
    WriteProgressLine(run, 10, "  " + kBulletText + " The Federation passes out paychecks...");
    JournalEntry announcement;
    // (a read that ended early ends the payday once the Federation's
    // traders before it are paid: the Underground is not planned then; and
    // a payday that goes on from a cut one plans it alongside only where the
    // two parts begin at the same trader, their batches alike)
    const bool sameStart = underground && position.nextTrader[0] == position.nextTrader[1];
    std::uint64_t undergroundPaid = 0;
    const PartPlan plan =
        PlanPart(run, p, Part::kFederation, position, announcement, sameStart ? &undergroundPaid : nullptr);
    ReserveRoomForMessages(run, 2 * (plan.paid + undergroundPaid));
    AnnounceIn(run, p, Part::kFederation, position, announcement);
    JournalReader reader = PlanReader(run, plan);
    if (sameStart && !Failed(plan.shortRead)) {
      Planning alongside = BeginPlan(run, p, Part::kUnderground, position,
                                     run.game.messages.records + 2 * plan.paid, undergroundAnnouncement);
      MakePart(run, p, plan, reader, &alongside);
      EndStepGroup(run);
      undergroundPlan = alongside.plan;
      undergroundPlanned = true;
    } else {
      MakePart(run, p, plan, reader, nullptr);
    }
    // A read that ended early fails once the whole records are paid.
    EndIfFailed(run, plan.shortRead);
    WriteLine(run.console, "");
  }
  if (underground) {
    run.partRan[1] = true;
    if (!undergroundPlanned)
      undergroundPlan = PlanPart(run, p, Part::kUnderground, position, undergroundAnnouncement);
    // (room made for its messages with the Federation's, where it was
    // planned alongside: the reservation finds it made)
    ReserveRoomForMessages(run, 2 * undergroundPlan.paid);
    AnnounceIn(run, p, Part::kUnderground, position, undergroundAnnouncement);
    WriteProgressLine(run, 10, "  " + kBulletText + " The Underground funds its Rebels...");
    JournalReader reader = PlanReader(run, undergroundPlan);
    MakePart(run, p, undergroundPlan, reader, nullptr);
    EndIfFailed(run, undergroundPlan.shortRead);
  }
}

// The payday complete: the game files on disk, then its kDone entry, which
// holds what it paid; that is the last payday now, for a journal file
// that a later step of this run begins.
void FinishPayday(Run& run, const PaydayEntry& payday) {
  // The lines so far are shown while the files are synced, which may take a
  // while.
  FlushConsole(run.console);
  const PaydaySummary summary = SummaryOf(run.payday, payday);
  RecordDone(run, &summary);
  JournalState& found = run.journal.found;
  found.lastPaydayKnown = true;
  found.lastPaydayDay = payday.day;
  found.lastPaydayClock = payday.clock;
  found.game = GameIdentityOf(run.game);
  KeepPaydaySummary(found, summary);
}

// A payday's line of what a part paid: "Federation: 7,146 traders paid
// 123,456,789 credits (3 held at the ceiling)".
Text PartSummaryLine(int side, const PartTotals& t) {
  Text line = kBulletText + (side == 0 ? " Federation: " : " Underground: ") + Grouped(t.traders) +
              (t.traders == 1 ? " trader" : " traders") + " paid " + Grouped(t.credits) + " credits";
  if (t.heldAtCeiling > 0) line += " (" + Grouped(t.heldAtCeiling) + " held at the ceiling)";
  return line;
}

// What the payday paid, a line per part it makes, on the console (the run
// log keeps its lines as they are); for a completion, how many of its
// traders this run paid. A preview says what it would pay in its own lines.
void ShowPaydaySummary(Run& run, const PaydayEntry& payday) {
  if (IsPreview(run)) return;
  const PaydaySummary summary = SummaryOf(run.payday, payday);
  SetForeground(run.console, 14);
  for (const int side : {0, 1}) {
    if (!summary.made[side]) continue;
    Text line = PartSummaryLine(side, run.payday.paid[side]);
    if (run.payday.afterCut) {
      const std::uint32_t now = run.payday.paid[side].traders - run.payday.paidEarlier[side];
      line += ", " + Grouped(now) + " of them in this run";
    }
    WriteLine(run.console, line);
  }
}

}  // namespace

std::int64_t GoodTraderPay(const PayRules& r, std::int32_t alignment, std::int32_t experience) {
  // With the options' ranges each product stays below 2^42: no overflow.
  return (std::int64_t{alignment} - r.GAR) * r.GA + r.GB + (std::int64_t{experience} - r.GER) * r.GE;
}

std::int64_t EvilTraderPay(const PayRules& r, std::int32_t alignment, std::int32_t experience) {
  return (Magnitude(alignment) - Magnitude(r.EAR)) * r.EA + r.EB + (std::int64_t{experience} - r.EER) * r.EE;
}

double PayUnderCeiling(double credits, double pay) {
  return credits + pay > kCreditCeiling ? kCreditCeiling - credits : pay;
}

// (no width: the digits and commas alone, as the trimmed text of a width of 10)
Text AmountText(double pay) { return GroupedNumber(pay, 0, 0); }

void AppendMessageRecords(std::string& bytes, Part part, std::uint16_t trader, const Text& amount,
                          const Text& time, const Text& gameDate) {
  // The texts of the two lines; the second holds the amount.
  constexpr std::string_view kFederationFirst =
      "~cFor your assistance in fighting the onslaught of Evil Scum,";
  constexpr std::string_view kFederationSecond = "~cyou are awarded a paycheck totaling ~2";
  constexpr std::string_view kUndergroundFirst =
      "~cFor assisting the struggling rebellion against the Federation,";
  constexpr std::string_view kUndergroundSecond = "~GKAL DURAK ~cand the ~GUNDERGROUND ~cslip you ~2";
  constexpr std::string_view kCredits = "~c Credits!";
  const auto append = [&](std::string_view text, std::int16_t tag) {
    const TraderMessageRecord record = MakeTraderMessage(text, trader, tag, time, gameDate);
    bytes.append(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
  };
  const bool federation = part == Part::kFederation;
  append(federation ? kFederationFirst : kUndergroundFirst, federation ? -4 : 0);
  const std::string_view opening = federation ? kFederationSecond : kUndergroundSecond;
  char second[160];
  std::size_t length = 0;
  for (const std::string_view piece : {opening, std::string_view(amount), kCredits}) {
    const std::size_t n = std::min(piece.size(), sizeof second - length);
    std::memcpy(second + length, piece.data(), n);
    length += n;
  }
  append(std::string_view(second, length), 0);
}

Text PartAnnouncement(Part part, const Text& time, const Text& gameDate) {
  const char* opening = part == Part::kFederation ? "~Z~Z~c The~G FEDERATION~c passed out paychecks at ~2"
                                                  : "~Z~Z~c The~G UNDERGROUND~c funded its rebels at ~2";
  return Text(opening) + TrimLeft(time) + "~c" + " on " + "~2" + TrimLeft(TrimRight(gameDate)) + " " + "~Z" +
         "~Z";
}

SixByteReal CreditsAt(const std::uint8_t* record) {
  SixByteReal real;
  std::copy_n(record + trader_field::kCredits, kSixByteRealSize, real.bytes.begin());
  return real;
}

void WritePaidCredits(Run& run, std::uint32_t first, std::uint32_t lowest, std::uint32_t highest) {
  const std::uint64_t base = std::uint64_t{first} * kTraderRecordSize;
  const std::uint64_t from = std::uint64_t{lowest} * kTraderRecordSize + trader_field::kCredits;
  const std::uint64_t to =
      std::uint64_t{highest} * kTraderRecordSize + trader_field::kCredits + kSixByteRealSize;
  EndIfFailed(run, WriteTraderBytes(run.game, from, run.traders.data() + (from - base),
                                    static_cast<std::size_t>(to - from)));
}

void ShowPaidTrader(Run& run, std::string_view name, std::string_view amountText) {
  const std::string_view kHead = kPaidHead;
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  Console& c = run.console;
  // The whole line, made once in the run's reused text: the run log's line,
  // and the console's where no colour changes between its pieces.
  const bool colours = c.settings.screen || c.settings.color;
  Text& line = run.lineText;
  if (InUse(run.log) || !colours) {
    line.clear();
    line.append(kHead).append(name).append(" receives ").append(amountText).append(" credits...");
  }
  // A quiet run keeps the traders' lines off the console (cron mail, the
  // system journal), and in the run log.
  if (!run.quiet && !colours) {
    WriteText(c, line);
    WriteLineEnd(c);
  } else if (!run.quiet) {
    SetForeground(c, 10);
    WriteText(c, kHead);
    WriteText(c, name);
    SetForeground(c, 2);
    WriteText(c, " receives ");
    SetForeground(c, 10);
    WriteText(c, amountText);
    SetForeground(c, 2);
    WriteText(c, " credits...");
    WriteLineEnd(c);
  }
  if (InUse(run.log)) WriteRunLogLine(run.log, line);
}

void CountPaidTrader(Run& run, Part part, double pay, bool held) {
  for (PartTotals* totals : {&run.paid[PartIndex(part)], &run.payday.paid[PartIndex(part)]}) {
    ++totals->traders;
    totals->credits += pay;
    if (held) ++totals->heldAtCeiling;
  }
}

void CountEarlierPaidTrader(Run& run, Part part, double pay, bool held) {
  PartTotals& totals = run.payday.paid[PartIndex(part)];
  ++totals.traders;
  totals.credits += pay;
  if (held) ++totals.heldAtCeiling;
  ++run.payday.paidEarlier[PartIndex(part)];
}

bool HeldAtCeiling(const PayRules& rules, Part part, const std::uint8_t* record, double pay) {
  const std::int32_t alignment = GetInt32(record + trader_field::kAlignment);
  const std::int32_t experience = GetInt32(record + trader_field::kExperience);
  const std::int64_t amount = part == Part::kFederation ? GoodTraderPay(rules, alignment, experience)
                                                        : EvilTraderPay(rules, alignment, experience);
  return pay < static_cast<double>(amount);
}

void ReserveRoomForMessages(Run& run, std::uint64_t records) {
  if (records == 0) return;
  std::uint64_t missing = 0;
  const FileStep reserved = ReserveMessageRoom(run.game, records, missing);
  try {
    EndIfFailed(run, reserved);
  } catch (ProgramExit&) {
    if (missing > 0)
      run.failure += "; the payday's " + Grouped(static_cast<double>(records)) + " message records need " +
                     Grouped(static_cast<double>(records * kTraderMessageRecordSize)) + " bytes, and " +
                     Grouped(static_cast<double>(missing)) +
                     " of them are missing on its disk: free that room, and run again";
    throw;
  }
}

std::uint64_t MessagesOfPayday(Run& run, const PayRules& rules, const bool parts[2], FileStep& read) {
  PaydayEntry p;
  p.rules = rules;
  std::uint64_t paid = 0;
  Payment unused;
  for (std::uint32_t first = 1; first <= TraderCount(run.game.config); first += kTradersPerBatch) {
    const std::uint32_t whole = ReadBatch(run, first, read);
    for (std::uint32_t i = 0; i < whole; ++i) {
      const std::uint8_t* record = run.traders.data() + std::size_t{i} * kTraderRecordSize;
      const auto n = static_cast<std::uint16_t>(first + i);
      // (the parts pay different traders)
      if ((parts[0] && PaymentOf(p, Part::kFederation, n, record, unused)) ||
          (parts[1] && PaymentOf(p, Part::kUnderground, n, record, unused)))
        ++paid;
    }
    if (Failed(read)) break;
  }
  return 2 * paid;
}

PaydaySummary SummaryOf(const PaydayProgress& progress, const PaydayEntry& payday) {
  PaydaySummary s;
  s.day = payday.day;
  s.clock = payday.clock;
  s.afterCut = progress.afterCut;
  s.made[0] = !payday.rules.NG;
  s.made[1] = !payday.rules.NE;
  for (const int side : {0, 1}) {
    if (!s.made[side]) continue;
    const PartTotals& t = progress.paid[side];
    s.parts[side] = PartSum{t.traders, t.credits, t.heldAtCeiling};
  }
  return s;
}

void ConfinePaydayLines(Run& run) {
  if (run.paydayWindow) return;
  SetWindow(run.console, 1, CursorRow(run.console), 80, 23);
  run.paydayWindow = true;
}

void CarryOnPayday(Run& run, const PaydayEntry& payday, const PaydayPosition& position) {
  ConfinePaydayLines(run);
  RunParts(run, payday, position);
  FinishPayday(run, payday);
  WriteProgressLine(
      run, 15, kBulletText + " The payday of " + TrimLeft(TrimRight(payday.gameDate)) + " is complete...");
  ShowPaydaySummary(run, payday);
  run.payday = PaydayProgress{};
}

void RunPayday(Run& run) {
  WriteProgressLine(run, 15, kBulletText + " Checking Day...");
  if (!run.rules.PayDay) {
    WriteProgressLine(run, 12, kBulletText + " Today is not PayDay...");
    return;
  }
  const std::int32_t today = DateToDays(run.calendar, TodayText(run.calendar));
  const JournalState& last = run.journal.found;
  if (PaydayMade(last, today) && !run.again) {
    if (last.lastPaydayDay == today)
      WriteProgressLine(run, 12,
                        kBulletText + " Today's payday was made at " +
                            TrimLeft(TimeText(run.calendar, kStampFlags, last.lastPaydayClock)) + "...");
    else
      WriteProgressLine(run, 12,
                        kBulletText + " The last payday was made on " +
                            DateDisplayText(run.calendar, DaysToDate(run.calendar, last.lastPaydayDay)) +
                            ", after today: the clock is behind it...");
    return;
  }
  PaydayEntry payday;
  payday.day = today;
  payday.clock = ClockText();
  payday.gameDay = GameDay(run.game.config);
  payday.gameDate = run.gameDate;
  payday.rules = run.rules;
  // A TWUSER.DAT that holds fewer traders than the game counts ends the run
  // before the payday begins: no trader is paid, and none is left part-paid.
  EndIfFailed(run, CheckTraderFileSize(run.game));
  run.payday = PaydayProgress{};
  RecordPaydayStart(run, payday);
  ConfinePaydayLines(run);
  RunParts(run, payday, PaydayPosition{});
  FinishPayday(run, payday);
  WriteProgressLine(run, 15, kBulletText + " KELVORAN run is complete...");
  ShowPaydaySummary(run, payday);
}

}  // namespace kv
