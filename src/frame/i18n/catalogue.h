#ifndef MC_FRAME_I18N_CATALOGUE_H_
#define MC_FRAME_I18N_CATALOGUE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mc::frame {

// Message key (the English text) to translation.
using Catalogue = std::map<std::string, std::string, std::less<>>;

// The asset that holds a locale's catalogue: "i18n/resources/<stem>.all.json".
std::string CatalogueAssetName(std::string_view stem);
inline constexpr char kEnglishStem[] = "en_US";

// Lower case with every "_" turned into "-": zh_Hans gives zh-hans.
std::string normalizeLocale(std::string_view locale);

// The normalised names of the built-in catalogues (de-de, en-us, ...,
// zh-hant), ascending, each with its file stem (de_DE, ..., zh_Hant).
const std::map<std::string, std::string>& supportedLocales();

// The file stem of the catalogue that the host's locale texts select,
// kEnglishStem when none does. Each text is a list of language tags
// separated by ",", ";" or "." (fr_FR.UTF-8 is the tag fr_FR); tags of
// languages without plural rules are ignored; zh-CN and zh-SG mean
// Simplified, zh-HK and zh-TW Traditional Chinese; a tag without a catalogue
// of its own falls back to its language (fr_CA selects fr_FR).
std::string SelectCatalogue(const std::vector<std::string>& locales);

// Reads a catalogue: a JSON array of objects with string members "id" and
// "translation".
Result<Catalogue> ParseCatalogue(std::string_view bytes);

// The built-in catalogues parsed at build time. Texts are offsets into
// kCatalogueText; each catalogue's entries are sorted by the bytes of id,
// each id once, with the same texts ParseCatalogue gives for its asset.
struct CatalogueEntry {
  uint32_t id_at, id_size;
  uint32_t translation_at, translation_size;
};
struct CompiledCatalogue {
  uint32_t stem_at, stem_size;  // de_DE
  uint32_t first, size;         // its entries in kCatalogueEntries
};
extern const char kCatalogueText[];
extern const CatalogueEntry kCatalogueEntries[];
extern const CompiledCatalogue kCompiledCatalogues[];
extern const size_t kCompiledCatalogueCount;

struct CatalogueTexts {
  std::string_view id;
  std::string_view translation;
};
std::string_view CompiledStem(const CompiledCatalogue& catalogue);
// The catalogue's entry i, i < catalogue.size.
CatalogueTexts CompiledEntry(const CompiledCatalogue& catalogue, size_t i);
// The built-in catalogue of a file stem, nullptr when there is none.
const CompiledCatalogue* FindCompiledCatalogue(std::string_view stem);
// The translation of key in a built-in catalogue, nullopt when it lacks key.
std::optional<std::string_view> CompiledTranslation(
    const CompiledCatalogue& catalogue, std::string_view key);

// The built-in catalogue in the named asset. Built-in catalogues always
// load; should one not, this panics with "Could not load asset '%s': %s" or
// "Could not load translations '%s': %s".
Catalogue LoadCatalogue(const std::string& asset_name);

}  // namespace mc::frame

#endif  // MC_FRAME_I18N_CATALOGUE_H_
