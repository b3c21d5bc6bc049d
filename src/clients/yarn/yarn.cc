/*
 * Reads one YARN application over REST and yields either a model value or an error with a finished
 * text. State, App and AppAttempts declare an empty record, hand it to get with a path suffix and
 * a prefix, and use the record only when get returns no error. Inside get, a body with a named
 * RemoteException goes to yarnParseException, while other failures end in a fixed text or in the
 * REST client's own.
 */
#include "clients/yarn/yarn.h"

#include "frame/rest/client.h"
#include "util/format.h"
#include "util/url.h"
#include "util/visible.h"

namespace mc::clients {

namespace {

// Joined by plain concatenation, so the slashes matter: the host brings none at its end, and this
// path brings one at each end, ready for the ID.
constexpr char kAppsPath[] = "/gateway/default/resourcemanager/v1/cluster/apps/";
constexpr char kStatePrefix[] = "Cannot get state of YARN application";
constexpr char kAppPrefix[] = "Cannot get the report of YARN application";
constexpr char kAttemptsPrefix[] =
    "Cannot get the number of attempts for this YARN application";

// Sends a GET for the application's resource and maps every unsuccessful
// outcome to an error that starts with prefix. An error status is never a
// success: without a RemoteException body it is the REST client's error.
// With keep_status, a failure that came with a response carries its status.
template <class T>
Error get(const YARN& yarn, const frame::Client& client,
          const std::string& app_id, const char* resource, const char* prefix,
          T* record, bool keep_status = false) {
  frame::Request request =
      frame::GetRequest(yarn.Config.Host + kAppsPath + app_id + resource);
  models::RMRemoteError remote;
  frame::DoResult result = client.Do(
      request, frame::JSONInto(record),
      frame::ErrorInto(&remote, [](const models::RMRemoteError& r) {
        // An exception name is what makes the body count as a remote error. A 404 with
        // {"RemoteException":{"exception":""}} is turned down here and ends as the client's "Error
        // response from server" text.
        return !r.RemoteException.Exception.empty();
      }));
  if (!result.error) {
    // An accepted RemoteException leaves result.error unset, so this test must come before the
    // success return; without it a 404 would pass as an empty record.
    if (!remote.RemoteException.Exception.empty()) {
      Error e = yarnParseException(prefix, remote);
      if (keep_status && result.response) {
        return Error::HTTPStatus(result.StatusCode(), e.Text());
      }
      return e;
    }
    return Error();
  }
  Error failure;
  if (auto status = frame::AsErrorResponse(result.error)) {
    if (status->StatusCode == 401) {
      failure = Error::Failed(
          util::Format("%s: Missing or bad authentication", prefix));
    } else if (status->StatusCode == 403) {
      failure = Error::Failed(util::Format(
          "%s: You are forbidden from making this request", prefix));
    }
  }
  // Still unset for a status other than 401 and 403, and for a failure that is no error response
  // at all, such as a lost connection.
  if (!failure) {
    failure =
        Error::Failed(util::Format("%s: %s", prefix, result.error.Text()));
  }
  if (keep_status && result.response) {
    return Error::HTTPStatus(result.StatusCode(), failure.Text());
  }
  return failure;
}

}  // namespace

Result<std::string> YARN::State(const std::string& app_id) const {
  models::RMAppState state;
  if (Error e = get(*this, client_, app_id, "/state", kStatePrefix, &state)) {
    return e;
  }
  return state.State;
}

Result<models::RMApp> YARN::App(const std::string& app_id) const {
  models::RMAppInfo info;
  // The ID comes from another server's answer: one path segment, whatever
  // it holds.
  if (Error e = get(*this, client_, util::EscapePathSegment(app_id), "",
                    kAppPrefix, &info, true)) {
    return e;
  }
  // A member of a local is not moved implicitly on return; without std::move the report would be
  // copied.
  return std::move(info.App);
}

Result<std::vector<models::RMAppAttempt>> YARN::AppAttempts(
    const std::string& app_id) const {
  models::RMAppAttempts attempts;
  if (Error e = get(*this, client_, app_id, "/appattempts", kAttemptsPrefix,
                    &attempts)) {
    return e;
  }
  return std::move(attempts.AppAttempts.AppAttempt);
}

std::unique_ptr<YARN> YARNApi(YARNConfig config, const frame::Client& client) {
  return std::make_unique<YARN>(std::move(config), client);
}

Error yarnParseException(std::string_view prefix,
                         const models::RMRemoteError& remote) {
  constexpr std::string_view kJavaPrefix = "java.lang.Exception:";
  std::string_view message = remote.RemoteException.Message;
  // substr clamps to the message's length, so a short message simply fails to match. The space
  // after the colon stays: "java.lang.Exception: x" becomes " x", which puts two spaces in the
  // final text.
  if (message.substr(0, kJavaPrefix.size()) == kJavaPrefix) {
    message.remove_prefix(kJavaPrefix.size());
  }
  const std::string& exception = remote.RemoteException.Exception;
  // Stays null for a name that matches none of the spellings below exactly, case included; the
  // last return then shows the name itself.
  const char* reason = nullptr;
  if (exception == "NotFoundException") {
    reason = "because resource was not found";
  } else if (exception == "ForbiddenException") {
    reason = "because request is forbidden";
  } else if (exception == "BadRequestException") {
    reason = "because request was bad";
  }
  // The exception's name and message are the server's.
  if (reason) {
    return Error::Failed(
        util::Format("%s %s: %s", prefix, reason, util::VisibleText(message)));
  }
  return Error::Failed(
      util::Format("%s %s: %s %s", prefix, "because of an unknown error",
                   util::VisibleValue(exception), util::VisibleText(message)));
}

}  // namespace mc::clients
