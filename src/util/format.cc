/*
 * Formats text in the manner of Go's fmt package. Sprintf copies plain text, gathers the flags,
 * width and precision of each directive into a Spec and passes it with the chosen argument to
 * formatArg, which selects a formatter by the argument's kind and the verb. Mistakes in a format
 * are reported inside the output, with marks such as %!d(MISSING). Within one call the directives
 * share the index of the next argument and the fact that an explicit index was used. Quoting and
 * the shortest float forms are used by the formatters and can also be called on their own.
 */
#include "util/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "util/utf8.h"

namespace mc::util {
namespace {

// One parsed directive. formatArg hands on an altered copy where a verb stands in for another, so
// the formatters can rely on the verb they find here.
struct Spec {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  int width = -1;
  // -1 means that none was given, which is not the same as 0: %d of 0 prints 0, while %.0d of 0
  // prints nothing.
  int precision = -1;
  char32_t verb = 0;
};

// Pads to the width, counting characters rather than bytes.
std::string pad(std::string text, const Spec& spec, bool zero_allowed) {
  if (spec.width < 0) return text;
  size_t n = RuneCount(text);
  if (n >= static_cast<size_t>(spec.width)) return text;
  size_t missing = spec.width - n;
  // Tested before the zero flag, so that zeros are not added on the right, where they would change
  // a number's value.
  if (spec.minus) return text + std::string(missing, ' ');
  if (spec.zero && zero_allowed) {
    // Zeros go after a sign.
    size_t at = (!text.empty() && (text[0] == '-' || text[0] == '+' ||
                                   text[0] == ' '))
                    ? 1
                    : 0;
    // For example %07.1f of -1.5: the text has 4 characters, 3 zeros go in at position 1, and the
    // result is -0001.5.
    text.insert(at, std::string(missing, '0'));
    return text;
  }
  return std::string(missing, ' ') + text;
}

std::string hexDigits(uint64_t v, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The loop below would not run for 0 and would leave the text empty.
  if (v == 0) return "0";
  std::string s;
  while (v) {
    s.insert(s.begin(), digits[v & 15]);
    v >>= 4;
  }
  return s;
}

// Takes the sign apart from the magnitude, because the magnitude of the lowest int64_t does not
// fit in an int64_t. The result is built as sign, prefix, zeros and digits, in that order.
std::string formatInteger(bool negative, uint64_t magnitude, const Spec& spec) {
  int base = 10;
  bool upper = false;
  switch (spec.verb) {
    case 'b': base = 2; break;
    case 'o': case 'O': base = 8; break;
    case 'x': base = 16; break;
    case 'X': base = 16; upper = true; break;
    default: break;
  }
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string body;
  if (magnitude == 0) {
    body = "0";
  }
  while (magnitude) {
    body.insert(body.begin(), digits[magnitude % base]);
    magnitude /= base;
  }
  // For integers the precision is the least number of digits: %.3d of 7 gives 007.
  if (spec.precision >= 0) {
    if (spec.precision == 0 && body == "0") body.clear();
    if (body.size() < static_cast<size_t>(spec.precision)) {
      body.insert(0, spec.precision - body.size(), '0');
    }
  }
  std::string prefix;
  if (spec.sharp) {
    if (spec.verb == 'x') prefix = "0x";
    if (spec.verb == 'X') prefix = "0X";
    if (spec.verb == 'b') prefix = "0b";
    // Octal gets its leading zero only where the digits do not start with one: %#o of 8 gives 010,
    // and 0 stays 0.
    if (spec.verb == 'o' && (body.empty() || body[0] != '0')) prefix = "0";
  }
  // This verb carries its prefix even without the sharp flag.
  if (spec.verb == 'O') prefix = "0o";
  std::string sign = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
  std::string text = prefix + body;
  // Done here and not in pad(), since the zeros belong between the prefix and the digits: %#08x of
  // 255 gives 0x0000ff. With a precision the zero flag has no effect and blanks are used instead.
  if (spec.width >= 0 && spec.zero && !spec.minus && spec.precision < 0) {
    size_t total = sign.size() + text.size();
    if (total < static_cast<size_t>(spec.width)) {
      text.insert(prefix.size(), spec.width - total, '0');
    }
    return sign + text;
  }
  return pad(sign + text, spec, false);
}

std::string formatFloat(double v, const Spec& spec) {
  char verb = static_cast<char>(spec.verb);
  std::string text;
  // NaN and the infinities are handled first because snprintf would spell them in its own way.
  if (std::isnan(v)) {
    text = "NaN";
  } else if (std::isinf(v)) {
    text = v < 0 ? "-Inf" : (spec.plus ? "+Inf" : "Inf");
  } else if ((verb == 'v' || verb == 'g' || verb == 'G') && spec.precision < 0) {
    // Without a precision these verbs print the fewest digits that still read back as the same
    // value.
    text = ShortestG(v);
    if (verb == 'G') {
      for (char& c : text) c = c == 'e' ? 'E' : c;
    }
  } else {
    if (verb == 'v') verb = 'g';
    if (verb == 'F') verb = 'f';
    // The default of 6 serves the e and f verbs; g without a precision has already been dealt with
    // above.
    int precision = spec.precision < 0 ? 6 : spec.precision;
    // The precision is passed through '*', so the format has a fixed length: with '#' and the
    // closing zero it fills 6 of the 8 places.
    char format[8] = {'%', '.', '*', verb, 0};
    if (spec.sharp) format[0] = '%', format[1] = '#', format[2] = '.',
                    format[3] = '*', format[4] = verb, format[5] = 0;
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, format, precision, v);
    if (n < 0) n = 0;
    // snprintf returns the length it needed, without the closing zero. For instance %.300f of
    // 1e308 takes 309 + 1 + 300 = 610 characters, which overflows buf, so the text is printed
    // again into a string of the right size.
    if (n >= static_cast<int>(sizeof buf)) {
      std::string big(n + 1, '\0');
      std::snprintf(big.data(), big.size(), format, precision, v);
      big.resize(n);
      text = big;
    } else {
      text.assign(buf, n);
    }
  }
  // Negative numbers and "+Inf" bring their own sign; a second one must not be put in front.
  if (!text.empty() && text[0] != '-' && text[0] != '+') {
    if (spec.plus) {
      text.insert(0, "+");
    } else if (spec.space) {
      text.insert(0, " ");
    }
  }
  // NaN and infinities are filled with blanks even under the zero flag: %06f of infinity gives
  // three blanks and Inf.
  bool finite = std::isfinite(v);
  return pad(text, spec, finite);
}

std::string defaultText(const Arg& a);

// The %#v form, which resembles Go source: unsigned numbers appear in hex, so 255 gives 0xff, and
// the bytes 1 and 255 give []byte{0x1, 0xff}.
std::string goSyntax(const Arg& a) {
  switch (a.kind()) {
    case Arg::Kind::kString:
      return Quote(a.str());
    case Arg::Kind::kInt:
      return std::to_string(a.int_value());
    case Arg::Kind::kUint:
      return "0x" + hexDigits(a.uint_value(), false);
    case Arg::Kind::kBool:
      return a.bool_value() ? "true" : "false";
    case Arg::Kind::kFloat:
      return ShortestG(a.float_value());
    case Arg::Kind::kBytes: {
      std::string s = "[]byte{";
      for (size_t i = 0; i < a.bytes().size(); ++i) {
        if (i) s += ", ";
        s += "0x" + hexDigits(a.bytes()[i], false);
      }
      return s + "}";
    }
    case Arg::Kind::kCustom:
      return a.go_syntax();
  }
  return "";
}

// The plain text of an argument without any flags, for use inside the error marks. The bytes 1 and
// 255 give [1 255].
std::string defaultText(const Arg& a) {
  switch (a.kind()) {
    case Arg::Kind::kString:
    case Arg::Kind::kCustom:
      return a.str();
    case Arg::Kind::kInt:
      return std::to_string(a.int_value());
    case Arg::Kind::kUint:
      return std::to_string(a.uint_value());
    case Arg::Kind::kBool:
      return a.bool_value() ? "true" : "false";
    case Arg::Kind::kFloat:
      return ShortestG(a.float_value());
    case Arg::Kind::kBytes: {
      std::string s = "[";
      for (size_t i = 0; i < a.bytes().size(); ++i) {
        if (i) s += " ";
        s += std::to_string(a.bytes()[i]);
      }
      return s + "]";
    }
  }
  return "";
}

std::string verbText(char32_t verb) {
  std::string s;
  AppendRune(s, verb);
  return s;
}

// The mark for a verb that does not suit the argument, with its type and value: %t for the single
// byte 1 gives %!t([]uint8=[1]).
std::string badVerb(const Arg& a, char32_t verb) {
  return "%!" + verbText(verb) + "(" + a.type_name() + "=" + defaultText(a) +
         ")";
}

std::string hexOfBytes(std::string_view bytes, const Spec& spec) {
  bool upper = spec.verb == 'X';
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (spec.space && i > 0) out += ' ';
    // With blanks between the bytes each one gets its own prefix, otherwise just the first. For
    // "hi", %x gives 6869, %#x gives 0x6869 and %# x gives 0x68 0x69. Empty input gets no prefix.
    if (spec.sharp && (spec.space || i == 0)) out += upper ? "0X" : "0x";
    // The conversion to unsigned keeps the index below within the table for bytes from 0x80 up.
    unsigned char c = bytes[i];
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return pad(out, spec, false);
}

std::string truncateRunes(std::string_view s, int precision) {
  if (precision < 0) return std::string(s);
  size_t n = 0, i = 0;
  for (; i < s.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so other bytes start a character. Testing
    // the count just there makes the cut fall between characters: precision 1 on "éa" stops at
    // index 2 and keeps both bytes of é.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == static_cast<size_t>(precision)) break;
      ++n;
    }
  }
  return std::string(s.substr(0, i));
}

