#include "commands/kit/common.h"

#include "util/format.h"

namespace mc::commands {

// Texts and option declarations that several commands share, kept here so that their wording stays
// the same everywhere. The usage builders fill in kNamespace and the command name by format.
std::vector<frame::Flag> CommonPair() {
  return {
      {"user", "A user with authority to access the cluster", true},
      {"password", "A password for the cluster user", true},
  };
}

std::string JobIdBriefUsage(const std::string& name) {
  return util::Format(
      "qln %s %s [--user <user>] [--password <password>] JOB-ID \n   JOB-ID "
      "is the identifier for the job. This value is returned from %s, %s or "
      "%s",
      kNamespace, name, "spark-submit", "spark-job-status",
      "spark-job-statuses");
}

std::string EndpointBriefUsage() {
  // %[1]s and %[2]s pick arguments by position, so the two values given once serve all three usage
  // lines. The example URL is appended after formatting.
  return util::Format(
             "qln %s %s\n      Displays current endpoint configuration\n   "
             "qln %[1]s %[2]s ENDPOINT_URI\n      Sets endpoint to provided "
             "value\n   qln %[1]s %[2]s --unset\n      Removes all endpoint "
             "information\n\n   ENDPOINT_URI is the URI of the endpoint "
             "without a port number, e.g.) ",
             kNamespace, "endpoint") +
         kEndpointExample;
}

}  // namespace mc::commands
