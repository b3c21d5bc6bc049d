#include "clients/kernel_gateway/kernel_message.h"

#include <ctime>
#include <optional>

#include "frame/platform/local_time.h"
#include "frame/store/json_marshal.h"
#include "frame/rest/json.h"
#include "util/json_input.h"

namespace mc::clients::kernel_gateway {

namespace {

std::string utcRFC3339(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  const std::tm tm = frame::ToUtcTime(t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// A received text as JSON; discarded when it is no JSON or nests deeper
// than any record could need, which counts as a message that does not
// decode.
nlohmann::json parseMessage(std::string_view text) {
  std::optional<std::string> clean = util::CleanJSONText(text);
  if (!clean) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(*clean, nullptr, false);
}

}  // namespace

models::JKGMessage NewKernelInfoRequest(
    const std::string& user, const std::string& msg_id,
    std::chrono::system_clock::time_point now) {
  models::JKGMessage m;
  m.Header.Username = user;
  m.Header.Version = "5.0";
  m.Header.MsgType = "kernel_info_request";
  m.Header.MsgId = msg_id;
  m.Header.Date = utcRFC3339(now);
  m.Channel = "shell";
  return m;
}

std::string WireText(const models::JKGMessage& m) {
  return models::ToJSON(m).dump(-1, ' ', false,
                                nlohmann::json::error_handler_t::replace) +
         "\n";
}

models::JKGMessage ReadKernelMessage(std::string_view text) {
  models::JKGMessage m;
  nlohmann::json v = parseMessage(text);
  if (v.is_discarded()) return m;
  (void)models::DecodeJSON(v, &m);  // what fits is taken
  return m;
}

std::optional<models::JKGMessage> ReadKernelInfoReply(
    std::string_view text, const std::string& msg_id) {
  nlohmann::json v = parseMessage(text);
  if (v.is_discarded()) return std::nullopt;
  // Only the two members the match needs are read from a message that
  // turns out to be another one.
  models::JKGMessage m;
  if (const nlohmann::json* type = frame::FindMember(v, "msg_type")) {
    (void)frame::DecodeJSON(*type, &m.MessageType);
  }
  if (const nlohmann::json* parent = frame::FindMember(v, "parent_header")) {
    if (const nlohmann::json* id = frame::FindMember(*parent, "msg_id")) {
      (void)frame::DecodeJSON(*id, &m.ParentHeader.MsgId);
    }
  }
  if (!IsKernelInfoReply(m, msg_id)) return std::nullopt;
  m = models::JKGMessage();
  (void)models::DecodeJSON(v, &m);
  return m;
}

bool IsKernelInfoReply(const models::JKGMessage& m, const std::string& msg_id) {
  return m.MessageType == "kernel_info_reply" && !msg_id.empty() &&
         m.ParentHeader.MsgId == msg_id;
}

std::string IndentJSON(std::string_view text) {
  // A message nested too deep is traced as it came.
  std::optional<std::string> clean = util::CleanJSONText(text);
  if (!clean) return std::string(text);
  nlohmann::ordered_json v =
      nlohmann::ordered_json::parse(*clean, nullptr, false);
  if (v.is_discarded()) return std::string(text);
  auto out = frame::MarshalIndent(v);
  return out ? *out : std::string(text);
}

}  // namespace mc::clients::kernel_gateway
