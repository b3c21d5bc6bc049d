/*
 * Declares spark-submit and runs it: it reads the options, stages local files in HDFS if asked to,
 * posts a batch to Livy and reports the job, waiting for an application ID if there is none yet.
 * The file references pass from the arguments through staging, which may swap them for HDFS URLs,
 * into the request, so the request has to be built after staging. Options that were not given hold
 * a marker value until the request is built; there they become empty or zero, which the text
 * helpers leave out of the command line for repeating the submission.
 */
#include "commands/spark_submit/submit_cmd.h"

#include <memory>
#include <string_view>

#include "clients/livy/livy_client.h"
#include "commands/kit/cluster_start.h"
#include "commands/kit/common.h"
#include "commands/spark_submit/staging.h"
#include "frame/command/flags.h"
#include "frame/command/output.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "frame/trace/logger.h"
#include "frame/trace/sanitize.h"
#include "jobs/app_id_wait.h"
#include "jobs/batch_record.h"
#include "jobs/livy_judgement.h"
#include "jobs/names.h"
#include "util/format.h"
#include "util/json_text.h"
#include "util/visible.h"

namespace mc::commands {

namespace {

// The last member of each entry tells whether the flag takes a value, so the two switches at the
// end pass false. runSubmit looks up descriptions by these names, so a flag added here must be
// bound there under the same spelling.
std::vector<frame::Flag> submitFlags() {
  std::vector<frame::Flag> f = CommonPair();
  const std::pair<const char*, const char*> values[] = {
      {"proxyUser", "User to impersonate when running the job"},
      {"className", "Application Java/Spark main class"},
      {"args",
       "Command line arguments for the application. Argument can be repeated "
       "multiple times."},
      {"jars",
       "Jars to be used in this Job. Argument can be repeated multiple "
       "times."},
      {"pyFiles",
       "Python files to be used in this job. Argument can be repeated "
       "multiple times."},
      {"files",
       "Files to be used in this job. Argument can be repeated multiple "
       "times."},
      {"driverMemory", "Amount of memory to use for the driver process"},
      {"driverCores", "Number of cores to use for the driver process"},
      {"executorMemory", "Amount of memory to use per executor process"},
      {"executorCores", "Number of cores to use for each executor"},
      {"numExecutors", "Number of executors to launch for this session"},
      {"archives",
       "Archives to be used in this session. Argument can be repeated "
       "multiple times."},
      {"queue", "The name of the YARN queue to which submitted"},
      {"name", "The name of this session"},
      {"conf",
       "Spark configuration property. Provide a single name=value pair. "
       "Argument can be repeated multiple times."},
  };
  for (const auto& [name, description] : values)
    f.push_back({name, description, true});
  f.push_back({"asynchronous",
               "Execute spark submit and return immediately without waiting "
               "for an application ID",
               false});
  f.push_back({"upload",
               "If set, all file related arguments will be treated as local "
               "file system references and will be uploaded to HDFS. Once "
               "uploaded, spark submit will refer to the files in their HDFS "
               "locations. If this is set, any URI references such as "
               "<scheme>://<host:port>/<path> will be treated as an error.",
               false});
  return f;
}

// formatArg recognises this text by its value and prints it without quotes, which its spaces and
// angle brackets would otherwise call for.
constexpr char kPasswordPlaceholder[] = "<YOUR PASSWORD HERE>";

// Gives the flag, the value quoted for a shell and a closing space, so the pieces can be joined
// without separators and an empty value leaves no gap. "--name" with "my job" gives "--name 'my
// job' ".
std::string formatArg(std::string_view name, const std::string& value) {
  if (value.empty()) return "";
  std::string shown =
      value == kPasswordPlaceholder ? value : ShellQuote(value);
  return util::Format("%s %s ", name, shown);
}

// Zero stands for "not given" in a request, so it prints nothing.
std::string formatArgInt(std::string_view name, int64_t value) {
  if (value == 0) return "";
  return util::Format("%s %d ", name, value);
}

std::string formatArgs(std::string_view name,
                       const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& v : values) out += formatArg(name, v);
  return out;
}

// Lists and pairs in the debug trace, as "[a b]" and a JSON object, whose
// members the sanitiser knows how to hide (a spark.password, say).
std::string listText(const std::vector<std::string>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ' ';
    out += values[i];
  }
  return out + "]";
}

