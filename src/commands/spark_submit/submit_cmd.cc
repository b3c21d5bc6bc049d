#include "commands/spark_submit/submit_cmd.h"

#include "commands/common.h"
#include "util/format.h"

namespace mc::commands {

std::string SubmitCmd::description() const {
  return util::Format("Submit a Spark job to the %s cluster", kServiceName);
}

std::string SubmitCmd::briefUsage() const {
  return util::Format(
      "qln %s %s [--user <user>] [--password <password>] [--proxyUser <user>] "
      "[--className <main-class>] [--args <arg>]... [--jars <jar>]... "
      "[--pyFiles <file>]... [--files <file>]... [--driverMemory <memory>] "
      "[--driverCores <number>] [--executorMemory <memory>] [--executorCores "
      "<number>] [--numExecutors <number>] [--archives <archive>]... [--queue "
      "<queue>] [--name <value>] [--conf <key=val>]... [--asynchronous] FILE\n "
      "  FILE is the file containing the application to execute",
      kNamespace, Name());
}

std::vector<frame::Flag> SubmitCmd::flags() const {
  return [] {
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
  }();
}

void SubmitCmd::Run(frame::UI& ui, frame::Client&, frame::PluginContext&,
                    const std::vector<std::string>& args) {
  RunNotAvailable(*this, ui, args);
}

}  // namespace mc::commands
