/*
 * Tests the plug-in's key/value store in two halves. The getter tests run on an in-memory
 * persistor that serves a fixed text and discards saves, so they look only at conversion,
 * defaults, error texts and locking. The file tests open a store on a path in a temporary
 * directory and compare the bytes, modes and directory entries left behind. Since a store loads on
 * its first operation, the order of opening it, preparing the disk and making the first call
 * decides which step a test exercises.
 */
#include "frame/store/plugin_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "frame/i18n/i18n.h"
#include "frame/store/disk_persistor.h"
#include "testing/plugin_home.h"
#include "testing/test_files.h"

namespace mc::frame {
namespace {

using nlohmann::json;
using testing::Entries;
using testing::FileSizeLimit;
using testing::Mode;
using testing::PanicText;
using testing::ReadAll;
using testing::RunningAsRoot;
using testing::TempDir;
using testing::WriteAll;

// Serves a fixed file content from memory and counts the loads.
class MemPersistor : public Persistor {
 public:
  // loads may be null when a test doesn't count. It is not owned and must outlive the store; it is
  // atomic because the store may be used from several threads.
  explicit MemPersistor(std::string content, std::atomic<int>* loads = nullptr)
      : content_(std::move(content)), loads_(loads) {}
  bool Exists() override { return true; }
  Error Load(DataInterface& data) override {
    // Counts before decoding, so an attempt whose content is refused counts as well.
    if (loads_ != nullptr) ++*loads_;
    return data.Unmarshal(content_);
  }
  // Reports success and drops the data: content_ stays as constructed, and a changed value can be
  // read back only from the store's own memory.
  Error Save(const DataInterface&) override { return Error(); }

