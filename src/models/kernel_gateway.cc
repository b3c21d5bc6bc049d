/*
 * Writes kernel channel messages and kernel creation bodies as JSON, and reads the gateway's
 * records from parsed trees. The writers build ordered_json, which keeps insertion order, so the
 * order of the assignments is the order of the output. Most readers are one ObjectDecoder chain
 * whose Finish yields the error; the message reader adds its own checks for two members. Key and
 * record names are repeated in the DescribeJSON templates of the header, and decoders_test.cc
 * compares the results and error texts of both, so change them together.
 */
#include "models/kernel_gateway.h"

#include "frame/rest/json.h"

namespace mc::models {

using frame::ObjectDecoder;

namespace {

// Empty text counts as unset, so a reader of the output can't tell an empty member from an absent
// one.
void putText(nlohmann::ordered_json& out, const char* key,
             const std::string& v) {
  if (!v.empty()) out[key] = v;
}

// Assigns directly instead of through putText, so that a header with nothing set still has all its
// keys.
nlohmann::ordered_json headerJSON(const JKGMessageHeader& h) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["username"] = h.Username;
  out["version"] = h.Version;
  out["msg_type"] = h.MsgType;
  out["msg_id"] = h.MsgId;
  out["session"] = h.Session;
  out["date"] = h.Date;
  return out;
}

// A content with only Status set to "ok" gives {"status":"ok","language_info":{}}.
nlohmann::ordered_json contentJSON(const JKGMessageContent& c) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  putText(out, "execution_state", c.ExecutionState);
  putText(out, "status", c.Status);
  putText(out, "protocol_version", c.ProtocolVersion);
  putText(out, "implementation", c.Implementation);
  putText(out, "implementation_version", c.ImplementationVersion);
  const JKGLanguageInfo& l = c.LanguageInfo;
  nlohmann::ordered_json lang = nlohmann::ordered_json::object();
  putText(lang, "name", l.Name);
  putText(lang, "version", l.Version);
  putText(lang, "mimetype", l.Mimetype);
  putText(lang, "file_extension", l.FileExtension);
  putText(lang, "pygments_lexer", l.PygmentsLexer);
  if (!l.CodemirrorMode.empty()) {
    nlohmann::ordered_json mode = nlohmann::ordered_json::object();
    // The map iterates in key order, so these members come out sorted and not in the order they
    // were received.
    for (const auto& [k, v] : l.CodemirrorMode) mode[k] = v;
    lang["codemirror_mode"] = std::move(mode);
  }
  putText(lang, "nbconvert_exporter", l.NbconvertExporter);
  // Set without a check for emptiness, unlike help_links below, because the key has to be present
  // even when no language member is.
  out["language_info"] = std::move(lang);
  putText(out, "banner", c.Banner);
  if (!c.HelpLinks.empty()) {
    nlohmann::ordered_json links = nlohmann::ordered_json::array();
    for (const HelpLink& h : c.HelpLinks) {
      nlohmann::ordered_json link = nlohmann::ordered_json::object();
      // A link with neither text nor url still adds an empty object, so the number of links is
      // kept.
      putText(link, "text", h.Text);
      putText(link, "url", h.Url);
      links.push_back(std::move(link));
    }
    out["help_links"] = std::move(links);
  }
  return out;
}

// An any-JSON member that must have one JSON kind: anything else leaves it
// absent (null).
Error decodeKind(const nlohmann::json& v, nlohmann::json* out, bool object,
                 std::string_view field) {
  // Null is no error and leaves the target untouched. In a fresh message that target is already
  // null, but a reused one keeps its earlier value.
  if (v.is_null()) return Error();
  // With object set, [1] is refused: the target becomes null and the error says an object was
  // wanted. Without it, {} is refused in the same way in favour of an array.
  if (object ? !v.is_object() : !v.is_array()) {
    *out = nullptr;
    return frame::JSONTypeError(v, object ? "object" : "array", field);
  }
  return frame::DecodeJSON(v, out, field);
}

}  // namespace

// Compares written forms, so whatever ToJSON drops or writes as null doesn't count: Metadata
// holding a number still leaves the message empty. Metadata of {} does count, since it is written
// as {} and not null. A member added to the message must also be added to ToJSON to be noticed
// here.
bool IsEmpty(const JKGMessage& m) { return ToJSON(m) == ToJSON(JKGMessage{}); }

nlohmann::ordered_json ToJSON(const JKGMessage& m) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["header"] = headerJSON(m.Header);
  out["parent_header"] = headerJSON(m.ParentHeader);
  putText(out, "msg_type", m.MessageType);
  putText(out, "msg_id", m.MessageID);
  out["channel"] = m.Channel;
  out["content"] = contentJSON(m.Content);
  // Repeats the kind check of decodeKind for messages that were filled in by code and not decoded.
  // A default ordered_json is null, so the key is written either way.
  out["metadata"] = m.Metadata.is_object() ? nlohmann::ordered_json(m.Metadata)
                                           : nlohmann::ordered_json();
  out["buffers"] = m.Buffers.is_array() ? nlohmann::ordered_json(m.Buffers)
                                        : nlohmann::ordered_json();
  return out;
}

