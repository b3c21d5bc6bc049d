#include <re2/re2.h>

#include <deque>
#include <string>

#include "frame/trace/logger.h"

namespace mc::frame {
namespace {

constexpr char kHidden[] = "[PRIVATE DATA HIDDEN]";

struct Rule {
  Rule(const std::string& pattern, std::string rewrite)
      : re(pattern), rewrite(std::move(rewrite)) {}
  const RE2 re;
  const std::string rewrite;
};

// A JSON member whose key contains the word, in any letter case, and whose
// value is a string. The value runs to the last quote before the next comma;
// when the value itself holds a comma no quote precedes it, so the second
// alternative takes the string up to its own closing quote instead, keeping
// such a secret from slipping through unhidden.
std::string jsonMember(const std::string& word) {
  return "(?i)\"([^\"]*" + word +
         "[^\"]*)\":\\s*(?:\"[^,]*\"|\"(?:[^\"\\\\]|\\\\.)*\")";
}

// Applied in this order: the header lines first, then form fields, then
// JSON members.
const std::deque<Rule>& rules() {
  static const std::deque<Rule> kRules = [] {
    const std::string hidden = kHidden;
    std::deque<Rule> r;
    r.emplace_back("(?m)^Authorization: .*", "Authorization: " + hidden);
    r.emplace_back("(?m)^X-Auth-Token: .*", "X-Auth-Token: " + hidden);
    r.emplace_back("password=[^&]*", "password=" + hidden);
    r.emplace_back("refresh_token=[^&]*", "refresh_token=" + hidden);
    r.emplace_back("apikey=[^&]*", "apikey=" + hidden);
    for (const char* word : {"token", "password", "apikey", "passcode"}) {
      r.emplace_back(jsonMember(word), "\"\\1\":\"" + hidden + "\"");
    }
    return r;
  }();
  return kRules;
}

}  // namespace

std::string Sanitize(std::string_view input) {
  std::string out(input);
  for (const Rule& rule : rules()) {
    RE2::GlobalReplace(&out, rule.re, rule.rewrite);
  }
  return out;
}

}  // namespace mc::frame
