#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "frame/trace/logger.h"

namespace mc::frame {
namespace {

constexpr char kHidden[] = "[PRIVATE DATA HIDDEN]";

// Every rule runs in Latin-1 mode, where each byte is one character: a
// trace holds whatever bytes the peer sent, and in UTF-8 mode a byte that
// is not valid UTF-8 matches neither "." nor a negated class, so it would
// end the hidden part early and show the rest of the secret.
RE2::Options latin1(bool longest_match) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_longest_match(longest_match);
  options.set_log_errors(false);
  return options;
}

// A rule's first group is the part of a match that stays (a header's name,
// a field's "name=", a member's "\"name\":"); the rest of the match is the
// secret, which becomes the marker text.
struct Rule {
  Rule(const std::string& pattern, std::string marker,
       bool longest_match = false)
      : re(pattern, latin1(longest_match)), marker(std::move(marker)) {}
  const RE2 re;
  const std::string marker;
};

// The word in any letter case, as Unicode's simple case folding sees it in
// UTF-8 text: "k" also matches the Kelvin sign and "s" the long s, which
// Latin-1 mode's own folding cannot know about.
std::string anyCase(const std::string& word) {
  std::string out;
  for (char c : word) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string cls = std::string("[") + lower + upper + "]";
    if (lower == 'k') cls = "(?:" + cls + "|\\xE2\\x84\\xAA)";
    if (lower == 's') cls = "(?:" + cls + "|\\xC5\\xBF)";
    out += cls;
  }
  return out;
}

// A JSON member whose key contains the word and whose value is a string.
// The value is hidden up to the latest of three ends: the last quote before
// the next comma (or of the text); the string's real closing quote, an
// escaped quote not counting; the end of the text when the string never
// closes (a lone backslash at the end included). Leftmost-longest matching
// picks the latest, so a value holding a comma or an escaped quote is
// hidden whole, and one cut short by a truncated body is hidden to the
// end.
std::string jsonMember(const std::string& word) {
  const std::string escaped_string_body = "(?:[^\"\\\\]|\\\\(?s:.))*";
  return "(\"[^\"]*" + anyCase(word) + "[^\"]*\":)\\s*(?:\"[^,]*\"|\"" +
         escaped_string_body + "(?:\"|\\\\?\\z))";
}

// The header lines, the form fields, the JSON members; where two secrets
// begin at the same place the earlier rule's marker stands. The header
// rules expect the names in their canonical letter case ("Set-Cookie"),
// which is how the transport writes every header line of a dump.
const std::deque<Rule>& rules() {
  static const std::deque<Rule> kRules = [] {
    const std::string hidden = kHidden;
    std::deque<Rule> r;
    r.emplace_back(
        "(?m)^((?:Authorization|X-Auth-Token|Proxy-Authorization|Cookie|"
        "Set-Cookie|Set-Cookie2): ).*",
        hidden);
    r.emplace_back("(password=)[^&]*", hidden);
    r.emplace_back("(refresh_token=)[^&]*", hidden);
    r.emplace_back("(apikey=)[^&]*", hidden);
    for (const char* word : {"token", "password", "apikey", "passcode"}) {
      // White space after the colon goes with the value.
      r.emplace_back(jsonMember(word), "\"" + hidden + "\"",
                     /*longest_match=*/true);
    }
    return r;
  }();
  return kRules;
}

// The texts HideInTrace was given; part of the process-wide trace state,
// like the printer itself.
struct Hidden {
  std::mutex mu;
  std::vector<std::string> texts;
};

Hidden& hidden() {
  static Hidden* h = new Hidden;  // never destroyed: traces may outlive main
  return *h;
}

std::vector<std::string> hiddenTexts() {
  std::lock_guard<std::mutex> lock(hidden().mu);
  return hidden().texts;
}

struct Secret {
  size_t match_begin;  // where the rule's match begins
  size_t begin, end;   // the part that becomes the marker
  size_t rule;         // breaks ties of equal begins
};

