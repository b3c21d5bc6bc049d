// get and put through a real nginx (scripts/webhdfs-nginx): TLS, basic
// authentication, redirects and nginx's own chunked upload handling.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "testing/plugin_home.h"
#include "testing/process.h"

namespace mc::commands {
namespace {

using mc::testing::ProcessResult;
namespace stdfs = std::filesystem;

// Runs the file-system command's put and get against an nginx that a script starts afresh for each
// test, then checks the printed output and the files on disk. SetUp gathers the script's KEY=VALUE
// output into env_; the port, credentials, CA file and data folder all come from that map, so Run
// needs a SetUp that succeeded. One temporary folder holds the server's folder, the local copies
// and the command's TMPDIR, so listing it shows whatever a run leaves behind.
class FileSystemNginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_dir_ = work_.path() + "/server";
    ProcessResult started = mc::testing::RunProcess(
        "/bin/bash",
        {std::string(MC_SOURCE_DIR) + "/scripts/webhdfs-nginx", "start", server_dir_},
        {{"PATH", "/usr/bin:/bin:/usr/sbin"}});
    // The skip returns from SetUp at once, so started_ stays false and the test body does not run.
    if (started.exit_code == 77) GTEST_SKIP() << "nginx is not installed";
    ASSERT_EQ(started.exit_code, 0) << started.err;
    started_ = true;
    std::istringstream lines(started.out);
    for (std::string line; std::getline(lines, line);) {
      size_t eq = line.find('=');
      // Splits at the first '=' only, so "A=b=c" gives A the value "b=c"; lines without '=' are
      // dropped.
      if (eq != std::string::npos) env_[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // The port is pasted in without quotes and must be a plain number. If the script did not print
    // the key, env_ would supply an empty string and the JSON would be malformed.
    home_.SetStore(R"({"endpoint":"https://127.0.0.1","knoxPort":)" +
                   env_["MC_HDFS_PORT"] + "}");
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after SetUp skips or fails, hence the check before stopping.
    if (started_) {
      mc::testing::RunProcess(
          "/bin/bash",
          {std::string(MC_SOURCE_DIR) + "/scripts/webhdfs-nginx", "stop", server_dir_},
          {{"PATH", "/usr/bin:/bin"}});
    }
  }

  ProcessResult Run(std::vector<std::string> extra,
                    std::map<std::string, std::string> more_env = {}) {
    std::vector<std::string> args = {"file-system", "--user", env_["MC_HDFS_USER"],
                                     "--password", env_["MC_HDFS_PASSWORD"]};
    args.insert(args.end(), extra.begin(), extra.end());
    // Assigned after the caller's map arrives, so these two values replace any the caller passed
    // under the same names.
    more_env["SSL_CERT_FILE"] = env_["MC_HDFS_CA_FILE"];
    more_env["TMPDIR"] = work_.path();
    return home_.Run(args, "", more_env);
  }

  mc::testing::ScopedTempDir work_;
  mc::testing::PluginHome home_;
  std::string server_dir_;
  bool started_ = false;
  std::map<std::string, std::string> env_;
};

TEST_F(FileSystemNginxTest, PutThenGetReturnsTheSameBytes) {
  // 3158073 bytes, not a whole number of MiB, so the last piece of the upload is a partial one.
  // The fixed seed gives the same bytes on every run.
  std::string content(3 * 1048576 + 12345, '\0');
  uint32_t x = 12345;
  for (char& c : content) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 24);
  }
  const std::string src = work_.path() + "/src.bin";
  std::ofstream(src, std::ios::binary) << content;

  ProcessResult put = Run({"put", src, "/data/up.bin"});
  ASSERT_EQ(put.exit_code, 0) << put.out << put.err;
  EXPECT_EQ(put.out, "Copying local file '" + src +
                         "' to HDFS location '/data/up.bin'...\nOK\n");
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of binary data.
  EXPECT_TRUE(mc::testing::ReadWholeFile(env_["MC_HDFS_DATA"] + "/data/up.bin") ==
              content);

  // The dav module refuses to replace, as WebHDFS does without overwrite.
  ProcessResult again = Run({"put", src, "/data/up.bin"});
  EXPECT_EQ(again.exit_code, 1);

  const std::string dst = work_.path() + "/down.bin";
  ProcessResult get = Run({"get", "/data/up.bin", dst});
  ASSERT_EQ(get.exit_code, 0) << get.out << get.err;
  EXPECT_EQ(get.out, "Copying HDFS file '/data/up.bin' contents to '" + dst +
                         "'...\nOK\n");
  EXPECT_TRUE(mc::testing::ReadWholeFile(dst) == content);

  ProcessResult missing = Run({"get", "/data/none.bin", work_.path() + "/none.bin"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out,
            "Copying HDFS file '/data/none.bin' contents to '" + work_.path() +
                "/none.bin'...\nFAILED\nCannot read HDFS file '/data/none.bin': "
                "Unknown\n\n");

  // Only the two downloads' targets and the source: no temporary files.
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(work_.path())) {
    names.push_back(e.path().filename().string());
  }
  // Directory iteration has no defined order. As none.bin is not in the expected list, the failed
  // get must leave no target file either.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"down.bin", "server", "src.bin"}));
}

// A file above 32 MiB comes as ranges at once from nginx's data node, each
// answered with just the bytes asked for, and lands whole.
TEST_F(FileSystemNginxTest, ALargeFileComesAsRangesAndLandsWhole) {
  std::string content((32 << 20) + 777, '\0');
  uint32_t x = 99;
  for (char& c : content) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 24);
  }
  stdfs::create_directories(env_["MC_HDFS_DATA"] + "/data");
  // Written straight into the server's data folder, so this test does not depend on put. The
  // folder has to be created first, because ofstream does not make parent folders.
  std::ofstream(env_["MC_HDFS_DATA"] + "/data/big.bin", std::ios::binary) << content;
  const std::string dst = work_.path() + "/big.bin";
  const std::string trace = work_.path() + "/trace.log";
  ProcessResult get = Run({"get", "/data/big.bin", dst}, {{"QUELLON_TRACE", trace}});
  ASSERT_EQ(get.exit_code, 0) << get.out << get.err;
  EXPECT_EQ(get.out, "Copying HDFS file '/data/big.bin' contents to '" + dst + "'...\nOK\n");
  EXPECT_TRUE(mc::testing::ReadWholeFile(dst) == content);
  const std::string log = mc::testing::ReadWholeFile(trace);
  // The file has 33555209 bytes: four ranges of 8388608 reach offset 33554432, and 777 bytes
  // remain. The trace is searched for the last range and the first.
  EXPECT_NE(log.find("length=777&offset=33554432&op=OPEN"), std::string::npos);
  EXPECT_NE(log.find("length=8388608&offset=0&op=OPEN"), std::string::npos);
}

}  // namespace
}  // namespace mc::commands
