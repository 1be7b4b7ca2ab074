// The Windows side of key input from standard input: a console's key and
// mouse records decoded, any other input (a pipe, a file) read a byte a key
// as on POSIX, and the console's input mode during key waits.
#include <io.h>
#include <windows.h>

#include <cstring>

#include "console/console.h"
#include "console/terminal.h"
#include "console/virtual_mouse.h"
#include "program_exit.h"

namespace kv {
namespace {

constexpr std::size_t kMaxPendingInput = 4096;
// Bytes of a pipe or a file read at once.
constexpr DWORD kReadChunk = 256;
// Console records read at once, and at most in one PumpInput: records that
// never stop coming (a mouse moved on and on) must not keep it reading.
constexpr DWORD kRecordsAtOnce = 64;
constexpr std::size_t kMaxRecordsPerPump = 4096;
// A wait without an end is made of waits this long, so that a stop signal
// noted meanwhile (by the signals' handler thread) ends it as a signal
// interrupts a wait on POSIX.
constexpr DWORD kStopCheckMs = 100;
// A pipe has nothing to wait on for data: it is looked at this often while
// a wait lasts.
constexpr DWORD kPipeLookMs = 10;

struct SavedInputMode {
  DWORD mode = 0;
};
static_assert(sizeof(SavedInputMode) <= sizeof(SavedTerminalMode::bytes));

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The slice of a wait of timeoutMs (-1: no end) that comes next, given how
// much of it has passed.
DWORD NextSlice(int timeoutMs, DWORD waited, DWORD slice) {
  if (timeoutMs < 0) return slice;
  const DWORD left = static_cast<DWORD>(timeoutMs) - waited;
  return left < slice ? left : slice;
}

// The console's records that wait, as keys and mouse actions. Returns the
// number of records read; at a failed read the input has ended.
std::size_t ReadConsoleRecords(Console& c, HANDLE h) {
  KeyInput& in = c.in;
  DWORD waiting = 0;
  if (GetNumberOfConsoleInputEvents(h, &waiting) == 0) {
    in.eof = true;
    return 0;
  }
  if (waiting == 0) return 0;
  INPUT_RECORD records[kRecordsAtOnce];
  DWORD got = 0;
  if (ReadConsoleInputW(h, records, waiting < kRecordsAtOnce ? waiting : kRecordsAtOnce, &got) == 0) {
    in.eof = true;
    return 0;
  }
  for (DWORD i = 0; i < got; ++i) {
    const INPUT_RECORD& r = records[i];
    if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown) {
      const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
      KeyEvent key;
      if (!DecodeConsoleKey(k.wVirtualKeyCode, static_cast<char32_t>(k.uChar.UnicodeChar), key)) continue;
      for (WORD n = 0; n < (k.wRepeatCount == 0 ? 1 : k.wRepeatCount); ++n) in.keys.push_back(key);
    } else if (r.EventType == MOUSE_EVENT && in.mouseReporting) {
      const MOUSE_EVENT_RECORD& m = r.Event.MouseEvent;
      ConsoleMouseRecord record;
      record.held = static_cast<int>(m.dwButtonState & 7);
      record.moved = (m.dwEventFlags & MOUSE_MOVED) != 0;
      record.wheel = (m.dwEventFlags & (MOUSE_WHEELED | MOUSE_HWHEELED)) != 0;
      record.col = m.dwMousePosition.X + 1;
      record.row = m.dwMousePosition.Y + 1;
      ApplyConsoleMouseRecord(in.mouse, record);
    }
  }
  return got;
}

// Waits up to timeoutMs for console records and reads them.
std::size_t ReadFromConsole(Console& c, HANDLE h, int timeoutMs) {
  DWORD waited = 0;
  for (;;) {
    const DWORD slice = NextSlice(timeoutMs, waited, kStopCheckMs);
    const DWORD ready = WaitForSingleObject(h, slice);
    if (ready == WAIT_OBJECT_0) return ReadConsoleRecords(c, h);
    if (ready != WAIT_TIMEOUT) {
      c.in.eof = true;
      return 0;
    }
    waited += slice;
    if (StopPending() || (timeoutMs >= 0 && waited >= static_cast<DWORD>(timeoutMs))) return 0;
  }
}

// Reads what the handle has into `pending`; 0 bytes at its end.
std::size_t ReadBytes(KeyInput& in, HANDLE h, DWORD most) {
  char buffer[kReadChunk];
  DWORD got = 0;
  if (ReadFile(h, buffer, most < kReadChunk ? most : kReadChunk, &got, nullptr) == 0 || got == 0) {
    in.eof = true;  // the end of the file, a pipe whose writer closed, or a failed read
    return 0;
  }
  in.pending.append(buffer, got);
  return got;
}

// Waits up to timeoutMs for bytes on a pipe, looking at it with
// PeekNamedPipe, and reads what arrived.
std::size_t ReadFromPipe(KeyInput& in, HANDLE h, int timeoutMs) {
  DWORD waited = 0;
  for (;;) {
    DWORD available = 0;
    if (PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) == 0) {
      if (GetLastError() == ERROR_BROKEN_PIPE) {
        in.eof = true;  // the writer closed it, and all it wrote was read
        return 0;
      }
      // A pipe that cannot be looked into (under Wine, a Unix pipe) is read
      // as a file is: the read waits for its bytes or its end.
      return ReadBytes(in, h, kReadChunk);
    }
    if (available > 0) return ReadBytes(in, h, available);
    if (timeoutMs >= 0 && waited >= static_cast<DWORD>(timeoutMs)) return 0;
    if (StopPending()) return 0;
    const DWORD slice = NextSlice(timeoutMs, waited, kPipeLookMs);
    Sleep(slice);
    waited += slice;
  }
}