// Every rule's secrets in the text, by begin.
std::vector<Secret> findSecrets(std::string_view input) {
  std::vector<Secret> secrets;
  for (size_t r = 0; r < rules().size(); ++r) {
    const RE2& re = rules()[r].re;
    re2::StringPiece groups[2];
    size_t pos = 0;
    while (pos <= input.size() &&
           re.Match(input, pos, input.size(), RE2::UNANCHORED, groups, 2)) {
      const size_t match_begin =
          static_cast<size_t>(groups[0].begin() - input.data());
      const size_t begin = static_cast<size_t>(groups[1].end() - input.data());
      const size_t end = static_cast<size_t>(groups[0].end() - input.data());
      secrets.push_back({match_begin, begin, end, r});
      pos = groups[0].empty() ? end + 1 : end;
      // A member's value may be cut at a later quote than its string's own
      // (the last one before a comma), swallowing the next member's name,
      // or end at the quote that opens it; that member's secret must still
      // be found, so the search goes on right after this member's name.
      if (rules()[r].marker.front() == '"') pos = begin;
    }
  }
  // A registered text is hidden whole with the plain marker; as the rule
  // after all others it loses ties, but overlaps merge as any others do.
  const size_t kRegistered = rules().size();
  for (const std::string& text : hiddenTexts()) {
    for (size_t at = input.find(text); at != std::string_view::npos;
         at = input.find(text, at + 1)) {
      secrets.push_back({at, at, at + text.size(), kRegistered});
    }
  }
  std::sort(secrets.begin(), secrets.end(), [](const Secret& a, const Secret& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.rule < b.rule;
  });
  return secrets;
}

// Writes input[*done, upto) to out with the secrets among `secrets` that
// begin before upto hidden, and moves *done past the last of them. A
// secret that overlaps the hidden part before it widens that part.
void hideSecrets(std::string_view input, const std::vector<Secret>& secrets,
                 size_t upto, std::string& out, size_t* done) {
  for (const Secret& s : secrets) {
    if (s.begin >= upto) break;
    if (s.begin < *done) {
      *done = std::max(*done, s.end);
      continue;
    }
    out.append(input.substr(*done, s.begin - *done));
    out += s.rule == rules().size() ? std::string(kHidden)
                                    : rules()[s.rule].marker;
    *done = s.end;
  }
}

}  // namespace

void HideInTrace(std::string secret) {
  if (secret.empty()) return;
  std::lock_guard<std::mutex> lock(hidden().mu);
  if (std::find(hidden().texts.begin(), hidden().texts.end(), secret) ==
      hidden().texts.end()) {
    hidden().texts.push_back(std::move(secret));
  }
}

// Every rule is matched against the text as it came, not against what the
// rules before it left: a form value runs to the next "&", so hiding it
// first could swallow the name of a JSON member whose secret goes on past
// that "&", and the member's rule would no longer find it. Only the secret
// parts of the matches are replaced; where they overlap, their union
// becomes one marker (the earliest one's), and a part that stays (a
// member's name) is hidden when it lies inside another match's secret.
std::string Sanitize(std::string_view input) {
  std::string out;
  size_t done = 0;  // input before this is written or hidden
  hideSecrets(input, findSecrets(input), input.size(), out, &done);
  out.append(input.substr(done));
  return out;
}

// The text seen at once is what is held back plus a new piece. Whatever
// lies more than the look-ahead before its end is written out; a match
// that begins there is decided whole first, so no secret is cut in two
// (nor the name that announces it). A secret that runs to the end of what
// is seen may go on in the next piece: it is hidden to the end of the
// text, so a secret longer than the look-ahead never shows.
std::string SanitizingStream::Feed(std::string_view piece) {
  std::string out;
  if (hiding_rest_) return out;
  held_.append(piece);
  if (held_.size() < 2 * look_ahead_) return out;
  const std::string_view seen = held_;
  const size_t cut = seen.size() - look_ahead_;
  std::vector<Secret> secrets = findSecrets(seen);
  size_t upto = cut;
  for (const Secret& s : secrets) {
    if (s.match_begin < cut) upto = std::max(upto, s.begin + 1);
  }
  size_t done = 0;
  hideSecrets(seen, secrets, upto, out, &done);
  if (done >= seen.size() && !secrets.empty()) {
    hiding_rest_ = true;
    held_.clear();
    return out;
  }
  if (done < cut) {
    out.append(seen.substr(done, cut - done));
    done = cut;
  }
  held_.erase(0, done);
  return out;
}

std::string SanitizingStream::Finish() {
  if (hiding_rest_) return std::string();
  std::string out = Sanitize(held_);
  held_.clear();
  return out;
}

}  // namespace mc::frame
