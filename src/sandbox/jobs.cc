/*
 * Plays Livy's batches and YARN's application reports without running anything: a job is a record
 * whose state follows from its age. create puts it into sessions_; advanceLocked moves it through
 * submission, running and its end, and enters it in apps_ once it has an application id;
 * writeLogsLocked then puts aggregated logs into HDFS. The ticker thread and the request handlers
 * both call advanceLocked, so answers are current between ticks. mu_ guards both maps and their
 * jobs. A deleted batch leaves sessions_ but, if it was submitted, stays in apps_ for YARN's
 * reports and the log writer.
 */
#include "sandbox/jobs.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "logwriter/tfile_writer.h"
#include "sandbox/wire.h"
#include "util/format.h"
#include "util/strings.h"
#include "util/url.h"

namespace mc::sandbox {

using ordered_json = nlohmann::ordered_json;

namespace {

// The first node also hosts the driver, so the reports' container links use index 0.
// writeLogsLocked loops over exactly two nodes and has to change with this list.
constexpr const char* kNodes[] = {"worker1.sandbox.internal", "worker2.sandbox.internal"};
constexpr int kNodePort = 45454;
constexpr int kNodeHttpPort = 8042;
constexpr const char* kResourceManager = "http://rm.sandbox.internal:8088";

// The 16 members Livy's CreateBatchRequest knows.
constexpr const char* kBatchMembers[] = {
    "file", "proxyUser", "className", "args", "jars", "pyFiles", "files", "driverMemory",
    "driverCores", "executorMemory", "executorCores", "numExecutors", "archives",
    "queue", "name", "conf"};

HttpResponse livyMsg(int status, const std::string& msg) {
  return HttpResponse::With(status, ordered_json{{"msg", msg}}.dump());
}

// Livy's parse errors are a bare JSON string.
HttpResponse livyText(int status, const std::string& text) {
  return HttpResponse::With(status, nlohmann::json(text).dump());
}

// Formats in UTC with whole seconds, so 1999 ms counts as second 1. gmtime_r fills a local tm,
// which keeps concurrent calls apart.
std::string logTime(int64_t millis) {
  std::time_t secs = static_cast<std::time_t>(millis / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%y/%m/%d %H:%M:%S", &tm);
  return buf;
}

// The HDFS path of a job's file, for the files the sandbox holds.
std::optional<std::string> hdfsPathOf(const std::string& file) {
  // A plain absolute path is taken as it stands, without percent-decoding. For an hdfs URL the
  // host plays no part, so whatever name node it gives, the path is looked up in the sandbox.
  // Other schemes and relative names give nothing.
  if (!file.empty() && file[0] == '/') return file;
  Result<util::URL> url = util::Parse(file);
  if (!url || url.value().Scheme != "hdfs") return std::nullopt;
  Result<std::string> path = util::PathUnescape(url.value().Path);
  if (!path) return std::nullopt;
  return path.value();
}

std::string join(const std::vector<std::string>& items, const std::string& by) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? by : "") + items[i];
  return out;
}

}  // namespace

// One batch and, once submitted, its YARN application. create fills it before sharing it; after
// that it is read and changed with mu_ held.
struct Jobs::Job {
  int64_t id = 0;
  std::string name, file, owner;
  std::vector<std::string> args;
  // Progress is measured on the steady clock, so a change of the system time cannot skip or repeat
  // a state. The millisecond fields are wall-clock times for the reports.
  std::chrono::steady_clock::time_point created;
  int64_t started_ms = 0, finished_ms = 0;
  std::string state = "starting";  // Livy's
  // An empty app_id means not yet submitted, and an empty final_status means not yet ended;
  // ended() and several callers depend on this.
  std::string app_id, yarn_state, final_status;
  std::string failure;  // why the application will fail, or ""
  std::vector<std::string> out, err, diag;
  bool logs_written = false;
  // Set when the job ends; the logs are written at the first advance from then on.
  std::chrono::steady_clock::time_point logs_due;

