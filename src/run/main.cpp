// KEL-VORAN: the nightly payday of a TradeWars 2002 game.
#include <cstdio>
#include <string>
#include <vector>

#include "environment/signals_posix.h"
#include "program_exit.h"
#include "run/help_text.h"
#include "run/run.h"
#include "text/host_files_posix.h"

namespace {

void PrintRunTimeError(const kv::ProgramExit& e) {
  std::fprintf(stderr, "KEL-VORAN: run-time error %d: %s\n", e.code, e.error.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // A closed output must be a failed write, not a silent death.
  kv::IgnoreBrokenPipe();
  std::vector<std::string> words(argv + 1, argv + argc);
  for (const std::string& word : words) {
    // Answered before the console and the run are set up, so there is nothing to clean up; the
    // first such word wins, and the exit code is that of the write.
    if (word == "--help" || word == "--version") {
      const std::string text = word == "--help" ? kv::HelpTextWithoutWaits()
                                                : std::string(kv::kDisplayName) + " " + kv::kVersion + "\n";
      return kv::WriteAll(1, text).code;
    }
  }

  kv::UseEnvironmentLocale();
  kv::Run run;
  run.words = words;
  kv::InitConsole(run.console, kv::DetectConsoleSettings(1, 0), 1, 0);

  int code = 0;
  std::string error;
  // The inner try lies within the outer one so that a ProgramExit thrown by StopRun is caught as
  // well.
  try {
    try {
      kv::RunProgram(run);
    } catch (const kv::StopSignal& stop) {
      code = kv::StopRun(run, stop.signal);
    }
  } catch (const kv::ProgramExit& e) {
    code = e.code;
    error = e.error;
  }
  // Clean-up runs after a normal end and after an early one. If it fails too, an error text
  // already held is kept, since that came first.
  try {
    kv::CleanUpRun(run);
  } catch (const kv::ProgramExit& e) {
    if (error.empty()) {
      code = e.code;
      error = e.error;
    }
  }
  if (!error.empty()) PrintRunTimeError(kv::ProgramExit{code, error});
  return code;
}
