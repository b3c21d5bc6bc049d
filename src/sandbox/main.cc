// marlow-compute-sandbox: a local cluster gateway to try the plug-in on.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sandbox/ambari.h"
#include "sandbox/certificates.h"
#include "sandbox/gateway.h"
#include "sandbox/https_server.h"
#include "sandbox/jobs.h"
#include "sandbox/kernels.h"
#include "sandbox/webhdfs.h"
#include "sandbox/wire.h"

namespace fs = std::filesystem;
using namespace mc::sandbox;

namespace {

constexpr const char* kUsage =
    "Usage: marlow-compute-sandbox [--port N] [--ambari-port N] [--state DIR]\n"
    "                              [--user NAME] [--password TEXT] [--pace SECONDS]\n"
    "                              [--log-lag SECONDS]\n"
    "\n"
    "Serves a small stateful cluster on 127.0.0.1 for the marlow-compute plug-in:\n"
    "the Knox gateway (Livy, WebHDFS, YARN, Jupyter Kernel Gateway) on --port and\n"
    "Ambari on --ambari-port, over HTTPS with a throwaway CA made at start.\n"
    "\n"
    "  --port N         gateway port; 0 (the default) takes any free port\n"
    "  --ambari-port N  Ambari port; 0 (the default) takes any free port\n"
    "  --state DIR      keep HDFS and the CA in DIR (kept at exit); by default a\n"
    "                   fresh folder that is removed at exit\n"
    "  --user NAME      the one user of the cluster (default alice)\n"
    "  --password TEXT  its password; by default MC_SANDBOX_PASSWORD, or a random\n"
    "                   one, printed at start\n"
    "  --pace SECONDS   length of one step of the batch clock (default 1): a job\n"
    "                   gets its YARN application after 2 steps and ends after 8\n"
    "  --log-lag SECONDS  how long after a job's end its aggregated logs appear\n"
    "                   (default 0: at once); YARN reports them RUNNING until then\n";

struct Options {
  int port = 0;
  int ambari_port = 0;
  std::string state;
  std::string user = "alice";
  std::string password;
  double pace = 1.0;
  double log_lag = 0;
};

// Leaves *out alone on failure. strtol gives 0 for an empty string, which would pass as "any free
// port", so that case is tested by itself; "80x" fails because end stops at the x.
bool parsePort(const char* text, int* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || v < 0 || v > 65535) return false;
  *out = static_cast<int>(v);
  return true;
}