 private:
  std::string content_;
  std::atomic<int>* loads_;
};

std::unique_ptr<PluginConfig> storeWith(const std::string& content) {
  return NewPluginConfig(std::make_unique<MemPersistor>(content));
}

// The key is fixed to 'k', the one expectGetter stores its values under; tests with other keys
// spell the text out.
std::string typeError(const std::string& expected, const std::string& got) {
  return "plugin config: invalid type of value for key 'k', expected type " +
         expected + ", but got " + got;
}

// ---- typed getters ----------------------------------------------------

template <class T>
struct GetterCase {
  std::string stored;  // JSON of key "k"; empty for no key
  T want;
  std::string want_error;
};

// Reads key "k" holding each case's value with get(store).
template <class T, class Get>
void expectGetter(const std::vector<GetterCase<T>>& cases, Get get) {
  for (const auto& c : cases) {
    // The case is spliced in as raw JSON, so a string needs its own quotes: "1" with quotes gives
    // the text {"k": "1"}, while a bare 1 gives a number. The two can convert differently.
    auto store =
        storeWith(c.stored.empty() ? "{}" : R"({"k": )" + c.stored + "}");
    ConfigValue<T> got = get(*store);
    // Value and error are both compared, because a mismatch must return the default along with the
    // error. An empty want_error stands for success.
    EXPECT_EQ(got.value, c.want) << c.stored;
    EXPECT_EQ(got.error.Text(), c.want_error) << c.stored;
  }
}

// Scalars convert to text, containers don't, and null gives the default without an error. Numbers
// are spelled out in full here: 1e21 becomes a 1 with 21 zeros, although MarshalIndent writes the
// same value as 1e+21.
TEST(PluginConfigGetterTest, String) {
  expectGetter<std::string>(
      {
          {"", "def", ""},
          {"null", "def", ""},
          {R"("text")", "text", ""},
          {"true", "true", ""},
          {"false", "false", ""},
          {"9443", "9443", ""},
          {"9443.0", "9443", ""},
          {"-1.5", "-1.5", ""},
          {"1e21", "1000000000000000000000", ""},
          {"1e-7", "0.0000001", ""},
          {"[1]", "def", typeError("string", "[]interface {}")},
          {R"({"a": 1})", "def",
           typeError("string", "map[string]interface {}")},
      },
      [](PluginConfig& s) { return s.GetStringWithDefault("k", "def"); });
  EXPECT_EQ(storeWith("{}")->GetString("k").value, "");
}

// The default is true, so a false result can only come from a conversion. Just the listed
// spellings count, which is why "tRUE" fails, and the number 1 is refused although the string "1"
// is accepted.
TEST(PluginConfigGetterTest, Bool) {
  expectGetter<bool>(
      {
          {"", true, ""},
          {"false", false, ""},
          {"true", true, ""},
          {R"("1")", true, ""},
          {R"("t")", true, ""},
          {R"("T")", true, ""},
          {R"("TRUE")", true, ""},
          {R"("true")", true, ""},
          {R"("True")", true, ""},
          {R"("0")", false, ""},
          {R"("f")", false, ""},
          {R"("F")", false, ""},
          {R"("FALSE")", false, ""},
          {R"("false")", false, ""},
          {R"("False")", false, ""},
          {R"("yes")", true, typeError("bool", "string")},
          {R"("tRUE")", true, typeError("bool", "string")},
          {"1", true, typeError("bool", "float64")},
      },
      [](PluginConfig& s) { return s.GetBoolWithDefault("k", true); });
  EXPECT_FALSE(storeWith("{}")->GetBool("k").value);
}

// Strings follow their prefix: "0x20FB" is 2*4096 + 15*16 + 11 = 8443, and "010" is octal 8, which
// makes "08" invalid. Stored numbers lose their fraction toward zero, so -3.9 gives -3, but the
// string "1.5" is refused. Values beyond int64_t fail instead of wrapping, as the rows just past
// INT64_MAX and at 1e19 show.
TEST(PluginConfigGetterTest, Int) {
  expectGetter<int64_t>(
      {
          {"", -1, ""},
          {"8443", 8443, ""},
          {"3.9", 3, ""},
          {"-3.9", -3, ""},
          {R"("0x20FB")", 8443, ""},
          {R"("0X20fb")", 8443, ""},
          {R"("-0x10")", -16, ""},
          {R"("+42")", 42, ""},
          {R"("-42")", -42, ""},
          {R"("010")", 8, ""},
          {R"("0")", 0, ""},
          {R"("9223372036854775807")", INT64_MAX, ""},
          {R"("-9223372036854775808")", INT64_MIN, ""},
          {R"("9223372036854775808")", -1, typeError("int", "string")},
          {R"("08")", -1, typeError("int", "string")},
          {R"("0x")", -1, typeError("int", "string")},
          {R"("0x-1")", -1, typeError("int", "string")},
          {R"("+-1")", -1, typeError("int", "string")},
          {R"("")", -1, typeError("int", "string")},
          {R"(" 1")", -1, typeError("int", "string")},
          {R"("1.5")", -1, typeError("int", "string")},
          {"1e19", -1, typeError("int", "float64")},
          {"18446744073709551615", -1, typeError("int", "float64")},
          {"true", -1, typeError("int", "bool")},
      },
      [](PluginConfig& s) { return s.GetIntWithDefault("k", -1); });
  EXPECT_EQ(storeWith("{}")->GetInt("k").value, 0);
}

// Digits may be missing on one side of the point, but not after the e. The words for infinity and
// NaN are refused, and so is "1e400", which is larger than a double can hold.
TEST(PluginConfigGetterTest, Float) {
  expectGetter<double>(
      {
          {"", -1, ""},
          {"1.5", 1.5, ""},
          {"3", 3, ""},
          {R"("2.5e3")", 2500, ""},
          {R"("-.5")", -0.5, ""},
          {R"("+7.")", 7, ""},
          {R"("inf")", -1, typeError("float", "string")},
          {R"("NaN")", -1, typeError("float", "string")},
          {R"("1e400")", -1, typeError("float", "string")},
          {R"("1e")", -1, typeError("float", "string")},
          {R"("abc")", -1, typeError("float", "string")},
          {"false", -1, typeError("float", "bool")},
      },
      [](PluginConfig& s) { return s.GetFloatWithDefault("k", -1); });
  EXPECT_EQ(storeWith("{}")->GetFloat("k").value, 0.0);
}

TEST(PluginConfigGetterTest, ListsConvertEveryElementOrNone) {
  auto store = storeWith(R"({
    "strings": ["a", 1, 2.5, true],
    "ints": [1, "0x10", 2.7, "-7"],
    "floats": [1, "2.5"],
    "mixed": ["a", [], 3],
    "text": "a b"
  })");
  // Elements follow the same rules as the single-value getters, so "0x10" becomes 16 and 2.7
  // becomes 2 in the integer list below.
  EXPECT_THAT(store->GetStringSlice("strings").value,
              ::testing::ElementsAre("a", "1", "2.5", "true"));
  EXPECT_THAT(store->GetIntSlice("ints").value,
              ::testing::ElementsAre(1, 16, 2, -7));
  EXPECT_THAT(store->GetFloatSlice("floats").value,
              ::testing::ElementsAre(1.0, 2.5));
  // An absent key gives an empty list and no error; a failed conversion also gives an empty list,
  // so only the error tells the two apart.
  EXPECT_TRUE(store->GetStringSlice("absent").value.empty());
  EXPECT_FALSE(store->GetStringSlice("absent").error);

