/*
 * Checks prompts from the text they show to the value they leave in the destination. Most cases
 * feed a string through an in-memory reader, resolve into a local variable and compare the
 * collected output byte for byte, so blanks, colour codes and line breaks are all pinned down. The
 * cases at the end fork a child onto a pseudo-terminal, because echo and Control C exist only
 * there. In those the parent types only after the prompt has appeared and, for hidden input, after
 * the echo flag has gone off, so the order of these waits matters.
 */
#include "frame/terminal/prompt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "frame/terminal/color.h"

namespace mc::frame {
namespace {

class PromptTest : public ::testing::Test {
 protected:
  // The colour setting belongs to the process, not to the fixture. Resetting it on both sides
  // keeps a test that switches colours on from changing the expected bytes of the next one.
  void SetUp() override { SetColorsForTesting(false); }
  void TearDown() override { SetColorsForTesting(false); }

  // Replaces the reader and empties the output, so a test can ask several times and out_ holds
  // only the latest transcript. A prompt from an earlier call must not be resolved after the next
  // call, because its reader is gone by then.
  std::unique_ptr<Prompt> prompt(const std::string& message,
                                 const std::string& input,
                                 const PromptOptions* options = nullptr,
                                 std::vector<std::string> choices = {}) {
    in_ = std::make_unique<StringReader>(input);
    out_.clear();
    return NewPrompt(message, choices, options, *in_, out_);
  }

