/*
 * Gathers the parts of a REST request through chained setters, then turns them into one
 * HttpRequest in Build. The setters only store, so a bad URL or record surfaces as an error from
 * Build. File parts take precedence over form fields in choosing the body format, and form fields
 * over a body_ value. Build also drains file contents and writes the Content-Type of multipart and
 * form bodies into header_, so it changes the request.
 */
#include "frame/rest/request.h"

#include <random>

#include "frame/rest/json.h"
#include "util/format.h"

namespace mc::frame {
namespace {

// A backslash before every backslash and every double quote.
std::string escapeQuotes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// dump throws on text that is not valid UTF-8; the exception ends here, so a bad record makes
// Build return an error. It is a template because json and ordered_json are separate types.
template <class JSON>
Result<std::string> dumpJSON(const JSON& record) {
  try {
    return record.dump();
  } catch (const std::exception& e) {
    return Error::Failed(
        util::Format("Invalid JSON request: %s", JSONErrorText(e)));
  }
}

// Two hex digits for each of 30 random bytes make 60 characters; 0xa7 gives "a7". Part contents
// are not searched for the boundary: the length of the random text is what makes a clash
// practically impossible.
std::string randomBoundary() {
  std::random_device rd;
  std::string out;
  constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 30; ++i) {
    unsigned byte = rd() & 0xff;
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

}  // namespace

Request::Request(std::string method, std::string url)
    : method_(std::move(method)), raw_url_(std::move(url)) {}

Request& Request::Method(std::string method) {
  method_ = std::move(method);
  return *this;
}

Request& Request::Add(std::string_view key, std::string value) {
  header_.Add(key, std::move(value));
  return *this;
}

Request& Request::Set(std::string_view key, std::string value) {
  header_.Set(key, std::move(value));
  return *this;
}

Request& Request::Query(std::string key, std::string value) {
  query_params_[std::move(key)].push_back(std::move(value));
  return *this;
}

Request& Request::Field(std::string key, std::string value) {
  form_params_[std::move(key)].push_back(std::move(value));
  return *this;
}

Request& Request::File(std::string field_name, mc::frame::File file) {
  files_[std::move(field_name)].push_back(std::move(file));
  return *this;
}

Request& Request::Body(std::string bytes) {
  body_ = std::move(bytes);
  return *this;
}

Request& Request::Body(std::shared_ptr<Reader> stream) {
  body_ = std::move(stream);
  return *this;
}

Request& Request::Body(nlohmann::json record) {
  body_ = std::move(record);
  return *this;
}

Request& Request::Body(nlohmann::ordered_json record) {
  body_ = std::move(record);
  return *this;
}

Request& Request::FollowRedirects(bool follow) {
  follow_redirects_ = follow;
  return *this;
}

// Parameters go after values the URL already has under the same name: "?a=0" with a=1 gives
// "?a=0&a=1". With no URL or no parameters the text is returned unparsed, so its query keeps its
// order.
Result<std::string> Request::buildURL() const {
  if (raw_url_.empty() || query_params_.empty()) return raw_url_;
  auto u = util::Parse(raw_url_);
  if (!u) return u.error();
  util::Values merged = u->Query();
  for (const auto& [name, values] : query_params_) {
    auto& list = merged[name];
    list.insert(list.end(), values.begin(), values.end());
  }
  u->RawQuery = util::EncodeQuery(merged);
  u->ForceQuery = false;
  return u->String();
}

Error Request::buildMultipart(std::string* body) {
  const std::string boundary = randomBoundary();
  std::string out;
  bool first = true;
  auto startPart = [&]() {
    // The line break before a delimiter belongs to the delimiter, not to the part it ends; the
    // first delimiter has no part to end.
    out += first ? "--" : "\r\n--";
    out += boundary + "\r\n";
    first = false;
  };
  Error failure;
  for (auto& [field, files] : files_) {
    for (auto& file : files) {
      // This leaves only the inner loop, but failure stays set, so the files of later fields are
      // skipped the same way.
      if (failure) break;
      startPart();
      out += util::Format(
          "Content-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n",
          escapeQuotes(field), escapeQuotes(file.Name));
      out += "Content-Type: " +
             (file.Type.empty() ? std::string("application/octet-stream")
                                : file.Type) +
             "\r\n\r\n";
      if (file.Content) {
        Drained content = Drain(*file.Content);
        out += content.bytes;
        if (content.error) failure = content.error;
      }
    }
  }
  // Every closable content is closed, whether or not it was read.
  for (auto& [field, files] : files_) {
    for (auto& file : files) {
      // The cast gives null for a missing Content as well as for one that has no Close. A Close
      // error is dropped and does not fail the request.
      if (auto* closer = dynamic_cast<Closer*>(file.Content.get())) {
        (void)closer->Close();
      }
    }
  }
  // Returned only after the closing loop; *body and header_ are still unchanged here.
  if (failure) return failure;
  for (const auto& [name, values] : form_params_) {
    for (const auto& v : values) {
      startPart();
      out += util::Format("Content-Disposition: form-data; name=\"%s\"\r\n\r\n",
                          escapeQuotes(name));
      out += v;
    }
  }
  out += (first ? "--" : "\r\n--") + boundary + "--\r\n";
  header_.Set("Content-Type", "multipart/form-data; boundary=" + boundary);
  *body = std::move(out);
  return Error();
}

Result<HttpRequest> Request::Build() {
  auto url_text = buildURL();
  if (!url_text) return url_text.error();

  HttpBody body;
  if (!files_.empty()) {
    std::string multipart;
    if (Error e = buildMultipart(&multipart)) return e;
    body = BytesBody(std::move(multipart));
  } else if (form_params_.empty()) {
    // No Content-Type is set for these kinds, so the caller's headers go out as given. If no body
    // was set, none of the branches applies.
    if (auto* bytes = std::get_if<std::string>(&body_)) {
      body = BytesBody(*bytes);
    } else if (auto* stream = std::get_if<std::shared_ptr<Reader>>(&body_)) {
      body = *stream;
    } else if (auto* record = std::get_if<nlohmann::json>(&body_)) {
      auto text = dumpJSON(*record);
      if (!text) return text.error();
      body = BytesBody(std::move(*text));
    } else if (auto* ordered = std::get_if<nlohmann::ordered_json>(&body_)) {
      auto text = dumpJSON(*ordered);
      if (!text) return text.error();
      body = BytesBody(std::move(*text));
    }
  } else {
    header_.Set("Content-Type", "application/x-www-form-urlencoded");
    body = BytesBody(util::EncodeQuery(form_params_));
  }

  auto url = util::Parse(*url_text);
  if (!url) return url.error();
  HttpRequest out;
  out.method = method_;
  out.url = std::move(*url);
  out.body = std::move(body);
  out.follow_redirects = follow_redirects_;
  // Copied last because the body steps above may have set Content-Type in header_.
  for (const auto& [name, values] : header_) {
    for (const auto& v : values) out.header.Add(name, v);
  }
  return out;
}

Request GetRequest(std::string url) { return Request("GET", std::move(url)); }
Request PostRequest(std::string url) { return Request("POST", std::move(url)); }
Request PutRequest(std::string url) { return Request("PUT", std::move(url)); }
Request DeleteRequest(std::string url) {
  return Request("DELETE", std::move(url));
}

}  // namespace mc::frame
