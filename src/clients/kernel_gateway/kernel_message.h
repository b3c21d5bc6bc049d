#ifndef MC_CLIENTS_KERNEL_GATEWAY_KERNEL_MESSAGE_H_
#define MC_CLIENTS_KERNEL_GATEWAY_KERNEL_MESSAGE_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "models/kernel_gateway.h"

// Building and recognising the messages of the kernel information
// exchange, apart from any connection.
namespace mc::clients::kernel_gateway {

// The kernel_info_request sent on the shell channel: header with the user,
// version "5.0", the message id and the time in UTC (RFC 3339, whole
// seconds, "Z"); everything else empty.
models::JKGMessage NewKernelInfoRequest(
    const std::string& user, const std::string& msg_id,
    std::chrono::system_clock::time_point now);

// The message as sent: its compact JSON and a line feed.
std::string WireText(const models::JKGMessage& m);

// A received text as a message. Members that do not fit are left empty;
// a text that is no JSON at all, or nests deeper than util::kMaxJSONDepth,
// gives an empty message.
models::JKGMessage ReadKernelMessage(std::string_view text);

// The received text as a message when it is the kernel_info_reply to the
// request with msg_id (IsKernelInfoReply); none otherwise. Any other
// message is read no further than its type and its parent's id.
std::optional<models::JKGMessage> ReadKernelInfoReply(
    std::string_view text, const std::string& msg_id);

// True for the kernel_info_reply to the request with msg_id: matched on
// the top-level type and the parent header's id, whatever else arrives
// before or after it.
bool IsKernelInfoReply(const models::JKGMessage& m, const std::string& msg_id);

// A JSON text indented by two blanks per level, members in their order;
// a text that is not JSON, or nests deeper than util::kMaxJSONDepth, comes
// back unchanged.
std::string IndentJSON(std::string_view text);

}  // namespace mc::clients::kernel_gateway

#endif  // MC_CLIENTS_KERNEL_GATEWAY_KERNEL_MESSAGE_H_
