// console/: the text console: the 80 x 25 screen model, its output to a terminal or plain lines, key input.
//
// The text console: an 80 x 25 screen with 16 colours, a window, the cursor,
// text output and key input. On the 80 x 25 screen the console keeps its own
// model of the screen (Screen) and renders every change to the terminal. In
// plain mode it writes each line's characters followed by "\n" (in colour on
// a terminal too small for the screen, unless NO_COLOR is set) and no other
// sequence; the model then keeps the window and the cursor only, not the
// cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "console/key_decoder.h"
#include "console/screen.h"

namespace kv {

// How output is rendered, decided once at start-up.
struct ConsoleSettings {
  bool screen = false;          // the 80 x 25 screen: a terminal that large, TERM usable
  bool color = false;           // colour sequences allowed: a terminal, TERM usable, NO_COLOR unset
  bool outputTerminal = false;  // output is a terminal: what is written is sent within about 50 ms
  bool utf8 = false;            // the locale's codeset is UTF-8
  bool inputTerminal = false;   // standard input is a terminal
  bool errorTerminal = false;   // standard error is a terminal
};

// Whether a terminal of `columns` x `rows` can hold the 80 x 25 screen; a
// size the terminal does not report (0) counts as large enough.
bool ScreenFits(int columns, int rows);

// A console write that failed: nothing more is written, and the run ends at
// its next safe point with this run-time error.
struct OutputFailure {
  int code = 0;  // the result code; 0 while output works
  std::string text;
};

// A terminal's mode found before the console changed it (for a key wait,
// or for the run's output), kept for the console's platform file as opaque
// bytes, so that this header needs no system header.
struct SavedTerminalMode {
  bool valid = false;
  alignas(std::max_align_t) unsigned char bytes[128];
};

struct TerminalOutput {
  int fd = 1;
  std::string buffer;           // written and not yet sent; its room is kept from flush to flush
  std::int64_t pendingMs = -1;  // on a terminal: since when the buffer waits (monotonic ms); -1 not known
  OutputFailure failure;
  bool anchored = false;     // the screen was cleared: positions are known
  bool cursorKnown = false;  // the terminal's cursor is at (col, row)
  int col = 1, row = 1;
  bool attrKnown = false;  // the terminal's colours are `attr`
  std::uint8_t attr = 0x07;
  int regionTop = 0, regionBottom = 0;  // the terminal's scroll region; 0: none set (the whole screen)
  SavedTerminalMode savedMode;          // what BeginConsoleOutput changed, for EndConsoleOutput
};

// The virtual mouse of a terminal: buttons (bit 0 left, bit 1 right, bit 2
// middle) and a pointer cell moved by the differences between reports.
struct VirtualMouse {
  int buttons = 0;
  int pressed = 0;  // buttons pressed since the state was last read: a quick click counts

  int col = 40, row = 13;
  bool haveReference = false;
  int refCol = 0, refRow = 0;
};

struct KeyInput {
  int fd = 0;
  bool eof = false;
  std::string pending;        // bytes read and not yet decoded
  std::deque<KeyEvent> keys;  // decoded keys, oldest first
  int scanPending = -1;       // ConsoleReadKey gave 0; the scan code is next
  VirtualMouse mouse;
  bool rawMode = false;
  SavedTerminalMode savedMode;
  bool mouseReporting = false;
};

struct Console {
  ConsoleSettings settings;
  Screen screen;
  TerminalOutput out;
  KeyInput in;
};

// Reads the settings from the file descriptors and the environment: whether
// each is a terminal (on Windows a console) and how large, TERM, NO_COLOR,
// and whether what is written is read as UTF-8 (the codeset of the current
// locale; on Windows the code page of the console, or the system's).
ConsoleSettings DetectConsoleSettings(int outFd, int inFd);
// A new console on the descriptors, its output readied for the settings
// (BeginConsoleOutput in terminal.h, which may take back what the output
// cannot show).
void InitConsole(Console& c, const ConsoleSettings& settings, int outFd, int inFd);

void SetForeground(Console& c, int colour);
void SetBackground(Console& c, int colour);
// Blanks the window in the current colours; the cursor goes to its top-left.
void ClearWindow(Console& c);
// Confines output to the screen cells given; the cursor goes to its top-left.
// A window off the screen or turned inside out changes nothing.
void SetWindow(Console& c, int left, int top, int right, int bottom);
// The cursor's row, counted from the window's top.
int CursorRow(const Console& c);
int CursorColumn(const Console& c);
// Moves the cursor within the window (window-relative); outside it is ignored.
void MoveCursor(Console& c, int col, int row);
// Writes characters at the cursor, wrapping at the window's right edge and
// scrolling inside the window. Every byte is a character: control bytes are
// shown as their code page 437 glyphs.
void WriteText(Console& c, std::string_view text);
// Ends the line: column 1 of the window's next row, scrolling at the bottom.
// Then sends the output when it is due (FlushConsoleWhenDue).
void WriteLineEnd(Console& c);
void WriteLine(Console& c, const std::string& text);

// Output gathers in a buffer. This sends it when it is due: on a terminal
// once 16 KiB have gathered or it has waited 50 ms (since the first call
// that found it waiting), elsewhere once 8 KiB have gathered. It is sent
// also before every key wait and at the end.
void FlushConsoleWhenDue(Console& c);
// Sends the buffered output to the terminal. A failed write is noted
// (OutputFailed) and drops all output from then on; it never ends the
// program by itself.
void FlushConsole(Console& c);
// Marks the console's output as failed with result `code` (a standard output
// found closed at start-up is code 6).
void MarkOutputFailed(Console& c, int code, const std::string& text);
bool OutputFailed(const Console& c);
// At a safe point: a failed console write ends the program here as a
// run-time error.
void StopIfOutputFailed(const Console& c);
// Writes the final state (the cursor's place and colour), flushes, and puts
// back the output's modes that InitConsole changed.
void FinishConsole(Console& c);

// Key input (see key_decoder.h for the codes).
bool ConsoleKeyPressed(Console& c);
// A waiting key's character, or 0 and, on the next call, its scan code.
// Waits when no key is waiting; at the end of input it gives 13 at once.
int ConsoleReadKey(Console& c);
// The extended reading: the next key's character and scan code at once.
KeyEvent ConsoleReadKeyEvent(Console& c);
// Reads what input has arrived, waiting up to timeoutMs (0: not at all,
// -1: until something arrives or a signal interrupts).
void PumpInput(Console& c, int timeoutMs);
// Returns after ms milliseconds, sleeping in the kernel.
void DelayMs(int ms);

// Key waits: the terminal in non-canonical, no-echo mode with signal
// characters off, and mouse reporting when `mouse`; EndKeyWait puts back the
// mode found before. Both do nothing on other input.
void BeginKeyWait(Console& c, bool mouse);
void EndKeyWait(Console& c);
// The mouse pointer back at the centre (column 40, row 13).
void CentreMouse(Console& c);
// How someone typing at a terminal on standard input ends the input ("Ctrl-D
// at the start of a line"); "" when standard input is no terminal.
std::string TypedInputEnd();

}  // namespace kv
