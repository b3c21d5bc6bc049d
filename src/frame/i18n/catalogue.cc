/*
 * Picks a message catalogue for the host's locale texts and gives access to its messages, either
 * from JSON assets or from tables built into the program. Selection cuts each text into normalised
 * tags, drops those without a known language, and compares the rest with the names in
 * supportedLocales, a map derived from the asset names. The result is a file stem, which serves
 * both as the key for the compiled tables and, through CatalogueAssetName, as the way to the JSON
 * asset. Parsing reports bad input as an error value, which LoadCatalogue turns into a panic.
 */
#include "frame/i18n/catalogue.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <nlohmann/json.hpp>

#include "base/panic.h"
#include "frame/i18n/assets.h"
#include "util/format.h"
#include "util/strings.h"

namespace mc::frame {
namespace {

constexpr std::string_view kAssetPrefix = "i18n/resources/";
constexpr std::string_view kAssetSuffix = ".all.json";

// The languages that the Unicode CLDR gives plural rules for. A tag whose
// language is not among them is no language at all for the catalogue
// selection (UTF-8 of fr_FR.UTF-8, or xx). Sorted, for binary search.
constexpr std::string_view kPluralLanguages[] = {
    "af",  "ak",  "am",  "an",  "ar",  "ars", "as",  "asa", "ast", "az",  "bal",
    "be",  "bem", "bez", "bg",  "bho", "blo", "bm",  "bn",  "bo",  "br",  "brx",
    "bs",  "ca",  "ce",  "ceb", "cgg", "chr", "ckb", "cs",  "csw", "cy",  "da",
    "de",  "doi", "dsb", "dv",  "dz",  "ee",  "el",  "en",  "eo",  "es",  "et",
    "eu",  "fa",  "ff",  "fi",  "fil", "fo",  "fr",  "fur", "fy",  "ga",  "gd",
    "gl",  "gsw", "gu",  "guw", "gv",  "ha",  "haw", "he",  "hi",  "hnj", "hr",
    "hsb", "hu",  "hy",  "ia",  "id",  "ig",  "ii",  "in",  "io",  "is",  "it",
    "iu",  "iw",  "ja",  "jbo", "jgo", "ji",  "jmc", "jv",  "jw",  "ka",  "kab",
    "kaj", "kcg", "kde", "kea", "kk",  "kkj", "kl",  "km",  "kn",  "ko",  "ks",
    "ksb", "ksh", "ku",  "kw",  "ky",  "lag", "lb",  "lg",  "lij", "lkt", "lld",
    "ln",  "lo",  "lt",  "lv",  "mas", "mg",  "mgo", "mk",  "ml",  "mn",  "mo",
    "mr",  "ms",  "mt",  "my",  "nah", "naq", "nb",  "nd",  "ne",  "nl",  "nn",
    "nnh", "no",  "nqo", "nr",  "nso", "ny",  "nyn", "om",  "or",  "os",  "osa",
    "pa",  "pap", "pcm", "pl",  "prg", "ps",  "pt",  "rm",  "ro",  "rof", "ru",
    "rwk", "sah", "saq", "sat", "sc",  "scn", "sd",  "sdh", "se",  "seh", "ses",
    "sg",  "sh",  "shi", "si",  "sk",  "sl",  "sma", "smi", "smj", "smn", "sms",
    "sn",  "so",  "sq",  "sr",  "ss",  "ssy", "st",  "su",  "sv",  "sw",  "syr",
    "ta",  "te",  "teo", "th",  "ti",  "tig", "tk",  "tl",  "tn",  "to",  "tpi",
    "tr",  "ts",  "tzm", "ug",  "uk",  "ur",  "uz",  "ve",  "vec", "vi",  "vo",
    "vun", "wa",  "wae", "wo",  "xh",  "xog", "yi",  "yo",  "yue", "zh",  "zu",
};

// Expects a tag already passed through normalizeLocale, since the table is lower case and "-" is
// the only separator looked for. Without a "-", find gives npos and substr keeps the whole tag.
bool hasPluralRules(std::string_view tag) {
  const std::string_view language = tag.substr(0, tag.find('-'));
  return std::binary_search(std::begin(kPluralLanguages),
                            std::end(kPluralLanguages), language);
}

std::vector<std::string> languageTags(std::string_view text) {
  std::vector<std::string> tags;
  size_t start = 0;
  // Runs one step past the end so that the last piece is cut like the others: fr_FR.UTF-8 yields
  // "fr-fr" and "utf-8", and the latter is dropped because "utf" is no listed language.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ',' && text[i] != ';' && text[i] != '.') {
      continue;
    }
    std::string tag =
        normalizeLocale(util::TrimSpace(text.substr(start, i - start)));
    // This also drops empty pieces, as from "de,,fr". In matchTag an empty prefix would begin
    // every locale name and so select the first one.
    if (hasPluralRules(tag)) tags.push_back(std::move(tag));
    start = i + 1;
  }
  return tags;
}

// Without this, zh-tw would fall back to "zh" and take the first Chinese catalogue in name order.
// Only whole tags are mapped; zh-hant-tw passes through and matches by its prefix zh-hant.
std::string chineseScript(std::string tag) {
  if (tag == "zh-cn" || tag == "zh-sg") return "zh-hans";
  if (tag == "zh-hk" || tag == "zh-tw") return "zh-hant";
  return tag;
}

