/*
 * Loads and saves one configuration file, leaving the translation between bytes and values to the
 * DataInterface it is given.
 */
#include "frame/plugin/disk_persistor.h"

#include <filesystem>

#include "frame/plugin/file_helpers.h"

namespace mc::frame {

bool DiskPersistor::Exists() { return FileExists(file_path_); }

Error DiskPersistor::Load(DataInterface& data) {
  Error err = read(data);
  if (!err) return Error();
  // Any other failure, such as a missing file or bytes that Unmarshal rejects, goes on to Save,
  // which writes out what data holds at that point.
  if (err.IsPermission()) return err;
  return Save(data);
}

Error DiskPersistor::Save(const DataInterface& data) {
  Result<std::string> bytes = data.Marshal();
  if (!bytes) return bytes.error();
  return WriteFileAtomically(file_path_, *bytes, 0600);
}

Error DiskPersistor::read(DataInterface& data) {
  const std::string dir =
      std::filesystem::path(file_path_).parent_path().string();
  if (!dir.empty()) {
    if (Error err = MakeDirs(dir, 0700)) return err;
  }
  Result<std::string> bytes = ReadFile(file_path_);
  if (!bytes) return bytes.error();
  return data.Unmarshal(*bytes);
}

}  // namespace mc::frame
