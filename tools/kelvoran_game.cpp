// kelvoran-game: makes a sample TradeWars 2002 game directory and lists what
// its files hold, so that a sysop (and the tests) can see what a run changed.
//
//   kelvoran-game new DIR [--traders N] [--variant V] [--force]
//   kelvoran-game traders DIR [--raw]
//   kelvoran-game messages DIR [--raw]
//   kelvoran-game log DIR [--raw]
#include <locale.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "gamedata/records.h"
#include "host/host_files.h"
#include "listing/game_listing.h"

namespace {

// Dispatches on the first argument: "new" writes a made-up game, and the three listing commands
// read one and print it to standard output. NewGame parses its options, has PrepareGameDirectory
// make or clear the directory, then fills the config and the traders from one random generator, so
// the order of the draws decides the bytes. The listings get a file through ReadFile, cut it into
// whole records and print a heading and one line per record. A step that cannot go on calls Fail,
// whose exception main turns into a message and an exit status.
constexpr char kUsage[] =
    "usage: kelvoran-game new DIR [--traders N] [--variant V] [--force]\n"
    "       kelvoran-game traders|messages|log DIR [--raw]\n"
    "       kelvoran-game --help\n";

constexpr char kHelp[] =
    "\n"
    "Makes a sample TradeWars 2002 game directory and lists what its files hold.\n"
    "\n"
    "  new DIR       make a sample game in DIR: TWCFIG.DAT, and TWUSER.DAT with N\n"
    "                traders (--traders, default 20, at most 65535): good, evil and\n"
    "                neutral, some inactive or nameless, some near the credit ceiling.\n"
    "                The same variant V (--variant, default 1) makes the same game.\n"
    "                DIR is made when missing; an existing DIR must be empty, unless\n"
    "                --force, which replaces the game files (TWCFIG.DAT, TWUSER.DAT,\n"
    "                TWSMF.DAT, TWOPENG.DAT) and KEL-VORAN's own (KELVORAN.INS,\n"
    "                KELVORAN.LOG, KELVORAN.JNL, and the .new files of an install\n"
    "                or a payday cut off) there and keeps every other file.\n"
    "  traders DIR   list the traders of TWUSER.DAT: number, name, active,\n"
    "                alignment, experience, credits\n"
    "  messages DIR  list the message lines of TWSMF.DAT: recipient, tag, time,\n"
    "                date, text\n"
    "  log DIR       list the lines of the game's log TWOPENG.DAT: time, date, text\n"
    "  --help        print this text\n"
    "\n"
    "The listings strip the game's colour codes (~c, ~2, ...); --raw keeps them.\n"
    "A file that ends in a partial record is listed up to its last whole record,\n"
    "as the game reads it, with a note on standard error.\n"
    "\n"
    "Exit status: 0 done; 1 a file or directory could not be read, written or\n"
    "replaced; 2 a usage error.\n";

// Thrown by Fail and caught in main, where `message` goes to standard error and `code` becomes the
// exit status. It has no base class, so a handler for std::exception would miss it.
struct Failure {
  std::string message;
  int code;
};

// Being noreturn lets callers use it as the last statement of a check, or of main's try block,
// without a return after it. The default status 1 is for file trouble; usage errors pass 2.
[[noreturn]] void Fail(const std::string& message, int code = 1) { throw Failure{message, code}; }

// Adds a slash only where one is needed: "game" and "game/" both give "game/TWUSER.DAT". An empty
// directory gives the bare name, not a path from the root.
std::string PathIn(const std::string& dir, const char* name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A game file is found under its name in any letter case, as the payday
// finds it (twcfig.dat on a game copied from DOS).
std::string ReadFile(const std::string& dir, const char* name) {
  const kv::HostPath host = kv::ResolveHostPath(PathIn(dir, name));
  // If no file is resolved, the plain path is tried instead, so the open reports its failure under
  // the name that was asked for.
  const std::string path = host.result == 0 ? host.path : PathIn(dir, name);
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path + ": cannot be read: " + std::strerror(errno));
  std::ostringstream contents;
  // An empty file inserts nothing and sets the fail bit of `contents`, which is not checked: the
  // result is then an empty string, not an error.
  contents << in.rdbuf();
  return contents.str();
}

// Writes under exactly the name given, with no search for another letter case as in ReadFile.
// Binary mode keeps record bytes that look like line ends from being translated.
void WriteFile(const std::string& dir, const char* name, const std::string& bytes) {
  const std::string path = PathIn(dir, name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, because buffered bytes may reach the disk only here: a full disk can
  // show up as late as this.
  out.close();
  if (!out) Fail(path + ": cannot be written: " + std::strerror(errno));
}

// The listings show the game's glyphs in UTF-8 where the program's console
// does: when the locale's codeset is UTF-8 (found by the console's platform
// file).
bool Utf8Output() { return kv::DetectConsoleSettings(1, 0).utf8; }

std::uint32_t ParseNumber(const std::string& text, const char* what, std::uint32_t max) {
  // Digits only, so signs, spaces and hex are refused. Ten digits are enough for any 32-bit value
  // and keep stoull from overflowing; leading zeros count towards the ten.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10)
    Fail(std::string(what) + " must be a whole number, not \"" + text + "\"", 2);
  const unsigned long long value = std::stoull(text);
  // Compared before the narrowing cast, which would turn 4294967296 into 0 and let it through.
  if (value > max) Fail(std::string(what) + " must be at most " + std::to_string(max) + ", not " + text, 2);
  return static_cast<std::uint32_t>(value);
}

// The whole records of a file. A partial record at the end (a write that was
// cut short) is left out, as the game leaves it out, with a note.
template <class Record>
std::vector<Record> Records(const std::string& dir, const char* name) {
  const kv::FileRecords<Record> file = kv::RecordsOf<Record>(ReadFile(dir, name));
  if (file.partialBytes != 0)
    std::fprintf(stderr, "kelvoran-game: %s: ends in a partial record of %zu bytes, not listed\n",
                 PathIn(dir, name).c_str(), file.partialBytes);
  return file.records;
}

kv::GameConfigRecord ReadConfig(const std::string& dir) {
  const std::string bytes = ReadFile(dir, "TWCFIG.DAT");
  // Must come before the memcpy, which takes a whole record from the string. A longer file is
  // accepted and only its first record is used.
  if (bytes.size() < kv::kGameConfigRecordSize)
    Fail(PathIn(dir, "TWCFIG.DAT") + ": " + std::to_string(bytes.size()) + " bytes, shorter than one " +
         std::to_string(kv::kGameConfigRecordSize) + "-byte record");
  kv::GameConfigRecord config;
  std::memcpy(config.bytes.data(), bytes.data(), config.bytes.size());
  return config;
}

// --- new ---------------------------------------------------------------

const char* const kFirst[] = {"Nova",  "Rask", "Vela",  "Orin", "Tamsin", "Kade", "Lyra", "Brannoc",
                              "Sable", "Ivo",  "Marek", "Juno", "Corvin", "Elsa", "Dax",  "Wren"};
const char* const kLast[] = {"Starfall", "Voss",  "Quill",   "Hale",   "Drummond",  "Okafor", "Reyes",
                             "Kestrel",  "Marsh", "Ashdown", "Thorne", "Lindqvist", "Moreau", "Tan"};

std::string Name(std::mt19937& random, std::uint32_t n) {
  // The two draws in this order, so that the same variant makes the same
  // names with any compiler (the operands of + have no set order).
  const std::size_t last = random() % 14;
  // 16 and the 14 above are the lengths of kFirst and kLast; a change to either list needs the
  // same change here, and alters the names that a variant gives.
  const std::size_t first = random() % 16;
  std::string name = std::string(kFirst[first]) + " " + kLast[last];
  if (n % 7 == 0) name = "Captain " + name;
  return name.substr(0, kv::trader_field::kNameCapacity);
}

// Takes one draw for each byte and keeps its low 8 bits, so the size of a record also decides
// where the draws after it start.
void FillRandom(std::mt19937& random, std::uint8_t* begin, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) begin[i] = static_cast<std::uint8_t>(random());
}

// Both ends are included; `low` must not be above `high`.
std::int32_t Between(std::mt19937& random, std::int32_t low, std::int32_t high) {
  return std::uniform_int_distribution<std::int32_t>(low, high)(random);
}

kv::TraderRecord MakeTrader(std::mt19937& random, std::uint32_t n) {
  using namespace kv::trader_field;
  kv::TraderRecord r;
  // The noise goes in first and the known fields are set over it, so the bytes not set below stay
  // random. Filling later would wipe the fields.
  FillRandom(random, r.bytes.data(), r.bytes.size());
  std::int32_t alignment = 0;
  // Two cases of four give a good trader, one an evil and one a neutral, so about half are good.
  // The ranges do not overlap: neutral stops at 999 either way.
  switch (random() % 4) {
    case 0:
    case 1: alignment = Between(random, 1000, 6000); break;
    case 2: alignment = Between(random, -6000, -1000); break;
    default: alignment = Between(random, -999, 999); break;
  }
  const std::int32_t experience = Between(random, 0, 9000);
  double credits = Between(random, 0, 500000);
  // About one trader in eight gets between 1,999,980,000 and 2,000,000,000 credits in place of the
  // ordinary sum.
  if (random() % 8 == 0) credits = 2000000000.0 - Between(random, 0, 20000);
  // Numbers 10, 20 and so on get no name, and take no draws for one. With the default 20 traders,
  // 10 and 20 are nameless and 9 and 18 inactive; number 90 would be both.
  kv::PutCountedString(&r.bytes[kName], kNameCapacity, n % 10 == 0 ? std::string() : Name(random, n));
  r.bytes[kActive] = n % 9 == 0 ? 0 : 1;
  kv::PutInt32(&r.bytes[kAlignment], alignment);
  kv::PutInt32(&r.bytes[kExperience], experience);
  kv::SetTraderCredits(r, credits);
  return r;
}

// The files that `new --force` replaces: the game's and those KEL-VORAN keeps
// beside them. Any letter case counts, as for the program, which finds
// twuser.dat as TWUSER.DAT.
constexpr const char* kReplacedFiles[] = {"TWCFIG.DAT",   "TWUSER.DAT",   "TWSMF.DAT",
                                          "TWOPENG.DAT",  "KELVORAN.INS", "KELVORAN.INS.NEW",
                                          "KELVORAN.LOG", "KELVORAN.JNL", "KELVORAN.JNL.NEW"};

bool IsReplacedFile(const std::string& name) {
  // Folds ASCII letters only, whatever the locale, and then compares the whole name: "twuser.dat"
  // matches, "TWUSER.DAT.BAK" does not and is kept.
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const char* replaced : kReplacedFiles)
    if (upper == replaced) return true;
  return false;
}

