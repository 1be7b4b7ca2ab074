// Tests of the result codes' messages and the report lines of a failed step.
#include "gamedata/io_result.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(IoResultTest, ReportsMessageAndDescription) {
  using Lines = std::vector<Text>;
  // A success in both parts: the message keeps its trailing blank, and the description gets two
  // blanks before it and a full stop after.
  EXPECT_EQ(IoReportLines(2, "OPENING C:\\GAME\\TWUSER.DAT"),
            (Lines{"**ERROR** File not found - ", "  OPENING C:\\GAME\\TWUSER.DAT."}));
  // Code 1's message ends in "-" with no blank after it, unlike the others in the table.
  EXPECT_EQ(IoReportLines(1, "X"), (Lines{"**ERROR** Invalid function number -", "  X."}));
  // a code without a message: the description alone
  EXPECT_EQ(IoReportLines(8, "READING Record #3, TWUSER.DAT"), (Lines{"  READING Record #3, TWUSER.DAT."}));
}

TEST(IoResultTest, MessageTable) {
  // Codes without a message, chosen from the gaps around the known ones: 153 and 155 lie on either
  // side of 154, 99 just below 100, and 217 just past 216.
  for (int code : {7, 11, 13, 14, 19, 99, 107, 149, 153, 155, 163, 199, 217, 300}) {
    EXPECT_EQ(IoErrorMessage(static_cast<std::uint16_t>(code)), "") << code;
  }
  for (int code : {1,   2,   3,   4,   5,   6,   12,  15,  16,  17,  18,  100, 101, 102, 103, 104,
                   105, 106, 150, 151, 152, 154, 156, 157, 158, 159, 160, 161, 162, 200, 201, 202,
                   203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216}) {
    const Text message = IoErrorMessage(static_cast<std::uint16_t>(code));
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix.
    EXPECT_EQ(message.rfind("**ERROR** ", 0), 0u) << code;
    EXPECT_EQ(message.substr(message.size() - (code == 1 ? 1 : 3)), code == 1 ? "-" : " - ") << code;
  }
  // The loops check only the shape of a message; these two tie named codes to their exact wording.
  EXPECT_EQ(IoErrorMessage(kDiskWriteError), "**ERROR** Disk write error - ");
  EXPECT_EQ(IoErrorMessage(kWriteProtected), "**ERROR** Disk is write-protected - ");
}

}  // namespace
}  // namespace kv
