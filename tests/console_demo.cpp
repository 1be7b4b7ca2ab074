// A small driver of the console and the key input, for the end-to-end tests
// that read the screen back through a terminal emulator.
//
//   kelvoran-console-demo screen         colours, a scrolling window, the final cursor
//   kelvoran-console-demo keys N [words]  waits for N keys and writes their codes
#include <locale.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "input/environment.h"
#include "program_exit.h"

namespace {

void Screen(kv::Console& c) {
  kv::SetBackground(c, 0);
  kv::ClearWindow(c);
  for (int colour = 0; colour < 16; ++colour) {
    kv::SetForeground(c, colour);
    kv::WriteText(c, std::string(colour < 10 ? "c0" : "c") + std::to_string(colour) + " ");
  }
  kv::WriteLineEnd(c);
  kv::SetForeground(c, 7);
  kv::WriteLine(c, "kept line 2");
  kv::WriteLine(c, "kept line 3");
  kv::SetWindow(c, 1, kv::CursorRow(c), 80, 10);
  for (int i = 1; i <= 40; ++i) kv::WriteLine(c, "scroll " + std::to_string(i));
  kv::SetWindow(c, 0, 0, 90, 30);  // off the screen: changes nothing
  kv::SetWindow(c, 5, 12, 4, 12);
  kv::WriteText(c, "after the bad windows");
  kv::SetWindow(c, 30, 14, 39, 16);  // a narrow window scrolls too
  for (int i = 1; i <= 5; ++i) kv::WriteLine(c, "narrow " + std::to_string(i));
  kv::SetForeground(c, 7);
  kv::SetWindow(c, 1, 1, 80, 25);
  kv::MoveCursor(c, 1, 24);
}

int Keys(kv::Console& c, int count, const std::vector<std::string>& words) {
  kv::Environment env;
  kv::InitEnvironment(env, c, words);
  int code = 0;
  try {
    for (int i = 0; i < count; ++i) {
      kv::WriteLine(c, "waiting");
      kv::FlushConsole(c);
      const int key = kv::ReadInputKey(env, c);
      kv::WriteLine(c, "key " + std::to_string(key));
    }
  } catch (const kv::StopSignal& stop) {
    kv::WriteLine(c, "stopped " + std::to_string(stop.signal));
    code = 128 + stop.signal;
  }
  kv::FlushConsole(c);
  kv::RestoreEnvironment(env, c);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  setlocale(LC_ALL, "");
  const std::vector<std::string> args(argv + 1, argv + argc);
  kv::Console console;
  kv::InitConsole(console, kv::DetectConsoleSettings(1, 0), 1, 0);
  int code = 2;
  try {
    if (!args.empty() && args[0] == "screen") {
      Screen(console);
      code = 0;
    } else if (args.size() >= 2 && args[0] == "keys") {
      code = Keys(console, std::stoi(args[1]), std::vector<std::string>(args.begin() + 2, args.end()));
    }
    kv::FinishConsole(console);
  } catch (const kv::ProgramExit& e) {
    std::fprintf(stderr, "run-time error %d: %s\n", e.code, e.error.c_str());
    return e.code;
  }
  return code;
}
