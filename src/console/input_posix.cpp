// The POSIX side of key input from standard input: a terminal's escape
// sequences and mouse reports decoded, any other input read a byte a key, and
// the terminal's mode during key waits.
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/console.h"
#include "console/terminal.h"
#include "console/virtual_mouse.h"

namespace kv {
namespace {

// How long the rest of an escape sequence may take to arrive.
constexpr int kEscapeWaitMs = 50;
constexpr std::size_t kMaxPendingInput = 4096;

const char kMouseOn[] = "\x1b[?1000h\x1b[?1003h\x1b[?1006h";
const char kMouseOff[] = "\x1b[?1006l\x1b[?1003l\x1b[?1000l";

static_assert(sizeof(termios) <= sizeof(SavedTerminalMode::bytes));

// Waits up to timeoutMs for input and appends what arrived to `pending`.
// Returns true when bytes were read.
bool ReadAvailable(KeyInput& in, int timeoutMs) {
  if (in.eof) return false;
  pollfd p{in.fd, POLLIN, 0};
  const int ready = poll(&p, 1, timeoutMs);
  if (ready <= 0) return false;  // nothing yet, or a signal: the caller looks again
  if (p.revents & POLLNVAL) {
    in.eof = true;
    return false;
  }
  char buffer[256];
  const ssize_t n = read(in.fd, buffer, sizeof buffer);
  if (n > 0) {
    in.pending.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) in.eof = true;
  return false;
}

void Decode(Console& c) {
  KeyInput& in = c.in;
  if (!c.settings.inputTerminal) {
    for (char ch : in.pending) in.keys.push_back(KeyEvent{static_cast<std::uint8_t>(ch), 0});
    in.pending.clear();
    return;
  }
  while (!in.pending.empty()) {
    Decoded d = DecodeTerminalInput(in.pending, true);
    if (d.kind == Decoded::kIncomplete) {
      if (ReadAvailable(in, kEscapeWaitMs)) continue;
      d = DecodeTerminalInput(in.pending, false);
    }
    in.pending.erase(0, d.consumed);
    if (d.kind == Decoded::kKey) in.keys.push_back(d.key);
    if (d.kind == Decoded::kMouse) ApplyMouseReport(in.mouse, d.mouse);
  }
}

}  // namespace

void PumpInput(Console& c, int timeoutMs) {
  // What has arrived, but a bounded amount: input that never ends (a device
  // as standard input) must not keep the program reading.
  if (ReadAvailable(c.in, timeoutMs)) {
    while (c.in.pending.size() < kMaxPendingInput && ReadAvailable(c.in, 0)) {
    }
  }
  Decode(c);
}

void BeginKeyWait(Console& c, bool mouse) {
  FlushConsole(c);
  KeyInput& in = c.in;
  if (!c.settings.inputTerminal || in.rawMode) return;
  termios found{};
  if (tcgetattr(in.fd, &found) == 0) {
    std::memcpy(in.savedMode.bytes, &found, sizeof found);
    in.savedMode.valid = true;
    termios raw = found;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(in.fd, TCSANOW, &raw);
  }
  in.rawMode = true;
  if (mouse && c.settings.screen) {
    WriteConsoleBytes(c, kMouseOn);
    in.mouseReporting = true;
  }
}

void EndKeyWait(Console& c) {
  KeyInput& in = c.in;
  if (in.mouseReporting) {
    // Best effort: this also runs on the way out after a failed write.
    const ssize_t ignored = write(c.out.fd, kMouseOff, sizeof kMouseOff - 1);
    (void)ignored;
    in.mouseReporting = false;
  }
  if (in.rawMode && in.savedMode.valid) {
    termios found;
    std::memcpy(&found, in.savedMode.bytes, sizeof found);
    tcsetattr(in.fd, TCSANOW, &found);
  }
  in.rawMode = false;
}

void DelayMs(int ms) {
  if (ms <= 0) return;
  timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

std::string TypedInputEnd() { return isatty(0) == 1 ? "Ctrl-D at the start of a line" : ""; }

}  // namespace kv