  // Drops the 12 characters of "application_" and keeps the rest: application_17_0003 with n = 2
  // gives container_17_0003_01_000002. substr throws on an empty app_id, so call this only once
  // the job is submitted.
  std::string container(int n) const {
    return util::Format("container_%s_01_%06d", app_id.substr(12), n);
  }
  std::string attempt() const {
    return util::Format("appattempt_%s_000001", app_id.substr(12));
  }
  bool ended() const { return !final_status.empty(); }
  // YARN's logAggregationStatus.
  std::string logStatus() const {
    if (!ended()) return "NOT_START";
    return logs_written ? "SUCCEEDED" : "RUNNING";
  }

  // The headings are entries of their own, so even a new job has three log entries. Positions in
  // the log request count them too.
  std::vector<std::string> Log() const {
    std::vector<std::string> all{"stdout: "};
    all.insert(all.end(), out.begin(), out.end());
    all.push_back("\nstderr: ");
    all.insert(all.end(), err.begin(), err.end());
    all.push_back("\nYARN Diagnostics: ");
    all.insert(all.end(), diag.begin(), diag.end());
    return all;
  }

  ordered_json ToJSON(size_t last_lines) const {
    ordered_json j;
    j["id"] = id;
    j["name"] = name.empty() ? ordered_json() : ordered_json(name);
    j["owner"] = "knox";
    j["proxyUser"] = owner;
    j["state"] = state;
    j["appId"] = app_id.empty() ? ordered_json() : ordered_json(app_id);
    ordered_json info;
    // container(1) is evaluated only when there is an application id, which it needs. The link
    // goes back to null once the job has ended.
    info["driverLogUrl"] = app_id.empty() || ended()
                               ? ordered_json()
                               : ordered_json(util::Format(
                                     "http://%s:%d/node/containerlogs/%s/%s", kNodes[0],
                                     kNodeHttpPort, container(1), owner));
    info["sparkUiUrl"] = app_id.empty() ? ordered_json()
                                        : ordered_json(util::Format("%s/proxy/%s/",
                                                                    kResourceManager, app_id));
    j["appInfo"] = info;
    std::vector<std::string> log = Log();
    // Keeps the tail. A job that succeeded has 12 output lines and three headings, 15 entries, so
    // with last_lines = 10 the answer starts at entry 5, the ApplicationMaster host.
    size_t from = log.size() > last_lines ? log.size() - last_lines : 0;
    j["log"] = std::vector<std::string>(log.begin() + static_cast<long>(from), log.end());
    return j;
  }
};

Jobs::Jobs(Hdfs& hdfs, std::chrono::milliseconds pace,
           std::chrono::milliseconds log_lag)
    : hdfs_(hdfs), pace_(pace), log_lag_(log_lag), cluster_ts_(NowMillis()) {
  // Started in the constructor's body, when the members the thread uses have all been built.
  ticker_ = std::thread([this] { tickLoop(); });
}

Jobs::~Jobs() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under the lock, so the ticker cannot miss it between testing stopping_ and starting to
    // wait.
    stopping_ = true;
  }
  wake_.notify_all();
  ticker_.join();
}

void Jobs::tickLoop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    // Neither map is enough alone: apps_ holds deleted batches whose logs may still be due,
    // sessions_ holds jobs not yet submitted. A job in both is advanced twice, which does no harm
    // because each step checks that it has not happened. Jobs in apps_ already have an id, so this
    // loop does not insert into the map it walks.
    for (auto& [id, job] : apps_) advanceLocked(*job);
    for (auto& [id, job] : sessions_) advanceLocked(*job);
    // Gives up mu_ while waiting, which is when requests get their turn.
    wake_.wait_for(lock, std::chrono::milliseconds(100));
  }
}

