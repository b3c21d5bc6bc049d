#ifndef MC_MODELS_WEBHDFS_H_
#define MC_MODELS_WEBHDFS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

// The records of the WebHDFS REST interface, as the name node writes them.
namespace mc::models {

// One file-system entry.
struct HDFSFileStatus {
  int64_t AccessTime = 0;        // "accessTime", ms since the epoch
  int64_t BlockSize = 0;         // "blockSize"
  int64_t ChildrenNum = 0;       // "childrenNum"
  int64_t FileID = 0;            // "fileId"
  std::string Group;             // "group"
  int64_t Length = 0;            // "length"
  int64_t ModificationTime = 0;  // "modificationTime", ms since the epoch
  std::string Owner;             // "owner"
  std::string PathSuffix;        // "pathSuffix"; empty for a single path
  std::string Permission;        // "permission", octal digits such as 755
  int64_t Replication = 0;       // "replication"
  int64_t StoragePolicy = 0;     // "storagePolicy"
  std::string Type;              // "type"; "DIRECTORY" marks a directory
};

// The answer of GETFILESTATUS.
struct HDFSGetFileStatus {
  HDFSFileStatus FileStatus;  // "FileStatus"
};

// The answer of LISTSTATUS.
struct HDFSFileStatuses {
  std::vector<HDFSFileStatus> FileStatus;  // "FileStatus"
};
struct HDFSListStatus {
  HDFSFileStatuses FileStatuses;  // "FileStatuses"
};

// The answer of MKDIRS, DELETE and RENAME.
struct HDFSBoolResponse {
  bool Boolean = false;  // "boolean"
};

// The answer of GETHOMEDIRECTORY.
struct HDFSGetHomeDir {
  std::string Path;  // "Path"
};

// The body that comes with a failing status.
struct HDFSRemoteExceptionBody {
  std::string Exception;      // "exception": the short class name
  std::string JavaClassName;  // "javaClassName"
  std::string Message;        // "message"
};
struct HDFSRemoteException {
  HDFSRemoteExceptionBody RemoteException;  // "RemoteException"
};

Error DecodeJSON(const nlohmann::json& v, HDFSFileStatus* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, HDFSGetFileStatus* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, HDFSFileStatuses* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, HDFSListStatus* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, HDFSBoolResponse* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, HDFSGetHomeDir* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, HDFSRemoteExceptionBody* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, HDFSRemoteException* out,
                 std::string_view field = {});

}  // namespace mc::models

#endif  // MC_MODELS_WEBHDFS_H_
