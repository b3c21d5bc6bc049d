// Texts registered with HideInTrace, hidden by Sanitize. The registry lasts
// for the process, so each test uses texts no other test of this binary
// holds.
#include <gtest/gtest.h>

#include <string>

#include "frame/trace/logger.h"

namespace mc::frame {
namespace {

constexpr char kHidden[] = "[PRIVATE DATA HIDDEN]";

TEST(HideInTraceTest, TheExactBytesAreHiddenWhereverTheyStand) {
  const std::string pw = "Zq9;pass\"wo rd";
  EXPECT_EQ(Sanitize("echo " + pw + " end"), "echo " + pw + " end");
  HideInTrace(pw);
  HideInTrace(pw);  // twice is once
  HideInTrace("");  // would hide nothing, so changes nothing
  struct {
    std::string in, out;
  } cases[] = {
      // Wherever no rule looks: a body, a URL, a DEBUG line.
      {"log: login " + pw + " ok", "log: login " + std::string(kHidden) + " ok"},
      {"GET /x?q=" + pw + "&b=1 HTTP/1.1",
       "GET /x?q=" + std::string(kHidden) + "&b=1 HTTP/1.1"},
      {pw + pw, std::string(kHidden) + kHidden},
      {"a" + pw + "\n" + pw, "a" + std::string(kHidden) + "\n" + kHidden},
      // Inside a part a rule hides already: one marker.
      {"Authorization: Basic " + pw + "\r\nA: b",
       "Authorization: " + std::string(kHidden) + "\nA: b"},
      {"{\"password\": \"" + pw + "\"}",
       "{\"password\":\"" + std::string(kHidden) + "\"}"},
      // Overlapping a rule's part: their union goes.
      {"user=" + pw + "&password=x", "user=" + std::string(kHidden) + "&password=" + kHidden},
      // Part of it is not it.
      {"Zq9;pass", "Zq9;pass"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sanitize(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace mc::frame
