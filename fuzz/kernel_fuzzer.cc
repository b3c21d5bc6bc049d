// Answers the kernel information exchange with any messages (the input
// split at NUL bytes, one message each, grown at marker bytes in the
// planted twin as plant.h says, then the channel closes) and
// checks the wait: it ends with success exactly at the first message that
// is a kernel_info_reply to the request's msg_id (member names matched as
// every record matches them: exactly, or else without regard to letter
// case), and nothing else ends it or crashes it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "clients/kernel_gateway/channel.h"
#include "clients/kernel_gateway/jkg.h"
#include "frame/http/http_client.h"
#include "frame/http/transport.h"
#include "frame/rest/client.h"
#include "frame/rest/json.h"
#include "plant.h"
#include "util/json_input.h"

namespace {

using namespace mc;
using clients::kernel_gateway::KernelChannel;

constexpr char kMsgId[] = "5d1c3e1e-8c39-4f2a-9a57-1f0c6c2b8e11";

// The gateway's REST side: the kernel exists.
class Gateway : public frame::Transport {
 public:
  Result<frame::HttpResponse> RoundTrip(const frame::HttpRequest& request) override {
    frame::HttpResponse r;
    r.status_code = 200;
    r.status = "200 OK";
    r.body = std::make_unique<frame::StringReader>(
        "{\"id\":\"k1\",\"name\":\"python3\"}");
    r.url = request.url;
    return r;
  }
};

// The messages of the input being run, and how many the wait has read.
struct Input {
  const std::vector<std::string>* texts = nullptr;
  int reads = 0;
  static Input current;
};
Input Input::current;

class Messages : public KernelChannel {
 public:
  Error WriteText(const std::string&) override { return Error(); }
  Result<std::string> Read(std::chrono::steady_clock::time_point) override {
    Input& in = Input::current;
    if (static_cast<size_t>(in.reads) == in.texts->size()) {
      return Error::Failed("websocket: close 1000");
    }
    return (*in.texts)[static_cast<size_t>(in.reads++)];
  }
};

// The client and its gateway, built once: they hold nothing of an input.
const clients::JKG& theJKG() {
  static const frame::Client client = [] {
    frame::Client c(
        std::make_shared<frame::HttpClient>(std::make_shared<Gateway>()));
    c.SetCredentials({"alice", "pw"});
    return c;
  }();
  static const clients::JKG jkg = [] {
    clients::JKGOptions options;
    options.dial = [](const util::URL&, const std::string&)
        -> Result<std::unique_ptr<KernelChannel>> {
      return std::unique_ptr<KernelChannel>(new Messages());
    };
    options.new_id = [] { return Result<std::string>(std::string(kMsgId)); };
    return clients::JKG({"https://gw.example.com:8443"}, client,
                        std::move(options));
  }();
  return jkg;
}

// Whether the text answers the request, read independently of the client.
// Text nested past the limit is no message at all; bytes that are not
// UTF-8 read as U+FFFD.
bool answers(const std::string& text) {
  auto clean = mc::util::CleanJSONText(text);
  if (!clean) return false;
  auto v = nlohmann::json::parse(*clean, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return false;
  const nlohmann::json* type = frame::FindMember(v, "msg_type");
  const nlohmann::json* parent = frame::FindMember(v, "parent_header");
  if (!type || !type->is_string() || *type != "kernel_info_reply") return false;
  if (!parent || !parent->is_object()) return false;
  const nlohmann::json* id = frame::FindMember(*parent, "msg_id");
  return id && id->is_string() && *id == kMsgId;
}

[[noreturn]] void fail(const std::string& what,
                       const std::vector<std::string>& texts) {
  fprintf(stderr, "%s\nmessages:\n", what.c_str());
  for (const auto& t : texts) fprintf(stderr, "  [%s]\n", t.c_str());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> texts;
  for (size_t start = 0;;) {
    size_t end = in.find('\0', start);
    texts.push_back(mc::fuzz::Grow(in.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::optional<size_t> first;
  for (size_t i = 0; i < texts.size() && !first; ++i) {
    if (answers(texts[i])) first = i;
  }

  Input::current = {&texts, 0};
  auto reply = theJKG().KernelInstanceDetails("k1");
  const int reads = Input::current.reads;
  if (!first) {
    if (reply) fail("the wait ended without the reply", texts);
    if (reads != static_cast<int>(texts.size())) {
      fail("the wait ended before the channel closed", texts);
    }
    return 0;
  }
  if (!reply) fail("the reply did not end the wait: " + reply.error().Text(), texts);
  if (reads != static_cast<int>(*first) + 1) {
    fail("the wait did not end at the first reply", texts);
  }
  if (reply->MessageType != "kernel_info_reply" ||
      reply->ParentHeader.MsgId != kMsgId) {
    fail("another message returned as the reply", texts);
  }
  return 0;
}
