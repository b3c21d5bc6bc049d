/*
 * Sends REST requests and turns what comes back into a response plus an error. Do builds the
 * request, adds the shared headers and JSON defaults, sends it, then lets settle judge the status
 * and move the body into the caller's target. Send shares the header step but hands back the raw
 * answer. Both read the client's members without changing them, so default headers and credentials
 * must be in place first.
 */
#include "frame/rest/client.h"

#include <new>

#include "util/format.h"

namespace mc::frame {

namespace {

// Classifies the response and fills the targets; see Client::Do.
Error settle(HttpResponse& resp, const ResponseTarget& respV,
             const ErrorTarget& errV, bool* keep_body) {
  int64_t code = resp.status_code;
  if (code < 200 || code > 299) {
    auto body = ReadErrorBody(*resp.body);
    if (!body) {
      return Error::Failed(
          util::Format("Error reading response: %s", body.error().Text()));
    }
    // An empty body, or a caller without an error record, goes straight to the ErrorResponse
    // below.
    if (!body->empty() && errV.decode) {
      auto value = ParseJSONText(*body);
      Error decoded;
      if (!value) {
        decoded = value.error();
      } else {
        // A JSON exception becomes an ordinary error here. Its text is not reported: a body that
        // does not fit the record, such as an HTML page with status 502, falls through to the
        // ErrorResponse, which keeps the code and the raw body.
        try {
          decoded = errV.decode(*value);
        } catch (const std::exception& e) {
          decoded = Error::Failed(JSONErrorText(e));
        }
      }
      if (!decoded && errV.carries_message && errV.carries_message()) {
        return Error();
      }
    }
    return ErrorResponse{code, std::move(*body)}.ToError();
  }

  // The sink is tested first, so it wins if a target has both. Bytes already written stay in the
  // sink when a later read or write fails.
  if (respV.sink) {
    char buf[16384];
    for (;;) {
      auto n = resp.body->Read(buf, sizeof buf);
      if (!n) return n.error();
      if (*n == 0) return Error();
      if (Error e = respV.sink->Write(std::string_view(buf, *n))) return e;
    }
  }
  if (respV.decode) {
    Error e;
    try {
      e = respV.decode(*resp.body);
    } catch (const std::bad_alloc&) {
      // Running out of memory while decoding is reported as an oversized answer instead of
      // escaping as an exception.
      return AnswerTooLarge(kMaxAnswerBytes);
    }
    return e.IsEndOfInput() ? ErrEmptyResponseBody() : e;
  }
  *keep_body = true;
  return Error();
}

}  // namespace

// Both lambdas keep the pointer, so the string must outlive the Do call that uses this target.
ErrorTarget ErrorInto(std::string* text) {
  return {[text](const nlohmann::json& v) { return DecodeJSON(v, text); },
          [text] { return !text->empty(); }};
}

Client::Client(std::shared_ptr<frame::HttpClient> http)
    : http_(std::move(http)) {}

void Client::SetCredentials(Credentials credentials) {
  credentials_ = std::move(credentials);
}

void Client::prepare(HttpRequest& request) const {
  for (const auto& [name, values] : default_header_) {
    // A name the request already carries keeps its own values; the defaults are not appended to
    // them.
    if (request.header.Has(name)) continue;
    for (const auto& v : values) request.header.Add(name, v);
  }
  // Here and nowhere else: where they may go is then the HTTP client's
  // one rule, for the first request and for every redirect alike.
  if (credentials_) {
    request.header.Set("Authorization", credentials_->authorization());
  }
}

Result<HttpResponse> Client::Send(HttpRequest request) const {
  prepare(request);
  return http_->Do(std::move(request));
}

DoResult Client::Do(Request& request, const ResponseTarget& respV,
                    const ErrorTarget& errV) const {
  DoResult out;
  auto built = request.Build();
  if (!built) {
    out.error = built.error();
    return out;
  }
  HttpRequest& req = *built;
  prepare(req);
  // Checked after prepare, so an Accept or Content-Type from the request or the default headers
  // takes precedence over JSON.
  if (!req.header.Has("Accept")) req.header.Set("Accept", "application/json");
  if (!req.header.Has("Content-Type")) {
    req.header.Set("Content-Type", "application/json");
  }

  auto sent = http_->Do(std::move(req));
  if (!sent) {
    out.error = sent.error();
    return out;
  }
  // Stored before the status is judged, so the caller can still read the status code when settle
  // returns an error.
  out.response = std::move(*sent);
  HttpResponse& resp = *out.response;
  bool keep_body = false;
  out.error = settle(resp, respV, errV, &keep_body);
  // The body is done with on every way out, except a success the caller
  // reads itself.
  if (!keep_body) resp.body = std::make_unique<StringReader>("");
  return out;
}

}  // namespace mc::frame
