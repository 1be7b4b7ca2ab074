// Another program holding a game file, for the end-to-end tests of the
// Windows build under Wine: opens the file for reading and writing with the
// share mode given, says "held" on standard output once it has it, and keeps
// it open until its standard input ends.
//
//   kelvoran-hold FILE none|read|all   share mode 0, FILE_SHARE_READ, or read, write and delete
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool ShareMode(const char* name, DWORD& share) {
  if (std::strcmp(name, "none") == 0) {
    share = 0;
  } else if (std::strcmp(name, "read") == 0) {
    share = FILE_SHARE_READ;
  } else if (std::strcmp(name, "all") == 0) {
    share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  } else {
    return false;
  }
  return true;
}

std::wstring Wide(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size);
  wide.resize(wide.size() - 1);
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  DWORD share = 0;
  if (argc != 3 || !ShareMode(argv[2], share)) {
    std::fputs("usage: kelvoran-hold FILE none|read|all\n", stderr);
    return 64;
  }
  const HANDLE file = CreateFileW(Wide(argv[1]).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "kelvoran-hold: %s cannot be opened (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  // Until the test closes the pipe (or the holder's input is at its end).
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
  CloseHandle(file);
  return 0;
}
