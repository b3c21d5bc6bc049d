/*
 * Checks how AnsiConsoleParser turns text holding ANSI escape sequences into console operations:
 * runs of text, attribute words and line erasures. The table tests hand their writes to run(),
 * which feeds them in order to one parser, so a sequence or character may be split between writes;
 * render() turns each resulting operation into a short string to compare. One test goes the other
 * way and feeds what the program's own colour helpers produce, comparing the surviving text with
 * Decolorize. The last covers CompleteUtf8Prefix by itself.
 */
#include "frame/platform/ansi_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/command/usage.h"
#include "frame/terminal/color.h"
#include "util/format.h"

namespace mc::frame {
namespace {

// White on black, the usual console default.
constexpr uint16_t kWhite = kForegroundRed | kForegroundGreen | kForegroundBlue;

// Attributes print as four hex digits: the last is the foreground, the one before it the
// background. Bold red on black is red 4 plus intensity 8, hence "attr 000c".
std::string render(const ConsoleOp& op) {
  switch (op.kind) {
    case ConsoleOp::Kind::kText:
      return "text " + op.text;
    case ConsoleOp::Kind::kAttributes:
      return util::Format("attr %04x", op.attributes);
    case ConsoleOp::Kind::kEraseLine:
      return util::Format("erase %d", op.erase);
  }
  // Reached only for a kind not listed above; no expected list holds "?", so such an operation
  // fails its case.
  return "?";
}

// The operations of all writes land in one list, in order. Without flush, bytes the parser still
// holds back are absent from the result.
std::vector<std::string> run(uint16_t defaults,
                             const std::vector<std::string>& writes,
                             bool flush = false) {
  AnsiConsoleParser parser(defaults);
  std::vector<ConsoleOp> ops;
  for (const std::string& w : writes) parser.Feed(w, ops);
  if (flush) parser.Flush(ops);
  std::vector<std::string> out;
  for (const ConsoleOp& op : ops) out.push_back(render(op));
  return out;
}

struct Case {
  const char* name;
  uint16_t defaults;
  std::vector<std::string> writes;
  std::vector<std::string> want;
};

// An attribute operation is expected only when the word really changes: a reset while the defaults
// are in force yields nothing, and text on both sides of a dropped sequence stays one operation.
TEST(AnsiConsoleParserTest, TranslatesSequencesIntoAttributeChanges) {
  // With defaults 0016 (foreground 6, background blue 1), code 31 swaps only the foreground,
  // giving 0014; 39 restores 6; 1;36 gives cyan 3 plus intensity 8, so 001b. Underline is the top
  // bit, 8007. In 38;5;1;4 the codes 5 and 1 belong to 38, and only the 4 acts, as underline.
  const Case cases[] = {
      {"plain text", kWhite, {"hello\n"}, {"text hello\n"}},
      {"bold red and reset",
       kWhite,
       {"\x1b[1;31mFAILED\x1b[0m\n"},
       {"attr 000c", "text FAILED", "attr 0007", "text \n"}},
      {"not bold",
       kWhite,
       {"a\x1b[0;32mok\x1b[0mb"},
       {"text a", "attr 0002", "text ok", "attr 0007", "text b"}},
      {"bold default foreground",
       kWhite,
       {"\x1b[1;39mNAME\x1b[0m"},
       {"attr 000f", "text NAME", "attr 0007"}},
      {"underlined blue line",
       kWhite,
       {"\x1b[4m\x1b[34m  \x1b[0m"},
       {"attr 8007", "attr 8001", "text   ", "attr 0007"}},
      {"reset on defaults changes nothing", kWhite, {"\x1b[0mx\x1b[m"}, {"text x"}},
      {"empty parameters reset",
       kWhite,
       {"\x1b[31mx\x1b[mz"},
       {"attr 0004", "text x", "attr 0007", "text z"}},
      {"defaults other than white",
       kForegroundRed | kForegroundGreen | kBackgroundBlue,
       {"\x1b[31mx\x1b[39my\x1b[1;36mz\x1b[0m"},
       {"attr 0014", "text x", "attr 0016", "text y", "attr 001b",
        "text z", "attr 0016"}},
      {"bright and background colours", kWhite, {"\x1b[97;41m"}, {"attr 004f"}},
      {"bright background", kWhite, {"\x1b[100m"}, {"attr 0087"}},
      {"bold off keeps the colour",
       kWhite,
       {"\x1b[1;35m\x1b[22m"},
       {"attr 000d", "attr 0005"}},
      {"reverse video", kWhite, {"\x1b[7m\x1b[27m"}, {"attr 0070", "attr 0007"}},
      {"arguments of extended colours are no codes",
       kWhite,
       {"\x1b[38;5;1;4m\x1b[0m\x1b[48;2;1;4;7;1m"},
       {"attr 8007", "attr 0007", "attr 000f"}},
      {"line erasing",
       kWhite,
       {"abc\x1b[K\x1b[0K\x1b[1K\x1b[2K"},
       {"text abc", "erase 0", "erase 0", "erase 1", "erase 2"}},
      {"other sequences are dropped",
       kWhite,
       {"a\x1b[2Jb\x1b[?25lc\x1b[3Kd\x1b[1 qe"},
       {"text abcde"}},
      {"ESC without bracket is text", kWhite, {"a\x1b" "Xb"}, {"text a\x1bXb"}},
      {"malformed sequence is text",
       kWhite,
       {"\x1b[3\x01m"},
       {"text \x1b[3\x01m"}},
      {"huge parameter is no colour",
       kWhite,
       {"\x1b[99999999999;32mx"},
       {"attr 0002", "text x"}},
  };
  // Each case gets a parser of its own, so colours left on by one case cannot reach the next.
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.defaults, c.writes), c.want) << c.name;
  }
}

