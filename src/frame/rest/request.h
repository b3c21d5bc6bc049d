#ifndef MC_FRAME_REST_REQUEST_H_
#define MC_FRAME_REST_REQUEST_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "frame/http/message.h"
#include "frame/platform/io.h"
#include "util/url.h"

namespace mc::frame {

// A stream that can be closed. A file part's Content that is one is closed
// once the request body has been built.
class Closer {
 public:
  virtual ~Closer() = default;
  virtual Error Close() = 0;
};

// One file part of a multipart body.
struct File {
  std::string Name;                 // the file name announced in the part
  std::shared_ptr<Reader> Content;  // the file's bytes
  std::string Type;                 // empty: "application/octet-stream"
};

// A REST request, built with chained calls and sent once with Client::Do:
//
//   Request r = PostRequest(url);
//   r.Set("X-Requested-By", "livy").Query("from", "5").Body(record_json);
//
// Not for use by several threads at once.
class Request {
 public:
  Request(std::string method, std::string url);

  Request& Method(std::string method);
  // Appends a header value (the name is canonicalised).
  Request& Add(std::string_view key, std::string value);
  // Makes value the header's only value.
  Request& Set(std::string_view key, std::string value);
  // Appends a query parameter value.
  Request& Query(std::string key, std::string value);
  // Appends a form field value.
  Request& Field(std::string key, std::string value);
  // Appends a file part under a form field (the body becomes multipart).
  Request& File(std::string field_name, mc::frame::File file);

  // The body, replacing any earlier one: bytes or text sent as they are...
  Request& Body(std::string bytes);
  Request& Body(const char* text) { return Body(std::string(text)); }
  // ... a stream sent as it reads, its length not declared in advance ...
  Request& Body(std::shared_ptr<Reader> stream);
  // ... or a record, sent as JSON (an ordered_json keeps its members in
  // the order they were added).
  Request& Body(nlohmann::json record);
  Request& Body(nlohmann::ordered_json record);

  // Whether redirects are followed (they are unless this is called with
  // false). The caller then sees the redirect response and its "Location".
  Request& FollowRedirects(bool follow);

  // The request ready to send: the URL with the merged, name-sorted query
  // and the body. A multipart body reads every file part whole and closes
  // each closable Content, also on failure. Call once.
  Result<HttpRequest> Build();

  const std::string& method() const { return method_; }
  const std::string& url() const { return raw_url_; }
  const Header& header() const { return header_; }

 private:
  Result<std::string> buildURL() const;
  Error buildMultipart(std::string* body);

  using BodyValue =
      std::variant<std::monostate, std::string, std::shared_ptr<Reader>,
                   nlohmann::json, nlohmann::ordered_json>;

  std::string method_;
  std::string raw_url_;
  Header header_;
  util::Values query_params_;
  util::Values form_params_;
  std::map<std::string, std::vector<mc::frame::File>> files_;
  BodyValue body_;
  bool follow_redirects_ = true;
};

Request GetRequest(std::string url);
Request PostRequest(std::string url);
Request PutRequest(std::string url);
Request DeleteRequest(std::string url);

}  // namespace mc::frame

#endif  // MC_FRAME_REST_REQUEST_H_