  std::unique_ptr<StringReader> in_;
  StringWriter out_;
};

TEST_F(PromptTest, PortPromptShowsAndKeepsTheDefault) {
  SetColorsForTesting(true);
  int port = 9443;
  // Resolve returns an Error that converts to true on failure, so EXPECT_FALSE here means that the
  // answer was accepted.
  EXPECT_FALSE(prompt("Ambari port", "\n")->Resolve(&port));
  EXPECT_EQ(port, 9443);
  // A string is no terminal, so the prompt itself writes the answer and its line break. The answer
  // is empty here, which leaves only the break after the blank. The colour covers the > alone.
  EXPECT_EQ(out_.str(), "Ambari port (9443)\x1b[1;36m>\x1b[0m \n");
}

TEST_F(PromptTest, DefaultShownInThePromptText) {
  // Required leaves no default to offer: a bool then shows [y/n] with both letters small, and a
  // number shows nothing. HideDefault goes further for a bool and drops the brackets as well.
  PromptOptions required;
  required.Required = true;
  PromptOptions hidden;
  hidden.HideDefault = true;
  struct Case {
    std::function<Error(Prompt&)> resolve;
    const PromptOptions* options;
    std::string shown;
  };
  bool yes = true, no = false;
  int64_t n = -3;
  uint64_t u = 5;
  double f = 2.5;
  std::string empty, name = "bob";
  // A PromptValue takes its form from the type it holds: the bool is shown as [Y/n] and the
  // integer as (4).
  PromptValue dyn_bool = true, dyn_int = int64_t{4};
  Case cases[] = {
      {[&](Prompt& p) { return p.Resolve(&yes); }, nullptr, "Q [Y/n]> "},
      {[&](Prompt& p) { return p.Resolve(&no); }, nullptr, "Q [y/N]> "},
      {[&](Prompt& p) { return p.Resolve(&no); }, &required, "Q [y/n]> "},
      {[&](Prompt& p) { return p.Resolve(&no); }, &hidden, "Q> "},
      {[&](Prompt& p) { return p.Resolve(&n); }, nullptr, "Q (-3)> "},
      {[&](Prompt& p) { return p.Resolve(&n); }, &required, "Q> "},
      {[&](Prompt& p) { return p.Resolve(&u); }, nullptr, "Q (5)> "},
      {[&](Prompt& p) { return p.Resolve(&f); }, nullptr, "Q (2.5)> "},
      {[&](Prompt& p) { return p.Resolve(&empty); }, nullptr, "Q ()> "},
      {[&](Prompt& p) { return p.Resolve(&name); }, nullptr, "Q (bob)> "},
      {[&](Prompt& p) { return p.Resolve(&name); }, &hidden, "Q> "},
      {[&](Prompt& p) { return p.Resolve(&dyn_bool); }, nullptr, "Q [Y/n]> "},
      {[&](Prompt& p) { return p.Resolve(&dyn_int); }, nullptr, "Q (4)> "},
  };
  for (const auto& c : cases) {
    // The input has a single line. A required prompt refuses it, asks again, meets the end of
    // input and returns an error, so the loop ends for these cases too.
    auto p = prompt("Q", "\n", c.options);
    // Required ones refuse the empty answer, the others keep the default.
    EXPECT_EQ(bool(c.resolve(*p)), c.options == &required) << c.shown;
    // Only the start is compared, because a required prompt goes on to write its explanation and a
    // second question. The extra character is the line break after the prompt.
    EXPECT_EQ(out_.str().substr(0, c.shown.size() + 1), c.shown + "\n");
  }
  // Enter kept every default.
  EXPECT_TRUE(yes);
  EXPECT_EQ(n, -3);
  EXPECT_EQ(name, "bob");
  EXPECT_EQ(dyn_int, PromptValue(int64_t{4}));
}

TEST_F(PromptTest, PercentSignInTheMessageIsNotAFormat) {
  std::string s;
  // The percent sign, blank and s would form a valid printf conversion. A message used as a format
  // would therefore read an argument that was never passed.
  EXPECT_FALSE(prompt("100% sure", "x\n")->Resolve(&s));
  EXPECT_EQ(out_.str(), "100% sure ()> x\n");
}

TEST_F(PromptTest, ConversionOfAnswers) {
  struct Case {
    std::string input;
    std::function<Error(Prompt&)> resolve;
    std::function<bool()> check;
  };
  bool b = false;
  int64_t i = 0;
  // An int destination has its own limits, narrower than those of int64_t: 2147483647 is accepted
  // below and 2147483648 is refused.
  int small = 0;
  uint64_t u = 0;
  double f = 0;
  std::string s;
  // The held type decides the conversion: the same answer 7 becomes the number 7 in the first and
  // the text "7" in the second.
  PromptValue dyn_uint = uint64_t{1}, dyn_string = std::string("x");
  auto B = [&](Prompt& p) { return p.Resolve(&b); };
  auto I = [&](Prompt& p) { return p.Resolve(&i); };
  auto Small = [&](Prompt& p) { return p.Resolve(&small); };
  auto U = [&](Prompt& p) { return p.Resolve(&u); };
  auto F = [&](Prompt& p) { return p.Resolve(&f); };
  auto S = [&](Prompt& p) { return p.Resolve(&s); };
  // Blanks are trimmed at both ends but kept inside. Trimming covers Unicode blanks too: the case
  // with "nbsp" starts with a no-break space (C2 A0) and ends with an ideographic space (E3 80
  // 80).
  Case ok[] = {
      {"YES", B, [&] { return b; }},
      {"n", B, [&] { return !b; }},
      {"Y", B, [&] { return b; }},
      {"No", B, [&] { return !b; }},
      {"-42", I, [&] { return i == -42; }},
      {"+7", I, [&] { return i == 7; }},
      {"-9223372036854775808", I, [&] { return i == INT64_MIN; }},
      {"2147483647", Small, [&] { return small == INT32_MAX; }},
      {"18446744073709551615", U, [&] { return u == UINT64_MAX; }},
      {"1e3", F, [&] { return f == 1000; }},
      {"-.5", F, [&] { return f == -0.5; }},
      {"  padded\t\r", S, [&] { return s == "padded"; }},
      {"a b", S, [&] { return s == "a b"; }},
      // Bytes beyond ASCII stay as typed: UTF-8 names reach the cluster
      // intact, and a stray byte is not turned into another character.
      {"J\xc3\xbcrgen", S, [&] { return s == "J\xc3\xbcrgen"; }},
      {"pw\xe9", S, [&] { return s == "pw\xe9"; }},
      {"\xc2\xa0nbsp\xe3\x80\x80", S, [&] { return s == "nbsp"; }},
      {"7", [&](Prompt& p) { return p.Resolve(&dyn_uint); },
       [&] { return dyn_uint == PromptValue(uint64_t{7}); }},
      {"7", [&](Prompt& p) { return p.Resolve(&dyn_string); },
       [&] { return dyn_string == PromptValue(std::string("7")); }},
  };
  // The cases share their destinations, so each check has to run before the next answer overwrites
  // the variable.
  for (const auto& c : ok) {
    EXPECT_FALSE(c.resolve(*prompt("Q", c.input + "\n"))) << c.input;
    EXPECT_TRUE(c.check()) << c.input;
  }

  PromptOptions no_loop;
  // Without NoLoop a refused answer would be asked again and the call would end with the
  // end-of-input error, hiding the one under test.
  no_loop.NoLoop = true;
  // Several inputs lie just past a limit: 9223372036854775808 is INT64_MAX + 1, 2147483648 is one
  // more than an int holds, and 1e400 exceeds a double. An unsigned destination refuses even a
  // plus sign, while a signed one accepts +7 above.
  struct Bad {
    std::string input;
    std::function<Error(Prompt&)> resolve;
    const Error& err;
  } bad[] = {
      {"maybe", B, ErrInputNotBool()},
      {"1", B, ErrInputNotBool()},
      {"12x", I, ErrInputNotNumber()},
      {"1.5", I, ErrInputNotNumber()},
      {"+-1", I, ErrInputNotNumber()},
      {"9223372036854775808", I, ErrInputNotNumber()},
      {"2147483648", Small, ErrInputNotNumber()},
      {"-1", U, ErrInputNotNumber()},
      {"+1", U, ErrInputNotNumber()},
      {"abc", F, ErrInputNotFloatNumber()},
      {"1e400", F, ErrInputNotFloatNumber()},
      {"nan(1)", F, ErrInputNotFloatNumber()},
      {"x", [&](Prompt& p) { return p.Resolve(&dyn_uint); },
       ErrInputNotNumber()},
  };
  // The accepted cases left INT64_MIN here. A fresh value makes a stray write by one of the
  // refused answers visible.
  i = 99;
  for (const auto& c : bad) {
    EXPECT_EQ(c.resolve(*prompt("Q", c.input + "\n", &no_loop)), c.err)
        << c.input;
  }
  EXPECT_EQ(i, 99) << "a refused answer leaves the destination alone";
  // The 7 comes from the accepted cases above; the refused "x" must not have replaced it or
  // changed the held type.
  EXPECT_EQ(dyn_uint, PromptValue(uint64_t{7}));
}

TEST_F(PromptTest, ConfirmationWithNoLoop) {
  PromptOptions options;
  options.NoLoop = true;
  bool sure = false;
  EXPECT_FALSE(prompt("Overwrite?", "YES\n", &options)->Resolve(&sure));
  EXPECT_TRUE(sure);
  EXPECT_EQ(out_.str(), "Overwrite? [y/N]> YES\n");

  sure = false;
  // A valid "y" waits on the second line. Had the prompt asked again, it would have read it and
  // set sure to true.
  EXPECT_EQ(prompt("Overwrite?", "maybe\ny\n", &options)->Resolve(&sure),
            ErrInputNotBool());
  EXPECT_FALSE(sure);
  // With NoLoop the refusal is reported only through the returned error; no explanation reaches
  // the output.
  EXPECT_EQ(out_.str(), "Overwrite? [y/N]> maybe\n");
}

TEST_F(PromptTest, BadAnswersAreExplainedAndAskedAgain) {
  SetColorsForTesting(true);
  const std::string red = "\x1b[1;31m", reset = "\x1b[0m",
                    gt = "\x1b[1;36m>\x1b[0m ";
  PromptOptions required;
  required.Required = true;
  // Each input holds a refused answer followed by a good one, and line is the explanation expected
  // between the two questions.
  struct Case {
    std::string input;
    std::function<Error(Prompt&)> resolve;
    const PromptOptions* options;
    std::string line;
  };
  int n = 1;
  double f = 1;
  bool b = false;
  Case cases[] = {
      {"x\n2\n", [&](Prompt& p) { return p.Resolve(&n); }, nullptr,
       "Please enter a valid number."},
      {"x\n2\n", [&](Prompt& p) { return p.Resolve(&f); }, nullptr,
       "Please enter a valid floating number."},
      {"x\ny\n", [&](Prompt& p) { return p.Resolve(&b); }, nullptr,
       "Please enter 'y', 'n', 'yes' or 'no'."},
      {"\n2\n", [&](Prompt& p) { return p.Resolve(&n); }, &required,
       "Please enter value."},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.resolve(*prompt("Q", c.input, c.options)));
    std::string out = out_.str();
    // The explanation must stand on a line of its own: a break before it, a break after it, then
    // the question again from its first letter.
    EXPECT_NE(out.find("\n" + red + c.line + reset + "\nQ"), std::string::npos)
        << out;
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // output begins with the question and not with an explanation.
    EXPECT_EQ(out.rfind("Q", 0), 0u);
  }
  EXPECT_EQ(n, 2);
  EXPECT_EQ(f, 2);
  EXPECT_TRUE(b);
}

TEST_F(PromptTest, ValidatorRunsOnNonEmptyInputBeforeConversion) {
  std::vector<std::string> seen;
  PromptOptions options;
  // An empty Error accepts the answer. The log in seen shows which answers reached the validator
  // at all.
  options.ValidateFunc = [&](const std::string& in) {
    seen.push_back(in);
    if (in.size() > 3) return Error::Failed("at most 3 characters");
    return Error();
  };
  std::string s = "keep";
  // "toolong" is refused by the validator. The empty second line then keeps the default without
  // passing through it, which is why seen ends up with one entry.
  EXPECT_FALSE(prompt("Q", "toolong\n\n", &options)->Resolve(&s));
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(seen, std::vector<std::string>{"toolong"});
  EXPECT_EQ(out_.str(),
            "Q (keep)> toolong\nat most 3 characters\nQ (keep)> \n");

  options.NoLoop = true;
  // Without a loop the validator's own error is returned, with its text unchanged.
  EXPECT_EQ(prompt("Q", "toolong\n", &options)->Resolve(&s).Text(),
            "at most 3 characters");

  // A validator does not see through the conversion: "12x" passes it and
  // still fails as a number.
  int n = 0;
  // "12x" has exactly three characters, so the length check lets it through and the conversion is
  // what fails.
  EXPECT_EQ(prompt("Q", "12x\n", &options)->Resolve(&n), ErrInputNotNumber());
}

TEST_F(PromptTest, RequiredEmptyAnswer) {
  PromptOptions options;
  options.Required = true;
  options.NoLoop = true;
  std::string s = "default";
  // The value already in the destination does not satisfy Required: the empty line is refused
  // although "default" is there.
  EXPECT_EQ(prompt("Q", "\n", &options)->Resolve(&s), ErrInputEmpty());
  EXPECT_EQ(s, "default");
}

TEST_F(PromptTest, EndOfInputFailsAndDropsThePartialLine) {
  std::string s = "before";
  // The text has no line break, so it does not count as an answer: it is neither stored nor
  // written to the transcript.
  Error err = prompt("Q", "partial", nullptr)->Resolve(&s);
  EXPECT_TRUE(err.IsEndOfInput());
  EXPECT_EQ(s, "before");
  EXPECT_EQ(out_.str(), "Q (before)> ");

  // A looping prompt stops at the end of input too.
  int n = 0;
  // The "x" is refused and nothing is left to read. Only the end-of-input error keeps the loop
  // from asking forever.
  EXPECT_TRUE(prompt("N", "x\n", nullptr)->Resolve(&n).IsEndOfInput());
}

TEST_F(PromptTest, ReadErrorEndsThePrompt) {
  // Hands out one byte and then fails, so the error strikes in the middle of a line.
  struct FailingReader : Reader {
    Result<size_t> Read(char* buf, size_t) override {
      if (served_++ == 0) {
        *buf = 'a';
        return size_t{1};
      }
      return Error::Failed("input/output error");
    }
    int served_ = 0;
  } failing;
  std::string s;
  Error err = NewPrompt("Q", {}, nullptr, failing, out_)->Resolve(&s);
  EXPECT_EQ(err.Text(), "input/output error");
  // The "a" read before the failure is discarded and does not become a short answer.
  EXPECT_EQ(s, "");
}

TEST_F(PromptTest, ReadsNoFurtherThanTheLine) {
  std::string first, second;
  // Both prompts share this reader. If the first took more than its own line, for instance by
  // filling a buffer, the second would find "two" missing.
  StringReader in("one\ntwo\n");
  EXPECT_FALSE(NewPrompt("A", {}, nullptr, in, out_)->Resolve(&first));
  EXPECT_FALSE(NewPrompt("B", {}, nullptr, in, out_)->Resolve(&second));
  EXPECT_EQ(first, "one");
  EXPECT_EQ(second, "two");
}

TEST_F(PromptTest, HiddenInputFromAPipeIsNotEchoed) {
  PromptOptions options;
  options.HideInput = true;
  options.HideDefault = true;
  std::string pw;
  EXPECT_FALSE(prompt("Password", "s3cret\n", &options)->Resolve(&pw));
  EXPECT_EQ(pw, "s3cret");
  // Even without a terminal the hidden answer is left out of the transcript. The line break is
  // still written, so later output starts on a new line.
  EXPECT_EQ(out_.str(), "Password> \n");
}

TEST_F(PromptTest, ChoicesShowTheCurrentChoice) {
  PromptOptions hidden;
  hidden.HideDefault = true;
  PromptOptions required;
  required.Required = true;
  // The suffix gives the position, counted from 1, of the destination's value among a, b and c:
  // "b" yields (2), and "z" matches none and yields empty brackets.
  struct {
    std::string current;
    const PromptOptions* options;
    std::string suffix;
  } cases[] = {
      {"b", nullptr, " (2)"},
      {"z", nullptr, " ()"},
      {"b", &hidden, ""},
      {"b", &required, ""},
  };
  for (const auto& c : cases) {
    std::string dest = c.current;
    (void)prompt("Pick", "\n", c.options, {"a", "b", "c"})->Resolve(&dest);
    const std::string shown =
        "Pick\n1. a\n2. b\n3. c\nEnter a number" + c.suffix + "> \n";
    // A required prompt refuses the empty line and writes more before its input ends, so only the
    // first question is compared.
    EXPECT_EQ(out_.str().substr(0, shown.size()), shown);
    EXPECT_EQ(dest, c.current);
  }
  // The last of equal choices is the one shown.
  std::string dup = "x";
  // "x" is found at positions 1 and 3, and the 3 is shown.
  EXPECT_FALSE(prompt("P", "\n", nullptr, {"x", "y", "x"})->Resolve(&dup));
  EXPECT_EQ(out_.str(), "P\n1. x\n2. y\n3. x\nEnter a number (3)> \n");
}

TEST_F(PromptTest, ChoiceAnswers) {
  PromptOptions no_loop;
  no_loop.NoLoop = true;
  // Starts as a copy, so it carries both flags. Otherwise the empty answer would be asked again
  // instead of returning ErrInputEmpty.
  PromptOptions required_no_loop = no_loop;
  required_no_loop.Required = true;
  // Answers are positions from 1 to 3, with an optional plus sign; typing the choice's own text,
  // as in "b", is refused as no number. The destination starts as "a", so rows that expect "a"
  // show it untouched.
  struct {
    std::string input;
    const PromptOptions* options;
    Error err;
    std::string dest;
  } cases[] = {
      {"2", &no_loop, Error(), "b"},
      {"+3", &no_loop, Error(), "c"},
      {"4", &no_loop, ErrInputOutOfRange(), "a"},
      {"0", &no_loop, ErrInputOutOfRange(), "a"},
      {"-1", &no_loop, ErrInputOutOfRange(), "a"},
      {"b", &no_loop, ErrInputNotNumber(), "a"},
      {"", &required_no_loop, ErrInputEmpty(), "a"},
      {"", &no_loop, Error(), "a"},
  };
  for (const auto& c : cases) {
    std::string dest = "a";
    EXPECT_EQ(
        prompt("P", c.input + "\n", c.options, {"a", "b", "c"})->Resolve(&dest),
        c.err)
        << c.input;
    EXPECT_EQ(dest, c.dest) << c.input;
  }
}

TEST_F(PromptTest, ChoiceOutOfRangeAsksAgain) {
  SetColorsForTesting(true);
  std::string dest;
  PromptOptions options;
  options.HideDefault = true;
  // Both bad answers get the same sentence in a loop, although NoLoop returns different errors for
  // them. The full list is written again each time, so the transcript has three copies of it.
  EXPECT_FALSE(
      prompt("P", "4\nx\n3\n", &options, {"a", "b", "c"})->Resolve(&dest));
  EXPECT_EQ(dest, "c");
  const std::string again =
      "\x1b[1;31mPlease enter a number between 1 to 3."
      "\x1b[0m\n";
  const std::string ask =
      "P\n1. a\n2. b\n3. c\nEnter a number\x1b[1;36m>"
      "\x1b[0m ";
  EXPECT_EQ(out_.str(),
            ask + "4\n" + again + ask + "x\n" + again + ask + "3\n");
}

TEST_F(PromptTest, DestinationsAreRefusedBeforeAnythingIsWritten) {
  std::vector<std::string> choices = {"a"};
  int n = 0;
  EXPECT_EQ(prompt("P", "1\n", nullptr, choices)->Resolve(&n).Text(),
            "P (unsupported destination type: *int)");
  // A PromptValue is refused with choices even though it holds a string equal to one of them.
  PromptValue v = std::string("a");
  EXPECT_EQ(prompt("P", "1\n", nullptr, choices)->Resolve(&v).Text(),
            "P (unsupported destination type: *interface {})");
  // The cast names the destination type, which a bare nullptr would leave open.
  EXPECT_EQ(prompt("P", "1\n")->Resolve(static_cast<bool*>(nullptr)).Text(),
            "P (invalid destination: nil)");
  EXPECT_EQ(out_.str(), "");
}

TEST_F(PromptTest, InputOtherThanStandardInputIsNeverATerminal) {
  // A terminal, but not the process's standard input: the answer is echoed
  // into the transcript as for a pipe.
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // The line is typed ahead: the terminal keeps it until the prompt reads from the slave side.
  ASSERT_EQ(write(master, "tty\n", 4), 4);
  FdReader in(slave);
  std::string s;
  EXPECT_FALSE(NewPrompt("Q", {}, nullptr, in, out_)->Resolve(&s));
  EXPECT_EQ(s, "tty");
  EXPECT_EQ(out_.str(), "Q ()> tty\n");
  close(slave);
  close(master);
}

// ---- On a pseudo-terminal: a child process whose standard streams are the
// terminal runs the prompt while this process types.

struct ChildResult {
  std::string screen;  // everything the terminal showed
  std::string report;  // what the child wrote to its report pipe
  // The raw value from waitpid, to be taken apart with WIFEXITED and WEXITSTATUS.
  int status = 0;
  bool echo_after = false;  // the terminal's echo flag after the child ended
};

// Reads what the terminal shows until the text appears; false on timeout.
bool readUntil(int master, std::string& screen, const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The search covers everything gathered so far, so text that arrived during an earlier call is
  // found at once.
  while (screen.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{master, POLLIN, 0};
    // Waiting in slices of 100 ms lets the loop look at the deadline even when the terminal stays
    // silent.
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    ssize_t n = read(master, buf, sizeof buf);
    // On Linux, reading the master fails once no process holds the slave side open, so this is
    // also how the end of the child shows.
    if (n <= 0) return false;
    screen.append(buf, n);
  }
  return true;
}

// The prompt's text can be on the screen before echo is off, and a key typed in between would be
// echoed. Polls the flag through the master for at most 2000 × 10 ms, about 20 seconds.
bool waitForEcho(int master, bool on) {
  for (int i = 0; i < 2000; ++i) {
    termios t;
    if (tcgetattr(master, &t) == 0 && ((t.c_lflag & ECHO) != 0) == on) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Forks a child whose terminal is the new pseudo-terminal and runs child there, while type plays
// the user on the master side. The child's returned text travels over a separate pipe, so it does
// not mix with what the screen shows.
ChildResult runOnTerminal(const std::function<std::string()>& child,
                          const std::function<void(int, std::string&)>& type) {
  ChildResult r;
  int report[2];
  if (pipe(report) != 0) return r;
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    close(report[0]);
    std::string text = child();
    (void)!write(report[1], text.data(), text.size());
    // Leaves without running the exit handlers and static destructors that the child inherited
    // from the test program.
    _exit(0);
  }
  // The parent has to give up its write end, or the loop that reads the report would never see the
  // end of the pipe.
  close(report[1]);
  type(master, r.screen);
  // This text is not expected to appear, so the call normally returns when the child's side of the
  // terminal closes.
  readUntil(master, r.screen, "\x01never");  // drain until the child ends
  waitpid(pid, &r.status, 0);
  termios t;
  // Read from the master after the child has ended, so it shows the state the child left behind.
  // It has to come before the master is closed.
  r.echo_after = tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) != 0;
  char buf[256];
  // The report is read only after waitpid, so it must fit into the pipe's buffer; a child blocked
  // on a full pipe would not end.
  for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) {
    r.report.append(buf, n);
  }
  close(report[0]);
  close(master);
  return r;
}

