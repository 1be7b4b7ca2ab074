// The result codes' "**ERROR** ..." messages, and the report lines of a
// failed step.
#include "gamedata/io_result.h"

namespace kv {
namespace {

// Finds the fixed message of a numeric result code by searching a constant table from the front,
// and builds a failed step's report from that message and the caller's description. IoReportLines
// asks IoErrorMessage first and takes an empty answer to mean that the code has no message, so a
// report has one line or two. Nothing is kept between calls.
struct IoErrorMessageEntry {
  std::uint16_t code;
  const char* message;
};

// The endings of the texts are part of what is reported: code 1 ends in "-" with no blank, the
// other codes in " - ". The codes have gaps (7 and 153, for example), and the search needs no
// order; if a code stood here twice, the first entry would be the one used.
constexpr IoErrorMessageEntry kIoErrorMessages[] = {
    {1, "**ERROR** Invalid function number -"},
    {2, "**ERROR** File not found - "},
    {3, "**ERROR** Path not found - "},
    {4, "**ERROR** Too many open files - "},
    {5, "**ERROR** File access denied - "},
    {6, "**ERROR** Invalid file handle - "},
    {12, "**ERROR** Invalid file access code - "},
    {15, "**ERROR** Invalid drive number - "},
    {16, "**ERROR** Cannot remove current directory - "},
    {17, "**ERROR** Cannot rename across drives - "},
    {18, "**ERROR** No more files - "},
    {100, "**ERROR** Disk read error - "},
    {101, "**ERROR** Disk write error - "},
    {102, "**ERROR** File not assigned - "},
    {103, "**ERROR** File not open - "},
    {104, "**ERROR** File not open for input - "},
    {105, "**ERROR** File not open for output - "},
    {106, "**ERROR** Invalid numeric format - "},
    {150, "**ERROR** Disk is write-protected - "},
    {151, "**ERROR** Bad drive request struct length - "},
    {152, "**ERROR** Drive not ready - "},
    {154, "**ERROR** CRC error in data - "},
    {156, "**ERROR** Disk seek error - "},
    {157, "**ERROR** Unknown media type - "},
    {158, "**ERROR** Sector Not Found - "},
    {159, "**ERROR** Printer out of paper - "},
    {160, "**ERROR** Device write fault - "},
    {161, "**ERROR** Device read fault - "},
    {162, "**ERROR** Hardware failure - "},
    {200, "**ERROR** Division by zero - "},
    {201, "**ERROR** Range check error - "},
    {202, "**ERROR** Stack overflow error - "},
    {203, "**ERROR** Heap overflow error - "},
    {204, "**ERROR** Invalid pointer operation - "},
    {205, "**ERROR** Floating point overflow - "},
    {206, "**ERROR** Floating point underflow - "},
    {207, "**ERROR** Invalid floating point operation - "},
    {208, "**ERROR** Overlay manager not installed - "},
    {209, "**ERROR** Overlay file read error - "},
    {210, "**ERROR** Object not initialized - "},
    {211, "**ERROR** Call to abstract method - "},
    {212, "**ERROR** Stream registration error - "},
    {213, "**ERROR** Collection index out of range - "},
    {214, "**ERROR** Collection overflow error - "},
    {215, "**ERROR** Arithmetic overflow error - "},
    {216, "**ERROR** General Protection fault - "},
};

}  // namespace

Text IoErrorMessage(std::uint16_t code) {
  for (const IoErrorMessageEntry& entry : kIoErrorMessages)
    if (entry.code == code) return entry.message;
  // Code 0 ends here as well as codes in the gaps, so an empty text does not tell success from a
  // failure that has no message.
  return Text();
}

std::vector<Text> IoReportLines(std::uint16_t code, const Text& description) {
  std::vector<Text> lines;
  const Text message = IoErrorMessage(code);
  // Without this test a code such as 8 would put an empty line ahead of its description.
  if (!message.empty()) lines.push_back(message);
  lines.push_back("  " + description + ".");
  return lines;
}

}  // namespace kv
