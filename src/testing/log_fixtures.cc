/*
 * Locates the aggregated-log fixtures and turns their JSON manifests into plain structs for tests
 * to compare against. ReadFixtureManifest takes the location from LogFixturePath and decodes hex
 * fields with fromHex, keeping blocks, records and logs in manifest order. Sha256Hex computes the
 * digest to hold against a log's sha256 field.
 */
#include "testing/log_fixtures.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "testing/process.h"

namespace mc::testing {
namespace {

std::string fixtureDir(const std::string& fixture) {
  return std::string(MC_SOURCE_DIR) + "/testdata/aggregated-logs/" + fixture;
}

// Two digits make one byte, so "4a6f" gives "Jo". An odd last digit is dropped, and a pair that
// does not start like a number makes std::stoi throw.
std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

}  // namespace

std::string LogFixturePath(const std::string& fixture) {
  return fixtureDir(fixture) + "/" + kFixtureNode;
}

FixtureManifest ReadFixtureManifest(const std::string& fixture) {
  const std::string path = LogFixturePath(fixture) + ".manifest.json";
  // ReadWholeFile gives "" for a missing file, which is not valid JSON either, so a missing and a
  // malformed manifest both end in the abort below.
  nlohmann::json m =
      nlohmann::json::parse(ReadWholeFile(path), nullptr, /*allow_exceptions=*/false);
  if (m.is_discarded()) {
    std::fprintf(stderr, "cannot read the manifest %s\n", path.c_str());
    std::abort();
  }
  FixtureManifest out;
  out.compression = m["compression"];
  out.data_block_count = m["tfile"]["data_block_count"];
  out.version = m["version"];
  out.owner = m["owner"];
  for (const auto& p : m["acl"]) out.acl.emplace_back(p["access_type"], p["acl"]);
  for (const auto& r : m["records"]) {
    FixtureRecord record;
    record.block = r["block"];
    record.kind = r["kind"];
    record.key = r["key"];
    // Not every record has this field or logs. The contains checks must come first, because
    // operator[] on a const json may not be given an absent key.
    if (r.contains("value_hex")) record.value = fromHex(r["value_hex"]);
    if (r.contains("logs")) {
      for (const auto& l : r["logs"]) {
        // For example, "0002c080" decodes to the bytes 00 02 c0 80, and without the two length
        // bytes the name is c0 80, Java's form of a NUL character.
        FixtureLog log;
        // Where Java's writeUTF bytes differ from UTF-8 the manifest gives
        // them, length prefix first.
        log.name = l.contains("name_writeUTF_hex")
                       ? fromHex(l["name_writeUTF_hex"]).substr(2)
                       : l["name"].get<std::string>();
        log.declared_length = l["declared_length"];
        log.length = l["length"];
        log.sha256 = l["sha256"];
        record.logs.push_back(std::move(log));
      }
    }
    out.records.push_back(std::move(record));
  }
  return out;
}

std::string Sha256Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // High half first: the byte 0xab gives 10 and then 11, written "ab". SHA-256 has 32 bytes, so
  // the text has 64 characters.
  for (unsigned i = 0; i < n; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

}  // namespace mc::testing
