// Local names beyond ASCII, on every system: the program holds paths as
// UTF-8, and Windows takes them only as UTF-16.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "frame/platform/file_name.h"
#include "testing/fake_server.h"
#include "testing/process.h"
#include "util/url.h"

namespace mc::commands {
namespace {

using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::ProcessResult;
using mc::testing::ReceivedRequest;
using frame::PathFromUtf8;
namespace stdfs = std::filesystem;

// Runs the plugin with local files, a settings folder and a temporary folder named in several
// scripts, against a fake gateway whose files live in the map hdfs_. A put is redirected to a /dn
// address, whose handler stores the body under the decoded path; a get is answered from the same
// map. The gateway's handlers and the test bodies share that map, so each access holds mu_. Paths
// stay UTF-8 strings throughout and pass through PathFromUtf8 only where the file system is
// touched.
constexpr char kV1[] = "/gateway/default/webhdfs/v1";

// Latin with diacritics, Cyrillic, CJK (two systems of writing), an emoji
// (beyond the 16-bit plane: a surrogate pair in UTF-16).
const std::vector<std::string> kNames = {
    "café-ñandú-Åse.csv", "данные-Ёж.csv", "数据-データ-자료.csv",
    "📦-bundle.csv"};

// Binary mode keeps Windows from changing line ends. The temporary stream closes at the end of the
// statement, so the content is on disk before the caller starts the plugin.
void writeLocal(const std::string& path, const std::string& content) {
  std::ofstream(PathFromUtf8(path), std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, so a missing download shows up as a
// failed comparison and not as an exception.
std::string readLocal(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns bare names, not full paths, as a set, so the order of iteration does not matter.
// Subfolders are listed but not entered.
std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : stdfs::directory_iterator(PathFromUtf8(dir))) {
    names.insert(frame::Utf8FromPath(e.path().filename()));
  }
  return names;
}

// Accepts a folder that already exists, and returns the path so that a call can initialise a
// variable.
std::string makeFolder(const std::string& path) {
  stdfs::create_directories(PathFromUtf8(path));
  return path;
}

// A gateway whose HDFS holds what the test puts there, and a settings
// folder, working folder and temporary folder whose names hold letters of
// several scripts.
class LocalNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    makeFolder(home_);
    makeFolder(local_);
    makeFolder(tmp_);
    writeStore(home_);
    // The home folder query comes first because it names no stored file. After that, a path not in
    // the map gets 404, a query of exactly "op=OPEN" gets the bytes, and any other query gets the
    // file status.
    gateway_.OnPrefix("GET", kV1, [this](const ReceivedRequest& r) {
      if (r.raw_query == "op=GETHOMEDIRECTORY") {
        return Answer::JSON(200, R"({"Path":"/user/alice"})");
      }
      std::lock_guard<std::mutex> lock(mu_);
      auto file = hdfs_.find(hdfsPath(r.path, kV1));
      if (file == hdfs_.end()) return Answer::JSON(404, "{}");
      if (r.raw_query == "op=OPEN") {
        Answer open = Answer::Text(200, file->second);
        open.content_type = "application/octet-stream";
        return open;
      }
      // size() counts UTF-8 bytes, not characters: "bytes of 📦-bundle.csv" has length 24, four of
      // them for the emoji.
      return Answer::JSON(
          200, R"({"FileStatus":{"type":"FILE","length":)" +
                   std::to_string(file->second.size()) + "}}");
    });
    // The first PUT stores nothing. It sends the client to /dn followed by the same raw path, so
    // the percent-encoding survives until the second handler decodes it.
    gateway_.OnPrefix("PUT", kV1, [this](const ReceivedRequest& r) {
      return Answer::Redirect(307, gateway_.URL() + "/dn" + r.path);
    });
    gateway_.OnPrefix("PUT", "/dn", [this](const ReceivedRequest& r) {
      std::lock_guard<std::mutex> lock(mu_);
      hdfs_[hdfsPath(r.path, std::string("/dn") + kV1)] = r.body;
      // substr(3) drops the leading "/dn" from the path handed back.
      return Answer::Redirect(201, r.path.substr(3));
    });
  }

  // Cuts the prefix off before decoding, so raw must start with it:
  // "/gateway/default/webhdfs/v1/user/alice/a.csv" becomes "/user/alice/a.csv". A path that cannot
  // be decoded becomes "?", which matches none of the tests' keys, as those start with '/'.
  static std::string hdfsPath(const std::string& raw, const std::string& prefix) {
    auto path = util::PathUnescape(raw.substr(prefix.size()));
    return path ? *path : "?";
  }
  void writeStore(const std::string& home) {
    const std::string dir = makeFolder(home + "/.quellon/plugins/marlow-compute");
    writeLocal(dir + "/config.json",
               nlohmann::json{{"endpoint", "https://127.0.0.1"},
                              {"knoxPort", gateway_.port()}}
                   .dump());
  }
  ProcessResult Run(std::vector<std::string> args,
                    std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(),
                {"file-system", "--user", "alice", "--password", "pw"});
    // emplace leaves an existing key alone, so a value the caller passes in env wins over these
    // defaults.
    env.emplace("SSL_CERT_FILE", mc::testing::SharedTestCA().ca_file());
    env.emplace("TMPDIR", tmp_);
    env.emplace("QUELLON_COLOR", "false");
    return mc::testing::RunPlugin(args, home_, env);
  }
  // Returns a copy made under the lock, so a test can index the result without holding mu_ and
  // without adding entries to the real map.
  std::map<std::string, std::string> Hdfs() {
    std::lock_guard<std::mutex> lock(mu_);
    return hdfs_;
  }
  void PutInHdfs(const std::string& path, const std::string& content) {
    std::lock_guard<std::mutex> lock(mu_);
    hdfs_[path] = content;
  }

