// Reading the parameter file (or standard input) named on the command line.
#include <cstdio>

#include "console/console.h"
#include "host/host_files.h"
#include "params/params.h"
#include "program_exit.h"

namespace kv {
namespace {

constexpr char kStandardInput[] = "(standard input)";

// The lines of the file, read until the reader is done: a read failure is a
// run-time error. A stop signal during a blocking read ends the run.
std::vector<Text> ReadParameterLines(int fd, const Text& name, Warnings& warnings) {
  ParameterFileReader reader;
  char buffer[4096];
  while (!reader.done) {
    std::size_t got = 0;
    const HostResult result = ReadSome(fd, buffer, sizeof buffer, got);
    if (Failed(result))
      RunTimeError(result.code, "reading parameter file " + name + ": " + HostErrorText(result));
    if (got == 0) break;
    TakeParameterBytes(reader, std::string_view(buffer, got));
  }
  EndParameterFile(reader);
  if (reader.more)
    Warn(warnings, "the parameter file " + name + " is read no further than its " +
                       std::to_string(kParamEntries) + "th line (or its first MiB)");
  return reader.lines;
}

// One warning naming every other word of the command line, which the
// parameter file makes the run ignore.
void WarnAboutIgnoredWords(const std::vector<Text>& words, const Text& fileWord, const Text& name,
                           Warnings& warnings) {
  std::vector<Text> ignored;
  bool fileSeen = false;
  for (const Text& word : words) {
    if (word == fileWord && !fileSeen) {
      fileSeen = true;
      continue;
    }
    if (!IsInputSwitchWord(word)) ignored.push_back("\"" + word + "\"");
  }
  if (ignored.empty()) return;
  Warn(warnings, ListText(ignored, "and") + (ignored.size() == 1 ? " is" : " are") +
                     " ignored: the options come from " +
                     (name.empty() ? Text("standard input") : "the parameter file " + name) + " alone");
}

}  // namespace

void LoadParameters(ParameterTable& table, const std::vector<Text>& words, Console& console,
                    Warnings& warnings) {
  table = ParameterTable{};
  std::vector<Text> items = words;
  bool fromFile = false;
  for (const Text& word : words) {
    const std::size_t at = word.find(kParamFileMarker);
    if (at == Text::npos) continue;
    fromFile = true;
    const Text name = Cut(word.substr(at + 1), kParamFileNameLength);
    WarnAboutIgnoredWords(words, word, name, warnings);
    if (name.empty()) {
      // Someone at a terminal is to type the options: say what and how.
      const std::string end = TypedInputEnd();
      if (!end.empty())
        std::fprintf(stderr, "KEL-VORAN: type the options, one a line (as /GAR:1500), then %s\n",
                     end.c_str());
      items = ReadParameterLines(0, kStandardInput, warnings);
      break;
    }
    // A named file may be a pipe (@<(make-options)): a blocking open that a
    // stop signal interrupts ends the run.
    int fd = -1;
    const HostResult opened = OpenHostPathForReading(name, fd);
    if (Failed(opened)) {
      WriteLine(console, "Error opening parameter file: " + name + ".");
      Complain(warnings, name + ": " + HostErrorText(opened));
      throw ProgramExit{opened.code, ""};
    }
    try {
      items = ReadParameterLines(fd, name, warnings);
    } catch (...) {
      CloseHostFile(fd);
      throw;
    }
    CloseHostFile(fd);
    break;
  }
  const std::size_t dropped = FillParameterTable(table, items);
  table.fromFile = fromFile;
  if (dropped > 0)
    Warn(warnings,
         std::to_string(dropped) + " parameter" + (dropped == 1 ? "" : "s") + " past the 20th dropped");
}

}  // namespace kv