// Runs in the child and reports the outcome, the echo flag and the SIGINT handler as they stand
// after the prompt. Accepting "alice", for example, gives "answer:alice echo default-sigint".
std::string promptOnStdin(bool hide_input) {
  PromptOptions options;
  options.HideInput = hide_input;
  options.HideDefault = true;
  std::string answer;
  Error err = NewPrompt("Secret", &options)->Resolve(&answer);
  struct sigaction now;
  // With no new action given, sigaction only reads the current one.
  sigaction(SIGINT, nullptr, &now);
  termios t;
  tcgetattr(STDIN_FILENO, &t);
  return (err ? "error:" + err.Text() : "answer:" + answer) +
         ((t.c_lflag & ECHO) ? " echo" : " no-echo") +
         (now.sa_handler == SIG_DFL ? " default-sigint" : " sigint-caught");
}

TEST_F(PromptTest, HiddenInputOnATerminalIsNotEchoed) {
  ChildResult r =
      runOnTerminal([] { return promptOnStdin(true); },
                    [](int master, std::string& screen) {
                      ASSERT_TRUE(readUntil(master, screen, "Secret> "));
                      ASSERT_TRUE(waitForEcho(master, false));
                      ASSERT_EQ(write(master, "p\xc3\xa4ss w\n", 9), 9);
                    });
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(r.report, "answer:p\xc3\xa4ss w echo default-sigint");
  // The prompt, then only the line break written after the answer.
  EXPECT_EQ(r.screen, "Secret> \r\n");
  EXPECT_TRUE(r.echo_after);
}