  struct {
    std::string text, want_error;
  } failures[] = {
      {store->GetStringSlice("mixed").error.Text(),
       "plugin config: invalid type of value for key 'mixed', expected type "
       "[]string, but got []interface {}"},
      {store->GetIntSlice("mixed").error.Text(),
       "plugin config: invalid type of value for key 'mixed', expected type "
       "[]int, but got []interface {}"},
      {store->GetFloatSlice("strings").error.Text(),
       "plugin config: invalid type of value for key 'strings', expected type "
       "[]float64, but got []interface {}"},
      {store->GetStringSlice("text").error.Text(),
       "plugin config: invalid type of value for key 'text', expected type "
       "[]string, but got string"},
  };
  for (const auto& f : failures) EXPECT_EQ(f.text, f.want_error);
  // The 3 in "mixed" would convert, but one bad element discards the whole list.
  EXPECT_TRUE(store->GetIntSlice("mixed").value.empty());
}

TEST(PluginConfigGetterTest, Maps) {
  auto store = storeWith(R"({
    "m": {"a": 1, "b": "x", "c": true},
    "nested": {"a": [1]},
    "list": [1]
  })");
  // GetStringMap leaves the member values as JSON, so 1 stays a number; GetStringMapString turns
  // each one into text by the string rules.
  ConfigValue<std::map<std::string, json>> m = store->GetStringMap("m");
  EXPECT_FALSE(m.error);
  EXPECT_EQ(json(m.value), json::parse(R"({"a": 1, "b": "x", "c": true})"));
  EXPECT_EQ(store->GetStringMapString("m").value,
            (std::map<std::string, std::string>{
                {"a", "1"}, {"b", "x"}, {"c", "true"}}));

  ConfigValue<std::map<std::string, std::string>> nested =
      store->GetStringMapString("nested");
  // The inner list has no text form, so the whole map is refused, as with lists.
  EXPECT_TRUE(nested.value.empty());
  EXPECT_EQ(nested.error.Text(),
            "plugin config: invalid type of value for key 'nested', expected "
            "type map[string]string, but got map[string]interface {}");
  ConfigValue<std::map<std::string, json>> list = store->GetStringMap("list");
  EXPECT_TRUE(list.value.empty());
  EXPECT_EQ(list.error.Text(),
            "plugin config: invalid type of value for key 'list', expected "
            "type map[string]interface {}, but got []interface {}");
}

// A null member is in the file, yet Exists, Get and GetWithDefault must treat it as if the key
// were not there.
TEST(PluginConfigGetterTest, NullCountsAsAbsent) {
  auto store = storeWith(R"({"n": null, "v": [1]})");
  EXPECT_FALSE(store->Exists("n"));
  EXPECT_FALSE(store->Get("n").has_value());
  EXPECT_EQ(store->GetWithDefault("n", "d"), json("d"));
  EXPECT_TRUE(store->Exists("v"));
  EXPECT_EQ(store->Get("v"), json::parse("[1]"));
  EXPECT_EQ(store->GetWithDefault("v", "d"), json::parse("[1]"));
}