  FakeServer gateway_;
  // Must stay above the three paths below: members are initialised in declaration order, and their
  // initialisers call base_.path().
  mc::testing::ScopedTempDir base_;
  std::string home_ = base_.path() + "/Zoë-Дом-家-🏠";
  std::string local_ = base_.path() + "/работа-作業-Ærø-🗂";
  std::string tmp_ = base_.path() + "/tmp-Ωμέγα";
  std::mutex mu_;
  std::map<std::string, std::string> hdfs_;
};

TEST_F(LocalNamesTest, PutSendsTheFileOfEveryName) {
  for (const std::string& name : kNames) {
    const std::string path = local_ + "/" + name;
    writeLocal(path, "rows of " + name);
    // The "." stands for the user's home folder, which the gateway gives as /user/alice, and the
    // local file name is appended to it.
    ProcessResult r = Run({"put", path, "."});
    EXPECT_EQ(r.exit_code, 0) << name << r.out << r.err;
    EXPECT_EQ(r.out, "Copying local file '" + path +
                         "' to HDFS location '/user/alice/" + name +
                         "'...\nOK\n");
    EXPECT_EQ(Hdfs()["/user/alice/" + name], "rows of " + name);
  }
}

TEST_F(LocalNamesTest, GetWritesTheFileOfEveryNameAndNothingElse) {
  const std::string into = makeFolder(local_ + "/папка-フォルダ");
  std::set<std::string> expected;
  for (const std::string& name : kNames) {
    PutInHdfs("/user/alice/" + name, "bytes of " + name);
    // Named in full, and as the folder's "." (the name joined locally).
    const std::string copy = into + "/copy-" + name;
    ProcessResult named = Run({"get", name, copy});
    EXPECT_EQ(named.exit_code, 0) << name << named.out << named.err;
    EXPECT_EQ(named.out, "Copying HDFS file '/user/alice/" + name +
                             "' contents to '" + copy + "'...\nOK\n");
    EXPECT_EQ(readLocal(copy), "bytes of " + name);
    ProcessResult dot = Run({"get", name, into + "/."});
    EXPECT_EQ(dot.exit_code, 0) << name << dot.out << dot.err;
    EXPECT_EQ(readLocal(into + "/" + name), "bytes of " + name);
    expected.insert({"copy-" + name, name});
  }
  // Two copies for each name and nothing more, so a partial or misnamed file beside them fails the
  // test.
  EXPECT_EQ(namesIn(into), expected);
  // The plugin runs with TMPDIR set to this folder, so a temporary file left there would be seen.
  EXPECT_EQ(namesIn(tmp_), std::set<std::string>{});
}

// The local checks come before any request; a folder of such a name was
// once taken for a file and the download renamed onto it.
TEST_F(LocalNamesTest, GetChecksTheDestinationOfEveryNameLocally) {
  const std::string folder = makeFolder(local_ + "/папка-フォルダ-📁");
  const std::string missing = local_ + "/нет-ない-❌";
  struct Case {
    std::string dst, out;
  } cases[] = {
      {folder, "FAILED\nDestination '" + folder +
                   "' should be a file and not a directory\n\n"},
      {missing + "/a.csv",
       "FAILED\nLocal directory '" + missing + "' does not exist\n\n"},
  };
  for (const Case& c : cases) {
    ProcessResult r = Run({"get", "/a.csv", c.dst});
    EXPECT_EQ(r.exit_code, 1) << c.dst;
    // The expected text starts with FAILED, so the checks must also come before the "Copying" line
    // is printed.
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(gateway_.RequestCount(), 0u);
  EXPECT_EQ(namesIn(folder), std::set<std::string>{});
}

// The settings folder comes from QUELLON_HOME, or else from the user's home
// (USERPROFILE on Windows): either may hold such letters.
TEST_F(LocalNamesTest, TheSettingsFolderMayHaveAnyName) {
  const std::string user_home = makeFolder(base_.path() + "/Ñoño-Юзер-ユーザー-👤");
  writeStore(user_home);
#ifdef _WIN32
  const char* home_variable = "USERPROFILE";
#else
  const char* home_variable = "HOME";
#endif
  struct Case {
    std::map<std::string, std::string> env;
    std::string home;
  } cases[] = {
      {{}, home_},
      {{{"QUELLON_HOME", ""}, {home_variable, user_home}}, user_home},
  };
  for (const Case& c : cases) {
    // The content names the settings folder under test, so the second case replaces the first
    // one's bytes and cannot pass on old data.
    PutInHdfs("/user/alice/a.csv", "from " + c.home);
    // The pointer difference is the case's index, giving 0.csv and 1.csv, so neither case finds
    // the other's copy.
    const std::string copy = local_ + "/" + std::to_string(&c - cases) + ".csv";
    ProcessResult r = Run({"get", "/user/alice/a.csv", copy}, c.env);
    EXPECT_EQ(r.exit_code, 0) << c.home << r.out << r.err;
    EXPECT_EQ(readLocal(copy), "from " + c.home);
    // A setting written lands there too.
    ProcessResult set =
        mc::testing::RunPlugin({"username", "Zoë-Юля-由紀"}, home_, c.env);
    EXPECT_EQ(set.exit_code, 0) << set.out << set.err;
    EXPECT_NE(
        readLocal(c.home + "/.quellon/plugins/marlow-compute/config.json")
            .find("\"username\": \"Zoë-Юля-由紀\""),
        std::string::npos)
        << c.home;
  }
}

}  // namespace
}  // namespace mc::commands
