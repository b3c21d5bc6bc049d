/*
 * Checks how the output mode is chosen and the exact bytes of the records. Modes are read through
 * a fake environment, and warnings are caught in a StringWriter. Records are compared as finished
 * lines, so field order and escaping are tested along with the content.
 */
#include "frame/command/output.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "frame/platform/io.h"

namespace mc::frame {
namespace {

// Answers from a fixed map, which keeps the tests independent of the real process environment.
class MapEnvironment : public Environment {
 public:
  explicit MapEnvironment(std::map<std::string, std::string> values)
      : values_(std::move(values)) {}
  std::optional<std::string> Get(const std::string& name) const override {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string> values_;
};

TEST(OutputModeTest, OnlyJSONAsksForTheRecordAndOddValuesAreNamedOnce) {
  struct Case {
    std::optional<std::string> value;
    OutputMode mode;
    std::string warning;
  } cases[] = {
      {std::nullopt, OutputMode::kText, ""},
      {"", OutputMode::kText, ""},
      {"text", OutputMode::kText, ""},
      {"json", OutputMode::kJSON, ""},
      {"JSON", OutputMode::kText,
       "Ignoring MC_OUTPUT=\"JSON\": expected json or text.\n"},
      {"yaml\x1b[2J", OutputMode::kText,
       "Ignoring MC_OUTPUT=\"yaml\\x1b[2J\": expected json or text.\n"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> values;
    // Without an entry Get() returns nullopt, which keeps the unset case distinct from the empty
    // one.
    if (c.value) values["MC_OUTPUT"] = *c.value;
    MapEnvironment env(values);
    StringWriter warnings;
    EXPECT_EQ(OutputModeFromEnvironment(env, &warnings), c.mode)
        << c.value.value_or("(unset)");
    EXPECT_EQ(warnings.str(), c.warning);
  }
}

// The record goes to terminals too: no byte of it may move the cursor or
// switch a terminal's mode, whatever a server put in its strings.
TEST(RecordLineTest, ControlsOfEveryKindAreEscapedAndBadTextNeverThrows) {
  // The csi literal is split in two because a hex escape takes every hex digit that follows and
  // would swallow the 2. C2 A0 lies just past the C1 range and stays as it is, while FF and a C2
  // with nothing after it each become one U+FFFD.
  struct Case {
    std::string text;
    std::string written;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\x1b[31mred", R"("a\u001b[31mred")"},
      {"del\x7f", R"("del\u007f")"},
      {"csi\xc2\x9b" "2J", R"("csi\u009b2J")"},
      {"nel\xc2\x85", R"("nel\u0085")"},
      {"nbsp\xc2\xa0ok", "\"nbsp\xc2\xa0ok\""},
      {"bad\xff\xc2", R"("bad\ufffd\ufffd")"},
      {"<&>", R"("\u003c\u0026\u003e")"},
  };
  for (const Case& c : cases) {
    // The text serves as key, value and array element, so every place where append() escapes is
    // covered.
    nlohmann::ordered_json record = {{c.text, c.text}, {"list", {c.text}}};
    EXPECT_EQ(RecordLine(record), "{" + c.written + ":" + c.written +
                                      ",\"list\":[" + c.written + "]}");
  }
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it would come out changed if
  // integers were converted to double.
  EXPECT_EQ(RecordLine({{"n", 7}, {"big", 9007199254740993LL},
                        {"half", 0.5}, {"yes", true}, {"none", nullptr},
                        {"empty", nlohmann::ordered_json::object()}}),
            R"({"n":7,"big":9007199254740993,"half":0.5,"yes":true,)"
            R"("none":null,"empty":{}})");
}

TEST(ErrorRecordTest, CarriesTheTextWithoutColoursTheStatusAndTheFacts) {
  EXPECT_EQ(RecordLine(ErrorRecord(Error::Failed("no"))),
            R"({"error":{"message":"no"}})");
  // The colour codes are removed rather than escaped, and the fact follows the two fixed fields.
  EXPECT_EQ(RecordLine(ErrorRecord(
                Error::HTTPStatus(401, "\x1b[31mUnauthorized\x1b[0m"),
                {{"id", 7}})),
            R"({"error":{"message":"Unauthorized","httpStatus":401,"id":7}})");
}

}  // namespace
}  // namespace mc::frame