// A program reads standard output: Control C at a hidden prompt asked on
// standard error leaves the prompt's line break there and the record the
// prompt was given on standard output, and ends the run with status 2.
TEST_F(PromptTest, ControlCAtAHiddenPromptLeavesItsRecordOnStandardOutput) {
  int stdout_pipe[2];
  ASSERT_EQ(pipe(stdout_pipe), 0);
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    close(stdout_pipe[0]);
    // Only standard output moves to the pipe. Standard input and standard error stay on the
    // terminal, which keeps the record and the prompt apart.
    dup2(stdout_pipe[1], STDOUT_FILENO);
    PromptOptions options;
    options.HideInput = true;
    options.HideDefault = true;
    options.InterruptRecord = "{\"error\":{\"message\":\"stopped\"}}\n";
    std::string answer;
    (void)NewPrompt("Secret", {}, &options, StdinReader(), StderrWriter())
        ->Resolve(&answer);
    // Status 0 is reached only if Resolve returns, so the 2 expected below shows that the
    // interrupt ended the process inside it.
    _exit(0);
  }
  close(stdout_pipe[1]);
  std::string screen;
  ASSERT_TRUE(readUntil(master, screen, "Secret> "));
  ASSERT_TRUE(waitForEcho(master, false));
  // The terminal turns this byte into SIGINT for its foreground process group; the prompt does not
  // receive it as input.
  ASSERT_EQ(write(master, "\x03", 1), 1);
  readUntil(master, screen, "\x01never");
  int status = 0;
  waitpid(pid, &status, 0);
  std::string out;
  char buf[256];
  // Ends once the last write end is closed: the parent's was closed above and the child's went
  // with its exit.
  for (ssize_t n; (n = read(stdout_pipe[0], buf, sizeof buf)) > 0;) {
    out.append(buf, n);
  }
  close(stdout_pipe[0]);
  termios t;
  EXPECT_TRUE(tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) != 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(out, "{\"error\":{\"message\":\"stopped\"}}\n");
  EXPECT_EQ(screen.rfind("Secret> ", 0), 0u) << screen;
  EXPECT_EQ(screen.find("error"), std::string::npos) << screen;
}

