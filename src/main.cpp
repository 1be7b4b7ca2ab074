// The entry point of kelvoran, the nightly payday of a TradeWars 2002 game:
// the signals and the standard descriptors first, the command line checked,
// --help and --version, then the run, and every ending turned into its exit
// code and its line on standard error.
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "host/host_files.h"
#include "options/help_text.h"
#include "options/option_check.h"
#include "payday/preview.h"
#include "program_exit.h"
#include "run/run.h"
#include "sequence/run_sequence.h"
#include "signals/signals.h"

namespace {

void PrintRunTimeError(const kv::ProgramExit& e) {
  kv::WriteErrorLine(kv::Priority::kError,
                     "KEL-VORAN: run-time error " + std::to_string(e.code) + ": " + e.error);
}

// Any other exception is a run-time error with the Turbo Pascal code of its
// kind: 203 for memory, 201 for a range, 215 for arithmetic, else 217.
kv::ProgramExit RunTimeErrorOf(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e))
    return kv::ProgramExit{203, std::string("out of memory (") + e.what() + ")"};
  if (dynamic_cast<const std::out_of_range*>(&e)) return kv::ProgramExit{201, e.what()};
  if (dynamic_cast<const std::overflow_error*>(&e) || dynamic_cast<const std::underflow_error*>(&e) ||
      dynamic_cast<const std::range_error*>(&e))
    return kv::ProgramExit{215, e.what()};
  return kv::ProgramExit{217, e.what()};
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: a SIGTERM or SIGHUP from here on is recorded for a safe
  // point, however early it comes.
  kv::SavedSignals signals;
  kv::InstallSignalHandling(signals);
  // Before any file is opened: no file of the program may take the number of
  // a standard descriptor that was closed.
  int closed = 0;
  const kv::HostResult guarded = kv::GuardStandardDescriptors(closed);
  if (kv::Failed(guarded)) {
    PrintRunTimeError(
        kv::ProgramExit{guarded.code, "standard descriptors: /dev/null: " + kv::HostErrorText(guarded)});
    return guarded.code;
  }
  // A closed output must be a failed write, not a silent death.
  kv::IgnoreBrokenPipe();
  std::vector<std::string> words(argv + 1, argv + argc);
  // A word meant as an option that is none would make a real payday of
  // what was meant: nothing is read or written then.
  if (const std::vector<std::string> mistakes = kv::CommandLineMistakes(words); !mistakes.empty()) {
    for (const std::string& line : mistakes) kv::WriteErrorLine(kv::Priority::kError, line);
    return kv::kExitUsage;
  }
  for (const std::string& word : words) {
    if (word == "--help" || word == "--version") {
      kv::RestoreSignalHandlingAndRaise(signals);
      const std::string text =
          word == "--help" ? kv::UsageText() : std::string(kv::kDisplayName) + " " + kv::kVersion + "\n";
      kv::HostResult written =
          closed & (1 << 1) ? kv::HostResult{kv::kInvalidFileHandle, EBADF} : kv::WriteAll(1, text);
      if (kv::Failed(written))
        PrintRunTimeError(kv::ProgramExit{written.code, "console output: " + kv::HostErrorText(written)});
      return written.code;
    }
  }

  kv::UseEnvironmentLocale();
  kv::Run run;
  run.env.signals = signals;
  run.words = words;
  kv::InitConsole(run.console, kv::DetectConsoleSettings(1, 0), 1, 0);
  if (closed & (1 << 1)) kv::MarkOutputFailed(run.console, 6, std::strerror(EBADF));

  kv::ProgramExit ending;
  try {
    try {
      kv::RunProgram(run);
    } catch (const kv::StopSignal& stop) {
      ending.code = kv::StopRun(run, stop.signal);
    }
  } catch (const kv::ProgramExit& e) {
    ending = e;
  } catch (const std::exception& e) {
    ending = RunTimeErrorOf(e);
  }
  // A preview ends with what the real run would have done, wherever it ends
  // (but the end after the help pages, which is no run).
  if (ending.code != 0 || !ending.error.empty()) {
    try {
      kv::EndPreview(run, ending.code, run.failure.empty() ? ending.error : run.failure);
    } catch (const std::exception&) {
      // nothing more can be shown (no memory left): the ending stands
    }
  }
  kv::CleanUpRun(run);
  // A console or run-log write (or the run log's sync) that failed after
  // the last safe point still fails a run that would have ended well.
  if (ending.error.empty() && (ending.code == 0 || ending.code == kv::kExitRemoved)) {
    const kv::ProgramExit late = kv::LateOutputFailure(run, ending.code);
    // A stop signal that came with the failure wins, as at a safe point: a
    // terminal that hung up during the last output ends with 129.
    if (late.code != 0)
      ending = kv::StopPending() ? kv::ProgramExit{128 + kv::PendingStopSignal(), ""} : late;
  }
  // The warnings shown before the run are shown again when standard error is
  // a terminal, which the run's screen may have wiped them off.
  if (run.console.settings.screen && run.console.settings.errorTerminal) run.warnings.shown = 0;
  kv::ShowWarnings(run.warnings);
  // One line on standard error says why a run ended with an error.
  if (!ending.error.empty()) {
    ending.error = kv::FailureLine(run, ending.error);
    PrintRunTimeError(ending);
  } else if (ending.code != 0 && ending.code != kv::kExitRemoved) {
    const std::string line = kv::FailureLine(run, run.failure);
    if (!line.empty()) kv::WriteErrorLine(kv::Priority::kError, "KEL-VORAN: " + line);
  }
  return ending.code;
}
