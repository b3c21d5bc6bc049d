/*
 * Checks the message catalogues, the choice of a catalogue by locale, and the translation function
 * installed for the process. The catalogue tests hold each JSON asset against the English keys
 * listed here, then hold the compiled tables against the parsed assets. The selection tests run
 * tables of locale texts through SelectCatalogue. The translation tests go through SetT, Tfunc and
 * T, which share one installed function, so their fixture puts English back after each test.
 */
#include "frame/i18n/i18n.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "base/panic.h"
#include "frame/i18n/assets.h"
#include "frame/i18n/catalogue.h"

namespace mc::frame {
namespace {

// The complete set of message keys. The first test compares its size with the English catalogue,
// so a message added to or removed from the assets must be changed here as well.
const char* const kKeys[] = {
    "\nEnter a number",
    "An error occurred when creating log file '{{.Path}}':\n{{.Error}}\n\n",
    "An error occurred while dumping request:\n{{.Error}}\n",
    "An error occurred while dumping response:\n{{.Error}}\n",
    "Elapsed:",
    "FAILED",
    "Invalid token: ",
    "OK",
    "Please enter 'y', 'n', 'yes' or 'no'.",
    "Please enter a number between 1 to {{.Count}}.",
    "Please enter a valid floating number.",
    "Please enter a valid number.",
    "Please enter value.",
    "REQUEST:",
    "RESPONSE:",
    "Remote server error. Status code: {{.StatusCode}}, error code: "
    "{{.ErrorCode}}, message: {{.Message}}",
    "Unable to save plugin config: ",
};

// The placeholders of a text, sorted.
std::vector<std::string> placeholders(const std::string& text) {
  static const std::regex placeholder(R"(\{\{\.[A-Za-z]+\}\})");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder);
       it != std::sregex_iterator(); ++it) {
    out.push_back(it->str());
  }
  // Sorting lets a translation put its placeholders in another order, while a missing, extra or
  // repeated one still shows as a difference.
  std::sort(out.begin(), out.end());
  return out;
}

// Where the line breaks are: leading ones, trailing ones, and how many.
std::tuple<size_t, size_t, size_t> lineBreaks(const std::string& text) {
  // For "\nEnter a number" this gives {1, 0, 1}. A text of line breaks alone has no other
  // character to find, so its full length counts as both leading and trailing.
  const size_t first = text.find_first_not_of('\n');
  const size_t last = text.find_last_not_of('\n');
  return {first == std::string::npos ? text.size() : first,
          last == std::string::npos ? text.size() : text.size() - 1 - last,
          static_cast<size_t>(std::count(text.begin(), text.end(), '\n'))};
}

TEST(CatalogueTest, EveryCatalogueTranslatesTheSameKeys) {
  const Catalogue english = LoadCatalogue("i18n/resources/en_US.all.json");
  // Equal sizes together with every listed key being present mean that the two sets are the same;
  // neither check alone would show it. The loop over the assets below uses the same argument.
  ASSERT_EQ(english.size(), std::size(kKeys));
  for (const char* key : kKeys) {
    ASSERT_TRUE(english.contains(key)) << key;
    EXPECT_EQ(english.at(key), key);
  }
  // Every asset name is loaded as a catalogue, so an asset of another kind would make
  // LoadCatalogue panic here.
  for (const std::string& name : AssetNames()) {
    const Catalogue catalogue = LoadCatalogue(name);
    ASSERT_EQ(catalogue.size(), english.size()) << name;
    for (const auto& [key, translation] : catalogue) {
      ASSERT_TRUE(english.contains(key)) << name << ": " << key;
      EXPECT_FALSE(translation.empty()) << name << ": " << key;
      // A misspelt placeholder in a translation would find no value and be printed literally, so
      // the names must agree exactly with those in the key.
      EXPECT_EQ(placeholders(translation), placeholders(key))
          << name << ": " << translation;
      EXPECT_EQ(lineBreaks(translation), lineBreaks(key))
          << name << ": " << translation;
    }
  }
}