// Serves strings and byte lists alike; the argument itself is needed merely for the bad verb mark.
std::string formatString(std::string_view s, const Arg& a, const Spec& spec) {
  switch (spec.verb) {
    case 's':
    case 'v':
      return pad(truncateRunes(s, spec.precision), spec, true);
    case 'q':
      // The cut comes before the quoting, so the precision counts characters of the value and not
      // quotes or escapes: %.2q of abc gives "ab" in its quotes.
      return pad(Quote(truncateRunes(s, spec.precision)), spec, false);
    case 'x':
    case 'X':
      return hexOfBytes(s, spec);
    default:
      return badVerb(a, spec.verb);
  }
}

std::string formatArg(const Arg& a, const Spec& spec) {
  char32_t verb = spec.verb;
  // The type name can be asked of an argument of any kind, so this comes ahead of the switch on
  // the kind.
  if (verb == 'T') {
    Spec s = spec;
    s.verb = 's';
    return pad(a.type_name(), s, false);
  }
  if (verb == 'v' && spec.sharp) return pad(goSyntax(a), spec, false);
  switch (a.kind()) {
    case Arg::Kind::kString:
      return formatString(a.str(), a, spec);
    case Arg::Kind::kCustom:
      // A custom argument brings its text ready made, so it accepts the text verbs alone.
      if (verb == 's' || verb == 'v') return pad(a.str(), spec, false);
      if (verb == 'q') return pad(Quote(a.str()), spec, false);
      return badVerb(a, verb);
    case Arg::Kind::kBool:
      if (verb == 't' || verb == 'v' || verb == 's') {
        return pad(a.bool_value() ? "true" : "false", spec, false);
      }
      return badVerb(a, verb);
    case Arg::Kind::kInt:
    case Arg::Kind::kUint: {
      bool negative = a.kind() == Arg::Kind::kInt && a.int_value() < 0;
      // Subtracting from 0 in unsigned arithmetic wraps around, so the lowest int64_t gives 2^63.
      // Negating it as a signed number would overflow, which is undefined.
      uint64_t magnitude =
          a.kind() == Arg::Kind::kUint
              ? a.uint_value()
              : (negative ? 0 - static_cast<uint64_t>(a.int_value())
                          : static_cast<uint64_t>(a.int_value()));
      switch (verb) {
        case 'v':
        case 's':
        case 'd': {
          // formatInteger takes the verb from the spec, so the synonyms are turned into 'd' on a
          // copy.
          Spec s = spec;
          s.verb = 'd';
          return formatInteger(negative, magnitude, s);
        }
        case 'b':
        case 'o':
        case 'O':
        case 'x':
        case 'X':
          return formatInteger(negative, magnitude, spec);
        case 'c': {
          std::string s;
          AppendRune(s, static_cast<char32_t>(magnitude));
          return pad(s, spec, false);
        }
        case 'q': {
          std::string s;
          AppendRune(s, static_cast<char32_t>(magnitude));
          return pad("'" + s + "'", spec, false);
        }
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
        default:
          return badVerb(a, verb);
      }
    }
    case Arg::Kind::kFloat:
      switch (verb) {
        case 'v': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
          return formatFloat(a.float_value(), spec);
        default:
          return badVerb(a, verb);
      }
    case Arg::Kind::kBytes: {
      const auto& bytes = a.bytes();
      std::string_view view(reinterpret_cast<const char*>(bytes.data()),
                            bytes.size());
      if (verb == 's' || verb == 'q' || verb == 'x' || verb == 'X') {
        return formatString(view, a, spec);
      }
      // Any other verb formats each byte as an integer inside brackets.
      std::string out = "[";
      // Width and flags apply to each byte and not to the list as a whole: %3d of the bytes 1 and
      // 2 gives [  1   2].
      Spec each = spec;
      if (verb == 'v') each.verb = 'd';
      for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += " ";
        if (each.verb == 'd' || each.verb == 'b' || each.verb == 'o' ||
            each.verb == 'x' || each.verb == 'X' || each.verb == 'c') {
          out += formatInteger(false, bytes[i], each);
        } else {
          // Drops the part of the list built so far; the mark shows the whole value instead.
          return badVerb(a, verb);
        }
      }
      return out + "]";
    }
  }
  return badVerb(a, verb);
}

