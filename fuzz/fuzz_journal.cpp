// libFuzzer target: arbitrary bytes as entries of the journal. An entry the
// reader takes is one the writer writes the same way again (nothing read is
// lost or made up), whatever it refuses is refused without a fault; and,
// since random bytes seldom carry a right check value, each input is tried
// once more with its length and check value made right, so that every
// field's checks are reached.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "journal/journal_format.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_journal: %s\n", what);
  std::abort();
}

// The entries of both formats the reader takes: each is written back the
// same, and a refused one is refused for a reason; whether the rest of the
// input is a torn last entry is decided without a fault either way.
void CheckEntries(const std::uint8_t* data, std::size_t size) {
  for (std::uint16_t version = kv::kOldestJournalVersion; version <= kv::kJournalVersion; ++version) {
    std::size_t at = 0;
    for (std::uint32_t index = 0; at < size; ++index) {
      kv::JournalEntry entry;
      std::size_t used = 0;
      std::string why;
      const kv::EntryRead decoded = kv::DecodeEntry(data + at, size - at, version, entry, used, why);
      if (decoded != kv::EntryRead::kEntry) {
        Require(used == 0, "a refused entry used bytes");
        Require(!why.empty(), "damage without a reason");
        kv::TornTail(data + at, size - at, at, size - at, index, version, kv::TornContext{});
        break;
      }
      Require(used >= kv::kEntryHeaderSize && used <= size - at, "an entry of a length it does not have");
      const std::string again =
          kv::EncodeEntry(entry, entry.kind == kv::EntryKind::kBegin ? entry.begin.version : version);
      Require(again.size() == used && std::memcmp(again.data(), data + at, used) == 0,
              "an entry taken is not written back the same");
      at += used;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckEntries(data, size);
  if (size >= kv::kEntryHeaderSize) {
    std::vector<std::uint8_t> entry(data, data + size);
    const std::uint32_t length = static_cast<std::uint32_t>(size - kv::kEntryHeaderSize);
    for (int i = 0; i < 4; ++i)
      entry[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    const std::uint32_t check = kv::Crc32(entry.data() + 4, entry.size() - 4);
    for (int i = 0; i < 4; ++i)
      entry[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(check >> (8 * i));
    CheckEntries(entry.data(), entry.size());
  }
  return 0;
}