// The tables built at build time must hold exactly what parsing the assets
// gives, byte for byte, and answer every lookup as the parsed map does.
TEST(CatalogueTest, CompiledTablesMatchTheParsedAssets) {
  // The loop looks up only stems known from the assets; the equal count is what rules out a
  // surplus compiled catalogue.
  ASSERT_EQ(kCompiledCatalogueCount, AssetNames().size());
  for (const auto& [locale, stem] : supportedLocales()) {
    const CompiledCatalogue* compiled = FindCompiledCatalogue(stem);
    ASSERT_NE(compiled, nullptr) << stem;
    const Catalogue parsed = LoadCatalogue(CatalogueAssetName(stem));
    EXPECT_EQ(CompiledStem(*compiled), stem);
    ASSERT_EQ(compiled->size, parsed.size()) << stem;
    // The parsed map iterates in byte order of its keys, so comparing entry i at each step also
    // proves that the table is sorted, as the binary search in CompiledTranslation needs.
    size_t i = 0;
    for (const auto& [key, translation] : parsed) {
      const CatalogueTexts entry = CompiledEntry(*compiled, i);
      EXPECT_EQ(entry.id, key) << stem;
      EXPECT_EQ(entry.translation, translation) << stem;
      const std::optional<std::string_view> found =
          CompiledTranslation(*compiled, key);
      ASSERT_TRUE(found) << stem << ": " << key;
      EXPECT_EQ(*found, translation) << stem;
      ++i;
    }
    // These keys probe the edges of the search: the empty key sorts before all ids and "\xff"
    // after them, "A" is only the start of some ids, and two others extend "OK" by one byte. The
    // explicit length 3 keeps the NUL, where a plain literal would end.
    for (std::string_view missing :
         {std::string_view(), std::string_view("OK "), std::string_view("A"),
          std::string_view("\xff"), std::string_view("OK\0", 3)}) {
      EXPECT_FALSE(CompiledTranslation(*compiled, missing)) << stem;
    }
  }
  EXPECT_EQ(FindCompiledCatalogue("xx"), nullptr);
}

// The cases follow the checks in ParseCatalogue: broken syntax, a top level that is no array, a
// missing member, a member of the wrong type, and an entry that is no object.
TEST(CatalogueTest, BadCatalogues) {
  struct {
    std::string bytes, want;
  } cases[] = {
      {"[", "invalid JSON"},
      {"{}", "not a JSON array"},
      {R"([{"id": "a"}])",
       "each entry needs the string members id and translation"},
      {R"([{"id": "a", "translation": 1}])",
       "each entry needs the string members id and translation"},
      {R"(["a"])", "each entry needs the string members id and translation"},
  };
  for (const auto& c : cases) {
    Result<Catalogue> got = ParseCatalogue(c.bytes);
    // Must stop the test on failure, because the next line reads the error, which only a failed
    // result has.
    ASSERT_FALSE(got) << c.bytes;
    EXPECT_EQ(got.error().Text(), c.want);
  }
  try {
    LoadCatalogue("i18n/resources/xx.all.json");
    FAIL() << "no panic";
  } catch (const PanicError& e) {
    // The second half of the message is the error text from Asset, passed on by LoadCatalogue.
    EXPECT_STREQ(e.what(),
                 "Could not load asset 'i18n/resources/xx.all.json': Asset "
                 "i18n/resources/xx.all.json not found");
  }
}

TEST(LocaleSelectionTest, HostLocaleChoosesTheCatalogue) {
  struct {
    std::vector<std::string> locales;
    std::string want;
  } cases[] = {
      {{}, "en_US"},
      {{""}, "en_US"},
      {{"en_US"}, "en_US"},
      {{"en-US"}, "en_US"},
      {{"en_GB"}, "en_US"},
      {{"de_DE"}, "de_DE"},
      {{"DE-de"}, "de_DE"},
      {{"fr_CA"}, "fr_FR"},
      {{"fr_FR.UTF-8"}, "fr_FR"},
      {{" it_IT "}, "it_IT"},
      {{"pt"}, "pt_BR"},
      {{"pt_PT"}, "pt_BR"},
      {{"ja_JP"}, "ja_JP"},
      {{"ko"}, "ko_KR"},
      {{"es-419"}, "es_ES"},
      {{"zh_TW"}, "zh_Hant"},
      {{"zh_HK"}, "zh_Hant"},
      {{"zh-Hant-TW"}, "zh_Hant"},
      {{"zh_CN"}, "zh_Hans"},
      {{"zh_SG"}, "zh_Hans"},
      {{"zh_Hans"}, "zh_Hans"},
      {{"xx_YY"}, "en_US"},
      {{"C"}, "en_US"},
      {{"UTF-8"}, "en_US"},
      // Tags in order; those without a catalogue or plural rules are
      // passed over.
      {{"xx_YY,de_DE"}, "de_DE"},
      {{"nl_NL;ja_JP"}, "ja_JP"},
      {{"", "es_ES"}, "es_ES"},
      {{"xx", "ko_KR"}, "ko_KR"},
      // "en_US" ends the search only as the whole text.
      {{"en_US", "de_DE"}, "en_US"},
      {{"en_US,de_DE"}, "en_US"},
  };
  for (const auto& c : cases) {
    std::string label;
    // The brackets keep empty texts visible in a failure message: {"", "es_ES"} is shown as
    // [][es_ES].
    for (const auto& l : c.locales) label += "[" + l + "]";
    EXPECT_EQ(SelectCatalogue(c.locales), c.want) << label;
  }
}

