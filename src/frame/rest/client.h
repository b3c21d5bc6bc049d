#ifndef MC_FRAME_REST_CLIENT_H_
#define MC_FRAME_REST_CLIENT_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "frame/http/credentials.h"
#include "frame/http/http_client.h"
#include "frame/rest/error_response.h"
#include "frame/rest/json.h"
#include "frame/rest/json_stream.h"
#include "frame/rest/request.h"

namespace mc::frame {

// Where Do puts the body of a successful (2xx) response: nowhere (the body
// is left unread for the caller), into a byte sink, or decoded from JSON into
// a record as it arrives.
struct ResponseTarget {
  Writer* sink = nullptr;
  // Reads the first JSON value of the body into the record; the end of
  // input before any value is an end-of-input error.
  std::function<Error(Reader&)> decode;
};

template <class T>
ResponseTarget JSONInto(T* record) {
  return {nullptr,
          [record](Reader& body) { return ReadJSONInto(body, record); }};
}
inline ResponseTarget SinkInto(Writer& sink) { return {&sink, nullptr}; }

// The record that takes the JSON body of an unsuccessful response, and
// whether, once filled, it carries the service's error message. A response
// outside 200 to 299 is never a success: when its record carries no message
// Do reports the ErrorResponse, so a caller never mistakes it for success.
struct ErrorTarget {
  std::function<Error(const nlohmann::json&)> decode;
  std::function<bool()> carries_message;
};

template <class T, class CarriesMessage>
ErrorTarget ErrorInto(T* record, CarriesMessage carries_message) {
  return {[record](const nlohmann::json& v) { return DecodeJSON(v, record); },
          [record, carries_message] { return carries_message(*record); }};
}
// A plain text error record: filled only from a JSON string, and carrying a
// message when that is not empty.
ErrorTarget ErrorInto(std::string* text);

// What Do returns: the response when one was received (its body already
// consumed unless it was a success without a target), and the error.
struct DoResult {
  std::optional<HttpResponse> response;
  Error error;

  // The response's status code, or 0 without a response.
  int64_t StatusCode() const { return response ? response->status_code : 0; }
};

// The REST client: one per run, shared by all calls of the command. It is
// made before the command knows who the user is, so it is completed once,
// before it is shared: DefaultHeader set and the credentials handed over
// (SetCredentials). From then on it holds no mutable state: several Do and
// Send calls, and copies of it, may run at once.
class Client {
 public:
  // The run makes its one HTTP client (NewClient of frame/cluster) and
  // shares it; there is no default to fall back on. http must not be null.
  explicit Client(std::shared_ptr<frame::HttpClient> http);

  frame::HttpClient& HTTPClient() const { return *http_; }
  // Applied to every request for each name the request does not carry.
  Header& DefaultHeader() { return default_header_; }

  // Hands over the run's credentials, once, before the client is shared.
  // Every request sent afterwards, by Do or by Send, carries them as its
  // one "Authorization" header, which the HTTP client removes wherever its
  // CredentialScope does not allow it. Before this, they add none.
  void SetCredentials(Credentials credentials);
  // What SetCredentials handed over, for a route to the cluster that does
  // not go through Do or Send (the kernel channel); it must ask the HTTP
  // client's scope before sending them.
  const std::optional<Credentials>& credentials() const { return credentials_; }

  // Builds and sends the request. "Accept" and "Content-Type" default to
  // "application/json". A status outside 200 to 299 reads the whole body:
  // a non-empty body that decodes into errV and carries a message gives no
  // error (the caller reads errV); otherwise the error is the
  // ErrorResponse. A success decodes into respV (or copies into its sink);
  // an empty body for a record is ErrEmptyResponseBody.
  DoResult Do(Request& request, const ResponseTarget& respV = {},
              const ErrorTarget& errV = {}) const;

  // Sends a built request with no defaults of its own ("Accept",
  // "Content-Type") and returns the answer whatever its status, its body
  // unread: for bodies that stream either way, and for redirects read
  // rather than followed.
  Result<HttpResponse> Send(HttpRequest request) const;

 private:
  // What every request gets on its way out, whichever call sends it.
  void prepare(HttpRequest& request) const;

  std::shared_ptr<frame::HttpClient> http_;
  Header default_header_;
  std::optional<Credentials> credentials_;
};

}  // namespace mc::frame

#endif  // MC_FRAME_REST_CLIENT_H_
