#include "frame/i18n/i18n.h"

#include <memory>
#include <mutex>

#include "frame/i18n/catalogue.h"

namespace mc::frame {
namespace {

// Replaces each {{.Name}} whose name has a value, in one pass, so that a
// value that itself looks like a placeholder is printed as it is.
std::string fillPlaceholders(std::string_view text,
                             const TranslationValues& values) {
  if (values.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    const size_t open = text.find("{{.", pos);
    if (open == std::string_view::npos) break;
    const size_t close = text.find("}}", open + 3);
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    auto value =
        values.find(std::string(text.substr(open + 3, close - open - 3)));
    if (value != values.end()) {
      out.append(value->second);
    } else {
      out.append(text.substr(open, close + 2 - open));
    }
    pos = close + 2;
  }
  out.append(text.substr(pos));
  return out;
}

// The built-in catalogues are tables made at build time, so that start-up
// neither decompresses nor parses any JSON.
TranslateFunc translatorFor(const std::string& stem) {
  if (const CompiledCatalogue* compiled = FindCompiledCatalogue(stem)) {
    return [compiled](std::string_view key, const TranslationValues& values) {
      return fillPlaceholders(
          CompiledTranslation(*compiled, key).value_or(key), values);
    };
  }
  auto catalogue = std::make_shared<const Catalogue>(
      LoadCatalogue(CatalogueAssetName(stem)));
  return [catalogue](std::string_view key, const TranslationValues& values) {
    auto it = catalogue->find(key);
    return fillPlaceholders(it == catalogue->end() ? key : it->second, values);
  };
}

// The installed function; T copies the pointer under the lock and calls
// outside it, so that SetT may run while other threads translate.
struct Current {
  std::mutex mu;
  std::shared_ptr<const TranslateFunc> f;
};

Current& current() {
  static Current c{
      {}, std::make_shared<const TranslateFunc>(translatorFor(kEnglishStem))};
  return c;
}

}  // namespace

std::string T(std::string_view key, const TranslationValues& values) {
  std::shared_ptr<const TranslateFunc> f;
  {
    Current& c = current();
    std::lock_guard<std::mutex> lock(c.mu);
    f = c.f;
  }
  return (*f)(key, values);
}

void SetT(TranslateFunc f) {
  auto installed = std::make_shared<const TranslateFunc>(std::move(f));
  Current& c = current();
  std::lock_guard<std::mutex> lock(c.mu);
  c.f = std::move(installed);
}

TranslateFunc Tfunc(const std::vector<std::string>& locales) {
  return translatorFor(SelectCatalogue(locales));
}

}  // namespace mc::frame
