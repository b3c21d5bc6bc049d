#include "frame/platform/ansi_console.h"

#include <utility>

namespace mc::frame {
namespace {

// A control sequence that has not ended after this many bytes is not one
// the program wrote; its bytes are shown rather than held back for ever.
constexpr size_t kMaxSequence = 64;

// The ANSI colour order is black, red, green, yellow, blue, magenta, cyan,
// white: bit 0 red, bit 1 green, bit 2 blue. The console orders them the
// other way round.
uint16_t consoleColor(int ansi) {
  uint16_t c = 0;
  if (ansi & 1) c |= kForegroundRed;
  if (ansi & 2) c |= kForegroundGreen;
  if (ansi & 4) c |= kForegroundBlue;
  return c;
}

bool isParameterByte(char c) { return c >= 0x30 && c <= 0x3f; }
bool isIntermediateByte(char c) { return c >= 0x20 && c <= 0x2f; }
bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7e; }

bool onlyDigitsAndSemicolons(std::string_view s) {
  for (char c : s) {
    if ((c < '0' || c > '9') && c != ';') return false;
  }
  return true;
}

// The numbers of a parameter list; an empty field is 0, and a number too
// large for any code stays out of the way as -1.
std::vector<int> parseParams(std::string_view params) {
  std::vector<int> out;
  int value = 0;
  for (size_t i = 0; i <= params.size(); ++i) {
    if (i == params.size() || params[i] == ';') {
      out.push_back(value);
      value = 0;
      continue;
    }
    if (value >= 0) value = value * 10 + (params[i] - '0');
    if (value > 9999) value = -1;
  }
  return out;
}

enum class Scan { kIncomplete, kNotSequence, kSequence };

// Looks at the ESC at in[esc]. For a control sequence, *final is the index
// of its final byte and *params_end the end of its parameter bytes.
Scan scanSequence(std::string_view in, size_t esc, size_t* params_end,
                  size_t* final) {
  if (esc + 1 == in.size()) return Scan::kIncomplete;
  if (in[esc + 1] != '[') return Scan::kNotSequence;
  size_t j = esc + 2;
  while (j < in.size() && isParameterByte(in[j])) ++j;
  *params_end = j;
  while (j < in.size() && isIntermediateByte(in[j])) ++j;
  if (j - esc >= kMaxSequence) return Scan::kNotSequence;
  if (j == in.size()) return Scan::kIncomplete;
  if (!isFinalByte(in[j])) return Scan::kNotSequence;
  *final = j;
  return Scan::kSequence;
}

}  // namespace

AnsiConsoleParser::AnsiConsoleParser(uint16_t default_attributes)
    : default_(default_attributes),
      fg_(default_attributes & 0x0f),
      bg_((default_attributes >> 4) & 0x0f),
      underline_((default_attributes & kUnderscore) != 0),
      current_(default_attributes) {}

uint16_t AnsiConsoleParser::compose() const {
  uint16_t fg = fg_;
  if (bold_) fg |= kForegroundIntensity;
  uint16_t bg = bg_;
  if (reverse_) std::swap(fg, bg);
  uint16_t word = default_ & static_cast<uint16_t>(~(0x00ff | kUnderscore));
  word |= fg | static_cast<uint16_t>(bg << 4);
  if (underline_) word |= kUnderscore;
  return word;
}