TEST(LocaleSelectionTest, SupportedLocalesAreTheNormalisedFileNames) {
  std::vector<std::string> names;
  for (const auto& [locale, stem] : supportedLocales()) names.push_back(locale);
  // Compares order as well as content. The order matters to selection, since matchTag takes the
  // first name that fits, as with "zh".
  EXPECT_EQ(names, (std::vector<std::string>{"de-de", "en-us", "es-es", "fr-fr",
                                             "it-it", "ja-jp", "ko-kr", "pt-br",
                                             "zh-hans", "zh-hant"}));
  EXPECT_EQ(normalizeLocale("zh_Hans"), "zh-hans");
}

class TranslationTest : public ::testing::Test {
 protected:
  // Runs even when an assertion in the test has failed, so a locale installed by one test cannot
  // leak into the next.
  void TearDown() override { SetT(Tfunc({"en_US"})); }
};

TEST_F(TranslationTest, EnglishUntilALocaleIsInstalled) {
  EXPECT_EQ(T("OK"), "OK");
  EXPECT_EQ(T("FAILED"), "FAILED");
  SetT(Tfunc({"de_DE"}));
  EXPECT_EQ(T("FAILED"), "FEHLGESCHLAGEN");
  EXPECT_EQ(T("OK"), "OK");
  SetT(Tfunc({"zh_TW"}));
  EXPECT_EQ(T("FAILED"), "失敗");
  // An unknown locale installs English anew instead of leaving the Chinese function from the
  // previous step in place.
  SetT(Tfunc({"xx_YY"}));
  EXPECT_EQ(T("FAILED"), "FAILED");
}

TEST_F(TranslationTest, PlaceholdersAreFilled) {
  SetT(Tfunc({"fr_FR"}));
  EXPECT_EQ(
      T("Please enter a number between 1 to {{.Count}}.", {{"Count", "3"}}),
      "Veuillez saisir un nombre compris entre 1 et 3.");
  // The values are given in another order than the placeholders, which is harmless as they are
  // looked up by name. The two trailing line breaks of the key must survive translation.
  EXPECT_EQ(T("An error occurred when creating log file '{{.Path}}':\n"
              "{{.Error}}\n\n",
              {{"Path", "/tmp/x"}, {"Error", "disk full"}}),
            "Une erreur s'est produite lors de la création du fichier journal "
            "'/tmp/x' :\ndisk full\n\n");
}

TEST_F(TranslationTest, UnknownKeysAndValuesComeBackAsTheyAre) {
  // None of the keys below is in the catalogue, so each comes back as its own template, and the
  // cases test the filling alone. In "{{.A}} {{.B}}" the value of A goes to the output and the
  // search resumes behind the placeholder in the source, so only the second {{.B}} becomes "b".
  SetT(Tfunc({"ja_JP"}));
  struct {
    std::string key;
    TranslationValues values;
    std::string want;
  } cases[] = {
      {"Not in the catalogue", {}, "Not in the catalogue"},
      {"Hello {{.Name}}!", {{"Name", "Ann"}}, "Hello Ann!"},
      {"{{.Missing}} stays", {{"Name", "x"}}, "{{.Missing}} stays"},
      // A value is never read as a template.
      {"{{.A}} {{.B}}", {{"A", "{{.B}}"}, {"B", "b"}}, "{{.B}} b"},
      {"{{.A}}{{.A}}", {{"A", "x"}}, "xx"},
      {"unclosed {{.A", {{"A", "x"}}, "unclosed {{.A"},
  };
  for (const auto& c : cases) EXPECT_EQ(T(c.key, c.values), c.want) << c.key;
}

}  // namespace
}  // namespace mc::frame
