/*
 * Checks the built-in catalogues against their table entries, then the lookup's handling of odd
 * and unknown names, and last Gunzip by itself on a tiny gzip member and broken variants of it.
 * The damaged data goes straight to Gunzip because the table holds no such entry to reach through
 * Asset.
 */
#include "frame/i18n/assets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mc::frame {
namespace {

TEST(AssetsTest, TenCataloguesAreBuiltIn) {
  EXPECT_THAT(
      AssetNames(),
      ::testing::ElementsAre(
          "i18n/resources/de_DE.all.json", "i18n/resources/en_US.all.json",
          "i18n/resources/es_ES.all.json", "i18n/resources/fr_FR.all.json",
          "i18n/resources/it_IT.all.json", "i18n/resources/ja_JP.all.json",
          "i18n/resources/ko_KR.all.json", "i18n/resources/pt_BR.all.json",
          "i18n/resources/zh_Hans.all.json",
          "i18n/resources/zh_Hant.all.json"));
  for (const std::string& name : AssetNames()) {
    Result<std::string> bytes = Asset(name);
    ASSERT_TRUE(bytes) << bytes.error().Text();
    // A catalogue is a JSON array, so its text opens with a bracket.
    EXPECT_EQ(bytes->front(), '[') << name;
    Result<AssetFileInfo> info = AssetInfo(name);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, name);
    // Ties the size recorded in the table to the number of bytes that really come out.
    EXPECT_EQ(info->size, static_cast<int64_t>(bytes->size()));
    EXPECT_EQ(info->mode, 0644u);
  }
}

TEST(AssetsTest, NamesWithBackslashesAreFound) {
  Result<std::string> bytes = Asset("i18n\\resources\\en_US.all.json");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, *Asset("i18n/resources/en_US.all.json"));
}

TEST(AssetsTest, UnknownAsset) {
  EXPECT_EQ(Asset("i18n/resources/xx.all.json").error().Text(),
            "Asset i18n/resources/xx.all.json not found");
  EXPECT_FALSE(AssetInfo("xx"));
}

TEST(AssetsTest, BrokenCompressedData) {
  // A gzip member of "hi": header, deflate block, CRC-32, length.
  const std::vector<unsigned char> good = {
      0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xff, 0xcb,
      0xc8, 0x04, 0x00, 0xac, 0x2a, 0x93, 0xd8, 0x02, 0x00, 0x00, 0x00};
  Result<std::string> ok = Gunzip("x", good);
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(*ok, "hi");

  std::vector<unsigned char> bad_magic = good;
  // The first byte of the gzip magic number, 0x1f in good data.
  bad_magic[0] = 0x00;
  std::vector<unsigned char> bad_crc = good;
  // The header takes bytes 0 to 9 and the deflate block 10 to 13, so byte 14 is the first of the
  // CRC-32. The data still inflates and fails at the check.
  bad_crc[14] ^= 0xff;
  // Twelve bytes stop halfway through the four-byte deflate block. Empty input gives the same
  // error.
  const std::vector<unsigned char> truncated(good.begin(), good.begin() + 12);
  struct {
    std::vector<unsigned char> data;
    std::string want;
  } cases[] = {
      {bad_magic, "Read \"x\": gzip: incorrect header check"},
      {bad_crc, "Read \"x\": gzip: incorrect data check"},
      {truncated, "Read \"x\": unexpected EOF"},
      {{}, "Read \"x\": unexpected EOF"},
  };
  for (const auto& c : cases) {
    Result<std::string> out = Gunzip("x", c.data);
    ASSERT_FALSE(out) << c.want;
    EXPECT_EQ(out.error().Text(), c.want);
  }
}

}  // namespace
}  // namespace mc::frame