std::string mapText(const std::map<std::string, std::string>& values) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : values) {
    if (!first) out += ',';
    first = false;
    out += util::JSONString(k) + ":" + util::JSONString(v);
  }
  return out + "}";
}

// The options of one run, as parsed.
struct SubmitOptions {
  // kNotSet marks an option the user did not give. runSubmit passes the same default to the
  // parser, and given() turns it into an empty string for the request.
  std::string proxyUser = kNotSet, className = kNotSet,
              driverMemory = kNotSet, executorMemory = kNotSet,
              queue = kNotSet, name = kNotSet;
  frame::arrayFlags args, jars, pyFiles, files, archives;
  int64_t driverCores = -1, executorCores = -1, numExecutors = -1;
  frame::mapFlags conf;
  bool asynchronous = false, upload = false;
};

// The file lists come from refs and not from o, because o keeps what the user typed. The second
// call, after staging, therefore shows the HDFS URLs.
void traceInputs(const char* title, const std::string& file,
                 const SubmitOptions& o, const FileReferences& refs) {
  frame::Printer& log = frame::Logger();
  // Returns before the long text is put together when nobody would read it.
  if (!log.Enabled()) return;
  // The finished text goes through Sanitize as a whole, since arguments and configuration values
  // may hold secrets.
  log.Write(frame::Sanitize(util::Format(
      "DEBUG: %s\n\n file %s\n proxyUser %s\n className %s\n inputArgs "
      "%s\n jars %s\n pyFiles %s\n files %s\n driverMemory %s\n "
      "driverCores %d\n executorMemory %s\n executorCores %d\n "
      "numExecutors %d\n archives %s\n queue %s\n name %s\n conf %s\n "
      "asynchronous %t\n upload %t\n\n",
      title, file, o.proxyUser, o.className, listText(o.args.values()),
      listText(refs.jars), listText(refs.pyFiles), listText(refs.files),
      o.driverMemory, o.driverCores, o.executorMemory, o.executorCores,
      o.numExecutors, listText(refs.archives), o.queue, o.name,
      mapText(o.conf.values()), o.asynchronous, o.upload)));
}

// Turns the marker for "not given" into an empty string. The overload below does the same for
// numbers, so -1 becomes 0 and 4 stays 4.
std::string given(const std::string& value) {
  return value == kNotSet ? std::string() : value;
}
int64_t given(int64_t value) { return value == -1 ? 0 : value; }

// Files and lists are taken from refs, so after an upload the request names the copies. Taking
// them from o would send local paths to the cluster.
models::SparkSubmitRequest buildRequest(const SubmitOptions& o,
                                        const FileReferences& refs) {
  models::SparkSubmitRequest r;
  r.File = refs.file;
  r.ProxyUser = given(o.proxyUser);
  r.ClassName = given(o.className);
  r.Args = o.args.values();
  r.Jars = refs.jars;
  r.PyFiles = refs.pyFiles;
  r.Files = refs.files;
  r.DriverMemory = given(o.driverMemory);
  r.DriverCores = given(o.driverCores);
  r.ExecutorMemory = given(o.executorMemory);
  r.ExecutorCores = given(o.executorCores);
  r.NumExecutors = given(o.numExecutors);
  r.Archives = refs.archives;
  r.Queue = given(o.queue);
  r.Name = given(o.name);
  r.Conf = o.conf.values();
  return r;
}

