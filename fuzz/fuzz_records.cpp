// libFuzzer target: arbitrary bytes as the contents of each of the game's
// files that kelvoran-game lists. The whole records are read back byte for
// byte, a partial record at the end is counted and left out, and no listing
// line holds a control byte (a name or text never reaches the terminal as a
// control sequence) or a line end of its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "listing/game_listing.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_records: %s\n", what);
  std::abort();
}

void RequirePrintable(const std::string& line) {
  for (unsigned char c : line) Require(c >= 0x20 && c != 0x7F, "a control byte in a listing line");
}

template <class Record, class Line>
void Check(const std::string& bytes, Line line) {
  const kv::FileRecords<Record> file = kv::RecordsOf<Record>(bytes);
  Require(file.partialBytes == bytes.size() % sizeof(Record), "wrong partial record");
  Require(file.records.size() * sizeof(Record) + file.partialBytes == bytes.size(),
          "records lost or made up");
  for (std::size_t i = 0; i < file.records.size(); ++i) {
    Require(std::memcmp(file.records[i].bytes.data(), bytes.data() + i * sizeof(Record), sizeof(Record)) == 0,
            "a record is not its bytes");
    for (const bool raw : {false, true})
      for (const bool utf8 : {false, true}) RequirePrintable(line(file.records[i], raw, utf8));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Check<kv::TraderRecord>(
      bytes, [](const kv::TraderRecord& r, bool raw, bool utf8) { return kv::TraderLine(1, r, raw, utf8); });
  Check<kv::TraderMessageRecord>(bytes, kv::MessageLine);
  Check<kv::GameLogRecord>(bytes, kv::LogLine);
  // Small files too: the texts of a record made of these bytes, repeated.
  if (size > 0 && size < kv::kGameLogRecordSize) {
    std::string record;
    while (record.size() < kv::kTraderRecordSize) record += bytes;
    Check<kv::TraderRecord>(
        record.substr(0, kv::kTraderRecordSize),
        [](const kv::TraderRecord& r, bool raw, bool utf8) { return kv::TraderLine(1, r, raw, utf8); });
    Check<kv::GameLogRecord>(record.substr(0, kv::kGameLogRecordSize), kv::LogLine);
  }
  return 0;
}
