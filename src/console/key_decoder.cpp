// The key decoder: the CSI and SS3 sequences of xterm and the Linux console
// as scan codes, SGR mouse reports, and any other byte as its key; and the
// key records of a console.
#include "console/key_decoder.h"

#include <vector>

#include "console/cp437.h"
#include "text/text.h"

namespace kv {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// Scan codes of the keys the terminal sends as sequences.
constexpr std::uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79, kPgUp = 73,
                       kPgDn = 81, kIns = 82, kDel = 83, kF1 = 59;

Decoded Key(std::size_t consumed, std::uint8_t ch, std::uint8_t scan) {
  Decoded d;
  d.kind = Decoded::kKey;
  d.consumed = consumed;
  d.key = KeyEvent{ch, scan};
  return d;
}

Decoded Incomplete() {
  Decoded d;
  d.kind = Decoded::kIncomplete;
  return d;
}

Decoded Nothing(std::size_t consumed) {
  Decoded d;
  d.consumed = consumed;
  return d;
}

// The scan code for the final letter of "ESC [ x" or "ESC O x"; 0 if none.
std::uint8_t ScanOfLetter(char final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF1 + 1;
    case 'R': return kF1 + 2;
    case 'S': return kF1 + 3;
    default: return 0;
  }
}

// The scan code of "ESC [ n ~".
std::uint8_t ScanOfNumber(int n) {
  switch (n) {
    case 1:
    case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4:
    case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return static_cast<std::uint8_t>(kF1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<std::uint8_t>(kF1 + 5 + n - 17);
    default: return 0;
  }
}

// The numbers of a parameter text "n;n;..."; an empty one is 0, one that is
// not a number (or too large for one) is -1.
std::vector<int> Parameters(const std::string& text) {
  std::vector<int> values;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find(';', start);
    const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::uint64_t value = 0;
    values.push_back(part.empty() ? 0 : ReadDigits(part, 10, 1000000, value) ? static_cast<int>(value) : -1);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return values;
}

Decoded DecodeCsi(const std::string& b, bool more) {
  // b[0] is ESC, b[1] is '['.
  if (b.size() < 3) return more ? Incomplete() : Key(1, kEsc, 0);
  if (b[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A ... E
    if (b.size() < 4) return more ? Incomplete() : Key(1, kEsc, 0);
    const char f = b[3];
    if (f >= 'A' && f <= 'E') return Key(4, 0, static_cast<std::uint8_t>(kF1 + (f - 'A')));
    return Nothing(4);
  }
  std::size_t i = 2;
  while (i < b.size() && static_cast<unsigned char>(b[i]) >= 0x20 && static_cast<unsigned char>(b[i]) <= 0x3F)
    ++i;
  if (i == b.size()) return more ? Incomplete() : Key(1, kEsc, 0);
  const char final = b[i];
  const std::size_t consumed = i + 1;
  if (static_cast<unsigned char>(final) < 0x40 || static_cast<unsigned char>(final) > 0x7E) return Nothing(i);
  const std::string params = b.substr(2, i - 2);
  if (!params.empty() && params[0] == '<' && (final == 'M' || final == 'm')) {
    const std::vector<int> v = Parameters(params.substr(1));
    if (v.size() != 3 || v[0] < 0 || v[1] < 0 || v[2] < 0) return Nothing(consumed);
    Decoded d;
    d.kind = Decoded::kMouse;
    d.consumed = consumed;
    d.mouse = MouseReport{v[0], v[1], v[2], final == 'm'};
    return d;
  }
  if (final == '~') {
    const std::uint8_t scan = ScanOfNumber(Parameters(params)[0]);
    return scan ? Key(consumed, 0, scan) : Nothing(consumed);
  }
  const std::uint8_t scan = ScanOfLetter(final);
  return scan ? Key(consumed, 0, scan) : Nothing(consumed);
}

Decoded DecodeSs3(const std::string& b, bool more) {
  // b[0] is ESC, b[1] is 'O'.
  std::size_t i = 2;
  while (i < b.size() && b[i] >= '0' && b[i] <= ';') ++i;
  if (i == b.size()) return more ? Incomplete() : Key(1, kEsc, 0);
  const std::uint8_t scan = ScanOfLetter(b[i]);
  return scan ? Key(i + 1, 0, scan) : Nothing(i + 1);
}

// The scan code of a console key without a character; 0 if none.
std::uint8_t ScanOfVirtualKey(int vk) {
  namespace v = virtual_key;
  if (vk >= v::kF1 && vk <= v::kF10) return static_cast<std::uint8_t>(kF1 + (vk - v::kF1));
  switch (vk) {
    case v::kUp: return kUp;
    case v::kDown: return kDown;
    case v::kLeft: return kLeft;
    case v::kRight: return kRight;
    case v::kHome: return kHome;
    case v::kEnd: return kEnd;
    case v::kPrior: return kPgUp;
    case v::kNext: return kPgDn;
    case v::kInsert: return kIns;
    case v::kDelete: return kDel;
    default: return 0;
  }
}

}  // namespace

bool DecodeConsoleKey(int virtualKey, char32_t ch, KeyEvent& key) {
  if (ch == 0x7F) ch = 8;  // DEL is Backspace
  if (ch != 0 && ch < 0x80) {
    key = KeyEvent{static_cast<std::uint8_t>(ch), 0};
    return true;
  }
  std::uint8_t byte = 0;
  if (ch != 0) {
    if (!Cp437HighByteOf(ch, byte)) return false;
    key = KeyEvent{byte, 0};
    return true;
  }
  const std::uint8_t scan = ScanOfVirtualKey(virtualKey);
  if (scan == 0) return false;
  key = KeyEvent{0, scan};
  return true;
}

Decoded DecodeTerminalInput(const std::string& b, bool more) {
  const std::uint8_t first = static_cast<std::uint8_t>(b[0]);
  if (first != kEsc) return Key(1, first == 0x7F ? 8 : first, 0);  // DEL is Backspace
  if (b.size() == 1) return more ? Incomplete() : Key(1, kEsc, 0);
  if (b[1] == '[') return DecodeCsi(b, more);
  if (b[1] == 'O') return DecodeSs3(b, more);
  return Key(1, kEsc, 0);
}

}  // namespace kv