// Makes the directory of a new game, or readies an existing one: an empty
// directory is used as it is; one that holds anything is refused unless
// `force`, and then loses the files that the new game replaces.
void PrepareGameDirectory(const std::string& dir, bool force) {
  namespace fs = std::filesystem;
  std::error_code error;
  // True only when the directory was newly made. One that already exists gives false with no error
  // and goes on to the checks below. Parent directories are not made.
  if (fs::create_directory(dir, error)) return;
  if (error) {
    if (fs::exists(dir) && !fs::is_directory(dir)) Fail(dir + ": exists and is not a directory");
    Fail(dir + ": cannot be made: " + error.message());
  }
  fs::directory_iterator entries(dir, error);
  if (error) Fail(dir + ": cannot be read: " + error.message());
  // A default-made iterator marks the end, so equality means an empty directory. The comparison
  // does not advance `entries`, and the loop below still starts at the first entry.
  if (entries == fs::directory_iterator()) return;
  if (!force) Fail(dir + ": exists and is not empty (--force replaces the game there)");
  for (const fs::directory_entry& entry : entries) {
    if (!IsReplacedFile(entry.path().filename().string())) continue;
    if (entry.is_directory()) Fail(entry.path().string() + ": is a directory, not a game file");
    // Removed rather than left to be overwritten: WriteFile uses upper-case names, so where case
    // matters an old twuser.dat would stay beside the new TWUSER.DAT.
    if (!fs::remove(entry.path(), error))
      Fail(entry.path().string() + ": cannot be removed: " + error.message());
  }
}

