// TEMPORARY stand-in for the Windows console output, so that the Windows
// build links: plain lines only, no screen, no colours.
#include "console/terminal.h"
#include "host/host_files.h"

namespace kv {

ConsoleSettings DetectConsoleSettings(int outFd, int inFd) {
  (void)outFd;
  (void)inFd;
  return ConsoleSettings{};
}

void RenderCells(Console& c, int col, int row, std::string_view chars) {
  (void)col;
  (void)row;
  c.out.buffer += chars;
}
void RenderPlainText(Console& c, std::string_view text) { c.out.buffer += text; }
void RenderLineEnd(Console& c) { c.out.buffer += "\r\n"; }
void RenderScroll(Console& c) { (void)c; }
void RenderClear(Console& c) { (void)c; }
void RenderCursor(Console& c) { (void)c; }
void FlushConsoleWhenDue(Console& c) { FlushConsole(c); }

void FlushConsole(Console& c) {
  if (OutputFailed(c)) {
    c.out.buffer.clear();
    return;
  }
  if (c.out.buffer.empty()) return;
  const HostResult result = WriteFront(c.out.fd, c.out.buffer);
  if (Failed(result)) MarkOutputFailed(c, result.code, HostErrorText(result));
}

void WriteConsoleBytes(Console& c, const std::string& bytes) {
  c.out.buffer += bytes;
  FlushConsole(c);
}

}  // namespace kv