// Eight threads race for the first operation, and still only one load may happen. Each thread
// writes its own key, t0 to t7, so the final values don't depend on scheduling: the last of the
// 200 writes leaves 199.
TEST(PluginConfigGetterTest, ConcurrentUseLoadsOnce) {
  std::atomic<int> loads = 0;
  auto store = NewPluginConfig(
      std::make_unique<MemPersistor>(R"({"shared": 1})", &loads));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(store->GetInt("shared").value, 1);
        // An Error tests true when something failed, so EXPECT_FALSE means the call succeeded.
        EXPECT_FALSE(store->Set("t" + std::to_string(t), i));
      }
    });
  }
  // The checks below need finished threads, as the last writes could otherwise still be pending.
  for (auto& th : threads) th.join();
  EXPECT_EQ(loads, 1);
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(store->GetInt("t" + std::to_string(t)).value, 199);
  }
}

// ---- the store on disk ------------------------------------------------

class PluginConfigFileTest : public ::testing::Test {
 protected:
  // Puts English back after SaveFailureIsTranslated has switched the language. TearDown also runs
  // when an assertion ends a test early, so the German texts can't leak into later tests.
  void TearDown() override { SetT(Tfunc({"en_US"})); }

  // Two levels below the temporary directory and not created by the fixture, so a first load has
  // to make the missing parents itself.
  std::string dir() const { return tmp_.Join("plugins/marlow-compute"); }
  std::string file() const { return dir() + "/config.json"; }
  std::unique_ptr<PluginConfig> open() {
    return LoadPluginConfigFromPath(file());
  }

  TempDir tmp_;
};

TEST_F(PluginConfigFileTest, FirstReadCreatesTheDirectoryAndAnEmptyStore) {
  auto store = open();
  EXPECT_FALSE(std::filesystem::exists(dir()));  // nothing before first use
  // A mere read triggers the load, and that load already writes the empty store to disk.
  ConfigValue<std::string> got = store->GetString("endpoint");
  EXPECT_EQ(got.value, "");
  EXPECT_FALSE(got.error);
  EXPECT_EQ(ReadAll(file()), "{}");
  EXPECT_EQ(Mode(file()), 0600u);
  EXPECT_EQ(Mode(dir()), 0700u);
}

TEST_F(PluginConfigFileTest, DamagedFileIsReplacedByAnEmptyStore) {
  // The object and 512 arrays make 513 levels, one more than NestingUpToTheLimitIsKept allows.
  const std::string deep = "{\"endpoint\": \"e\", \"x\": " +
                           std::string(512, '[') + std::string(512, ']') + "}";
  // Valid JSON is not enough: a list, null and a string are treated as damage too, because the top
  // level must be an object.
  for (const std::string& content :
       {std::string("[1,2]"), std::string("{\"endpoint\": "),
        std::string("null"), std::string("\"text\""), std::string("\xff\xfe"),
        deep}) {
    WriteAll(file(), content);
    auto store = open();
    // Must be in place before Exists, the call that loads the file and prints the message.
    mc::testing::CapturedStderr err(tmp_.Join("stderr"));
    EXPECT_FALSE(store->Exists("endpoint")) << content;
    EXPECT_EQ(ReadAll(file()), "{}") << content;
    // The name is the same in each round, so a newer damaged file replaces the copy kept before.
    EXPECT_EQ(ReadAll(file() + ".damaged"), content);
    EXPECT_EQ(err.Text(), "The file " + file() +
                              " could not be read and has been reset; its "
                              "former content is kept in " +
                              file() + ".damaged\n");
  }
  // An empty file holds nothing worth keeping.
  std::filesystem::remove(file() + ".damaged");
  WriteAll(file(), "");
  mc::testing::CapturedStderr err(tmp_.Join("stderr"));
  // The file is reset without a message or a copy. The earlier copy had to be removed first, or
  // the check below would find it.
  EXPECT_FALSE(open()->Exists("endpoint"));
  EXPECT_EQ(err.Text(), "");
  EXPECT_FALSE(std::filesystem::exists(file() + ".damaged"));
}