// The closing report of a submission.
void showExitResponse(frame::UI& ui, const std::string& endpoint,
                      const models::Batch& batch,
                      const models::SparkSubmitRequest& request, bool upload,
                      const std::string& user, bool with_password,
                      bool asynchronous) {
  // Without an upload the command the user typed can simply be run again, so nothing is suggested.
  if (upload) {
    ui.Say(
        "If you would like to repeat this request without re-uploading your "
        "files again, please use:\n\n");
    // The real password is not handed over; the placeholder only signals that there was one. The
    // line may contain percent signs from the user's values, so it is passed as text and not as a
    // format.
    ui.SayText(frame::EntityNameColor(
        RepeatCommandLine(user, with_password ? kPasswordPlaceholder : "",
                          request, asynchronous)));
  }
  ui.Say("Finished contacting endpoint '%s'", frame::EntityNameColor(endpoint));
  ui.Ok();
  ui.Say("Job ID '%s'", frame::EntityNameColor(std::to_string(batch.Id)));
  ui.Say("Application ID '%s'",
         frame::EntityNameColor(util::VisibleValue(batch.AppId)));
}

// Each local file the submission copied to HDFS, with its copy's URL.
nlohmann::ordered_json stagedRecord(const FileReferences& local,
                                    const FileReferences& staged) {
  // Made an array from the start, so a run that staged nothing records an empty list and not null.
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  auto add = [&files](const std::string& from, const std::string& to) {
    // An unchanged reference was not copied. Without --upload all pairs are equal and the list
    // stays empty.
    if (from != to) files.push_back({{"source", from}, {"destination", to}});
  };
  add(local.file, staged.file);
  auto addAll = [&add](const std::vector<std::string>& from,
                       const std::vector<std::string>& to) {
    // Pairs the entries by position, which works because staging replaces each entry in its place.
    // The double bound keeps the index within both lists.
    for (size_t i = 0; i < from.size() && i < to.size(); ++i) {
      add(from[i], to[i]);
    }
  };
  addAll(local.jars, staged.jars);
  addAll(local.pyFiles, staged.pyFiles);
  addAll(local.files, staged.files);
  addAll(local.archives, staged.archives);
  return files;
}

// Livy's batch as far as the submission saw it.
nlohmann::ordered_json submitRecord(const models::Batch& batch,
                                    const nlohmann::ordered_json& staged) {
  nlohmann::ordered_json record = jobs::BatchRecord(batch);
  record["stagedFiles"] = staged;
  return record;
}

}  // namespace

