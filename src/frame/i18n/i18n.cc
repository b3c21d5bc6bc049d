#include "frame/i18n/i18n.h"

#include <mutex>

namespace mc::frame {
namespace {

std::string fillPlaceholders(std::string_view text,
                             const TranslationValues& values) {
  std::string out(text);
  for (const auto& [name, value] : values) {
    const std::string token = "{{." + name + "}}";
    for (size_t at = out.find(token); at != std::string::npos;
         at = out.find(token, at + value.size())) {
      out.replace(at, token.size(), value);
    }
  }
  return out;
}

TranslateFunc& current() {
  static TranslateFunc f = [](std::string_view key,
                              const TranslationValues& values) {
    return fillPlaceholders(key, values);
  };
  return f;
}

}  // namespace

std::string T(std::string_view key, const TranslationValues& values) {
  return current()(key, values);
}

void SetT(TranslateFunc f) { current() = std::move(f); }

TranslateFunc Tfunc(const std::vector<std::string>&) { return current(); }

}  // namespace mc::frame