// Returns 2 so that main can return it directly; failures after the options are read give 1.
int usageError(const std::string& message) {
  std::fprintf(stderr, "marlow-compute-sandbox: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

// Writes a file readable by its owner only.
bool writePrivate(const fs::path& path, const std::string& text) {
  // An existing file keeps its old mode through fopen, so the mode is set on the open file, before
  // the text goes in.
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  ::fchmod(fileno(f), 0600);
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first in the expression so that the file is closed even after a short write; it
  // also reports errors in flushing buffered text.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // Read before the options so that --password overrides it.
  if (const char* pw = std::getenv("MC_SANDBOX_PASSWORD")) o.password = pw;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= args.size()) return usageError("unknown option or missing value: " + a);
    const std::string& v = args[++i];
    if (a == "--port") {
      if (!parsePort(v.c_str(), &o.port)) return usageError("not a port: " + v);
    } else if (a == "--ambari-port") {
      if (!parsePort(v.c_str(), &o.ambari_port)) return usageError("not a port: " + v);
    } else if (a == "--state") {
      o.state = v;
    } else if (a == "--user") {
      // Apart from the colon, which ends the user name in HTTP Basic credentials, these are names
      // that cannot serve as a single path component.
      if (v.empty() || v.find_first_of("/:") != std::string::npos || v == "." || v == "..") {
        return usageError("not a user name: " + v);
      }
      o.user = v;
    } else if (a == "--password") {
      o.password = v;
    } else if (a == "--pace") {
      char* end = nullptr;
      o.pace = std::strtod(v.c_str(), &end);
      // The range is written as a negated test so that "nan", which strtod accepts and which fails
      // both comparisons, is refused too. The lower bound keeps the pace at 10 ms or more after
      // conversion.
      if (v.empty() || *end != '\0' || !(o.pace >= 0.01 && o.pace <= 3600)) {
        return usageError("not a pace in seconds (0.01 to 3600): " + v);
      }
    } else if (a == "--log-lag") {
      char* end = nullptr;
      o.log_lag = std::strtod(v.c_str(), &end);
      // strtod gives 0 for an empty string, and 0 is a valid lag, so the empty value needs its own
      // test.
      if (v.empty() || *end != '\0' || !(o.log_lag >= 0 && o.log_lag <= 3600)) {
        return usageError("not a lag in seconds (0 to 3600): " + v);
      }
    } else {
      return usageError("unknown option: " + a);
    }
  }
  if (o.password.empty()) o.password = RandomHex(8);

  // Signals are taken by sigwait below; every thread started from here on
  // inherits the blocked mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A write to a connection the client has closed then fails with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  bool own_state = o.state.empty();
  fs::path state;
  std::error_code ec;
  if (own_state) {
    // mkdtemp writes the chosen name over the X's, so it needs a string of its own to change.
    std::string tmpl = (fs::temp_directory_path(ec) / "mc-sandbox-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::fprintf(stderr, "marlow-compute-sandbox: cannot make a state folder: %s\n",
                   std::strerror(errno));
      return 1;
    }
    state = tmpl;
  } else {
    // Made absolute because the path is printed for use in a shell that may be in another folder.
    state = fs::absolute(o.state, ec);
    fs::create_directories(state, ec);
    if (!fs::is_directory(state, ec)) {
      std::fprintf(stderr, "marlow-compute-sandbox: cannot use %s as state folder\n",
                   o.state.c_str());
      return 1;
    }
  }
  ::chmod(state.c_str(), 0700);
  fs::remove_all(state / "scratch", ec);

  int status = 0;
  {
    // The servers, jobs and HDFS live in this block so that their destructors have run before the
    // folders are removed below; the servers, declared last, go first.
    mc::Result<Certificates> certs = MakeCertificates({"127.0.0.1", "localhost"});
    fs::path ca_file = state / "ca.pem";
    Hdfs hdfs(state / "hdfs", state / "scratch", o.user);
    // init holds the first failure of three steps: certificates, HDFS, CA file. The later steps
    // are skipped once it is set, so certs.value() is read just when there is one.
    mc::Error init = certs ? hdfs.Init() : certs.error();
    if (!init && !writePrivate(ca_file, certs.value().ca_pem)) {
      init = mc::Error::Failed("cannot write " + ca_file.string());
    }
    if (init) {
      std::fprintf(stderr, "marlow-compute-sandbox: %s\n", init.Text().c_str());
      if (own_state) fs::remove_all(state, ec);
      return 1;
    }
    // The cast drops fractions of a millisecond: 0.25 s gives 250 ms, 0.0125 s gives 12 ms.
    Jobs jobs(hdfs, std::chrono::milliseconds(static_cast<int64_t>(o.pace * 1000)),
              std::chrono::milliseconds(static_cast<int64_t>(o.log_lag * 1000)));
    Kernels kernels;
    Gateway gateway(o.user, o.password, hdfs, jobs, kernels);
    Ambari ambari(o.user, o.password);
    auto knox = HttpsServer::Start(o.port, certs.value().server_chain_pem,
                                   certs.value().server_key_pem, gateway);
    auto ambari_server =
        knox ? HttpsServer::Start(o.ambari_port, certs.value().server_chain_pem,
                                  certs.value().server_key_pem, ambari)
             : mc::Result<std::unique_ptr<HttpsServer>>(knox.error());
    if (!knox || !ambari_server) {
      std::fprintf(stderr, "marlow-compute-sandbox: %s\n",
                   (!knox ? knox.error() : ambari_server.error()).Text().c_str());
      status = 1;
    } else {
      // With port 0 the real number is known only after Start, so the base URLs are set here from
      // the ports read back.
      int kp = knox.value()->port(), ap = ambari_server.value()->port();
      std::string base = "https://127.0.0.1:" + std::to_string(kp);
      hdfs.SetBaseURL(base);
      ambari.SetBaseURL("https://127.0.0.1:" + std::to_string(ap));
      nlohmann::ordered_json info{{"knoxPort", kp},
                                  {"ambariPort", ap},
                                  {"user", o.user},
                                  {"caFile", ca_file.string()},
                                  {"pid", static_cast<int64_t>(getpid())}};
      // Written once both servers are up and removed after they stop. The password is left out of
      // it.
      writePrivate(state / "sandbox.json", info.dump(2) + "\n");
      std::printf(
          "marlow-compute sandbox is running.\n"
          "  gateway (Knox):  %s/gateway/default\n"
          "  Ambari:          https://127.0.0.1:%d\n"
          "  user:            %s\n"
          "  password:        %s\n"
          "  state folder:    %s%s\n"
          "  batch clock:     %g s per step\n"
          "\n"
          "Point the plug-in at it:\n"
          "  export SSL_CERT_FILE=%s\n"
          "  printf '%d\\n%d\\n' | qln mc endpoint https://127.0.0.1\n"
          "  qln mc username %s\n"
          "and give --password with each command (or type it when asked).\n"
          "Stop with Control-C.\n",
          base.c_str(), ap, o.user.c_str(), o.password.c_str(), state.c_str(),
          own_state ? " (removed at exit)" : "", o.pace, ca_file.c_str(), ap, kp,
          o.user.c_str());
      // Output to a pipe or file is buffered, and the wait below would hold the text back until
      // exit.
      std::fflush(stdout);
      int sig = 0;
      // The signals are blocked, so one that came during start-up is still pending and ends the
      // wait at once.
      sigwait(&stop_signals, &sig);
      std::printf("Stopping (%s).\n", sig == SIGINT ? "interrupt" : "terminate");
      knox.value()->Stop();
      ambari_server.value()->Stop();
      fs::remove(state / "sandbox.json", ec);
    }
  }
  // Also reached when a server failed to start. A folder given with --state loses its scratch part
  // and keeps HDFS and the CA.
  fs::remove_all(state / "scratch", ec);
  if (own_state) fs::remove_all(state, ec);
  std::fflush(stdout);
  return status;
}
