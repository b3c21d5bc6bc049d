#ifndef MC_MODELS_KERNEL_GATEWAY_H_
#define MC_MODELS_KERNEL_GATEWAY_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "frame/rest/json.h"

// The records of the Jupyter Kernel Gateway: its REST answers and the
// messages of the kernel channel.
namespace mc::models {

// The tree decoder of every record described below.
using frame::DecodeJSON;

struct HelpLink {
  std::string Text;  // "text"
  std::string Url;   // "url"
};

// What a kernel specification's kernel.json says.
struct KernelDetails {
  std::string Language;                    // "language"
  std::vector<std::string> Argv;           // "argv": the kernel's command line
  std::string DisplayName;                 // "display_name"
  std::string CodeMirrorMode;              // "codemirror_mode"
  std::map<std::string, std::string> Env;  // "env"
  std::vector<HelpLink> HelpLinks;         // "help_links"
};

struct KernelSpec {
  std::string Name;                              // "name"
  std::map<std::string, std::string> Resources;  // "resources"
  KernelDetails Spec;                            // "spec"
};

struct KernelSpecsResponse {
  std::string Default;                       // "default"
  std::map<std::string, KernelSpec> Specs;   // "kernelspecs", by name
};

// One kernel instance. Also the body of a kernel creation, where both
// members are always written.
struct KernelInfo {
  std::string Id;    // "id"
  std::string Name;  // "name": its specification
};

// The kernel listing: a bare JSON array.
struct KernelInfoResponse {
  std::vector<KernelInfo> Kernels;
};

// The gateway's error body.
struct JKGError {
  frame::FreeText Message;  // "message"
  std::string Reason;       // "reason"
};

// ---- Messages of the kernel channel (Jupyter messaging protocol).

struct JKGMessageHeader {
  std::string Username;  // "username"
  std::string Version;   // "version"
  std::string MsgType;   // "msg_type"
  std::string MsgId;     // "msg_id"
  std::string Session;   // "session"
  std::string Date;      // "date"
};

struct JKGLanguageInfo {
  std::string Name;                                     // "name"
  std::string Version;                                  // "version"
  std::string Mimetype;                                 // "mimetype"
  std::string FileExtension;                            // "file_extension"
  std::string PygmentsLexer;                            // "pygments_lexer"
  std::map<std::string, nlohmann::json> CodemirrorMode;  // "codemirror_mode"
  std::string NbconvertExporter;                        // "nbconvert_exporter"
};

struct JKGMessageContent {
  std::string ExecutionState;         // "execution_state"
  std::string Status;                 // "status"
  std::string ProtocolVersion;        // "protocol_version"
  std::string Implementation;         // "implementation"
  std::string ImplementationVersion;  // "implementation_version"
  JKGLanguageInfo LanguageInfo;       // "language_info"
  std::string Banner;                 // "banner"
  std::vector<HelpLink> HelpLinks;    // "help_links"
};

struct JKGMessage {
  JKGMessageHeader Header;        // "header"
  JKGMessageHeader ParentHeader;  // "parent_header"
  std::string MessageType;        // "msg_type"
  std::string MessageID;          // "msg_id"
  std::string Channel;            // "channel"
  JKGMessageContent Content;      // "content"
  // "metadata" and "buffers"; a null value stands for an absent one.
  nlohmann::json Metadata;
  nlohmann::json Buffers;
};

// True when nothing at all was taken into the message.
bool IsEmpty(const JKGMessage& m);

// The members in the order the kernel channel expects them: every header
// member always; "msg_type" and "msg_id" only when set; "language_info"
// always an object; other content members and help-link members only when
// set; "metadata" and "buffers" always (null when absent).
nlohmann::ordered_json ToJSON(const JKGMessage& m);
// {"id": ..., "name": ...}, both always written.
nlohmann::ordered_json ToJSON(const KernelInfo& k);

// Takes every member that fits; a member of the wrong JSON type stays
// empty and is reported, but the others are still taken.
template <class D>
Error DescribeJSON(D& d, HelpLink* out) {
  return d.Object("HelpLink")
      .Field("text", &out->Text)
      .Field("url", &out->Url)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, KernelDetails* out) {
  return d.Object("KernelDetails")
      .Field("language", &out->Language)
      .Field("argv", &out->Argv)
      .Field("display_name", &out->DisplayName)
      .Field("codemirror_mode", &out->CodeMirrorMode)
      .Field("env", &out->Env)
      .Field("help_links", &out->HelpLinks)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, KernelSpec* out) {
  return d.Object("KernelSpec")
      .Field("name", &out->Name)
      .Field("resources", &out->Resources)
      .Field("spec", &out->Spec)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, KernelSpecsResponse* out) {
  return d.Object("KernelSpecsResponse")
      .Field("default", &out->Default)
      .Field("kernelspecs", &out->Specs)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, KernelInfo* out) {
  return d.Object("KernelInfo")
      .Field("id", &out->Id)
      .Field("name", &out->Name)
      .Finish();
}

// The answer is a bare array of kernels.
template <class D>
Error DescribeJSON(D& d, KernelInfoResponse* out) {
  return d.As(&out->Kernels);
}

template <class D>
Error DescribeJSON(D& d, JKGError* out) {
  return d.Object("JKGError")
      .Field("message", &out->Message)
      .Field("reason", &out->Reason)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, JKGMessageHeader* out) {
  return d.Object("JKGMessageHeader")
      .Field("username", &out->Username)
      .Field("version", &out->Version)
      .Field("msg_type", &out->MsgType)
      .Field("msg_id", &out->MsgId)
      .Field("session", &out->Session)
      .Field("date", &out->Date)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, JKGLanguageInfo* out) {
  return d.Object("JKGLanguageInfo")
      .Field("name", &out->Name)
      .Field("version", &out->Version)
      .Field("mimetype", &out->Mimetype)
      .Field("file_extension", &out->FileExtension)
      .Field("pygments_lexer", &out->PygmentsLexer)
      .Field("codemirror_mode", &out->CodemirrorMode)
      .Field("nbconvert_exporter", &out->NbconvertExporter)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, JKGMessageContent* out) {
  return d.Object("JKGMessageContent")
      .Field("execution_state", &out->ExecutionState)
      .Field("status", &out->Status)
      .Field("protocol_version", &out->ProtocolVersion)
      .Field("implementation", &out->Implementation)
      .Field("implementation_version", &out->ImplementationVersion)
      .Field("language_info", &out->LanguageInfo)
      .Field("banner", &out->Banner)
      .Field("help_links", &out->HelpLinks)
      .Finish();
}

// The metadata and buffers must be an object and an array: any other kind
// leaves them absent.
Error DecodeJSON(const nlohmann::json& v, JKGMessage* out,
                 std::string_view field = {});

}  // namespace mc::models

#endif  // MC_MODELS_KERNEL_GATEWAY_H_
