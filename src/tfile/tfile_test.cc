// Extraction of the real aggregated-log files written by Hadoop's own
// writers, compared with their manifests, and the test writer checked
// against the same files.
#include "tfile/tfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "frame/trace/logger.h"
#include "testing/tfile_writer.h"

namespace mc::tfile {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char* const kFixtures[] = {"small-gz", "small-none", "big-value",
                                 "odd-names"};
const char kNode[] = "worker1.example.com_45454";

fs::path fixtureDir(const std::string& name) {
  return fs::path(MC_SOURCE_DIR "/testdata/aggregated-logs") / name;
}

std::string readFile(const fs::path& p) { return testing::ReadWholeFile(p.string()); }

std::string sha256(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

// Decodes the manifest's \uXXXX surrogate pairs as Java's writeUTF stores
// them: each surrogate as three bytes.
std::string hexBytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// A private temporary folder for each test, so that what a parse leaves
// behind can be seen.
class TFileTest : public ::testing::Test {
 protected:
  std::vector<std::string> tempFiles() const { return dir_.Files(); }

  testing::TempDirScope dir_;
  const std::string tmp_ = dir_.tmp();
  frame::MapEnvironment env_;
  testing::RecordingUI ui_;
};

TEST_F(TFileTest, EveryFixtureExtractsAsItsManifestSays) {
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    json manifest =
        json::parse(readFile(fixtureDir(name) / (std::string(kNode) + ".manifest.json")));
    auto source = FileReadSeeker::Open(fixtureDir(name) / kNode);
    ASSERT_TRUE(source);
    auto contents = ParseTFileForLogs(ui_, **source, env_);
    ASSERT_TRUE(contents) << contents.error().Text();
    const auto& blocks = (*contents)->Blocks;
    ASSERT_EQ(blocks.size(), manifest["tfile"]["data_block_count"].get<size_t>());

    std::vector<std::string> paths;
    size_t log_index = 0;
    for (const json& record : manifest["records"]) {
      const TFileBlock& block = blocks[record["block"].get<size_t>()];
      const std::string kind = record["kind"];
      if (kind == "version") {
        EXPECT_EQ(block.Version, manifest["version"].get<int>());
      } else if (kind == "owner") {
        EXPECT_EQ(block.ApplicationOwner, manifest["owner"].get<std::string>());
      } else if (kind == "acl") {
        std::map<std::string, std::string> want;
        for (const json& p : manifest["acl"]) want[p["access_type"]] = p["acl"];
        EXPECT_EQ(block.AppACL.keyValues, want);
      } else if (kind == "container") {
        for (const json& log : record["logs"]) {
          ASSERT_LT(log_index, block.Logs.size());
          const LogValue& v = block.Logs[log_index++];
          std::string want_name = log.contains("name_writeUTF_hex")
                                      ? hexBytes(log["name_writeUTF_hex"]).substr(2)
                                      : log["name"].get<std::string>();
          EXPECT_EQ(v.Key, record["key"].get<std::string>());
          EXPECT_EQ(v.LogFileName, want_name);
          EXPECT_EQ(v.LogFileLength, log["declared_length"].get<std::string>());
          EXPECT_EQ(fs::path(v.LogContentPath).parent_path(), fs::path(tmp_));
          std::string bytes = readFile(v.LogContentPath);
          EXPECT_EQ(bytes.size(), log["length"].get<size_t>());
          EXPECT_EQ(sha256(bytes), log["sha256"].get<std::string>()) << v.LogFileName;
          EXPECT_EQ(fs::status(v.LogContentPath).permissions() & fs::perms::all,
                    fs::perms::owner_read | fs::perms::owner_write);
          paths.push_back(fs::path(v.LogContentPath).filename().string());
        }
      }
    }
    ASSERT_EQ(log_index, blocks[0].Logs.size());
    // Only the log files are left, each named for its log.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(tempFiles(), paths);
    for (const std::string& p : paths) EXPECT_EQ(p.rfind("logfile_", 0), 0u);
    contents->reset();
    EXPECT_THAT(tempFiles(), ::testing::IsEmpty());
  }
}

// The test writer, given the records of a fixture, writes the fixture's
// bytes again: the layout it writes is the one Hadoop writes.
TEST_F(TFileTest, WriterReproducesEveryFixture) {
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    json manifest = json::parse(
        readFile(fixtureDir(name) / (std::string(kNode) + ".manifest.json")));
    const std::string original = readFile(fixtureDir(name) / kNode);
    MemoryReadSeeker source(original);
    auto contents = ParseTFileForLogs(ui_, source, env_);
    ASSERT_TRUE(contents) << contents.error().Text();
    const TFileBlock& block = (*contents)->Blocks[0];

    std::string path = dir_.root() + "/rewritten";
    testing::TFileWriter::Options options;
    options.compression = manifest["compression"];
    auto writer = testing::TFileWriter::Create(path, options);
    ASSERT_TRUE(writer);
    testing::AggregatedLogWriter records(**writer);
    size_t log_index = 0;
    for (const json& record : manifest["records"]) {
      const std::string kind = record["kind"];
      if (kind == "version") {
        records.WriteVersion(block.Version);
      } else if (kind == "acl") {
        std::vector<std::pair<std::string, std::string>> acl;
        for (const json& p : manifest["acl"]) acl.emplace_back(p["access_type"], p["acl"]);
        records.WriteAcl(acl);
      } else if (kind == "owner") {
        records.WriteOwner(block.ApplicationOwner);
      } else if (kind == "other") {
        records.WriteRecord(record["key"].get<std::string>(),
                            hexBytes(record["value_hex"]));
      } else {
        std::vector<testing::LogFile> logs;
        for (size_t i = 0; i < record["logs"].size(); ++i) {
          const LogValue& v = block.Logs[log_index++];
          logs.push_back(testing::LogFile::Text(v.LogFileName, readFile(v.LogContentPath)));
        }
        records.WriteContainer(record["key"].get<std::string>(), logs);
      }
    }
    ASSERT_FALSE((*writer)->Close());
    std::string rewritten = readFile(path);
    EXPECT_EQ(rewritten.size(), original.size());
    EXPECT_TRUE(rewritten == original);
  }
}

}  // namespace
}  // namespace mc::tfile