// Requires mu_. Takes the job to the state its age calls for; repeated calls at the same age
// change nothing.
void Jobs::advanceLocked(Job& job) {
  if (job.ended()) {
    if (!job.logs_written && std::chrono::steady_clock::now() >= job.logs_due) {
      writeLogsLocked(job);
    }
    return;
  }
  // Whole paces since creation, so pace_ must not be zero. With a pace of 500 ms the job is
  // submitted at 1 s, runs at 1.5 s and ends at 4 s. The tests below are separate ifs in this
  // order, so a late call passes through the skipped states and still leaves their log lines.
  auto units = (std::chrono::steady_clock::now() - job.created) / pace_;
  int64_t now = NowMillis();
  if (units >= 2 && job.app_id.empty()) {
    job.app_id = util::Format("application_%d_%04d", cluster_ts_, next_app_++);
    job.started_ms = now;
    job.yarn_state = "ACCEPTED";
    // Only a reference to the job is at hand, so the shared pointer to store comes from sessions_.
    if (auto it = sessions_.find(job.id); it != sessions_.end()) apps_[job.app_id] = it->second;
    std::string t = logTime(now);
    job.out.push_back(t + " INFO Client: Submitting application " + job.app_id +
                      " to ResourceManager");
    job.out.push_back(t + " INFO YarnClientImpl: Submitted application " + job.app_id);
    job.out.push_back(t + " INFO Client: Application report for " + job.app_id +
                      " (state: ACCEPTED)");
  }
  if (units >= 3 && job.yarn_state == "ACCEPTED") {
    job.state = "running";
    job.yarn_state = "RUNNING";
    job.out.push_back(logTime(now) + " INFO Client: Application report for " + job.app_id +
                      " (state: RUNNING)");
  }
  if (units >= 8) finishLocked(job, job.failure.empty() ? "FINISHED" : "FAILED");
}

// Requires mu_ and a submitted job that has not ended. FINISHED gives final status SUCCEEDED and
// Livy's success; FAILED stays FAILED and gives dead; KILLED stays KILLED and gives killed.
void Jobs::finishLocked(Job& job, const std::string& yarn_state) {
  int64_t now = NowMillis();
  job.finished_ms = now;
  job.yarn_state = yarn_state;
  job.final_status = yarn_state == "FINISHED" ? "SUCCEEDED" : yarn_state;
  if (yarn_state == "KILLED") {
    job.state = "killed";
  } else {
    job.state = job.failure.empty() ? "success" : "dead";
  }
  job.out.push_back("\t ApplicationMaster host: 10.0.0.12");
  job.out.push_back("\t ApplicationMaster RPC port: 0");
  job.out.push_back("\t queue: default");
  job.out.push_back("\t start time: " + std::to_string(job.started_ms));
  job.out.push_back("\t final status: " + job.final_status);
  job.out.push_back(util::Format("\t tracking URL: %s/proxy/%s/", kResourceManager, job.app_id));
  job.out.push_back("\t user: " + job.owner);
  if (yarn_state == "KILLED") {
    job.diag.push_back("Application " + job.app_id + " was killed by user " + job.owner);
  }
  // A job killed before its planned failure reports the kill, not the failure.
  if (!job.failure.empty() && yarn_state != "KILLED") {
    job.err.push_back("Exception in thread \"main\" org.apache.spark.SparkException: "
                      "Application " + job.app_id + " finished with failed status");
    job.diag.push_back("Application " + job.app_id + " failed 1 times due to AM Container for " +
                       job.attempt() + " exited with  exitCode: 1");
  }
  job.out.push_back(logTime(now) + " INFO ShutdownHookManager: Shutdown hook called");
  job.logs_due = std::chrono::steady_clock::now() + log_lag_;
  // Without a lag the logs are in place before mu_ is released, so no request sees the job ended
  // with its logs outstanding.
  if (log_lag_.count() == 0) writeLogsLocked(job);
}

