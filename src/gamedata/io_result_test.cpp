#include "gamedata/io_result.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "console/console.h"
#include "test_support/temp_dir.h"

namespace kv {
namespace {

// What CheckIoResult writes to a plain console, and what it returns.
std::pair<bool, std::string> Checked(std::uint16_t code, const Text& description) {
  TempDir dir;
  const std::string path = dir.path + "/out";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  Console console;
  InitConsole(console, ConsoleSettings{}, fd, -1);
  IoState io{code};
  const bool failed = CheckIoResult(console, io, description);
  EXPECT_EQ(io.result, 0) << "taking the result resets it";
  FlushConsole(console);
  close(fd);
  return {failed, ReadTestFile(path)};
}

TEST(IoResultTest, ReportsMessageAndDescription) {
  EXPECT_EQ(Checked(0, "OPENING X"), std::make_pair(false, std::string()));
  EXPECT_EQ(
      Checked(2, "OPENING C:\\GAME\\TWUSER.DAT"),
      std::make_pair(true, std::string("**ERROR** File not found - \n  OPENING C:\\GAME\\TWUSER.DAT.\n")));
  EXPECT_EQ(Checked(1, "X"),
            std::make_pair(true, std::string("**ERROR** Invalid function number -\n  X.\n")));
  EXPECT_EQ(Checked(8, "READING Record #3, TWUSER.DAT"),
            std::make_pair(true, std::string("  READING Record #3, TWUSER.DAT.\n")));
}

TEST(IoResultTest, MessageTable) {
  for (int code : {7, 11, 13, 14, 19, 99, 107, 149, 153, 155, 163, 199, 217, 300}) {
    EXPECT_EQ(IoErrorMessage(static_cast<std::uint16_t>(code)), "") << code;
  }
  for (int code : {1,   2,   3,   4,   5,   6,   12,  15,  16,  17,  18,  100, 101, 102, 103, 104,
                   105, 106, 150, 151, 152, 154, 156, 157, 158, 159, 160, 161, 162, 200, 201, 202,
                   203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216}) {
    const Text message = IoErrorMessage(static_cast<std::uint16_t>(code));
    EXPECT_EQ(message.rfind("**ERROR** ", 0), 0u) << code;
    EXPECT_EQ(message.substr(message.size() - (code == 1 ? 1 : 3)), code == 1 ? "-" : " - ") << code;
  }
  EXPECT_EQ(IoErrorMessage(101), "**ERROR** Disk write error - ");
  EXPECT_EQ(IoErrorMessage(150), "**ERROR** Disk is write-protected - ");
}

}  // namespace
}  // namespace kv
