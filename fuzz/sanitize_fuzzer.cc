// Plants secrets in the forms the trace sanitiser hides, inside any other
// text, and checks that none survives. The input is read as a list of
// steps: a step's first byte chooses what comes next in the text (plain
// bytes, a credential header line, a form field, a JSON member) and the
// bytes after it give its contents. Every secret begins and ends with the
// byte 0x01, which is kept out of everything else, so any part of a secret
// left in the output shows as that byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frame/trace/sanitize.h"

namespace {

constexpr char kMark = '\x01';

class Steps {
 public:
  Steps(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Up to the length the next byte gives, never the mark.
  std::string bytes() {
    size_t n = byte();
    std::string out;
    while (n-- > 0 && pos_ < size_) {
      char c = static_cast<char>(data_[pos_++]);
      if (c != kMark) out += c;
    }
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

std::string without(std::string s, std::string_view chars) {
  std::string out;
  for (char c : s) {
    if (chars.find(c) == std::string_view::npos) out += c;
  }
  return out;
}

std::string secret(std::string value) {
  return std::string(1, kMark) + value + kMark;
}

// The header names whose lines are credentials, in the letter case the
// transport writes them.
constexpr const char* kHeaders[] = {"Authorization", "X-Auth-Token", "Cookie",
                                    "Set-Cookie", "Proxy-Authorization"};
constexpr const char* kFormNames[] = {"password", "refresh_token", "apikey"};
constexpr const char* kJSONWords[] = {"token", "password", "apikey",
                                      "passcode"};

// A JSON member name holding the word: letter case and letters around it
// from the input.
std::string memberName(Steps& in) {
  std::string word = kJSONWords[in.byte() % 4];
  uint8_t cases = in.byte();
  for (size_t i = 0; i < word.size(); ++i) {
    if (cases & (1u << (i % 8))) word[i] = static_cast<char>(word[i] - 'a' + 'A');
  }
  auto name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '_';
  };
  std::string before, after;
  for (char c : in.bytes()) {
    if (name_char(c)) before += c;
  }
  for (char c : in.bytes()) {
    if (name_char(c)) after += c;
  }
  return before + word + after;
}

// The bytes of a JSON string's contents (a JSON text holds no raw line
// break inside a string).
std::string jsonEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Control and non-ASCII bytes as \xNN, so that a report shows them all.
std::string shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Steps in(data, size);
  std::string text;
  int planted = 0;
  while (!in.done()) {
    uint8_t step = in.byte();
    switch (step % 4) {
      case 0:
        text += in.bytes();
        break;
      case 1: {  // a header line
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += kHeaders[(step >> 2) % 5];
        text += ": " + secret(without(in.bytes(), "\n")) + "\n";
        ++planted;
        break;
      }
      case 2: {  // a form field
        text += kFormNames[(step >> 2) % 3];
        // Form values travel encoded: a raw line break never stands in one.
        text += "=" + secret(without(in.bytes(), "&\n"));
        // A field that ends a message (a query, a body) has no "&" after
        // it, and the text after it (the next lines, another body) runs on
        // into its value as far as the next "&", which may stand inside
        // another secret; a field that does not end one is followed by its
        // "&".
        if ((step >> 6) != 3) text += "&";
        ++planted;
        break;
      }
      case 3: {  // a JSON member with a string value, and the comma that
                 // separates it from the next
        std::string name = memberName(in);
        std::string blanks((step >> 2) % 3, ' ');
        text += "\"" + name + "\":" + blanks + "\"" +
                jsonEscaped(secret(without(in.bytes(), "\n"))) + "\",";
        ++planted;
        break;
      }
    }
  }
  std::string out = mc::frame::Sanitize(text);
  if (planted > 0 && out.find(kMark) != std::string::npos) {
    fprintf(stderr, "a secret survived\ninput:  [%s]\noutput: [%s]\n",
            shown(text).c_str(), shown(out).c_str());
    abort();
  }
  return 0;
}