TEST_F(PromptTest, VisibleInputOnATerminalIsEchoedOnlyByTheTerminal) {
  ChildResult r =
      runOnTerminal([] { return promptOnStdin(false); },
                    [](int master, std::string& screen) {
                      ASSERT_TRUE(readUntil(master, screen, "Secret> "));
                      ASSERT_EQ(write(master, "alice\n", 6), 6);
                    });
  EXPECT_EQ(r.report, "answer:alice echo default-sigint");
  // The name appears once, from the terminal's echo. A prompt that also wrote the answer would
  // show it twice.
  EXPECT_EQ(r.screen, "Secret> alice\r\n");
}

TEST_F(PromptTest, InterruptDuringHiddenInputRestoresTheTerminalAndExits2) {
  ChildResult r =
      runOnTerminal([] { return promptOnStdin(true); },
                    [](int master, std::string& screen) {
                      ASSERT_TRUE(readUntil(master, screen, "Secret> "));
                      ASSERT_TRUE(waitForEcho(master, false));
                      ASSERT_EQ(write(master, "half", 4), 4);
                      ASSERT_EQ(write(master, "\x03", 1), 1);
                    });
  // A process killed by SIGINT would fail here; the prompt has to catch the signal, restore the
  // terminal and exit by itself.
  ASSERT_TRUE(WIFEXITED(r.status)) << "ended by a signal instead";
  EXPECT_EQ(WEXITSTATUS(r.status), 2);
  // The process ends inside Resolve, so promptOnStdin never gets to return a report.
  EXPECT_EQ(r.report, "");
  EXPECT_TRUE(r.echo_after);
  EXPECT_EQ(r.screen.find("half"), std::string::npos);
  // A line break ends the prompt's line, so the shell's prompt does not
  // follow it there.
  EXPECT_EQ(r.screen, "Secret> \r\n");
}

}  // namespace
}  // namespace mc::frame
