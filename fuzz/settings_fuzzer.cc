// Loads any bytes (grown at marker bytes in the planted twin, plant.h), as
// the plug-in's store or as the host's two configuration files (the first
// byte chooses; the host files' bytes are split at the first NUL byte) and
// reads every value. A load gives values or a clear error, never a crash
// or an unexpected failure; a file that does not hold a JSON object is
// replaced by one that does, and its damaged bytes are kept beside it.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/panic.h"
#include "frame/hostconfig/core_config.h"
#include "frame/store/plugin_config.h"
#include "plant.h"
#include "scratch_folder.h"
#include "util/json_input.h"

namespace {

namespace fs = std::filesystem;

std::string& tempDir() {
  static std::string dir;
  return dir;
}

// Every damaged file a load resets is named in a notice on standard error:
// millions of lines in a long run, so scripts/fuzz closes the target's
// standard error. The target's own findings go to a copy of it made before.
FILE*& report() {
  static FILE* f = stderr;
  return f;
}

[[noreturn]] void fail(const std::string& what, const std::string& detail) {
  fprintf(report(), "%s\n%s\n", what.c_str(), detail.c_str());
  fflush(report());
  abort();
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write", path);
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
}

// As the loads read files: nested too deep is damaged, bytes that are not
// UTF-8 read as U+FFFD.
bool holdsObject(std::string_view bytes) {
  auto clean = mc::util::CleanJSONText(bytes);
  if (!clean) return false;
  auto v = nlohmann::json::parse(*clean, nullptr, false);
  return !v.is_discarded() && v.is_object();
}

template <class V>
void checkValue(const V& v, const std::string& key) {
  if (v.error && v.error.Text().empty()) fail("a refused value without a text", key);
}

// After a load the file holds a JSON object; when the load changed its
// bytes, as it must when they held none, the old bytes are kept beside it.
void checkReplaced(const std::string& path, std::string_view before) {
  auto now = readFile(path);
  if (!now) fail("the file is gone", path);
  if (!holdsObject(*now)) fail("the file was left damaged", path + ":\n" + *now);
  // An empty file has nothing to lose.
  if (*now == before || before.empty()) return;
  auto kept = readFile(path + ".damaged");
  if (!kept) fail("damaged bytes lost", path);
  if (*kept != before) fail("damaged bytes kept changed", path);
}

std::string storePath() { return tempDir() + "/plugins/marlow-compute/config.json"; }
std::string hostPath() { return tempDir() + "/config.json"; }
std::string cfPath() { return tempDir() + "/.cf/config.json"; }

void loadStore(std::string_view bytes) {
  const std::string path = storePath();
  writeFile(path, bytes);
  try {
    auto store = mc::frame::LoadPluginConfigFromPath(path);
    for (const char* key : {"endpoint", "username", "ambariPort", "knoxPort"}) {
      checkValue(store->GetString(key), key);
      checkValue(store->GetIntWithDefault(key, 8443), key);
      checkValue(store->GetBool(key), key);
      checkValue(store->GetFloat(key), key);
      checkValue(store->GetStringSlice(key), key);
      checkValue(store->GetIntSlice(key), key);
      checkValue(store->GetFloatSlice(key), key);
      checkValue(store->GetStringMap(key), key);
      checkValue(store->GetStringMapString(key), key);
      (void)store->Exists(key);
    }
  } catch (const mc::PanicError& e) {
    fail("an unexpected failure loading the store", e.what());
  }
  checkReplaced(path, bytes);
}

void loadHostFiles(std::string_view bytes) {
  size_t nul = bytes.find('\0');
  std::string_view host = bytes.substr(0, nul);
  std::string_view cf =
      nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);
  const std::string host_path = hostPath();
  const std::string cf_path = cfPath();
  writeFile(host_path, host);
  writeFile(cf_path, cf);
  std::string errors;
  auto config = mc::frame::core_config::NewCoreConfigFromPath(
      host_path, cf_path, [&](const mc::Error& e) {
        if (e.Text().empty()) fail("a configuration error without a text", "");
        errors += e.Text() + "\n";
      });
  try {
    (void)config->Locale();
    (void)config->Trace();
    (void)config->ColorEnabled();
    (void)config->HTTPTimeout();
    (void)config->CheckCLIVersionDisabled();
    (void)config->IsSSLDisabled();
  } catch (const mc::PanicError& e) {
    fail("an unexpected failure reading the host files", e.what());
  }
  if (!errors.empty()) return;  // the run would end with these
  checkReplaced(host_path, host);
  checkReplaced(cf_path, cf);
}

// Removes the files a run wrote; anything but a configuration file and its
// damaged bytes is a temporary file that the load left behind.
void clean() {
  for (const std::string& path : {storePath(), hostPath(), cfPath()}) {
    const fs::path dir = fs::path(path).parent_path();
    const std::string name = fs::path(path).filename().string();
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string found = entry.path().filename().string();
      if (entry.is_directory()) continue;  // the folders of the layout
      if (found != name && found != name + ".damaged") {
        fail("a file left behind", entry.path().string());
      }
      fs::remove(entry.path());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (int fd = dup(2); fd >= 0) {
    if (FILE* f = fdopen(fd, "w")) report() = f;
  }
  tempDir() = mc::fuzz::MakeScratchFolder("settings_fuzz");
  for (const std::string& path : {storePath(), cfPath()}) {
    fs::create_directories(fs::path(path).parent_path());
  }
  atexit([] { fs::remove_all(tempDir()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string planted = mc::fuzz::Grow(
      std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  std::string_view bytes = planted;
  if (data[0] & 1) {
    loadHostFiles(bytes);
  } else {
    loadStore(bytes);
  }
  clean();
  return 0;
}