// Parses "[n]" at format[i]; on success sets *index (0-based) and advances.
// Returns false for a malformed or out-of-range index.
bool parseIndex(std::string_view format, size_t* i, size_t nargs, size_t* index,
                bool* ok) {
  // False says just that no '[' stands here, and then nothing is consumed and *ok keeps its value.
  // A malformed or out-of-range index returns true with *ok false.
  if (*i >= format.size() || format[*i] != '[') return false;
  size_t j = *i + 1;
  size_t value = 0;
  bool digits = false;
  while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
    value = value * 10 + (format[j] - '0');
    // The cap keeps a long run of digits from overflowing.
    if (value > 1000000) value = 1000000;
    digits = true;
    ++j;
  }
  if (j >= format.size() || format[j] != ']' || !digits) {
    // Go skips to the closing bracket and reports a bad index.
    while (j < format.size() && format[j] != ']') ++j;
    *i = j < format.size() ? j + 1 : j;
    *ok = false;
    return true;
  }
  *i = j + 1;
  // Indexes in a format count from 1, so [1] yields 0 and [0] is refused.
  if (value < 1 || value > nargs) {
    *ok = false;
    return true;
  }
  *index = value - 1;
  *ok = true;
  return true;
}

}  // namespace

// Four signed bytes are named "int", whereas the unsigned table below says "uint32".
const char* Arg::signedName(size_t size) {
  switch (size) {
    case 1: return "int8";
    case 2: return "int16";
    case 4: return "int";
    default: return "int64";
  }
}

