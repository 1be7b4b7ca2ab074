// libFuzzer target: arbitrary bytes as a payday journal. A block the reader
// takes is one the writer writes the same way again (nothing read is lost or
// made up), whatever it refuses is refused without a fault; and, since random
// bytes seldom carry a right check value, each input is tried once more with
// its check value made right, so that every field's checks are reached.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/journal.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_journal: %s\n", what);
  std::abort();
}

void CheckBlock(const std::uint8_t* data, std::size_t size) {
  kv::JournalRecord record;
  if (!kv::DecodeJournal(data, size, record)) return;
  Require(size >= kv::kJournalSize, "a short block taken");
  const kv::JournalBlock again = kv::EncodeJournal(record);
  Require(std::memcmp(again.data(), data, kv::kJournalSize) == 0,
          "a block taken is not written back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckBlock(data, size);
  if (size >= kv::kJournalSize) {
    kv::JournalBlock block;
    std::memcpy(block.data(), data, block.size());
    const std::uint32_t check = kv::Crc32(block.data(), kv::kJournalSize - 4);
    for (int i = 0; i < 4; ++i) block[kv::kJournalSize - 4 + i] = static_cast<std::uint8_t>(check >> (8 * i));
    CheckBlock(block.data(), block.size());
  }
  return 0;
}
