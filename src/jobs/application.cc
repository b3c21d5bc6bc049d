#include "jobs/application.h"

#include "util/format.h"
#include "util/url.h"

namespace mc::jobs {

bool YarnAppEnded(std::string_view state) {
  for (const char* ended : {"FINISHED", "FAILED", "KILLED"}) {
    if (state == ended) return true;
  }
  return false;
}

Result<std::string> DriverNodeOf(const std::string& logs_link) {
  auto url = util::Parse(logs_link);
  if (!url) {
    return Error::Failed(util::Format("Error parsing spark driver logs link: %v",
                                      url.error().Text()));
  }
  // A host without a port names no node: the same rule as splitting a
  // "host:port" authority, which fails without the colon.
  const std::string& host = url->Host;
  size_t from = 0;
  if (!host.empty() && host[0] == '[') from = host.find(']');
  if (from == std::string::npos || host.find(':', from) == std::string::npos) {
    return std::string();
  }
  return url->Hostname();
}

}  // namespace mc::jobs
