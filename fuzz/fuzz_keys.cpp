// libFuzzer target: arbitrary bytes as terminal input for the key decoder.
// Each decoding consumes at least one byte and no more than it was given,
// waits for more bytes only when told that more may come, and gives the same
// event whichever way the bytes arrive: a complete event decoded from the
// first bytes stays the same when more bytes follow.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/key_decoder.h"

namespace {

constexpr std::size_t kLongestPrefix = 64;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_keys: %s\n", what);
  std::abort();
}

bool Same(const kv::Decoded& a, const kv::Decoded& b) {
  return a.kind == b.kind && a.consumed == b.consumed && a.key.ch == b.key.ch && a.key.scan == b.key.scan &&
         a.mouse.code == b.mouse.code && a.mouse.col == b.mouse.col && a.mouse.row == b.mouse.row &&
         a.mouse.release == b.mouse.release;
}

void CheckOne(const std::string& bytes, const kv::Decoded& d, bool more) {
  if (d.kind == kv::Decoded::kIncomplete) {
    Require(more, "incomplete although no more bytes can come");
    Require(d.consumed == 0, "incomplete but consumed");
    return;
  }
  Require(d.consumed >= 1, "nothing consumed");
  Require(d.consumed <= bytes.size(), "consumed more than given");
  if (d.kind == kv::Decoded::kMouse)
    Require(d.mouse.code >= 0 && d.mouse.col >= 0 && d.mouse.row >= 0, "negative mouse report");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const kv::Decoded waiting = kv::DecodeTerminalInput(bytes, true);
  const kv::Decoded final = kv::DecodeTerminalInput(bytes, false);
  CheckOne(bytes, waiting, true);
  CheckOne(bytes, final, false);
  if (waiting.kind != kv::Decoded::kIncomplete) Require(Same(waiting, final), "more changes a whole event");

  // The same bytes arriving a few at a time.
  for (std::size_t n = 1; n < size && n <= kLongestPrefix; ++n) {
    const std::string prefix = bytes.substr(0, n);
    const kv::Decoded early = kv::DecodeTerminalInput(prefix, true);
    CheckOne(prefix, early, true);
    if (early.kind != kv::Decoded::kIncomplete) Require(Same(early, waiting), "event depends on the reads");
    CheckOne(prefix, kv::DecodeTerminalInput(prefix, false), false);
  }

  // The whole input, event after event, as the reader takes it.
  std::string pending = bytes;
  while (!pending.empty()) {
    const kv::Decoded d = kv::DecodeTerminalInput(pending, false);
    CheckOne(pending, d, false);
    pending.erase(0, d.consumed);
  }
  return 0;
}