// Requires mu_, which stays held while the files are written. Builds the containers' texts first,
// then one aggregated file per node holding that node's containers.
void Jobs::writeLogsLocked(Job& job) {
  if (job.logs_written || job.app_id.empty()) return;
  // Set before the work, so a job gets one attempt at its logs even if a node's file fails below.
  job.logs_written = true;
  std::string args = join(job.args, ", ");
  std::string t = logTime(job.started_ms);
  // Ends in a newline because it is placed directly before the final status line; for a successful
  // job it is empty and adds no line.
  std::string outcome = job.failure.empty() ? "" : job.failure + "\n";
  using logwriter::LogFile;
  // The driver and one executor on the first node, two executors on the
  // second, as YARN spreads a small job.
  struct Container {
    int node;
    int number;
    std::vector<LogFile> logs;
  };
  std::vector<Container> containers;
  containers.push_back(
      {0, 1,
       {LogFile::Text("stderr",
                      util::Format("%s INFO ApplicationMaster: Registered signal handlers\n"
                                   "%s INFO ApplicationMaster: Starting the user application "
                                   "in a separate Thread\n"
                                   "%s INFO ApplicationMaster: User application: %s, "
                                   "arguments: [%s]\n%s%s INFO ApplicationMaster: Final app "
                                   "status: %s, exitCode: %d\n",
                                   t, t, t, job.file, args, outcome, t, job.final_status,
                                   job.failure.empty() ? 0 : 1)),
        LogFile::Text("stdout", util::Format("Running %s with arguments [%s]\n%s", job.file,
                                             args, job.failure.empty() ? "Done.\n" : ""))}});
  // Container 1 is the driver, so container n holds executor n - 1, which runs task n - 2:
  // container 3 is executor 2 with task 1. Containers 1 and 3 land on the first node, 2 and 4 on
  // the second.
  for (int n = 2; n <= 4; ++n) {
    containers.push_back(
        {n == 3 ? 0 : 1, n,
         {LogFile::Text("stderr",
                        util::Format("%s INFO CoarseGrainedExecutorBackend: Started executor "
                                     "%d for %s\n%s INFO Executor: Running task %d.0 in stage "
                                     "0.0 (TID %d)\n%s INFO Executor: Finished task %d.0 in "
                                     "stage 0.0 (TID %d)\n",
                                     t, n - 1, job.file, t, n - 2, n - 2, t, n - 2, n - 2)),
          LogFile::Text("stdout", util::Format("executor %d of %s [%s]\n", n - 1, job.file,
                                               args))}});
  }
  for (int node = 0; node < 2; ++node) {
    // The file is built outside HDFS and adopted once complete, so a reader does not find a
    // half-written log.
    std::filesystem::path scratch = hdfs_.ScratchFile("aggregated-log");
    logwriter::TFileWriter::Options options;
    auto writer = logwriter::TFileWriter::Create(scratch.string(), options);
    // A failure on one node leaves out that node's file only; the other is still tried.
    if (!writer) continue;
    logwriter::AggregatedLogWriter log(*writer.value());
    log.WriteVersion();
    log.WriteAcl({{"VIEW_APP", job.owner}, {"MODIFY_APP", job.owner}});
    log.WriteOwner(job.owner);
    for (const Container& c : containers) {
      if (c.node == node) log.WriteContainer(job.container(c.number), c.logs);
    }
    // Close returns an error that tests true on failure. The unfinished file is then removed, and
    // a failure to remove it is ignored through ec.
    if (writer.value()->Close()) {
      std::error_code ec;
      std::filesystem::remove(scratch, ec);
      continue;
    }
    (void)hdfs_.Adopt(scratch, util::Format("/app-logs/livy/logs/%s/%s_%d", job.app_id,
                                            kNodes[node], kNodePort));
  }
}