const char* Arg::unsignedName(size_t size) {
  switch (size) {
    case 1: return "uint8";
    case 2: return "uint16";
    case 4: return "uint32";
    default: return "uint64";
  }
}

// Copies the bytes, so the argument does not depend on the caller's buffer afterwards.
Arg Arg::Bytes(std::span<const uint8_t> bytes) {
  Arg a;
  a.kind_ = Kind::kBytes;
  a.bytes_.assign(bytes.begin(), bytes.end());
  a.type_ = "[]uint8";
  return a;
}

Arg Arg::Bytes(std::string_view bytes) {
  return Bytes(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The text answers %s, %v and %q, the Go syntax answers %#v, and the type name appears for %T and
// in error marks.
Arg Arg::Custom(std::string text, std::string go_syntax, std::string type_name) {
  Arg a;
  a.kind_ = Kind::kCustom;
  a.s_ = std::move(text);
  a.go_ = std::move(go_syntax);
  a.type_ = std::move(type_name);
  return a;
}

std::string Sprintf(std::string_view format, std::span<const Arg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t next = 0;
  // Once a format picks arguments by number it may skip some on purpose, so the report of surplus
  // arguments at the end is then left out.
  bool reordered = false;
  size_t i = 0;
  while (i < format.size()) {
    size_t start = i;
    while (i < format.size() && format[i] != '%') ++i;
    out.append(format.substr(start, i - start));
    if (i >= format.size()) break;
    ++i;  // the percent sign
    Spec spec;
    for (; i < format.size(); ++i) {
      char c = format[i];
      if (c == '-') {
        // Minus overrules zero in either order: it clears the flag here, and a later '0' is
        // ignored while minus is set.
        spec.minus = true, spec.zero = false;
      } else if (c == '+') {
        spec.plus = true;
      } else if (c == '#') {
        spec.sharp = true;
      } else if (c == ' ') {
        spec.space = true;
      } else if (c == '0') {
        spec.zero = !spec.minus;
      } else {
        break;
      }
    }
    bool good_index = true;
    size_t index = 0;
    // An index may stand before the width, the precision or the verb, and moves next each time.
    // With the arguments 7 and 5, %[2]*[1]d takes the width 5 from the second and then prints the
    // first, giving four blanks and 7.
    if (parseIndex(format, &i, args.size(), &index, &good_index)) {
      reordered = true;
      if (good_index) next = index;
    }
    // Width.
    if (i < format.size() && format[i] == '*') {
      ++i;
      if (next < args.size() && args[next].kind() == Arg::Kind::kInt) {
        int64_t w = args[next].int_value();
        spec.width = static_cast<int>(w < 0 ? -w : w);
        // A negative width from an argument means left alignment: -5 and 42 under %*d give 42 and
        // three blanks.
        if (w < 0) spec.minus = true, spec.zero = false;
      } else {
        out += "%!(BADWIDTH)";
      }
      // The argument is used up even when it was no integer, so the verb takes the one after it.
      ++next;
    } else {
      // Stays -1 when no digit follows, which pad() reads as no width.
      int w = -1;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        w = (w < 0 ? 0 : w) * 10 + (format[i] - '0');
        // Bounds the padding a format can ask for and keeps w from overflowing.
        if (w > 100000) w = 100000;
        ++i;
      }
      spec.width = w;
    }
    // Precision.
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (parseIndex(format, &i, args.size(), &index, &good_index)) {
        reordered = true;
        if (good_index) next = index;
      }
      if (i < format.size() && format[i] == '*') {
        ++i;
        // Unlike a width, a negative precision has no meaning and is reported.
        if (next < args.size() && args[next].kind() == Arg::Kind::kInt &&
            args[next].int_value() >= 0) {
          spec.precision = static_cast<int>(args[next].int_value());
        } else {
          out += "%!(BADPREC)";
        }
        ++next;
      } else {
        // A point without digits means precision 0, not the default.
        int p = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
          p = p * 10 + (format[i] - '0');
          if (p > 100000) p = 100000;
          ++i;
        }
        spec.precision = p;
      }
    }
    if (parseIndex(format, &i, args.size(), &index, &good_index)) {
      reordered = true;
      if (good_index) next = index;
    }
    // The format ended inside a directive: "50%" gives 50%!(NOVERB).
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char32_t verb = 0;
    size_t len = DecodeRune(format, i, &verb);
    // A byte that is not valid UTF-8 counts as a verb one byte long, so that the loop moves on.
    if (len == 0) {
      verb = 0xFFFD;
      len = 1;
    }
    i += len;
    spec.verb = verb;
    // Tested before the index and argument checks, because %% takes no argument and works with an
    // empty list.
    if (verb == '%') {
      out += '%';
      continue;
    }
    // Continues without advancing next, so the following directive still finds the argument that
    // was due.
    if (!good_index) {
      out += "%!" + verbText(verb) + "(BADINDEX)";
      continue;
    }
    if (next >= args.size()) {
      out += "%!" + verbText(verb) + "(MISSING)";
      continue;
    }
    out += formatArg(args[next], spec);
    ++next;
  }
  // Surplus arguments are listed with type and value: the format x with the single byte 1 gives
  // x%!(EXTRA []uint8=[1]).
  if (!reordered && next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += args[k].type_name() + "=" + defaultText(args[k]);
    }
    out += ")";
  }
  return out;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    char32_t r = 0;
    size_t len = DecodeRune(s, i, &r);
    // An invalid byte is escaped by itself and the scan goes on at the next one, so no input is
    // lost and the output stays valid UTF-8.
    if (len == 0) {
      static const char* hex = "0123456789abcdef";
      unsigned char c = s[i];
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
      ++i;
      continue;
    }
    i += len;
    // Each continue goes on with the outer loop, past the code for other characters below.
    switch (r) {
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    // The control characters without a short escape: 0x01 becomes \x01.
    if (r < 0x20 || r == 0x7F) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[r >> 4];
      out += hex[r & 15];
    } else if (r >= 0x80 && r < 0xA0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r));
      out += buf;
    } else {
      AppendRune(out, r);
    }
  }
  return out + "\"";
}

