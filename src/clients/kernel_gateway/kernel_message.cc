#include "clients/kernel_gateway/kernel_message.h"

#include <ctime>

#include "frame/platform/local_time.h"
#include "frame/plugin/json_marshal.h"
#include "frame/rest/json.h"

namespace mc::clients::kernel_gateway {

namespace {

std::string utcRFC3339(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  const std::tm tm = frame::ToUtcTime(t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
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
  nlohmann::json v = nlohmann::json::parse(text, nullptr, false);
  if (v.is_discarded()) return m;
  (void)models::DecodeJSON(v, &m);  // what fits is taken
  return m;
}

bool IsKernelInfoReply(const models::JKGMessage& m, const std::string& msg_id) {
  return m.MessageType == "kernel_info_reply" && !msg_id.empty() &&
         m.ParentHeader.MsgId == msg_id;
}

std::string IndentJSON(std::string_view text) {
  nlohmann::ordered_json v = nlohmann::ordered_json::parse(text, nullptr, false);
  if (v.is_discarded()) return std::string(text);
  auto out = frame::MarshalIndent(v);
  return out ? *out : std::string(text);
}

}  // namespace mc::clients::kernel_gateway
