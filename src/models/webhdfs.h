#ifndef MC_MODELS_WEBHDFS_H_
#define MC_MODELS_WEBHDFS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "frame/rest/json.h"

// The records of the WebHDFS REST interface, as the name node writes them.
namespace mc::models {

// The tree decoder of every record described below.
using frame::DecodeJSON;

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
  frame::FreeText Message;    // "message"
};
struct HDFSRemoteException {
  HDFSRemoteExceptionBody RemoteException;  // "RemoteException"
};

template <class D>
Error DescribeJSON(D& d, HDFSFileStatus* out) {
  return d.Object("HDFSFileStatus")
      .Field("accessTime", &out->AccessTime)
      .Field("blockSize", &out->BlockSize)
      .Field("childrenNum", &out->ChildrenNum)
      .Field("fileId", &out->FileID)
      .Field("group", &out->Group)
      .Field("length", &out->Length)
      .Field("modificationTime", &out->ModificationTime)
      .Field("owner", &out->Owner)
      .Field("pathSuffix", &out->PathSuffix)
      .Field("permission", &out->Permission)
      .Field("replication", &out->Replication)
      .Field("storagePolicy", &out->StoragePolicy)
      .Field("type", &out->Type)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, HDFSGetFileStatus* out) {
  return d.Object("HDFSGetFileStatus")
      .Field("FileStatus", &out->FileStatus)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, HDFSFileStatuses* out) {
  return d.Object("HDFSFileStatuses")
      .Field("FileStatus", &out->FileStatus)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, HDFSListStatus* out) {
  return d.Object("HDFSListStatus")
      .Field("FileStatuses", &out->FileStatuses)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, HDFSBoolResponse* out) {
  return d.Object("HDFSBoolResponse")
      .Field("boolean", &out->Boolean)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, HDFSGetHomeDir* out) {
  return d.Object("HDFSGetHomeDir")
      .Field("Path", &out->Path)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, HDFSRemoteExceptionBody* out) {
  return d.Object("HDFSRemoteExceptionBody")
      .Field("exception", &out->Exception)
      .Field("javaClassName", &out->JavaClassName)
      .Field("message", &out->Message)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, HDFSRemoteException* out) {
  return d.Object("HDFSRemoteException")
      .Field("RemoteException", &out->RemoteException)
      .Finish();
}

}  // namespace mc::models

#endif  // MC_MODELS_WEBHDFS_H_