nlohmann::ordered_json ToJSON(const KernelInfo& k) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = k.Id;
  out["name"] = k.Name;
  return out;
}

Error DecodeJSON(const nlohmann::json& v, HelpLink* out,
                 std::string_view field) {
  return ObjectDecoder(v, "HelpLink", field)
      .Field("text", &out->Text)
      .Field("url", &out->Url)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, KernelDetails* out,
                 std::string_view field) {
  // Here codemirror_mode is read as text, while JKGLanguageInfo takes it as an object. A
  // specification that gives an object is reported and leaves the member empty, with the others
  // still taken.
  return ObjectDecoder(v, "KernelDetails", field)
      .Field("language", &out->Language)
      .Field("argv", &out->Argv)
      .Field("display_name", &out->DisplayName)
      .Field("codemirror_mode", &out->CodeMirrorMode)
      .Field("env", &out->Env)
      .Field("help_links", &out->HelpLinks)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, KernelSpec* out,
                 std::string_view field) {
  return ObjectDecoder(v, "KernelSpec", field)
      .Field("name", &out->Name)
      .Field("resources", &out->Resources)
      .Field("spec", &out->Spec)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, KernelSpecsResponse* out,
                 std::string_view field) {
  return ObjectDecoder(v, "KernelSpecsResponse", field)
      .Field("default", &out->Default)
      .Field("kernelspecs", &out->Specs)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, KernelInfo* out,
                 std::string_view field) {
  return ObjectDecoder(v, "KernelInfo", field)
      .Field("id", &out->Id)
      .Field("name", &out->Name)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, KernelInfoResponse* out,
                 std::string_view field) {
  // The array has no enclosing object, so the field name is passed on unchanged and no record name
  // is added.
  return frame::DecodeJSON(v, &out->Kernels, field);
}

Error DecodeJSON(const nlohmann::json& v, JKGError* out,
                 std::string_view field) {
  return ObjectDecoder(v, "JKGError", field)
      .Field("message", &out->Message)
      .Field("reason", &out->Reason)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, JKGMessageHeader* out,
                 std::string_view field) {
  return ObjectDecoder(v, "JKGMessageHeader", field)
      .Field("username", &out->Username)
      .Field("version", &out->Version)
      .Field("msg_type", &out->MsgType)
      .Field("msg_id", &out->MsgId)
      .Field("session", &out->Session)
      .Field("date", &out->Date)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, JKGLanguageInfo* out,
                 std::string_view field) {
  // The values of codemirror_mode stay plain JSON, so a number or a nested object in it is kept as
  // it came.
  return ObjectDecoder(v, "JKGLanguageInfo", field)
      .Field("name", &out->Name)
      .Field("version", &out->Version)
      .Field("mimetype", &out->Mimetype)
      .Field("file_extension", &out->FileExtension)
      .Field("pygments_lexer", &out->PygmentsLexer)
      .Field("codemirror_mode", &out->CodemirrorMode)
      .Field("nbconvert_exporter", &out->NbconvertExporter)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, JKGMessageContent* out,
                 std::string_view field) {
  return ObjectDecoder(v, "JKGMessageContent", field)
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

// Metadata and Buffers are left out of the chain because their type can hold any JSON kind, so the
// kind has to be checked by hand. One error is returned: one from the chain comes first, then
// metadata, then buffers, whatever their order in the text.
Error DecodeJSON(const nlohmann::json& v, JKGMessage* out,
                 std::string_view field) {
  Error first = ObjectDecoder(v, "JKGMessage", field)
                    .Field("header", &out->Header)
                    .Field("parent_header", &out->ParentHeader)
                    .Field("msg_type", &out->MessageType)
                    .Field("msg_id", &out->MessageID)
                    .Field("channel", &out->Channel)
                    .Field("content", &out->Content)
                    .Finish();
  // Anything but an object has no members to look up, so the outcome of the chain stands alone.
  if (!v.is_object()) return first;
  if (const nlohmann::json* m = frame::FindMember(v, "metadata")) {
    Error e = decodeKind(*m, &out->Metadata, true, "JKGMessage.metadata");
    // An earlier error is kept, but decodeKind has already run, so a bad metadata is cleared even
    // when it is not the one reported.
    if (e && !first) first = e;
  }
  if (const nlohmann::json* b = frame::FindMember(v, "buffers")) {
    Error e = decodeKind(*b, &out->Buffers, false, "JKGMessage.buffers");
    if (e && !first) first = e;
  }
  return first;
}

}  // namespace mc::models