TEST_F(PluginConfigFileTest, NestingUpToTheLimitIsKept) {
  // The object and 511 arrays in it: 512 levels.
  const std::string nested = std::string(511, '[') + std::string(511, ']');
  WriteAll(file(), "{\"endpoint\": \"e\", \"x\": " + nested + "}");
  auto store = open();
  EXPECT_EQ(store->GetString("endpoint").value, "e");
  EXPECT_FALSE(std::filesystem::exists(file() + ".damaged"));
}

TEST_F(PluginConfigFileTest, FileIsWrittenSortedIndentedAndEscaped) {
  auto store = open();
  EXPECT_FALSE(store->Set("knoxPort", 8443));
  EXPECT_EQ(ReadAll(file()), "{\n  \"knoxPort\": 8443\n}");

  EXPECT_FALSE(store->Set("endpoint", "https://h.example.com/a?x=1&y=<2>"));
  // Stored as a floating-point value but written without the fraction, like the integer beside it.
  EXPECT_FALSE(store->Set("ambariPort", 9443.0));
  EXPECT_FALSE(store->Set("username", "\xc3\xa9mile"));
  EXPECT_EQ(ReadAll(file()),
            "{\n"
            "  \"ambariPort\": 9443,\n"
            "  \"endpoint\": "
            "\"https://h.example.com/a?x=1\\u0026y=\\u003c2\\u003e\",\n"
            "  \"knoxPort\": 8443,\n"
            "  \"username\": \"\xc3\xa9mile\"\n"
            "}");

  EXPECT_FALSE(store->Erase("endpoint"));
  EXPECT_FALSE(store->Erase("ambariPort"));
  EXPECT_FALSE(store->Erase("knoxPort"));
  EXPECT_FALSE(store->Erase("username"));
  // Erasing the last key leaves an empty object; the file itself stays.
  EXPECT_EQ(ReadAll(file()), "{}");
}

TEST_F(PluginConfigFileTest, StoredValuesSurviveALoadAndAreReadOnce) {
  WriteAll(file(),
           R"({"ambariPort": 9443.0, "knoxPort": "0x20FB", "x": true})");
  auto store = open();
  // The number 9443.0 reads as "9443", and a mismatch further down returns the caller's default
  // instead of the stored value.
  EXPECT_EQ(store->GetStringWithDefault("ambariPort", "No value set").value,
            "9443");
  EXPECT_EQ(store->GetIntWithDefault("knoxPort", -1).value, 8443);
  ConfigValue<int64_t> mismatch = store->GetIntWithDefault("x", -1);
  EXPECT_EQ(mismatch.value, -1);
  EXPECT_EQ(mismatch.error.Text(),
            "plugin config: invalid type of value for key 'x', expected type "
            "int, but got bool");

  // Later changes by others are not seen; the next write restores the
  // store's view, so the last writer wins.
  WriteAll(file(), R"({"other": 1})");
  EXPECT_FALSE(store->Exists("other"));
  // Nothing is removed, but Erase still saves, and this is what overwrites the foreign content.
  EXPECT_FALSE(store->Erase("absent"));
  EXPECT_EQ(ReadAll(file()),
            "{\n  \"ambariPort\": 9443,\n  \"knoxPort\": \"0x20FB\",\n"
            "  \"x\": true\n}");
}

TEST_F(PluginConfigFileTest, FailedLoadPanicsWithTheReason) {
  // The store's folder would have to be inside a regular file.
  WriteAll(tmp_.Join("plugins"), "");
  // Opening succeeds even though the path can't work; the failure shows only when the first getter
  // loads.
  auto store = open();
  EXPECT_EQ(PanicText([&] { (void)store->GetString("endpoint"); }),
            "open " + file() + ": not a directory");
}