int NewGame(const std::vector<std::string>& args) {
  if (args.empty()) Fail("new needs a directory", 2);
  const std::string dir = args[0];
  std::uint32_t traders = 20, variant = 1;  // the same variant makes the same game
  bool force = false;
  // The options are all parsed before PrepareGameDirectory runs, so a usage error leaves the
  // directory untouched. A --traders or --variant with no value after it ends up as an unknown
  // option; of a repeated option the last value counts.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--force") {
      force = true;
    } else if ((args[i] == "--traders" || args[i] == "--variant") && i + 1 < args.size()) {
      if (args[i] == "--traders")
        traders = ParseNumber(args[i + 1], "--traders", 65535);
      else
        variant = ParseNumber(args[i + 1], "--variant", 0xFFFFFFFFu);
      ++i;
    } else {
      Fail("new: unknown option \"" + args[i] + "\"", 2);
    }
  }
  PrepareGameDirectory(dir, force);
  // Config first, then traders in order of number, and the count does not affect the draws: with
  // the same variant, --traders 5 makes the first five traders of --traders 20.
  std::mt19937 random(variant);

  kv::GameConfigRecord config;
  FillRandom(random, config.bytes.data(), config.bytes.size());
  kv::PutInt16(&config.bytes[kv::config_field::kInitialGameDay], 1200);
  // The cast loses nothing, since ParseNumber has capped the count at 65535.
  kv::PutUint16(&config.bytes[kv::config_field::kTraderCount], static_cast<std::uint16_t>(traders));
  kv::SetGameDay(config, 1250);
  WriteFile(dir, "TWCFIG.DAT", std::string(config.bytes.begin(), config.bytes.end()));

  std::string users;
  users.reserve((traders + 1) * kv::kTraderRecordSize);
  // Record 0 belongs to no trader but has to be there, so that trader n is record n. 20 traders
  // make 21 records, and --traders 0 leaves this one alone.
  kv::TraderRecord empty;
  users.append(empty.bytes.begin(), empty.bytes.end());
  for (std::uint32_t n = 1; n <= traders; ++n) {
    const kv::TraderRecord r = MakeTrader(random, n);
    users.append(r.bytes.begin(), r.bytes.end());
  }
  WriteFile(dir, "TWUSER.DAT", users);
  std::printf("%s: a game of %" PRIu32 " traders\n", dir.c_str(), traders);
  return 0;
}