std::string ShortestG(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Inf" : "+Inf";
  char buf[64];
  // Without a precision argument to_chars writes the fewest digits that read back as the same
  // double. The scientific form is made first because its exponent decides which form is returned.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v,
                                 std::chars_format::scientific);
  (void)ec;
  std::string sci(buf, end);
  // sci is d[.ddd]e±XX; decide like strconv's shortest %g (threshold 6... or
  // the number of digits when that is larger).
  size_t e = sci.find('e');
  // atoi accepts the sign, so 1.5e+03 yields 3 and 1e-04 yields -4. Both are within the range for
  // the fixed form, giving 1500 and 0.0001.
  int exp = std::atoi(sci.c_str() + e + 1);
  // Like strconv's shortest %g: exponent form below 1e-4 and from 1e6 on.
  if (exp < -4 || exp >= 6) {
    // Go writes at least two exponent digits, as to_chars does.
    return sci;
  }
  // sci holds its own copy, so buf can be used again. With exponents from -4 to 5 the fixed form
  // is short enough for it.
  auto [end2, ec2] =
      std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  (void)ec2;
  return std::string(buf, end2);
}

std::string ShortestF(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Inf" : "+Inf";
  // The fixed form spells out all places: the largest double has 309 digits before the point, and
  // the smallest ones need more than 320 after it.
  char buf[400];
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  (void)ec;
  return std::string(buf, end);
}

}  // namespace mc::util
