/*
 * Decodes WebHDFS answers from a parsed JSON tree into their records. Each overload hands the
 * value, its record's name and the caller's field to an ObjectDecoder, ties keys to members and
 * returns the Error from Finish. The keys repeat those of the DescribeJSON templates in the
 * header, so a member added to one list has to be added to the other for both to read the same.
 */
#include "models/webhdfs.h"

#include "frame/rest/json.h"

namespace mc::models {

using frame::ObjectDecoder;

Error DecodeJSON(const nlohmann::json& v, HDFSFileStatus* out,
                 std::string_view field) {
  return ObjectDecoder(v, "HDFSFileStatus", field)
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

Error DecodeJSON(const nlohmann::json& v, HDFSGetFileStatus* out,
                 std::string_view field) {
  // Here "FileStatus" holds a single entry; in HDFSFileStatuses the same key holds a list of them.
  return ObjectDecoder(v, "HDFSGetFileStatus", field)
      .Field("FileStatus", &out->FileStatus)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, HDFSFileStatuses* out,
                 std::string_view field) {
  return ObjectDecoder(v, "HDFSFileStatuses", field)
      .Field("FileStatus", &out->FileStatus)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, HDFSListStatus* out,
                 std::string_view field) {
  // A listing is wrapped twice, as in {"FileStatuses":{"FileStatus":[...]}}; this overload takes
  // the outer object and HDFSFileStatuses stands for the inner one.
  return ObjectDecoder(v, "HDFSListStatus", field)
      .Field("FileStatuses", &out->FileStatuses)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, HDFSBoolResponse* out,
                 std::string_view field) {
  return ObjectDecoder(v, "HDFSBoolResponse", field)
      .Field("boolean", &out->Boolean)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, HDFSGetHomeDir* out,
                 std::string_view field) {
  return ObjectDecoder(v, "HDFSGetHomeDir", field)
      .Field("Path", &out->Path)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, HDFSRemoteExceptionBody* out,
                 std::string_view field) {
  // The message goes into a frame::FreeText, while the two class names are plain strings.
  return ObjectDecoder(v, "HDFSRemoteExceptionBody", field)
      .Field("exception", &out->Exception)
      .Field("javaClassName", &out->JavaClassName)
      .Field("message", &out->Message)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, HDFSRemoteException* out,
                 std::string_view field) {
  return ObjectDecoder(v, "HDFSRemoteException", field)
      .Field("RemoteException", &out->RemoteException)
      .Finish();
}

}  // namespace mc::models
