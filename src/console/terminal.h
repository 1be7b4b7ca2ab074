// Rendering of the console's screen model on standard output: ECMA-48/xterm
// sequences on a terminal, plain lines elsewhere. The rendering
// (ecma48.cpp) is the same on every platform and only fills the output
// buffer; each platform's terminal file finds the settings, readies its
// output and sends the buffer (DetectConsoleSettings and FlushConsole in
// console.h, and the three below).
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"

namespace kv {

// Each is called after the model changed.
// The cells of one row from (col, row) on that now hold `chars`, all in
// the same colours.
void RenderCells(Console& c, int col, int row, std::string_view chars);
// Plain mode: the characters' glyphs in the current colours, with no model.
void RenderPlainText(Console& c, std::string_view text);
void RenderLineEnd(Console& c);
void RenderScroll(Console& c);
void RenderClear(Console& c);
// Puts the terminal's cursor and colours where the model has them (before
// the screen was first cleared: the terminal's own colours back).
void RenderCursor(Console& c);
// Writes `bytes` to the console's output at once (after what is buffered).
void WriteConsoleBytes(Console& c, const std::string& bytes);

// The platform's part. BeginConsoleOutput (from InitConsole) readies the
// output for what the settings say will be written, and may take back what
// the output cannot show (the sequences, on a console that cannot read
// them); EndConsoleOutput (from FinishConsole, after the last output) puts
// back the modes it found.
void BeginConsoleOutput(Console& c);
void EndConsoleOutput(Console& c);
// A clock of milliseconds that only goes forward, for the age of buffered
// output; steps of a millisecond or less.
std::int64_t MonotonicMs();

}  // namespace kv