// --- listings ----------------------------------------------------------

int ListTraders(const std::string& dir, bool raw) {
  const kv::GameConfigRecord config = ReadConfig(dir);
  const std::vector<kv::TraderRecord> traders = Records<kv::TraderRecord>(dir, "TWUSER.DAT");
  const std::uint32_t count = kv::TraderCount(config);
  // Record 0 is not in the count, so 20 traders need 21 records. This keeps traders[n] below
  // within the vector, and comes before the heading so that a mismatch prints no listing. Records
  // beyond the count are not listed.
  if (traders.size() < count + 1u)
    Fail(PathIn(dir, "TWUSER.DAT") + ": holds " + std::to_string(traders.size()) +
         " records, but TWCFIG.DAT counts " + std::to_string(count) + " traders after record 0");
  const bool utf8 = Utf8Output();
  std::printf("%s\n", kv::TraderHeading().c_str());
  for (std::uint32_t n = 1; n <= count; ++n)
    std::printf("%s\n", kv::TraderLine(n, traders[n], raw, utf8).c_str());
  return 0;
}

int ListMessages(const std::string& dir, bool raw) {
  const bool utf8 = Utf8Output();
  // Printed before the file is read, so a file that cannot be read still leaves the heading on
  // standard output. An empty file gives the heading alone and status 0.
  std::printf("%s\n", kv::MessageHeading().c_str());
  for (const auto& r : Records<kv::TraderMessageRecord>(dir, "TWSMF.DAT"))
    std::printf("%s\n", kv::MessageLine(r, raw, utf8).c_str());
  return 0;
}

int ListLog(const std::string& dir, bool raw) {
  const bool utf8 = Utf8Output();
  std::printf("%s\n", kv::LogHeading().c_str());
  for (const auto& r : Records<kv::GameLogRecord>(dir, "TWOPENG.DAT"))
    std::printf("%s\n", kv::LogLine(r, raw, utf8).c_str());
  return 0;
}

int Listing(const std::string& command, const std::vector<std::string>& args) {
  std::string dir;
  bool raw = false;
  // --raw may stand before or after the directory. The first other argument is the directory, even
  // if it starts with dashes, and a second one is a usage error.
  for (const std::string& arg : args) {
    if (arg == "--raw")
      raw = true;
    else if (dir.empty())
      dir = arg;
    else
      Fail(command + ": unexpected \"" + arg + "\"", 2);
  }
  if (dir.empty()) Fail(command + " needs a directory", 2);
  if (command == "traders") return ListTraders(dir, raw);
  if (command == "messages") return ListMessages(dir, raw);
  // Only "log" is left here, as main passes on no other command; a new listing needs a test in
  // both places.
  return ListLog(dir, raw);
}

}  // namespace

int main(int argc, char** argv) {
  // A program starts in the "C" locale; this takes up the user's, and has to come before
  // Utf8Output looks at the codeset.
  setlocale(LC_ALL, "");
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.empty()) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    if (args[0] == "--help") {
      std::printf("%s%s", kUsage, kHelp);
      return 0;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "new") return NewGame(rest);
    if (args[0] == "traders" || args[0] == "messages" || args[0] == "log") return Listing(args[0], rest);
    // Thrown inside the try block, so the handler just below prints it, usage text included, and
    // returns 2.
    Fail("unknown command \"" + args[0] + "\"\n" + kUsage, 2);
  } catch (const Failure& f) {
    std::fprintf(stderr, "kelvoran-game: %s\n", f.message.c_str());
    return f.code;
  }
}