HttpResponse Jobs::Livy(const HttpRequest& request, std::string_view rest) {
  // Empty parts are dropped, so /batches/ is the same as /batches. What remains is batches, then a
  // key, then state or log.
  std::vector<std::string> parts;
  for (const std::string& p : util::Split(rest, '/')) {
    if (!p.empty()) parts.push_back(p);
  }
  if (parts.empty() || parts[0] != "batches") return HttpResponse::Empty(404);
  if (parts.size() == 1) {
    if (request.method == "POST") return create(request);
    if (request.method == "GET") return list(request);
    return HttpResponse::Empty(405);
  }
  if (parts.size() > 3) return HttpResponse::Empty(404);
  Result<std::string> typed = util::PathUnescape(parts[1]);
  if (!typed) return HttpResponse::Empty(404);
  const std::string& key = typed.value();
  std::lock_guard<std::mutex> lock(mu_);
  std::shared_ptr<Job> job;
  // Digits with an optional minus sign make an id; anything else is a name. The search starts
  // after the sign, so a lone minus would pass and is excluded separately. A job named 42 can
  // therefore be reached only by its id.
  bool numeric = !key.empty() && key.find_first_not_of("0123456789", key[0] == '-' ? 1 : 0) ==
                                     std::string::npos && key != "-";
  if (numeric) {
    long long id = 0;
    try {
      id = std::stoll(key);
    } catch (const std::exception&) {
      // A number too long for stoll is made to fail the range check below, so it gets the same 400
      // as 3000000000.
      id = INT64_MAX;
    }
    if (id > INT32_MAX || id < INT32_MIN) {
      return livyMsg(400, "For input string: \"" + key + "\"");
    }
    auto it = sessions_.find(id);
    if (it != sessions_.end()) job = it->second;
  } else {
    // create refuses duplicate names, so at most one job can match.
    for (auto& [id, j] : sessions_) {
      if (j->name == key) job = j;
    }
  }
  if (!job) return livyMsg(404, "Session '" + key + "' not found.");
  advanceLocked(*job);
  if (parts.size() == 2 && request.method == "GET") {
    return HttpResponse::With(200, job->ToJSON(10).dump());
  }
  if (parts.size() == 2 && request.method == "DELETE") {
    // A submitted job is ended as killed and lives on in apps_ until its logs are written and
    // beyond. One without an application is in sessions_ alone and is gone after the erase.
    if (!job->ended() && !job->app_id.empty()) finishLocked(*job, "KILLED");
    if (!job->ended()) job->state = "killed";
    sessions_.erase(job->id);
    return livyMsg(200, "deleted");
  }
  if (parts.size() == 3 && parts[2] == "state" && request.method == "GET") {
    return HttpResponse::With(200, ordered_json{{"id", job->id}, {"state", job->state}}.dump());
  }
  if (parts.size() == 3 && parts[2] == "log" && request.method == "GET") {
    std::vector<std::string> log = job->Log();
    int64_t total = static_cast<int64_t>(log.size());
    // from = -1 stands for the end of the log. With 15 entries and size = 4 the window is 11 to
    // 15; from = 12 with the default size is cut to 12 to 15, and from = 20 becomes 15 and gives
    // an empty list.
    int64_t size = 100, from = -1;
    try {
      if (auto s = request.Query("size")) size = std::stoll(*s);
      if (auto f = request.Query("from")) from = std::stoll(*f);
    } catch (const std::exception&) {
      return livyMsg(400, "For input string: \"" + request.query + "\"");
    }
    if (size < 0) size = 0;
    if (from < 0) from = std::max<int64_t>(0, total - size);
    from = std::min(from, total);
    int64_t until = std::min(total, from + size);
    ordered_json j;
    j["id"] = job->id;
    j["from"] = from;
    j["total"] = total;
    j["log"] = std::vector<std::string>(log.begin() + from, log.begin() + until);
    return HttpResponse::With(200, j.dump());
  }
  return HttpResponse::Empty(404);
}

