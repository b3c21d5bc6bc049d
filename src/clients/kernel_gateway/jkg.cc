#include "clients/kernel_gateway/jkg.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "clients/kernel_gateway/kernel_message.h"
#include "clients/kernel_gateway/proxy.h"
#include "clients/uuid.h"
#include "frame/cluster/cluster_client.h"
#include "frame/http/curl_transport.h"
#include "frame/store/json_marshal.h"
#include "frame/terminal/color.h"
#include "frame/trace/logger.h"
#include "util/format.h"
#include "util/visible.h"

namespace mc::clients {

namespace {

using kernel_gateway::KernelChannel;
using models::JKGError;
using StatusMessages = std::map<int64_t, std::string>;

constexpr char kRestBase[] = "/gateway/default/jkg/api";
constexpr char kChannelsBase[] = "/gateway/default/jkgws/api/kernels/";

// Reads a success body that the caller does not need.
class Discard : public frame::Writer {
 public:
  Error Write(std::string_view) override { return Error(); }
};

// Settles a REST call: the operation's own message for a status of its
// table first, then the gateway's message, then the client's error.
Error outcome(const frame::DoResult& r, const JKGError* gateway,
              const StatusMessages& statuses,
              const std::function<std::string(const std::string&)>& failed) {
  if (r.response) {
    auto it = statuses.find(r.StatusCode());
    if (it != statuses.end()) return Error::Failed(it->second);
  }
  if (gateway && !gateway->Message.empty()) {
    return Error::Failed(
        util::Format("Server call failed: '%s'",
                     frame::FailureColor(util::VisibleText(gateway->Message))));
  }
  if (r.error) return Error::Failed(failed(r.error.Text()));
  return Error();
}

frame::ErrorTarget errorInto(JKGError* e) {
  return frame::ErrorInto(e, [](const JKGError& v) { return !v.Message.empty(); });
}

constexpr char kBadCredentials[] =
    "Server call failed. Credentials provided are not correct.";
constexpr char kBadPort[] =
    "Server call failed. Please check to see if port number is correct.";

std::string missingKernel(const std::string& id) {
  return util::Format("Server call failed. Kernel %s does not exist.", id);
}

}  // namespace

JKG::JKG(JKGConfig config, const frame::Client& client, JKGOptions options)
    : config_(std::move(config)), client_(client), options_(std::move(options)) {
  if (!options_.new_id) options_.new_id = [] { return NewUUIDV4(); };
}

std::string JKG::restURL(const std::string& tail) const {
  return config_.Host + kRestBase + tail;
}

Result<models::KernelSpecsResponse> JKG::KernelSpecs() const {
  models::KernelSpecsResponse out;
  frame::Request req = frame::GetRequest(restURL("/kernelspecs"));
  frame::DoResult r = client_.Do(req, frame::JSONInto(&out));
  if (Error e = outcome(r, nullptr, {{401, kBadCredentials}, {404, kBadPort}},
                        [](const std::string& text) {
                          return util::Format(
                              "Error retrieving kernel information %s", text);
                        })) {
    return e;
  }
  return out;
}

Result<models::KernelInfoResponse> JKG::KernelList() const {
  models::KernelInfoResponse out;
  JKGError gateway;
  frame::Request req = frame::GetRequest(restURL("/kernels"));
  frame::DoResult r =
      client_.Do(req, frame::JSONInto(&out), errorInto(&gateway));
  if (Error e = outcome(
          r, &gateway,
          {{401, kBadCredentials},
           {403,
            "Server call failed. Server is configured to not allow access. "
            "This method is not accessible when KernelGatewayApp.list_kernels "
            "is False."},
           {404, kBadPort}},
          [](const std::string& text) {
            return util::Format("Error retrieving kernel list %s", text);
          })) {
    return e;
  }
  return out;
}

Result<models::KernelInfo> JKG::RestartKernel(const std::string& id) const {
  models::KernelInfo out;
  frame::Request req = frame::PostRequest(
      restURL("/kernels/" + util::EscapePathSegment(id) + "/restart"));
  frame::DoResult r = client_.Do(req, frame::JSONInto(&out));
  if (Error e = outcome(
          r, nullptr,
          {{401, kBadCredentials},
           {404, missingKernel(id)},
           {500, util::Format(
                     "Server call failed. Unable to restart kernel %s.", id)}},
          [&id](const std::string& text) {
            return util::Format("Error restarting kernel %s: %s", id, text);
          })) {
    return e;
  }
  return out;
}

Error JKG::InterruptKernel(const std::string& id) const {
  Discard discard;
  JKGError gateway;
  frame::Request req = frame::PostRequest(
      restURL("/kernels/" + util::EscapePathSegment(id) + "/interrupt"));
  frame::DoResult r =
      client_.Do(req, frame::SinkInto(discard), errorInto(&gateway));
  return outcome(r, &gateway, {{401, kBadCredentials}, {404, missingKernel(id)}},
                 [&id](const std::string& text) {
                   return util::Format("Error interrupting kernel %s: %s", id,
                                       text);
                 });
}

Error JKG::DeleteKernel(const std::string& id) const {
  Discard discard;
  JKGError gateway;
  frame::Request req =
      frame::DeleteRequest(restURL("/kernels/" + util::EscapePathSegment(id)));
  frame::DoResult r =
      client_.Do(req, frame::SinkInto(discard), errorInto(&gateway));
  return outcome(r, &gateway, {{401, kBadCredentials}, {404, missingKernel(id)}},
                 [&id](const std::string& text) {
                   return util::Format("Error deleting kernel %s: %s", id,
                                       text);
                 });
}

Result<models::KernelInfo> JKG::CreateKernel(const std::string& spec) const {
  models::KernelInfo out;
  JKGError gateway;
  frame::Request req = frame::PostRequest(restURL("/kernels"));
  req.Body(models::ToJSON(models::KernelInfo{"", spec}));
  frame::DoResult r =
      client_.Do(req, frame::JSONInto(&out), errorInto(&gateway));
  if (Error e = outcome(
          r, &gateway,
          {{401, kBadCredentials},
           {403,
            "Server call failed. The maximum number of kernels have been "
            "created."},
           {404, kBadPort},
           {500,
            "Server call failed. Please check the kernel specification "
            "name."}},
          [&spec](const std::string& text) {
            return util::Format("Error creating kernel spec %s: %s", spec,
                                text);
          })) {
    return e;
  }
  return out;
}

Result<models::JKGMessage> JKG::KernelInstanceDetails(
    const std::string& id) const {
  auto& log = frame::Logger();
  const std::string escaped = util::EscapePathSegment(id);
  {
    Discard discard;
    frame::Request req = frame::GetRequest(restURL("/kernels/" + escaped));
    frame::DoResult r = client_.Do(req, frame::SinkInto(discard));
    // Only a missing kernel stops here; any other trouble shows in the
    // channel's own handshake.
    if (r.response && r.StatusCode() == 404) {
      return Error::Failed(util::Format("Kernel %s does not exist", id));
    }
  }

  // The channel's failures may quote the server (a handshake's reason).
  auto connectionFailed = [](const std::string& text) {
    return Error::Failed(util::Format(
        "An error occurred while making a web socket connection: %v",
        util::VisibleText(text)));
  };
  auto base = util::Parse(config_.Host);
  if (!base) return connectionFailed(base.error().Text());
  if (base->Scheme != "https") {
    // The header carries the password: it never leaves without TLS.
    return connectionFailed(util::Format(
        "the endpoint %s does not use https; credentials are sent only over "
        "TLS",
        util::Quote(base->Redacted())));
  }
  // The channel follows the rule of every other call: the run's
  // credentials, as the REST client holds them, go only where its HTTP
  // client would send them.
  const std::optional<frame::Credentials>& credentials = client_.credentials();
  const std::string authorization =
      credentials && client_.HTTPClient().scope().Allows(*base)
          ? credentials->authorization()
          : std::string();
  util::URL ws_url = *base;
  ws_url.Scheme = "wss";
  ws_url.User.reset();
  ws_url.Path += kChannelsBase + escaped + "/channels";
  ws_url.RawQuery.clear();
  ws_url.ForceQuery = false;
  ws_url.Fragment.clear();
  log.Printf("WebSocket URL: %s", ws_url.String());

  auto channel = options_.dial(ws_url, authorization);
  if (!channel) return connectionFailed(channel.error().Text());
  std::unique_ptr<KernelChannel> conn = std::move(*channel);
  const auto deadline =
      std::chrono::steady_clock::now() + options_.read_limit;

  auto msg_id = options_.new_id();
  if (!msg_id) return msg_id.error();
  models::JKGMessage request = kernel_gateway::NewKernelInfoRequest(
      credentials ? credentials->user() : std::string(), *msg_id,
      std::chrono::system_clock::now());
  if (log.Enabled()) {
    if (auto shown = frame::MarshalIndent(models::ToJSON(request))) {
      log.Printf("Outgoing Message: %s\n", *shown);
    }
  }
  if (Error e = conn->WriteText(kernel_gateway::WireText(request))) {
    return Error::Failed(
        util::Format("Unable to write message to web socket: %v", e.Text()));
  }

  for (;;) {
    auto text = conn->Read(deadline);
    if (!text) {
      log.Printf("Warning: %v", text.error().Text());
      break;
    }
    if (log.Enabled()) {
      log.Printf("Message Read: %s\n", kernel_gateway::IndentJSON(*text));
    }
    if (auto reply = kernel_gateway::ReadKernelInfoReply(*text, *msg_id)) {
      return std::move(*reply);
    }
  }
  return Error::Failed("Unable to obtain details about the kernel instance");
}

JKG JKGClient(JKGConfig config, const frame::Client& client,
              const frame::Environment& env) {
  // Copies, so the client does not depend on env's lifetime.
  frame::TLSRoots roots = frame::TLSRootsFromEnvironment(env);
  frame::MapEnvironment proxy_env;
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) {
    if (auto v = env.Get(name)) proxy_env.Set(name, *v);
  }
  // The opening is bounded like every other exchange: by the connect
  // limit, and sooner when the stall limit is set lower.
  const std::chrono::milliseconds handshake_limit = std::min<std::chrono::milliseconds>(
      kernel_gateway::ChannelOptions().handshake_limit,
      frame::StallLimitFromEnvironment(env));
  JKGOptions options;
  options.dial = [roots, proxy_env, handshake_limit](
                     const util::URL& url, const std::string& authorization)
      -> Result<std::unique_ptr<KernelChannel>> {
    auto proxy = kernel_gateway::ProxyFor(proxy_env, url);
    if (!proxy) return proxy.error();
    kernel_gateway::ChannelOptions channel;
    channel.roots = roots;
    channel.proxy = *proxy;
    channel.handshake_limit = handshake_limit;
    return kernel_gateway::NewWebSocketDialer(std::move(channel))
        ->Dial(url, authorization);
  };
  return JKG(std::move(config), client, std::move(options));
}

}  // namespace mc::clients
