// Extraction of the real aggregated-log files written by Hadoop's own
// writers, compared with their manifests, and the test writer checked
// against the same files.
#include "tfile/tfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "frame/trace/logger.h"
#include "testing/log_fixtures.h"
#include "testing/tfile_writer.h"

namespace mc::tfile {
namespace {

namespace fs = std::filesystem;
using testing::kLogFixtures;
using testing::LogFixturePath;
using testing::ReadFixtureManifest;

std::string readFile(const std::string& p) { return testing::ReadWholeFile(p); }

// A private temporary folder for each test, so that what a parse leaves
// behind can be seen.
class TFileTest : public ::testing::Test {
 protected:
  // Compared below with a sorted list of bare file names, so it must give names in that form and
  // order.
  std::vector<std::string> tempFiles() const { return dir_.Files(); }

  // Must stay ahead of tmp_, which is initialised from it: members are built in the order of their
  // declaration.
  testing::TempDirScope dir_;
  const std::string tmp_ = dir_.tmp();
  frame::MapEnvironment env_;
  testing::RecordingUI ui_;
};

TEST_F(TFileTest, EveryFixtureExtractsAsItsManifestSays) {
  for (const char* name : kLogFixtures) {
    SCOPED_TRACE(name);
    testing::FixtureManifest manifest = ReadFixtureManifest(name);
    auto source = FileReadSeeker::Open(LogFixturePath(name));
    ASSERT_TRUE(source);
    auto contents = ParseTFileForLogs(ui_, **source, env_);
    ASSERT_TRUE(contents) << contents.error().Text();
    const auto& blocks = (*contents)->Blocks;
    ASSERT_EQ(blocks.size(), manifest.data_block_count);

    std::vector<std::string> paths;
    std::vector<std::vector<std::string>> containers(blocks.size());
    // Runs on from one container record to the next, because a block keeps the logs of its
    // containers in one flat list, in the order of the file.
    size_t log_index = 0;
    for (const testing::FixtureRecord& record : manifest.records) {
      const TFileBlock& block = blocks[record.block];
      // The kind decides which field of the block is checked. Records of kind "other" match no
      // branch and are passed over.
      if (record.kind == "version") {
        EXPECT_EQ(block.Version, manifest.version);
      } else if (record.kind == "owner") {
        EXPECT_EQ(block.ApplicationOwner, manifest.owner);
      } else if (record.kind == "acl") {
        std::map<std::string, std::string> want(manifest.acl.begin(),
                                                manifest.acl.end());
        EXPECT_EQ(block.AppACL.keyValues, want);
      } else if (record.kind == "container") {
        containers[record.block].push_back(record.key);
        for (const testing::FixtureLog& log : record.logs) {
          // ASSERT, as the next line would index past the end of the list if the parser had found
          // too few logs.
          ASSERT_LT(log_index, block.Logs.size());
          const LogValue& v = block.Logs[log_index++];
          EXPECT_EQ(v.Key, record.key);
          EXPECT_EQ(v.LogFileName, log.name);
          EXPECT_EQ(v.LogFileLength, log.declared_length);
          EXPECT_EQ(fs::path(v.LogContentPath).parent_path(), fs::path(tmp_));
          std::string bytes = readFile(v.LogContentPath);
          // Measured against length and not declared_length: the manifest keeps the length a log
          // claims apart from the number of bytes it has.
          EXPECT_EQ(bytes.size(), log.length);
          EXPECT_EQ(testing::Sha256Hex(bytes), log.sha256) << v.LogFileName;
          // The extracted log must have mode 0600, readable and writable by its owner alone. The
          // mask drops the set-id and sticky bits from the comparison.
          EXPECT_EQ(fs::status(v.LogContentPath).permissions() & fs::perms::all,
                    fs::perms::owner_read | fs::perms::owner_write);
          paths.push_back(fs::path(v.LogContentPath).filename().string());
        }
      }
    }
    // Catches the opposite error to the bound check above: logs that the parser reports and the
    // manifest does not list.
    ASSERT_EQ(log_index, blocks[0].Logs.size());
    // Every container record is named, the one without a log (odd-names)
    // included.
    for (size_t b = 0; b < blocks.size(); ++b) {
      EXPECT_EQ(blocks[b].Containers, containers[b]);
    }
    // Only the log files are left, each named for its log.
    std::sort(paths.begin(), paths.end());
    // Full equality fails on a missing log as well as on a temporary file left over from
    // decompression or parsing.
    EXPECT_EQ(tempFiles(), paths);
    for (const std::string& p : paths) EXPECT_EQ(p.rfind("logfile_", 0), 0u);
    // Releasing the contents must delete the log files, so whatever reads them has to come before
    // this. The next fixture then starts with an empty folder.
    contents->reset();
    EXPECT_THAT(tempFiles(), ::testing::IsEmpty());
  }
}

// The test writer, given the records of a fixture, writes the fixture's
// bytes again: the layout it writes is the one Hadoop writes.
TEST_F(TFileTest, WriterReproducesEveryFixture) {
  for (const char* name : kLogFixtures) {
    SCOPED_TRACE(name);
    testing::FixtureManifest manifest = ReadFixtureManifest(name);
    const std::string original = readFile(LogFixturePath(name));
    MemoryReadSeeker source(original);
    // contents has to stay alive until the last record is written, since the log texts are read
    // back from its temporary files.
    auto contents = ParseTFileForLogs(ui_, source, env_);
    ASSERT_TRUE(contents) << contents.error().Text();
    const TFileBlock& block = (*contents)->Blocks[0];

    std::string path = dir_.root() + "/rewritten";
    testing::TFileWriter::Options options;
    // Taken from the manifest, because the bytes can match only if the blocks are compressed the
    // same way.
    options.compression = manifest.compression;
    auto writer = testing::TFileWriter::Create(path, options);
    ASSERT_TRUE(writer);
    testing::AggregatedLogWriter records(**writer);
    size_t log_index = 0;
    for (const testing::FixtureRecord& record : manifest.records) {
      if (record.kind == "version") {
        records.WriteVersion(block.Version);
      } else if (record.kind == "acl") {
        records.WriteAcl(manifest.acl);
      } else if (record.kind == "owner") {
        records.WriteOwner(block.ApplicationOwner);
      } else if (record.kind == "other") {
        // Key and value both come from the manifest here, whereas the version, the owner and the
        // logs come from the parsed block. Those therefore test the parser and the writer
        // together.
        records.WriteRecord(record.key, record.value);
      } else {
        std::vector<testing::LogFile> logs;
        for (size_t i = 0; i < record.logs.size(); ++i) {
          const LogValue& v = block.Logs[log_index++];
          logs.push_back(testing::LogFile::Text(v.LogFileName, readFile(v.LogContentPath)));
        }
        records.WriteContainer(record.key, logs);
      }
    }
    // The file has to be closed before it is read back for the comparison.
    ASSERT_FALSE((*writer)->Close());
    std::string rewritten = readFile(path);
    EXPECT_EQ(rewritten.size(), original.size());
    // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both binary files on a
    // mismatch. The size check above gives a readable first hint.
    EXPECT_TRUE(rewritten == original);
  }
}

}  // namespace
}  // namespace mc::tfile
