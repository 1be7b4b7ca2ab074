// The parameter table: the options of one run, taken once at start-up from
// the command line or from a parameter file, then only looked up by name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "text/text.h"

namespace kv {

struct Console;

constexpr std::size_t kParamEntries = 20;
constexpr std::size_t kParamTextLength = 40;
constexpr std::size_t kParamFileNameLength = 79;
constexpr std::size_t kParamLineLength = 255;
constexpr char kParamSeparator = ':';
constexpr char kParamFileMarker = '@';

struct ParamEntry {
  Text Key;    // upper case, without its option prefix, at most 40 characters
  Text Value;  // upper case, at most 40 characters; empty without a ":"
};

struct ParameterTable {
  std::array<ParamEntry, kParamEntries> entries{};
};

// a to z become A to Z; every other character stays as it is.
Text UpperAscii(const Text& s);

// One command-line word or parameter-file line as an entry: key and value
// split at the first ":", both upper-cased and cut to 40 characters, then one
// leading "-" or "/" removed from the key.
ParamEntry SplitParameter(const Text& item);

// Enters the items into the table, one entry each, from entry 1 on.
// Returns how many items did not fit.
std::size_t FillParameterTable(ParameterTable& table, const std::vector<Text>& items);

// Fills the table from the command-line words, or, when a word holds "@",
// from the lines of the file named after its first "@" (standard input when
// no name follows it). A file that cannot be opened: "Error opening parameter
// file: NAME." on the console and the program ends with exit code 0. Items
// past the 20th are dropped with one line on standard error.
void LoadParameters(ParameterTable& table, const std::vector<Text>& words, Console& console);

// The lines of a parameter file's text: CR LF or LF line ends, Ctrl-Z ends
// the text, each line cut to 255 characters, trailing blanks removed.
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

}  // namespace kv
