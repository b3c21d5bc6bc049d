#include "models/kernel_gateway.h"

#include "frame/rest/json.h"

namespace mc::models {

using frame::ObjectDecoder;

namespace {

void putText(nlohmann::ordered_json& out, const char* key,
             const std::string& v) {
  if (!v.empty()) out[key] = v;
}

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
    for (const auto& [k, v] : l.CodemirrorMode) mode[k] = v;
    lang["codemirror_mode"] = std::move(mode);
  }
  putText(lang, "nbconvert_exporter", l.NbconvertExporter);
  out["language_info"] = std::move(lang);
  putText(out, "banner", c.Banner);
  if (!c.HelpLinks.empty()) {
    nlohmann::ordered_json links = nlohmann::ordered_json::array();
    for (const HelpLink& h : c.HelpLinks) {
      nlohmann::ordered_json link = nlohmann::ordered_json::object();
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
  if (v.is_null()) return Error();
  if (object ? !v.is_object() : !v.is_array()) {
    *out = nullptr;
    return frame::JSONTypeError(v, object ? "object" : "array", field);
  }
  return frame::DecodeJSON(v, out, field);
}

}  // namespace

bool IsEmpty(const JKGMessage& m) { return ToJSON(m) == ToJSON(JKGMessage{}); }

nlohmann::ordered_json ToJSON(const JKGMessage& m) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["header"] = headerJSON(m.Header);
  out["parent_header"] = headerJSON(m.ParentHeader);
  putText(out, "msg_type", m.MessageType);
  putText(out, "msg_id", m.MessageID);
  out["channel"] = m.Channel;
  out["content"] = contentJSON(m.Content);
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
  if (!v.is_object()) return first;
  if (const nlohmann::json* m = frame::FindMember(v, "metadata")) {
    Error e = decodeKind(*m, &out->Metadata, true, "JKGMessage.metadata");
    if (e && !first) first = e;
  }
  if (const nlohmann::json* b = frame::FindMember(v, "buffers")) {
    Error e = decodeKind(*b, &out->Buffers, false, "JKGMessage.buffers");
    if (e && !first) first = e;
  }
  return first;
}

}  // namespace mc::models