void AnsiConsoleParser::applySGR(std::string_view params,
                                 std::vector<ConsoleOp>& ops) {
  const std::vector<int> codes = parseParams(params);
  for (size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
    if (code == 0) {
      fg_ = default_ & 0x0f;
      bg_ = (default_ >> 4) & 0x0f;
      bold_ = false;
      underline_ = (default_ & kUnderscore) != 0;
      reverse_ = false;
    } else if (code == 1) {
      bold_ = true;
    } else if (code == 22) {
      bold_ = false;
    } else if (code == 4) {
      underline_ = true;
    } else if (code == 24) {
      underline_ = false;
    } else if (code == 7) {
      reverse_ = true;
    } else if (code == 27) {
      reverse_ = false;
    } else if (code >= 30 && code <= 37) {
      fg_ = consoleColor(code - 30);
    } else if (code == 39) {
      fg_ = default_ & 0x0f;
    } else if (code >= 40 && code <= 47) {
      bg_ = consoleColor(code - 40);
    } else if (code == 49) {
      bg_ = (default_ >> 4) & 0x0f;
    } else if (code >= 90 && code <= 97) {
      fg_ = consoleColor(code - 90) | kForegroundIntensity;
    } else if (code >= 100 && code <= 107) {
      bg_ = consoleColor(code - 100) | kForegroundIntensity;
    } else if ((code == 38 || code == 48) && i + 1 < codes.size()) {
      // 256-colour and true-colour forms have no console equivalent; their
      // arguments must not be read as codes of their own.
      const int form = codes[i + 1];
      if (form == 5) i += 2;
      if (form == 2) i += 4;
    }
  }
  const uint16_t word = compose();
  if (word == current_) return;
  current_ = word;
  ConsoleOp op;
  op.kind = ConsoleOp::Kind::kAttributes;
  op.attributes = word;
  ops.push_back(std::move(op));
}

void AnsiConsoleParser::Feed(std::string_view data,
                             std::vector<ConsoleOp>& ops) {
  std::string joined;
  std::string_view in = data;
  if (!pending_.empty()) {
    joined = std::move(pending_);
    pending_.clear();
    joined.append(data);
    in = joined;
  }

  std::string text;
  auto emitText = [&] {
    if (text.empty()) return;
    ConsoleOp op;
    op.text = std::move(text);
    ops.push_back(std::move(op));
    text.clear();
  };

  size_t i = 0;
  while (i < in.size()) {
    const size_t esc = in.find('\x1b', i);
    if (esc == std::string_view::npos) {
      std::string_view rest = in.substr(i);
      const size_t whole = CompleteUtf8Prefix(rest);
      text.append(rest.substr(0, whole));
      pending_.assign(rest.substr(whole));
      break;
    }
    text.append(in.substr(i, esc - i));
    size_t params_end = 0, final = 0;
    const Scan scan = scanSequence(in, esc, &params_end, &final);
    if (scan == Scan::kIncomplete) {
      pending_.assign(in.substr(esc));
      break;
    }
    if (scan == Scan::kNotSequence) {
      text += '\x1b';
      i = esc + 1;
      continue;
    }
    i = final + 1;
    const std::string_view params = in.substr(esc + 2, params_end - esc - 2);
    const bool plain = params_end == final && onlyDigitsAndSemicolons(params);
    if (!plain) continue;
    if (in[final] == 'm') {
      // The text before the change still goes out in the old colours.
      emitText();
      applySGR(params, ops);
    } else if (in[final] == 'K' &&
               (params.empty() || params == "0" || params == "1" ||
                params == "2")) {
      emitText();
      ConsoleOp op;
      op.kind = ConsoleOp::Kind::kEraseLine;
      op.erase = params.empty() ? 0 : params[0] - '0';
      ops.push_back(std::move(op));
    }
  }
  emitText();
}

void AnsiConsoleParser::Flush(std::vector<ConsoleOp>& ops) {
  if (pending_.empty()) return;
  ConsoleOp op;
  op.text = std::move(pending_);
  pending_.clear();
  ops.push_back(std::move(op));
}

size_t CompleteUtf8Prefix(std::string_view data) {
  const size_t n = data.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto b = static_cast<unsigned char>(data[n - back]);
    if ((b & 0xc0) == 0x80) continue;  // a continuation byte: look further
    size_t need = 0;
    if (b >= 0xc2 && b <= 0xdf) need = 2;
    if (b >= 0xe0 && b <= 0xef) need = 3;
    if (b >= 0xf0 && b <= 0xf4) need = 4;
    return need > back ? n - back : n;
  }
  return n;
}

}  // namespace mc::frame