TEST_F(PluginConfigFileTest, RefusedReadPanicsAndKeepsTheFile) {
  if (RunningAsRoot()) GTEST_SKIP() << "root reads any file";
  WriteAll(file(), R"({"endpoint": "https://h"})");
  // The file exists but can't be read. That must not count as damage, since a reset would destroy
  // content that may be perfectly good.
  std::filesystem::permissions(file(), std::filesystem::perms::none);
  auto store = open();
  EXPECT_EQ(PanicText([&] { (void)store->Exists("endpoint"); }),
            "open " + file() + ": permission denied");
  // Read permission is needed again for the test's own look at the content.
  std::filesystem::permissions(file(), std::filesystem::perms::owner_read);
  EXPECT_EQ(ReadAll(file()), R"({"endpoint": "https://h"})");
}

TEST_F(PluginConfigFileTest, FailedSaveKeepsTheOldFileAndTheChange) {
  WriteAll(file(), R"({"endpoint": "https://old"})");
  auto store = open();
  // Loads the store now, so that the limit below hits the save and not the load.
  ASSERT_TRUE(store->Exists("endpoint"));
  const std::string before = ReadAll(file());

  // Too large to be written: the rewrite breaks off in the middle.
  Error err;
  {
    // The limit equals the old file's size, so the longer content can't fit. It is confined to
    // this block, and err is declared outside to outlive it.
    FileSizeLimit limit(before.size());
    err = store->Set("endpoint", "https://a-much-longer-new-endpoint");
  }

  EXPECT_EQ(err.Text(), "Unable to save plugin config: write " + file() +
                            ": file too large");
  EXPECT_EQ(ReadAll(file()), before);
  // The broken-off write must leave no partial file beside the old one.
  EXPECT_EQ(Entries(dir()), std::set<std::string>{"config.json"});
  // Memory is now ahead of the disk: the failed Set is not rolled back, and a later successful
  // save would write this value as well.
  EXPECT_EQ(store->GetString("endpoint").value,
            "https://a-much-longer-new-endpoint");
}

TEST_F(PluginConfigFileTest, SaveIntoAReadOnlyDirectoryFails) {
  if (RunningAsRoot()) GTEST_SKIP() << "root writes into any directory";
  WriteAll(file(), R"({"endpoint": "https://old"})");
  auto store = open();
  ASSERT_TRUE(store->Exists("endpoint"));
  // Without write permission on the directory no entry can be created or replaced in it, while the
  // existing file can still be reached and read. The load had to come first, so that the save
  // alone meets this.
  std::filesystem::permissions(dir(), std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_exec);
  Error err = store->Set("knoxPort", 8443);
  EXPECT_EQ(err.Text(), "Unable to save plugin config: open " + file() +
                            ": permission denied");
  EXPECT_EQ(ReadAll(file()), R"({"endpoint": "https://old"})");
  EXPECT_EQ(Entries(dir()), std::set<std::string>{"config.json"});
}

TEST_F(PluginConfigFileTest, SaveFailureIsTranslated) {
  auto store = open();
  // This load creates the file that the next step removes.
  ASSERT_FALSE(store->Exists("x"));
  // Something that is not a file now stands where the store was.
  std::filesystem::remove(file());
  // A directory with something in it can't be replaced by renaming a file onto it, so the save
  // gets as far as its last step and fails there.
  std::filesystem::create_directories(file() + "/blocker");
  // Switched after the store was opened and loaded, so the text must be looked up when the save
  // fails. Only the leading sentence is translated; the reason after it stays as it is.
  SetT(Tfunc({"de_DE"}));
  EXPECT_EQ(store->Erase("x").Text(),
            "Die Plug-in-Konfiguration kann nicht gespeichert werden: rename " +
                file() + ": is a directory");
  // The one entry is the blocking directory; the file that was to be renamed is gone.
  EXPECT_EQ(Entries(dir()), std::set<std::string>{"config.json"});
}

}  // namespace
}  // namespace mc::frame