// Makes a value one word for a POSIX shell. Text made only of the plain characters is returned as
// it is; anything else, including an empty value, is put in single quotes, so an empty string
// becomes two quotes and not a missing argument.
std::string ShellQuote(const std::string& value) {
  // "~", "*", "$" and spaces are not in this list, so values containing them are quoted and the
  // shell does not expand or split them.
  static constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
      "-_./:=@%+,";
  if (!value.empty() && value.find_first_not_of(kPlain) == std::string::npos) {
    return value;
  }
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quoted part is closed, an escaped
      // quote is added and a new part is opened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Writes the command that submits the same request again. The password is only tested for being
// empty and its value is never printed. There is no --upload, because the references in the
// request are already HDFS URLs.
std::string RepeatCommandLine(const std::string& user,
                              const std::string& password,
                              const models::SparkSubmitRequest& r,
                              bool asynchronous) {
  std::string conf;
  for (const auto& [name, value] : r.Conf) {
    // The pair is quoted as one word, so a value with spaces stays attached to its name.
    conf += formatArg("--conf", util::Format("%s=%s", name, value));
  }
  // The slots after the command name have no spaces between them, because each piece brings its
  // own closing space or is empty. A new option needs both a slot and an argument at the same
  // position, and FILE stays last.
  return util::Format(
      "qln %s %s %s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s\n\n", kNamespace,
      "spark-submit", formatArg("--user", user),
      password.empty() ? std::string()
                       : formatArg("--password", kPasswordPlaceholder),
      formatArg("--proxyUser", r.ProxyUser),
      formatArg("--className", r.ClassName), formatArgs("--args", r.Args),
      formatArgs("--jars", r.Jars), formatArgs("--pyFiles", r.PyFiles),
      formatArgs("--files", r.Files),
      formatArg("--driverMemory", r.DriverMemory),
      formatArgInt("--driverCores", r.DriverCores),
      formatArg("--executorMemory", r.ExecutorMemory),
      formatArgInt("--executorCores", r.ExecutorCores),
      formatArgInt("--numExecutors", r.NumExecutors),
      formatArgs("--archives", r.Archives), formatArg("--queue", r.Queue),
      formatArg("--name", r.Name), conf + " ",
      asynchronous ? "--asynchronous " : "", ShellQuote(r.File));
}

namespace {

// spark-submit stages through Ambari's gateway and submits through Knox's.
constexpr StartRule kSubmitStart{StartRule::Gateway::kKnoxAndAmbari,
                                 StartRule::Positional::kOne,
                                 "Missing required argument FILE", false};

// Carries out one submission. Each stage returns early on failure, so Livy is contacted only after
// staging has succeeded, and the wait starts only after the batch was accepted.
Outcome runSubmit(const CommandCall& call) {
  frame::UI& ui = call.ui;
  frame::Client& client = call.client;
  SubmitOptions o;
  // The parser writes through pointers into o, so o is declared first and outlives it. The
  // defaults given here must equal the marker values that given() tests for.
  ClusterArgs options(call.command, [&o](ClusterArgs& opts) {
    frame::FlagSet& p = opts.parser();
    auto text = [&](std::string* dest, const char* name) {
      p.String(dest, name, kNotSet, opts.Description(name));
    };
    auto list = [&](frame::FlagValue* dest, const char* name) {
      p.Var(dest, name, opts.Description(name));
    };
    auto count = [&](int64_t* dest, const char* name) {
      p.Int(dest, name, -1, opts.Description(name));
    };
    text(&o.proxyUser, "proxyUser");
    text(&o.className, "className");
    list(&o.args, "args");
    list(&o.jars, "jars");
    list(&o.pyFiles, "pyFiles");
    list(&o.files, "files");
    text(&o.driverMemory, "driverMemory");
    count(&o.driverCores, "driverCores");
    text(&o.executorMemory, "executorMemory");
    count(&o.executorCores, "executorCores");
    count(&o.numExecutors, "numExecutors");
    list(&o.archives, "archives");
    text(&o.queue, "queue");
    text(&o.name, "name");
    list(&o.conf, "conf");
    p.Bool(&o.asynchronous, "asynchronous", false,
           opts.Description("asynchronous"));
    p.Bool(&o.upload, "upload", false, opts.Description("upload"));
  });
  // With no endpoint stored the user sees that once for each of the two
  // services the submission needs.
  ClusterStart start = StartClusterCommand(call, options, kSubmitStart);
  // The failure is already a complete outcome, so it is handed on unchanged.
  if (!start) return std::move(start.failure);
  // This and the next reference point into start, which therefore has to stay alive and unmoved
  // for the rest of the function.
  const std::string& endpoint = start.endpoint;
  const std::string& ambari = start.ambari;
  const frame::Credentials& credentials = options.credentials();

  // Counts on kSubmitStart, which demands exactly one positional argument, so the first element
  // exists. The lists must follow the member order: jars, pyFiles, files, archives.
  FileReferences refs{options.Args()[0], o.jars.values(), o.pyFiles.values(),
                      o.files.values(), o.archives.values()};
  traceInputs("INPUTS PROVIDED", refs.file, o, refs);

  Staging staging(StagingContext{client, endpoint, ambari});
  // Copied before staging overwrites refs, as stagedRecord later compares the two to find out what
  // was uploaded.
  const FileReferences local = refs;
  if (Error e = staging.potentiallyUpload(ui, o.upload, &refs)) {
    return Error::Failed(util::Format("Upload Failed: %v", e));
  }
  nlohmann::ordered_json staged = stagedRecord(local, refs);
  models::SparkSubmitRequest request = buildRequest(o, refs);
  traceInputs("PROCESSED INPUTS", refs.file, o, refs);

  ui.Say("Contacting endpoint '%s'...", frame::EntityNameColor(endpoint));
  clients::Livy livy(client, endpoint);
  auto created = livy.CreateBatch(request);
  if (created.error.IsUnanswered()) {
    // Submitting again could start the job twice.
    created.error = Error::Unanswered(util::Format(
        "%s; look for the job with qln %s %s before submitting it again",
        created.error.Text(), kNamespace, "spark-job-statuses"));
  }
  // Comes after the unanswered error has been reworded, so what is returned to the user includes
  // the advice to look for the job first.
  if (Error e = jobs::JudgeCreation(created)) return e;
  const models::Batch& batch = created.record;
  // Captures copies of everything but the UI, because it may run later from inside the wait, and
  // the request would otherwise have to be shared with it.
  auto report = [&ui, endpoint, request, upload = o.upload,
                 user = credentials.user(),
                 with_password = credentials.has_password(),
                 asynchronous = o.asynchronous](const models::Batch& b) {
    showExitResponse(ui, endpoint, b, request, upload, user, with_password,
                     asynchronous);
  };
  // There is nothing to wait for when the user asked not to or when Livy's first answer already
  // names the application.
  if (o.asynchronous || !batch.AppId.empty()) {
    report(batch);
    return Recorded(submitRecord(batch, staged));
  }

  // Interrupts are taken over only now, for the wait. Staging and the submission run before this
  // point.
  std::unique_ptr<frame::InterruptWatch> interrupts =
      frame::TakeOverInterrupts();
  jobs::WaitRequest wait{client,
                         endpoint,
                         batch.Id,
                         util::Format("qln %s %s %s", kNamespace,
                                      jobs::kStatusCommandName,
                                      std::to_string(batch.Id)),
                         report};
  // The batch that carried the application ID, set by the poll that got it
  // once the wait is over.
  auto found = std::make_shared<models::Batch>(batch);
  // Replaces the plain report set above: the batch is stored first and then shown, so the record
  // built afterwards describes the same batch the user saw.
  wait.report = [found, report](const models::Batch& b) {
    *found = b;
    report(b);
  };
  // The wait writes its error through a plain pointer, while the record function below shares
  // ownership, so the error is still there when the record is built after this function has
  // returned.
  auto failure = std::make_shared<Error>();
  wait.failure = failure.get();
  // The wait reports its own end, as it says what it sees on the way.
  jobs::WaitForApplicationID(ui, *interrupts, std::move(wait));
  Outcome done;
  // Runs after the wait, so it can tell how that ended. On failure the error still carries the
  // job's ID, because found starts out as the batch Livy first returned; on success the record
  // describes the batch with the application ID.
  done.record = [found, failure, staged] {
    if (*failure) {
      return frame::ErrorRecord(*failure, {{"id", found->Id}});
    }
    return submitRecord(*found, staged);
  };
  return done;
}

constexpr char kName[] = "spark-submit";

}  // namespace

// The description and usage are functions, so their texts are put together when they are asked for
// and not when the command is declared. The flags named in the usage have to be kept in step with
// submitFlags by hand.
CommandDeclaration SparkSubmitCommand() {
  return {
      .name = kName,
      .description =
          [] {
            return util::Format("Submit a Spark job to the %s cluster",
                                kServiceName);
          },
      .brief_usage =
          [] {
            return util::Format(
                "qln %s %s [--user <user>] [--password <password>] "
                "[--proxyUser <user>] [--className <main-class>] [--args "
                "<arg>]... [--jars <jar>]... [--pyFiles <file>]... [--files "
                "<file>]... [--driverMemory <memory>] [--driverCores <number>] "
                "[--executorMemory <memory>] [--executorCores <number>] "
                "[--numExecutors <number>] [--archives <archive>]... [--queue "
                "<queue>] [--name <value>] [--conf <key=val>]... "
                "[--asynchronous] FILE\n   FILE is the file containing the "
                "application to execute",
                kNamespace, kName);
          },
      .flags = submitFlags,
      .run = runSubmit};
}

}  // namespace mc::commands