HttpResponse Jobs::create(const HttpRequest& request) {
  // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
  nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded()) {
    return livyText(400, "Unexpected end-of-input or character in the request body, "
                         "which is not a JSON object");
  }
  if (!body.is_object()) {
    return livyText(400, "Cannot deserialize instance of "
                         "`org.apache.livy.server.batch.CreateBatchRequest` out of " +
                             std::string(body.type_name()) + " token");
  }
  // Runs before the file check, so a body with an unknown member and no file is told about the
  // member.
  for (const auto& [member, value] : body.items()) {
    bool known = false;
    for (const char* k : kBatchMembers) known = known || member == k;
    if (!known) {
      return livyText(400, "Unrecognized field \"" + member +
                               "\" (class org.apache.livy.server.batch.CreateBatchRequest), "
                               "not marked as ignorable (16 known properties: \"file\", "
                               "\"proxyUser\", \"className\", \"args\", \"jars\", "
                               "\"pyFiles\", \"files\", \"driverMemory\", \"driverCores\", "
                               "\"executorMemory\", \"executorCores\", \"numExecutors\", "
                               "\"archives\", \"queue\", \"name\", \"conf\"])");
    }
  }
  auto job = std::make_shared<Job>();
  if (!body.contains("file") || !body["file"].is_string() ||
      body["file"].get<std::string>().empty()) {
    return livyMsg(400, "Rejected, Reason: requirement failed: File is required.");
  }
  job->file = body["file"].get<std::string>();
  if (body.contains("name") && body["name"].is_string()) job->name = body["name"];
  if (body.contains("args")) {
    if (!body["args"].is_array()) return livyText(400, "Cannot deserialize \"args\"");
    for (const auto& a : body["args"]) {
      // Arguments that are not strings are passed on as their JSON text, so 5 becomes "5" and true
      // becomes "true".
      job->args.push_back(a.is_string() ? a.get<std::string>() : a.dump());
    }
  }
  // Knox puts the authenticated user in, whatever the body says.
  job->owner = hdfs_.user();
  // The outcome is settled now by looking at the script's text, and shows only when the job ends.
  // An unreadable file is therefore accepted and fails later, as does a script with sys.exit(1)
  // anywhere or a raise at the start of a line; an indented raise does not count. A file outside
  // HDFS is not looked at and succeeds.
  std::optional<std::string> path = hdfsPathOf(job->file);
  if (path) {
    Result<std::string> content = hdfs_.Read(*path);
    if (!content) {
      job->failure = "java.io.FileNotFoundException: File does not exist: " + job->file;
    } else if (content.value().find("sys.exit(1)") != std::string::npos ||
               content.value().find("\nraise ") != std::string::npos ||
               content.value().rfind("raise ", 0) == 0) {
      job->failure = "Traceback (most recent call last):\n  File \"" + job->file +
                     "\"\nRuntimeError: the application failed";
    }
  }
  // Taken after the HDFS read, so other requests do not wait for it. The name check and the
  // insertion share one lock, so two requests with the same name cannot both get in.
  std::lock_guard<std::mutex> lock(mu_);
  if (!job->name.empty()) {
    // Ended jobs still hold their names; deleting a job frees its name.
    for (auto& [id, j] : sessions_) {
      if (j->name == job->name) {
        return livyMsg(400, "Duplicate session name: " + job->name);
      }
    }
  }
  job->id = next_id_++;
  // The job's age counts from here, after the file has been read.
  job->created = std::chrono::steady_clock::now();
  sessions_[job->id] = job;
  HttpResponse r = HttpResponse::With(201, job->ToJSON(10).dump());
  r.Header("Location", "/batches/" + std::to_string(job->id));
  return r;
}