TEST(AnsiConsoleParserTest, CompletesWhatAWriteCutOff) {
  // Text ahead of the cut comes out with its own write; only the unfinished tail waits. The
  // literals are split before "b" because b is a hex digit and would otherwise be read as part of
  // the \x escape.
  const Case cases[] = {
      {"sequence cut after ESC",
       kWhite,
       {"job\x1b", "[1;36mx\x1b[0m"},
       {"text job", "attr 000b", "text x", "attr 0007"}},
      {"sequence cut in its parameters",
       kWhite,
       {"\x1b[1;3", "6mx", "\x1b[0", "m"},
       {"attr 000b", "text x", "attr 0007"}},
      {"character cut in two",
       kWhite,
       {"a\xe2\x80", "\x94" "b"},
       {"text a", "text \xe2\x80\x94" "b"}},
      {"four-byte character cut in three",
       kWhite,
       {"\xf0", "\x9f\x98", "\x80"},
       {"text \xf0\x9f\x98\x80"}},
      {"nothing but an ESC", kWhite, {"\x1b", "x"}, {"text \x1bx"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.defaults, c.writes), c.want) << c.name;
  }
}

TEST(AnsiConsoleParserTest, NeverHoldsBackWithoutLimit) {
  // An unterminated sequence longer than any real one is shown as written.
  std::string endless = "\x1b[" + std::string(100, '1');
  // No Flush here: Feed itself has to give up on the 102 bytes and release them in one piece.
  EXPECT_EQ(run(kWhite, {endless}), std::vector<std::string>{"text " + endless});
  // What is still held back at the end comes out on Flush, nothing lost.
  EXPECT_EQ(run(kWhite, {"x\x1b[3"}, true),
            (std::vector<std::string>{"text x", "text \x1b[3"}));
  // c3 opens a two-byte character, so Feed keeps it back and Flush emits it as an operation of its
  // own.
  EXPECT_EQ(run(kWhite, {"x\xc3"}, true),
            (std::vector<std::string>{"text x", "text \xc3"}));
}

// Whatever the program colours must reach the console as its plain text,
// ending in the console's own colours.
TEST(AnsiConsoleParserTest, ConsumesEverySequenceTheProgramWrites) {
  SetColorsForTesting(true);
  const std::string written[] = {
      HeaderColor("h"),       CommandColor("c"),      FailureColor("f"),
      SuccessColor("s"),      EntityNameColor("e"),   PromptColor("p"),
      TableContentHeaderColor("t"), WarningColor("w"), Colorize("z", 31),
      HorizontalLine(true),
  };
  // The samples are already built, so the checks below run with colours switched off again.
  SetColorsForTesting(false);
  for (const std::string& w : written) {
    // Starting each sample from the defaults means that the final attributes() check shows whether
    // that sample undoes its own colours.
    AnsiConsoleParser parser(kWhite);
    std::vector<ConsoleOp> ops;
    parser.Feed(w, ops);
    std::string text;
    bool coloured = false;
    // Only the joined text matters here, not how it is divided into operations. As Flush is not
    // called, a sequence left unfinished at the end would not show up.
    for (const ConsoleOp& op : ops) {
      if (op.kind == ConsoleOp::Kind::kText) text += op.text;
      if (op.kind == ConsoleOp::Kind::kAttributes) coloured = true;
    }
    EXPECT_EQ(text, Decolorize(w)) << w;
    // Guards against an empty test: samples without any colour would pass the other two checks as
    // well.
    EXPECT_TRUE(coloured) << w;
    EXPECT_EQ(parser.attributes(), kWhite) << w;
  }
}

// The wanted number is how many leading bytes can be passed on now. In "x\xf0\x9f\x98" f0
// announces four bytes and three are there, so only the x counts.
TEST(AnsiConsoleParserTest, CompleteUtf8PrefixStopsBeforeACutCharacter) {
  const struct {
    std::string data;
    size_t want;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\xc3", 1},
      {"a\xc3\xa9", 3},
      {"\xe2\x80", 0},
      {"\xe2\x80\x94", 3},
      {"x\xf0\x9f\x98", 1},
      {"\xf0\x9f\x98\x80", 4},
      // Bytes that can never complete a character are not held back.
      {"\x80\x80\x80", 3},
      {"a\xff", 2},
      {"a\xc0", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompleteUtf8Prefix(c.data), c.want) << c.data;
  }
}

}  // namespace
}  // namespace mc::frame