// Waits up to timeoutMs for input and takes what arrived: console records
// as keys at once, other input's bytes into `pending`. Returns how much was
// read (records or bytes).
std::size_t ReadAvailable(Console& c, int timeoutMs) {
  KeyInput& in = c.in;
  if (in.eof) return 0;
  const HANDLE h = HandleOf(in.fd);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    in.eof = true;
    return 0;
  }
  if (c.settings.inputTerminal) return ReadFromConsole(c, h, timeoutMs);
  if (GetFileType(h) == FILE_TYPE_PIPE) return ReadFromPipe(in, h, timeoutMs);
  // A file, or a device such as NUL: its bytes are there to be read.
  return ReadBytes(in, h, kReadChunk);
}

}  // namespace

void PumpInput(Console& c, int timeoutMs) {
  // What has arrived, but a bounded amount: input that never ends (a device
  // as standard input, records that keep coming) must not keep the program
  // reading.
  std::size_t taken = ReadAvailable(c, timeoutMs);
  if (taken > 0) {
    while (c.in.pending.size() < kMaxPendingInput && taken < kMaxRecordsPerPump) {
      const std::size_t more = ReadAvailable(c, 0);
      if (more == 0) break;
      taken += more;
    }
  }
  // Bytes of a pipe or a file: each a key.
  for (char ch : c.in.pending) c.in.keys.push_back(KeyEvent{static_cast<std::uint8_t>(ch), 0});
  c.in.pending.clear();
}

// A key wait takes the console's records one at a time, without the line
// editing, the echo and Ctrl-C as a break (it is the key 3, as on a
// terminal with its signal characters off); with the mouse, its records,
// and the quick edit mode off, which would take the mouse for selecting.
void BeginKeyWait(Console& c, bool mouse) {
  FlushConsole(c);
  KeyInput& in = c.in;
  if (!c.settings.inputTerminal || in.rawMode) return;
  const HANDLE h = HandleOf(in.fd);
  SavedInputMode found;
  if (GetConsoleMode(h, &found.mode) != 0) {
    std::memcpy(in.savedMode.bytes, &found, sizeof found);
    in.savedMode.valid = true;
    DWORD raw = ENABLE_EXTENDED_FLAGS;
    if (mouse && c.settings.screen) raw |= ENABLE_MOUSE_INPUT;
    SetConsoleMode(h, raw);
  }
  in.rawMode = true;
  in.mouseReporting = mouse && c.settings.screen;
}

void EndKeyWait(Console& c) {
  KeyInput& in = c.in;
  in.mouseReporting = false;
  if (in.rawMode && in.savedMode.valid) {
    SavedInputMode found;
    std::memcpy(&found, in.savedMode.bytes, sizeof found);
    // With the extended flags, so that the quick edit mode comes back as found.
    SetConsoleMode(HandleOf(in.fd), found.mode | ENABLE_EXTENDED_FLAGS);
  }
  in.rawMode = false;
}

void DelayMs(int ms) {
  if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

std::string TypedInputEnd() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0
             ? "Ctrl-Z and Enter at the start of a line"
             : "";
}

}  // namespace kv
