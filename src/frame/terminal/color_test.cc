/*
 * Checks the colour decision, the escape text and its removal. The decision cases go through
 * decide(), which arranges the environment variable and standard output around a single
 * ColorsEnabled() call and then puts both back. The colouriser is one flag for the whole process,
 * so each test that looks at coloured text sets the flag itself first. Decolorize is checked
 * against fixed pairs and then against an RE2 pattern.
 */
#include "frame/terminal/color.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <re2/re2.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace mc::frame {
namespace {

// Sets or unsets an environment variable and puts the old value back.
class ScopedEnv {
 public:
  // Keeps the name as a bare pointer, so the name must outlive the object; the tests pass a
  // literal.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before setenv runs, because the storage getenv points to may change
    // with the environment.
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Points standard output at another descriptor for the life of the object.
class ScopedStdout {
 public:
  // Flushing first sends text already buffered to the old target instead of the new one.
  explicit ScopedStdout(int fd) {
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
  }
  // Text buffered during the redirection has to leave before the old descriptor comes back, or it
  // would appear on the real output.
  ~ScopedStdout() {
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

enum class Out { kTerminal, kFile };

bool decide(std::optional<std::string> setting, Out out) {
  ScopedEnv env("QUELLON_COLOR", setting);
  int master = -1, slave = -1;
  // The slave end of a pseudo-terminal counts as a terminal. The master stays open until the
  // decision is made, since closing it hangs up the slave.
  if (out == Out::kTerminal) {
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  } else {
    slave = open("/dev/null", O_WRONLY);
  }
  bool enabled;
  {
    // The inner scope restores standard output before slave is closed.
    ScopedStdout redirect(slave);
    enabled = ColorsEnabled();
  }
  close(slave);
  if (master >= 0) close(master);
  return enabled;
}

// Each inexact value that appears on both outputs, such as "TRUE", gives two different answers,
// which shows that the output decides and not the text.
TEST(ColorsEnabledTest, SettingOverridesTerminalDetectionOnlyWhenExact) {
  struct {
    std::optional<std::string> setting;
    Out out;
    bool enabled;
  } cases[] = {
      {std::nullopt, Out::kTerminal, true},
      {std::nullopt, Out::kFile, false},
      {"false", Out::kTerminal, false},
      {"true", Out::kFile, true},
      {"true", Out::kTerminal, true},
      {"false", Out::kFile, false},
      // Neither "true" nor "false": terminal detection decides.
      {"TRUE", Out::kFile, false},
      {"TRUE", Out::kTerminal, true},
      {"1", Out::kFile, false},
      {"FALSE", Out::kTerminal, true},
      {"", Out::kTerminal, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide(c.setting, c.out), c.enabled)
        << "QUELLON_COLOR=" << c.setting.value_or("(unset)") << " on a "
        << (c.out == Out::kTerminal ? "terminal" : "file");
  }
}

// The variable is back to its old value before FailureColor runs, so the expected text can come
// only from the flag that InitColors stored.
TEST(ColorsEnabledTest, InitColorsFixesTheColorizer) {
  {
    ScopedEnv env("QUELLON_COLOR", "true");
    InitColors();
  }
  EXPECT_EQ(FailureColor("FAILED"), "\x1b[1;31mFAILED\x1b[0m");
  {
    ScopedEnv env("QUELLON_COLOR", "false");
    InitColors();
  }
  EXPECT_EQ(FailureColor("FAILED"), "FAILED");
}

// Empty text still gets both the opening and the closing sequence, and the code is written out as
// given.
TEST(ColorizeTest, EscapeSequencesWhenEnabled) {
  SetColorsForTesting(true);
  EXPECT_EQ(Colorize("x", 31), "\x1b[0;31mx\x1b[0m");
  EXPECT_EQ(ColorizeBold("x", 31), "\x1b[1;31mx\x1b[0m");
  EXPECT_EQ(ColorizeBold("", 7), "\x1b[1;7m\x1b[0m");

  struct {
    std::string (*color)(std::string_view);
    int code;
  } named[] = {
      {HeaderColor, 39},
      {CommandColor, 33},
      {FailureColor, 31},
      {SuccessColor, 32},
      {EntityNameColor, 36},
      {PromptColor, 36},
      {TableContentHeaderColor, 36},
      {WarningColor, 35},
  };
  for (const auto& n : named) {
    EXPECT_EQ(n.color("t"), ColorizeBold("t", n.code)) << n.code;
  }
  // The flag outlives the test, so it is switched off again here.
  SetColorsForTesting(false);
}

TEST(ColorizeTest, IdentityWhenDisabled) {
  SetColorsForTesting(false);
  EXPECT_EQ(Colorize("50% done", 31), "50% done");
  EXPECT_EQ(ColorizeBold("x", 31), "x");
  EXPECT_EQ(WarningColor("w"), "w");
}

// A field of three digits, an empty second field or another final letter keeps the whole sequence
// in the text.
TEST(DecolorizeTest, RemovesOnlyColorSequences) {
  struct {
    std::string in, out;
  } cases[] = {
      {"\x1b[1;36mjob\x1b[0m", "job"},
      {"\x1b[0;31mred\x1b[0m and \x1b[1;32mgreen\x1b[0m", "red and green"},
      {"\x1b[mplain\x1b[K", "plain"},
      {"\x1b[7mx\x1b[12;34m", "x"},
      // Not colour sequences: left in place.
      {"\x1b[100mx", "\x1b[100mx"},
      {"\x1b[1;100mx", "\x1b[1;100mx"},
      {"\x1b[1;mx", "\x1b[1;mx"},
      {"\x1b[1Jx", "\x1b[1Jx"},
      {"[1;31mx", "[1;31mx"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decolorize(c.in), c.out) << c.in;
  }
}

// Every text of up to six characters over the bytes that matter gives what
// removing the pattern's matches with a regular expression gives.
TEST(DecolorizeTest, AgreesWithThePatternOnEveryShortText) {
  const RE2 sequence("\x1b\\[([0-9]{1,2}(;[0-9]{1,2})?)?[mK]");
  // Eight bytes: two digits stand for all digits, and x for a byte that has no part in a sequence.
  const std::string alphabet = "\x1b[12;mKx";
  std::string text;
  size_t checked = 0;
  // A lambda cannot call itself by name, so it receives itself as self. It returns void because
  // ASSERT_EQ leaves through a plain return.
  const auto check = [&](const auto& self, size_t length) -> void {
    if (text.size() == length) {
      std::string want = text;
      RE2::GlobalReplace(&want, sequence, "");
      ASSERT_EQ(Decolorize(text), want) << text;
      ++checked;
      return;
    }
    for (char c : alphabet) {
      // The push and pop around the call leave text as it was for the next byte.
      text.push_back(c);
      self(self, length);
      text.pop_back();
    }
  };
  for (size_t length = 0; length <= 6; ++length) check(check, length);
  EXPECT_EQ(checked, 299593u);  // 8^0 + ... + 8^6
  // These need more than six characters. Removing the inner sequence of the fourth leaves ESC [1m,
  // which must stay: neither side scans the joined text again.
  for (const char* longer : {"\x1b[12;34m", "\x1b[1;234m", "\x1b[123;4m",
                             "\x1b[\x1b[0m1m", "a\x1b[99Kb\x1b[00;00mc"}) {
    std::string want = longer;
    RE2::GlobalReplace(&want, sequence, "");
    EXPECT_EQ(Decolorize(longer), want) << longer;
  }
}

}  // namespace
}  // namespace mc::frame
