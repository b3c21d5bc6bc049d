// What the program writes to a Windows console: UTF-16 characters, and the
// colours as the console's attributes where it reads no escape sequences.
#include "frame/platform/io.h"

#include <gtest/gtest.h>
#include <io.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>

#include <string>
#include <vector>

namespace mc::frame {
namespace {

// A screen buffer of the process's console, apart from the one shown, as a
// descriptor. Only a process with a console has one: under wine, one run
// on a terminal.
class ConsoleWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    buffer_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, CONSOLE_TEXTMODE_BUFFER,
                                        nullptr);
    if (buffer_ == INVALID_HANDLE_VALUE) {
      GTEST_SKIP() << "no console (error " << GetLastError() << ")";
    }
    DWORD mode = 0;
    GetConsoleMode(buffer_, &mode);
    // The console of old Windows versions: escape sequences are not read.
    SetConsoleMode(buffer_, mode & ~DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING});
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(buffer_), _O_WRONLY);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (fd_ >= 0) _close(fd_);  // closes the buffer too
  }
  // The first n cells of the top line: characters and their attributes.
  std::wstring Text(DWORD n) const {
    std::wstring text(n, L'\0');
    DWORD got = 0;
    ReadConsoleOutputCharacterW(buffer_, text.data(), n, COORD{0, 0}, &got);
    text.resize(got);
    return text;
  }
  std::vector<WORD> Attributes(DWORD n) const {
    std::vector<WORD> attributes(n);
    DWORD got = 0;
    ReadConsoleOutputAttribute(buffer_, attributes.data(), n, COORD{0, 0},
                               &got);
    attributes.resize(got);
    return attributes;
  }

  HANDLE buffer_ = INVALID_HANDLE_VALUE;
  int fd_ = -1;
};

// Bytes in the console's code page would show every character beyond
// ASCII wrong; the pair of an emoji takes two cells.
TEST_F(ConsoleWriterTest, EveryCharacterShowsAsWritten) {
  FdWriter out(fd_);
  ASSERT_FALSE(out.Write("Zoë Дом 家 📦."));
  EXPECT_EQ(Text(13), L"Zo\u00eb \u0414\u043e\u043c \u5bb6 \U0001F4E6.");
}

TEST_F(ConsoleWriterTest, ColoursBecomeAttributes) {
  FdWriter out(fd_);
  const WORD plain = Attributes(1).at(0);
  ASSERT_FALSE(out.Write("\x1b[31mréd\x1b[0m ok"));
  EXPECT_EQ(Text(6), L"r\u00e9d ok");
  const std::vector<WORD> attributes = Attributes(6);
  ASSERT_EQ(attributes.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(attributes[i] & 0x0f, FOREGROUND_RED) << i;
  }
  for (int i = 3; i < 6; ++i) EXPECT_EQ(attributes[i], plain) << i;
}

}  // namespace
}  // namespace mc::frame