// The supported locale for one tag: the most specific of its prefixes (cut
// at each "-") that begins a supported locale's name.
const std::string* matchTag(const std::string& tag) {
  std::vector<std::string> prefixes;
  for (size_t at = tag.find('-'); at != std::string::npos;
       at = tag.find('-', at + 1)) {
    prefixes.push_back(tag.substr(0, at));
  }
  prefixes.push_back(tag);
  // Each prefix begins the next longer one, so sorted order is order of length, and the reverse
  // walk tries "fr-ca" before "fr".
  std::sort(prefixes.begin(), prefixes.end());
  for (auto prefix = prefixes.rbegin(); prefix != prefixes.rend(); ++prefix) {
    for (const auto& [locale, stem] : supportedLocales()) {
      // The map is ascending, so the first name in order wins when several fit: "zh" takes zh-hans
      // before zh-hant. The returned pointer refers into the static map and stays valid after the
      // call.
      if (locale.starts_with(*prefix)) return &stem;
    }
  }
  return nullptr;
}

}  // namespace

std::string CatalogueAssetName(std::string_view stem) {
  return std::string(kAssetPrefix) + std::string(stem) +
         std::string(kAssetSuffix);
}

std::string normalizeLocale(std::string_view locale) {
  std::string out(locale);
  for (char& c : out) {
    // The cast to unsigned char is required: std::tolower is undefined for negative values, which
    // bytes above 0x7f can have as plain char.
    c = c == '_'
            ? '-'
            : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

const std::map<std::string, std::string>& supportedLocales() {
  // Built on the first call, with initialisation that the language makes thread-safe, and not
  // changed afterwards.
  static const std::map<std::string, std::string> locales = [] {
    std::map<std::string, std::string> out;
    for (const std::string& name : AssetNames()) {
      std::string_view stem = name;
      if (!stem.starts_with(kAssetPrefix) || !stem.ends_with(kAssetSuffix)) {
        continue;
      }
      stem.remove_prefix(kAssetPrefix.size());
      stem.remove_suffix(kAssetSuffix.size());
      // i18n/resources/de_DE.all.json is stored as de-de with the stem de_DE. The original case is
      // kept because asset names and compiled stems are compared exactly.
      out.emplace(normalizeLocale(stem), std::string(stem));
    }
    return out;
  }();
  return locales;
}

std::string SelectCatalogue(const std::vector<std::string>& locales) {
  // Earlier texts win over later ones, and earlier tags within a text. A known language without a
  // catalogue does not end the search: "nl_NL;ja_JP" goes on to ja_JP.
  for (const std::string& text : locales) {
    if (text.empty()) continue;
    if (text == kEnglishStem) return kEnglishStem;
    for (const std::string& tag : languageTags(text)) {
      if (const std::string* stem = matchTag(chineseScript(tag))) return *stem;
    }
  }
  return kEnglishStem;
}

Result<Catalogue> ParseCatalogue(std::string_view bytes) {
  // With exceptions off, a syntax error gives a discarded value, which must be tested before
  // anything else is asked of it.
  const nlohmann::json parsed =
      nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return Error::Failed("invalid JSON");
  if (!parsed.is_array()) return Error::Failed("not a JSON array");
  Catalogue catalogue;
  for (const auto& entry : parsed) {
    const nlohmann::json* id = nullptr;
    const nlohmann::json* translation = nullptr;
    if (entry.is_object()) {
      if (auto it = entry.find("id"); it != entry.end()) id = &*it;
      if (auto it = entry.find("translation"); it != entry.end()) {
        translation = &*it;
      }
    }
    // An entry that is not an object leaves both pointers null, so this one test rejects it too. A
    // single bad entry fails the whole catalogue.
    if (id == nullptr || !id->is_string() || translation == nullptr ||
        !translation->is_string()) {
      return Error::Failed(
          "each entry needs the string members id and translation");
    }
    // When an id occurs twice, the later translation replaces the earlier.
    catalogue[id->get<std::string>()] = translation->get<std::string>();
  }
  return catalogue;
}

std::string_view CompiledStem(const CompiledCatalogue& catalogue) {
  return {kCatalogueText + catalogue.stem_at, catalogue.stem_size};
}

CatalogueTexts CompiledEntry(const CompiledCatalogue& catalogue, size_t i) {
  // The index i counts from the catalogue's own first entry in the table shared by all catalogues,
  // and it is not checked here.
  const CatalogueEntry& e = kCatalogueEntries[catalogue.first + i];
  return {{kCatalogueText + e.id_at, e.id_size},
          {kCatalogueText + e.translation_at, e.translation_size}};
}

const CompiledCatalogue* FindCompiledCatalogue(std::string_view stem) {
  for (size_t i = 0; i < kCompiledCatalogueCount; ++i) {
    if (CompiledStem(kCompiledCatalogues[i]) == stem) {
      return &kCompiledCatalogues[i];
    }
  }
  return nullptr;
}

std::optional<std::string_view> CompiledTranslation(
    const CompiledCatalogue& catalogue, std::string_view key) {
  // Binary search over the half-open range [low, high); it relies on the ids being sorted by
  // unsigned bytes, which is how string_view compares. With 17 entries the first probe is 8,
  // leaving [0, 8) or [9, 17). An empty catalogue skips the loop.
  size_t low = 0;
  size_t high = catalogue.size;
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    const CatalogueTexts entry = CompiledEntry(catalogue, mid);
    if (entry.id == key) return entry.translation;
    if (entry.id < key) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return std::nullopt;
}

Catalogue LoadCatalogue(const std::string& asset_name) {
  Result<std::string> bytes = Asset(asset_name);
  if (!bytes) {
    Panic(util::Format("Could not load asset '%s': %s", asset_name,
                       bytes.error()));
  }
  Result<Catalogue> catalogue = ParseCatalogue(*bytes);
  if (!catalogue) {
    Panic(util::Format("Could not load translations '%s': %s", asset_name,
                       catalogue.error()));
  }
  return std::move(*catalogue);
}

}  // namespace mc::frame