HttpResponse Jobs::list(const HttpRequest& request) {
  int64_t from = 0, size = 100;
  for (const char* name : {"from", "size"}) {
    std::optional<std::string> v = request.Query(name);
    if (!v) continue;
    try {
      size_t used = 0;
      long long n = std::stoll(*v, &used);
      // stoll stops at the first character it cannot use: for 10x it reads two of three, so the
      // lengths differ. The throw joins this case and the range check to stoll's own failures.
      if (used != v->size() || n > INT32_MAX || n < INT32_MIN) throw std::out_of_range(*v);
      (std::string(name) == "from" ? from : size) = n;
    } catch (const std::exception&) {
      return livyMsg(400, "For input string: \"" + *v + "\"");
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  ordered_json sessions = ordered_json::array();
  int64_t index = 0;
  // The window counts positions, not ids: from = 2 and size = 2 return the third and fourth job.
  // Jobs outside it are advanced as well, and total counts them.
  for (auto& [id, job] : sessions_) {
    advanceLocked(*job);
    if (index >= from && index < from + size) sessions.push_back(job->ToJSON(10));
    ++index;
  }
  ordered_json j;
  j["from"] = from;
  j["total"] = static_cast<int64_t>(sessions_.size());
  j["sessions"] = sessions;
  return HttpResponse::With(200, j.dump());
}

// The application's report, with the members a ResourceManager of Hadoop 3
// sends that matter to a client.
HttpResponse Jobs::app(const Job& job) const {
  // Requires mu_ and a submitted job, which Yarn ensures by taking jobs from apps_.
  ordered_json a;
  a["id"] = job.app_id;
  a["user"] = job.owner;
  a["name"] = job.name.empty() ? "livy-batch-" + std::to_string(job.id) : job.name;
  a["queue"] = "default";
  a["state"] = job.yarn_state;
  a["finalStatus"] = job.ended() ? job.final_status : "UNDEFINED";
  a["progress"] = job.ended() ? 100.0 : 10.0;
  a["trackingUI"] = job.ended() ? "History" : "ApplicationMaster";
  a["trackingUrl"] = util::Format("%s/proxy/%s/", kResourceManager, job.app_id);
  a["diagnostics"] = join(job.diag, "\n");
  a["clusterId"] = cluster_ts_;
  a["applicationType"] = "SPARK";
  a["startedTime"] = job.started_ms;
  a["finishedTime"] = job.finished_ms;
  // Grows until the job ends and then stays at finish minus start.
  a["elapsedTime"] = (job.ended() ? job.finished_ms : NowMillis()) - job.started_ms;
  a["amContainerLogs"] = util::Format("http://%s:%d/node/containerlogs/%s/%s", kNodes[0],
                                      kNodeHttpPort, job.container(1), job.owner);
  a["amHostHttpAddress"] = util::Format("%s:%d", kNodes[0], kNodeHttpPort);
  a["logAggregationStatus"] = job.logStatus();
  a["unmanagedApplication"] = false;
  return HttpResponse::With(200, ordered_json{{"app", a}}.dump(),
                            "application/json; charset=utf-8");
}

HttpResponse Jobs::Yarn(const HttpRequest& request, std::string_view rest) {
  auto notFound = [](const std::string& message) {
    return RemoteException(404, "NotFoundException",
                           "org.apache.hadoop.yarn.webapp.NotFoundException",
                           "java.lang.Exception: " + message, true);
  };
  // The leading slash yields an empty first part, so an application's path has four parts, and
  // five with state or appattempts.
  std::vector<std::string> parts = util::Split(rest, '/');
  // "", "cluster", "apps", id[, what]
  if ((parts.size() != 5 && parts.size() != 4) || !parts[0].empty() || parts[1] != "cluster" ||
      parts[2] != "apps" || request.method != "GET" ||
      (parts.size() == 5 && parts[4] != "state" && parts[4] != "appattempts")) {
    return notFound("Not Found");
  }
  Result<std::string> decoded = util::PathUnescape(parts[3]);
  // An id that cannot be decoded is used as it came, and then fails one of the checks below.
  std::string app_id = decoded ? decoded.value() : parts[3];
  // Text without the prefix is a bad request; a well-formed id that no job has is a 404.
  if (app_id.rfind("application_", 0) != 0) {
    return RemoteException(
        400, "BadRequestException", "org.apache.hadoop.yarn.webapp.BadRequestException",
        "java.lang.IllegalArgumentException: Invalid ApplicationId prefix: " + app_id +
            ". The valid ApplicationId should start with prefix application",
        true);
  }
  std::lock_guard<std::mutex> lock(mu_);
  auto it = apps_.find(app_id);
  if (it == apps_.end()) return notFound("app with id: " + app_id + " not found");
  Job& job = *it->second;
  advanceLocked(job);
  if (parts.size() == 4) return app(job);
  if (parts[4] == "state") {
    return HttpResponse::With(200, ordered_json{{"state", job.yarn_state}}.dump(),
                              "application/json; charset=utf-8");
  }
  // An application here has a single attempt, whose number agrees with the ending 000001 that
  // attempt() gives.
  ordered_json attempt;
  attempt["id"] = 1;
  attempt["startTime"] = job.started_ms;
  attempt["finishedTime"] = job.finished_ms;
  attempt["containerId"] = job.container(1);
  attempt["nodeHttpAddress"] = util::Format("%s:%d", kNodes[0], kNodeHttpPort);
  attempt["nodeId"] = util::Format("%s:%d", kNodes[0], kNodePort);
  attempt["logsLink"] = util::Format("http://%s:%d/node/containerlogs/%s/%s", kNodes[0],
                                     kNodeHttpPort, job.container(1), job.owner);
  attempt["blacklistedNodes"] = "";
  attempt["nodesBlacklistedBySystem"] = "";
  attempt["appAttemptId"] = job.attempt();
  attempt["exportPorts"] = "";
  // Before the end the attempt counts as running, even while the application itself is still
  // ACCEPTED.
  attempt["appAttemptState"] = job.ended() ? job.yarn_state : "RUNNING";
  return HttpResponse::With(
      200, ordered_json{{"appAttempts", {{"appAttempt", ordered_json::array({attempt})}}}}.dump(),
      "application/json; charset=utf-8");
}

}  // namespace mc::sandbox
