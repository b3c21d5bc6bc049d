#include "frame/store/disk_persistor.h"

#include <filesystem>

#include "frame/i18n/i18n.h"
#include "frame/platform/file.h"
#include "frame/platform/file_name.h"
#include "frame/platform/temp_file.h"

namespace mc::frame {

bool DiskPersistor::Exists() { return FileExists(file_path_); }

Error DiskPersistor::Load(DataInterface& data) {
  const std::string dir = Utf8FromPath(PathFromUtf8(file_path_).parent_path());
  if (!dir.empty()) {
    if (Error err = MakeDirs(dir, 0700)) {
      if (err.IsPermission()) return err;
      return Save(data);
    }
  }
  Result<std::string> bytes = ReadFile(file_path_);
  if (!bytes) {
    if (bytes.error().IsPermission()) return bytes.error();
    return Save(data);
  }
  if (Error err = data.Unmarshal(*bytes); !err) return Error();
  // The file may hold far more than this reader knows (the host's accounts
  // and tokens); a hand edit gone wrong must not lose it. An empty file
  // has nothing to lose.
  if (!bytes->empty()) {
    const std::string kept = file_path_ + ".damaged";
    if (Error err = ReplaceFileWith(kept, *bytes, {0600, true})) return err;
    Writer& out = notices_ ? *notices_ : StderrWriter();
    (void)out.Write(T("The file {{.File}} could not be read and has been "
                      "reset; its former content is kept in {{.Kept}}\n",
                      {{"File", file_path_}, {"Kept", kept}}));
  }
  return Save(data);
}

Error DiskPersistor::Save(const DataInterface& data) {
  Result<std::string> bytes = data.Marshal();
  if (!bytes) return bytes.error();
  return ReplaceFileWith(file_path_, *bytes, {0600, true});
}

}  // namespace mc::frame
