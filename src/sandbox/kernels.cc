/*
 * Plays a Jupyter Kernel Gateway out of a map of kernel records: no Python process is started and
 * no submitted code is run. REST requests are split into path segments and create, read, update or
 * erase records, with the results sent back as JSON. A WebSocket path has to pass AcceptChannel
 * before Talk gets it, and Talk then answers messages until a send or receive fails. REST calls
 * and open channels share the map under mu_, which Talk takes just for short updates, so a quiet
 * client holds up nobody else.
 */
#include "sandbox/kernels.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "sandbox/wire.h"
#include "util/strings.h"
#include "util/url.h"

namespace mc::sandbox {
namespace {

using ordered_json = nlohmann::ordered_json;

constexpr size_t kMaxKernels = 8;

HttpResponse jsonAnswer(int status, const ordered_json& body) {
  return HttpResponse::With(status, PythonJSON(body));
}

HttpResponse kgError(int status, const std::string& reason, const std::string& message) {
  return jsonAnswer(status, ordered_json{{"reason", reason}, {"message", message}});
}

// Accepts 36 characters with dashes at 8, 13, 18 and 23, which leaves hex groups of 8, 4, 4, 4 and
// 12. Either case passes, and the version digit is not looked at.
bool uuidShaped(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

ordered_json spec(const std::string& name, const std::string& display,
                  const ordered_json& env) {
  ordered_json s;
  s["name"] = name;
  s["spec"] = {{"argv", {"/usr/bin/python3", "-m", "ipykernel_launcher", "-f", "{connection_file}"}},
               {"env", env},
               {"display_name", display},
               {"language", "python"},
               {"interrupt_mode", "signal"},
               {"metadata", ordered_json::object()}};
  s["resources"] = {{"logo-32x32", "/kernelspecs/" + name + "/logo-32x32.png"},
                    {"logo-64x64", "/kernelspecs/" + name + "/logo-64x64.png"}};
  return s;
}

// Drops empty pieces, so leading, doubled and trailing slashes make no difference: "/kernels//x/"
// gives "kernels" and "x". Percent escapes are left in place for the caller.
std::vector<std::string> segments(std::string_view rest) {
  std::vector<std::string> out;
  for (const std::string& p : util::Split(rest, '/')) {
    if (!p.empty()) out.push_back(p);
  }
  return out;
}

}  // namespace

// Needs mu_ held, and changes the kernel as well as describing it: the state goes into the JSON
// before it moves on, so the first model after creation says "starting" and the next one "idle".
std::string Kernels::modelLocked(Kernel& k) {
  ordered_json j;
  j["id"] = k.id;
  j["name"] = k.name;
  j["last_activity"] = JupyterTime(k.last_activity);
  j["execution_state"] = k.execution_state;
  j["connections"] = k.connections;
  // A kernel reports "starting" only until it is first looked at again.
  if (k.execution_state == "starting") k.execution_state = "idle";
  return PythonJSON(j);
}

HttpResponse Kernels::Rest(const HttpRequest& request, std::string_view rest) {
  std::vector<std::string> parts = segments(rest);
  const std::string& method = request.method;
  if (parts.size() == 1 && parts[0] == "kernelspecs" && method == "GET") {
    ordered_json specs;
    specs["python3"] = spec("python3", "Python 3", ordered_json::object());
    specs["pyspark3"] = spec(
        "pyspark3", "PySpark3",
        ordered_json{{"SPARK_HOME", "/opt/spark"},
                     {"PYSPARK_PYTHON", "/usr/bin/python3"},
                     {"PYSPARK_SUBMIT_ARGS",
                      "--master yarn --deploy-mode client --name jkg-pyspark pyspark-shell"}});
    return jsonAnswer(200, ordered_json{{"default", "python3"}, {"kernelspecs", specs}});
  }
  if (parts.empty() || parts[0] != "kernels" || parts.size() > 3) {
    return kgError(404, "Not Found", "");
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (parts.size() == 1) {
    if (method == "GET") {
      std::string out = "[";
      for (auto& [id, k] : kernels_) out += (out.size() > 1 ? ", " : "") + modelLocked(k);
      return HttpResponse::With(200, out + "]");
    }
    if (method != "POST") return kgError(405, "Method Not Allowed", "");
    std::string name = "python3";
    if (!request.body.empty()) {
      // With exceptions turned off, broken JSON comes back as a discarded value and is answered
      // with 400. A missing, empty or non-string name is no error and leaves python3 in place.
      nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
      if (body.is_discarded() || !body.is_object()) {
        return kgError(400, "Bad Request", "Invalid JSON in body of request");
      }
      if (body.contains("name") && body["name"].is_string() &&
          !body["name"].get<std::string>().empty()) {
        name = body["name"];
      }
    }
    if (name != "python3" && name != "pyspark3") {
      return jsonAnswer(500, ordered_json{{"reason", "Internal Server Error"},
                                          {"message", "No such kernel named " + name},
                                          {"traceback", "Traceback (most recent call last):\n"
                                                        "  ...\njupyter_client.kernelspec."
                                                        "NoSuchKernel: No such kernel named " +
                                                            name + "\n"}});
    }
    // Checked after the name, so an unknown kernel name gets its 500 even when the map is full.
    // With 8 kernels stored, a ninth POST is refused.
    if (kernels_.size() >= kMaxKernels) return kgError(403, "Forbidden", "Resource Limit");
    Kernel k;
    k.id = RandomUUID();
    k.name = name;
    k.last_activity = NowMillis();
    k.session = RandomHex(4) + "-" + RandomHex(12);
    // modelLocked has to work on the stored copy, not on k, or the step from "starting" to "idle"
    // would be lost and the next GET would say "starting" again.
    Kernel& stored = kernels_[k.id] = k;
    HttpResponse r = HttpResponse::With(201, modelLocked(stored));
    r.Header("Location", "/api/kernels/" + k.id);
    return r;
  }
  // A segment that cannot be unescaped is used raw, and the shape check then decides. A badly
  // shaped id gets 404 before the method is looked at.
  Result<std::string> decoded = util::PathUnescape(parts[1]);
  std::string id = decoded ? decoded.value() : parts[1];
  if (!uuidShaped(id)) return kgError(404, "Not Found", "");
  auto it = kernels_.find(id);
  if (parts.size() == 2) {
    if (method != "GET" && method != "DELETE") return kgError(405, "Method Not Allowed", "");
    if (it == kernels_.end()) return kgError(404, "Not Found", "Kernel does not exist: " + id);
    if (method == "GET") return HttpResponse::With(200, modelLocked(it->second));
    kernels_.erase(it);
    return HttpResponse::Empty(204);
  }
  if (method != "POST") return kgError(405, "Method Not Allowed", "");
  if (parts[2] == "interrupt") {
    if (it == kernels_.end()) {
      return jsonAnswer(404, ordered_json{{"message", "Kernel does not exist: " + id},
                                          {"reason", nullptr}});
    }
    it->second.last_activity = NowMillis();
    return HttpResponse::Empty(204);
  }
  if (parts[2] == "restart") {
    if (it == kernels_.end()) {
      return jsonAnswer(500, ordered_json{{"message", "Exception restarting kernel"},
                                          {"traceback", ""}});
    }
    it->second.last_activity = NowMillis();
    // Set before modelLocked runs, so a restart is reported as "idle" and not "starting". The id,
    // the session and the connection count carry over.
    it->second.execution_state = "idle";
    return HttpResponse::With(200, modelLocked(it->second));
  }
  return kgError(404, "Not Found", "");
}

// Gives the refusal to send, or nullopt to let the channel open. It reserves nothing: the kernel
// may be deleted before Talk starts, which is why Talk looks it up again. The id is compared
// without unescaping, as in Talk.
std::optional<HttpResponse> Kernels::AcceptChannel(std::string_view rest) {
  std::vector<std::string> parts = segments(rest);
  if (parts.size() != 3 || parts[0] != "kernels" || parts[2] != "channels" ||
      !uuidShaped(parts[1])) {
    return kgError(404, "Not Found", "");
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (kernels_.count(parts[1]) == 0) {
    return kgError(404, "Not Found", "Kernel does not exist: " + parts[1]);
  }
  return std::nullopt;
}

namespace {

// Builds the messages of one connection. counter points at a variable owned by the caller, which
// must outlive the frame, and session must be set before the first message.
struct Frame {
  std::string session;
  int* counter;

  ordered_json header(const std::string& type) {
    std::string id = session + "_4242_" + std::to_string((*counter)++);
    return ordered_json{{"msg_id", id},         {"msg_type", type},
                        {"username", "username"}, {"session", session},
                        {"date", JupyterTime(NowMillis())}, {"version", "5.3"}};
  }
  // header is called once and its id copied to the top level, since a second call would use up
  // another number and the two ids would differ.
  std::string make(const std::string& type, const ordered_json& parent,
                   const ordered_json& content, const std::string& channel) {
    ordered_json h = header(type);
    ordered_json m;
    m["header"] = h;
    m["msg_id"] = h["msg_id"];
    m["msg_type"] = type;
    m["parent_header"] = parent;
    m["metadata"] = ordered_json::object();
    m["content"] = content;
    m["buffers"] = ordered_json::array();
    m["channel"] = channel;
    return PythonJSON(m);
  }
  std::string status(const ordered_json& parent, const std::string& state) {
    return make("status", parent, ordered_json{{"execution_state", state}}, "iopub");
  }
};

ordered_json kernelInfo() {
  ordered_json c;
  c["status"] = "ok";
  c["protocol_version"] = "5.3";
  c["implementation"] = "ipython";
  c["implementation_version"] = "8.8.0";
  c["language_info"] = {{"name", "python"},
                        {"version", "3.11.2"},
                        {"mimetype", "text/x-python"},
                        {"codemirror_mode", {{"name", "ipython"}, {"version", 3}}},
                        {"pygments_lexer", "ipython3"},
                        {"nbconvert_exporter", "python"},
                        {"file_extension", ".py"}};
  c["banner"] = "Python 3.11.2 (main, Mar 13 2023, 12:18:29) [GCC 12.2.0]\n"
                "Type 'copyright', 'credits' or 'license' for more information\n"
                "IPython 8.8.0 -- An enhanced Interactive Python. Type '?' for help.\n";
  c["help_links"] = ordered_json::array(
      {{{"text", "Python Reference"}, {"url", "https://docs.python.org/3.11"}},
       {{"text", "IPython Reference"}, {"url", "https://ipython.org/documentation.html"}}});
  return c;
}

}  // namespace

// Call it with a path AcceptChannel has let through: at(1) throws when there is no second segment.
// It returns at once if the kernel is gone by now.
void Kernels::Talk(std::string_view rest, MessageChannel& channel) {
  std::vector<std::string> parts = segments(rest);
  std::string id = parts.at(1);
  Frame frame;
  int counter = 1;
  frame.counter = &counter;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = kernels_.find(id);
    if (it == kernels_.end()) return;
    frame.session = it->second.session;
    ++it->second.connections;
  }
  // On connect the server asks the kernel for its information itself; the
  // client sees the status messages of those requests first.
  ordered_json own{{"msg_id", RandomUUID() + "_7_0"},
                   {"msg_type", "kernel_info_request"},
                   {"username", "username"},
                   {"session", RandomUUID()},
                   {"date", JupyterTime(NowMillis())},
                   {"version", "5.3"}};
  bool open = !channel.Send(frame.status(own, "busy")) &&
              !channel.Send(frame.status(own, "idle"));
  while (open) {
    // Waits without mu_, since a client may stay silent for as long as it likes and REST calls
    // need the lock meanwhile.
    Result<std::string> text = channel.Receive();
    if (!text) break;
    nlohmann::ordered_json msg = nlohmann::ordered_json::parse(text.value(), nullptr, false);
    if (msg.is_discarded() || !msg.is_object() || !msg.contains("header") ||
        !msg["header"].is_object()) {
      continue;
    }
    ordered_json parent = msg["header"];
    std::string type = parent.value("msg_type", "");
    std::vector<std::string> answer;
    if (type == "kernel_info_request") {
      // The messages are built left to right, as a braced list guarantees, so their ids rise in
      // the order they are sent. Here the reply follows "idle"; for execute_request it comes
      // between "busy" and "idle".
      answer = {frame.status(parent, "busy"), frame.status(parent, "idle"),
                frame.make("kernel_info_reply", parent, kernelInfo(), "shell")};
    } else if (type == "execute_request") {
      // The code in the request is not read; each execution gets the same "ok" with a count of 1
      // and no output.
      answer = {frame.status(parent, "busy"),
                frame.make("execute_reply", parent,
                           ordered_json{{"status", "ok"}, {"execution_count", 1},
                                        {"user_expressions", ordered_json::object()},
                                        {"payload", ordered_json::array()}},
                           "shell"),
                frame.status(parent, "idle")};
    }
    for (const std::string& a : answer) {
      if (channel.Send(a)) {
        open = false;
        break;
      }
    }
    std::lock_guard<std::mutex> lock(mu_);
    // Looked up afresh each time because a DELETE may have erased the kernel, which would leave an
    // older iterator dangling.
    if (auto it = kernels_.find(id); it != kernels_.end()) it->second.last_activity = NowMillis();
  }
  std::lock_guard<std::mutex> lock(mu_);
  // Pairs with the increment at the start, however the loop ended. A deleted kernel has no count
  // left to lower.
  if (auto it = kernels_.find(id); it != kernels_.end()) --it->second.connections;
}

}  // namespace mc::sandbox
