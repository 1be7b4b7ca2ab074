// params/: the parameter table: the command line's words or a parameter file's lines, looked up by name.
//
// The parameter table: the options of one run, taken once at start-up from
// the command line or from a parameter file, then only looked up by name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "text/text.h"

namespace kv {

struct Console;

constexpr std::size_t kParamEntries = 20;
constexpr std::size_t kParamTextLength = 40;
constexpr std::size_t kParamFileNameLength = 79;
constexpr std::size_t kParamLineLength = 255;
// A parameter file is read no further than this, whatever it holds.
constexpr std::size_t kParamFileMaxBytes = std::size_t{1} << 20;
constexpr char kParamSeparator = ':';
constexpr char kParamFileMarker = '@';
// The one option also written as other programs write theirs, exactly so:
// "--quiet" is /QUIET.
constexpr char kQuietLongWord[] = "--quiet";

struct ParamEntry {
  Text Key;    // upper case, without its option prefix, at most 40 characters
  Text Value;  // upper case, at most 40 characters; empty without a ":"
  Text word;   // the command-line word or file line as given, for warnings
};

struct ParameterTable {
  std::array<ParamEntry, kParamEntries> entries{};
  bool fromFile = false;  // the entries are the lines of a parameter file
};

// a to z become A to Z; every other character stays as it is.
Text UpperAscii(const Text& s);

// The input switches K and NOIDLE act from the command line only, and only
// written exactly as a switch: "/" or "-" and the name, in any letter case.
// By its key (upper case, without prefix), and as a whole word that acts.
bool IsInputSwitchKey(const Text& key);
bool IsInputSwitchWord(const Text& word);

// One command-line word or parameter-file line as an entry: key and value
// split at the first ":", both upper-cased and cut to 40 characters, then one
// leading "-" or "/" removed from the key ("--quiet" has the key QUIET).
ParamEntry SplitParameter(const Text& item);

// Enters the items into the table, one entry each, from entry 1 on.
// Returns how many items did not fit.
std::size_t FillParameterTable(ParameterTable& table, const std::vector<Text>& items);

// Fills the table from the command-line words, or, when a word holds "@",
// from the lines of the file named after its first "@" (standard input when
// no name follows it, with a prompt on standard error when it is a
// terminal); a warning then names the other words, which are ignored (but
// /K and /NOIDLE, which act all the same). A file that cannot be opened:
// "Error opening parameter file: NAME." on the console, the reason on
// standard error, and the program ends with the file's result code (2
// missing, 3 path not found, 5 denied, ...). Items past the 20th are dropped
// with a warning.
void LoadParameters(ParameterTable& table, const std::vector<Text>& words, Console& console,
                    Warnings& warnings);

// A parameter file taken in a piece at a time, keeping only what the table
// keeps: at most 20 lines of at most 255 characters each. Once the 20th line
// is in, a Ctrl-Z is met or kParamFileMaxBytes were taken, it is done and
// nothing further need be read, so that any input ends in bounded time and
// memory.
struct ParameterFileReader {
  std::vector<Text> lines;  // CR LF or LF ends; cut to 255; trailing blanks removed
  Text line;                // the line being read, up to 255 characters
  bool inLine = false;      // bytes of the line being read were taken
  std::size_t taken = 0;    // bytes taken in so far
  bool done = false;
  bool more = false;  // done while the input held more than was kept
};
void TakeParameterBytes(ParameterFileReader& reader, std::string_view bytes);
// The end of the input: a last line without its line end counts.
void EndParameterFile(ParameterFileReader& reader);

// The lines of a whole parameter file's text, read as above.
std::vector<Text> ParameterFileLines(const std::string& contents);

// Lookups by name, in any letter case; the first matching entry wins. The
// name "?" also finds the keys "H" and "HELP".
std::uint8_t ParamSlot(const ParameterTable& table, const Text& name);
bool ParamExists(const ParameterTable& table, const Text& name);
Text ParamText(const ParameterTable& table, const Text& name);
// The value as a signed 32-bit number: blanks in front, an optional sign,
// decimal digits or "$" and hexadecimal digits, and nothing else; else 0.
std::int32_t ParamNumber(const ParameterTable& table, const Text& name);
// The same reading of a value text; false when it is not wholly a number.
bool ReadParamNumber(const Text& value, std::int32_t& number);
// True when the value is written as such a number, but one outside the
// signed 32-bit range (so that it reads as 0).
bool ParamNumberOutOfRange(const Text& value);

}  // namespace kv
