#ifndef MC_UTIL_FORMAT_H_
#define MC_UTIL_FORMAT_H_

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace mc::util {

// One value handed to Sprintf. It remembers the value's kind and the name of
// its type (for %T), so that the message formats of the program, written with
// the verbs of Go's fmt package, print exactly as their authors intended.
class Arg {
 public:
  enum class Kind { kString, kInt, kUint, kFloat, kBool, kBytes, kCustom };

  Arg(const char* s) : Arg(std::string_view(s ? s : "")) {}
  Arg(std::string_view s) : kind_(Kind::kString), s_(s), type_("string") {}
  Arg(const std::string& s) : Arg(std::string_view(s)) {}
  Arg(bool b) : kind_(Kind::kBool), b_(b), type_("bool") {}
  template <std::signed_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Arg(T v) : kind_(Kind::kInt), i_(v), type_(signedName(sizeof(T))) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  Arg(T v) : kind_(Kind::kUint), u_(v), type_(unsignedName(sizeof(T))) {}
  Arg(double v) : kind_(Kind::kFloat), f_(v), type_("float64") {}
  Arg(float v) : kind_(Kind::kFloat), f_(v), type_("float32") {}
  // An error prints as its text.
  Arg(const Error& e) : kind_(Kind::kString), s_(e.Text()), type_("*errors.errorString") {}

  // A list of bytes: %x, % X, %08b and %v print it byte by byte.
  static Arg Bytes(std::span<const uint8_t> bytes);
  static Arg Bytes(std::string_view bytes);
  // A value with its own text (%s, %v), source-like form (%#v) and type name (%T).
  static Arg Custom(std::string text, std::string go_syntax, std::string type_name);

  // Replaces the type name that %T prints.
  Arg& WithType(std::string type_name) {
    type_ = std::move(type_name);
    return *this;
  }

  Kind kind() const { return kind_; }
  const std::string& type_name() const { return type_; }
  const std::string& str() const { return s_; }
  int64_t int_value() const { return i_; }
  uint64_t uint_value() const { return u_; }
  double float_value() const { return f_; }
  bool bool_value() const { return b_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  const std::string& go_syntax() const { return go_; }

 private:
  Arg() = default;
  static const char* signedName(size_t size);
  static const char* unsignedName(size_t size);

  Kind kind_ = Kind::kString;
  std::string s_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
  bool b_ = false;
  std::vector<uint8_t> bytes_;
  std::string go_;
  std::string type_;
};

// Formats like Go's fmt.Sprintf: verbs %s %v %d %q %t %x %X %b %o %c %e %f %g
// %T %#v %%, flags "-+# 0", width, precision, explicit argument indexes
// (%[2]s). Mismatches print Go's diagnostics ("%!d(string=x)",
// "%!s(MISSING)", "%!(EXTRA int=1)"). Argument values are never read as
// formats, so a percent sign in a value prints as it is.
std::string Sprintf(std::string_view format, std::span<const Arg> args);

template <class... A>
std::string Format(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return Sprintf(format, {});
  } else {
    const Arg list[] = {Arg(args)...};
    return Sprintf(format, list);
  }
}

// Go's strconv.Quote: a double-quoted text with Go escapes.
std::string Quote(std::string_view s);

// Go's strconv.FormatFloat(v, 'g', -1, 64) and FormatFloat(v, 'f', -1, 64).
std::string ShortestG(double v);
std::string ShortestF(double v);

}  // namespace mc::util

#endif  // MC_UTIL_FORMAT_H_
