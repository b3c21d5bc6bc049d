#ifndef MC_TESTING_LOG_FIXTURES_H_
#define MC_TESTING_LOG_FIXTURES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The aggregated-log files in testdata/aggregated-logs, written by Hadoop's
// own writers, and what their manifests say they hold.
namespace mc::testing {

// The fixtures, one folder each; every folder holds one file named after
// kFixtureNode and its manifest.
inline constexpr const char* kLogFixtures[] = {"small-gz", "small-none",
                                               "big-value", "odd-names"};
inline constexpr char kFixtureNode[] = "worker1.example.com_45454";

// The path of a fixture's aggregated-log file.
std::string LogFixturePath(const std::string& fixture);

struct FixtureLog {
  std::string name;  // the bytes as stored (Java's modified UTF-8)
  std::string declared_length;
  uint64_t length = 0;
  std::string sha256;  // of the log's bytes, lower-case hex
};

struct FixtureRecord {
  size_t block = 0;
  std::string kind;  // "version", "acl", "owner", "container" or "other"
  std::string key;
  std::vector<FixtureLog> logs;  // of a container record
  std::string value;             // of an "other" record
};

struct FixtureManifest {
  std::string compression;
  size_t data_block_count = 0;
  int version = 0;
  std::string owner;
  std::vector<std::pair<std::string, std::string>> acl;  // in written order
  std::vector<FixtureRecord> records;                    // in file order
};

// Reads the manifest beside a fixture's file; a manifest that cannot be read
// ends the test program.
FixtureManifest ReadFixtureManifest(const std::string& fixture);

// The SHA-256 digest of data in lower-case hex, as the manifests give it.
std::string Sha256Hex(std::string_view data);

}  // namespace mc::testing

#endif  // MC_TESTING_LOG_FIXTURES_H_
