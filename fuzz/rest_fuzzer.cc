// Answers a REST call with any status and body and checks the outcome the
// client settles on. The first two bytes give the status (0 to 999), the
// third how the call is made and answered (which records take the body,
// whether redirects are followed, whether the body breaks off); the rest is
// the body. Whatever arrives, a status outside 200 to 299 is never a
// success: either the error record took the service's message or the
// error is the ErrorResponse of that status with the body as received; a
// successful answer streamed into a record leaves the record and error
// that decoding its parsed tree leaves.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/http/http_client.h"
#include "frame/http/transport.h"
#include "frame/rest/client.h"
#include "frame/rest/error_response.h"
#include "frame/rest/json.h"
#include "frame/rest/json_compare.h"
#include "frame/rest/request.h"
#include "util/visible.h"
#include "plant.h"

namespace {

using namespace mc::frame;

// A record with a member of every kind the wire records use.
struct Record {
  std::string Text;
  int64_t Number = 0;
  int Small = 0;
  bool Flag = false;
  double Real = 0;
  std::vector<std::string> List;
  std::map<std::string, std::string> Map;
  nlohmann::json Any;
};

template <class D>
mc::Error DescribeJSON(D& d, Record* r) {
  return d.Object("Record")
      .Field("text", &r->Text)
      .Field("number", &r->Number)
      .Field("small", &r->Small)
      .Field("flag", &r->Flag)
      .Field("real", &r->Real)
      .Field("list", &r->List)
      .Field("map", &r->Map)
      .Field("any", &r->Any)
      .Finish();
}

// An error record as the services send them.
struct ServiceError {
  std::string Message;
  std::string Exception;
};

mc::Error DecodeJSON(const nlohmann::json& v, ServiceError* r,
                     std::string_view field = {}) {
  return ObjectDecoder(v, "ServiceError", field)
      .Field("message", &r->Message)
      .Field("exception", &r->Exception)
      .Finish();
}

// Serves the body, failing after it when asked to.
class BodyReader : public Reader {
 public:
  BodyReader(std::string bytes, bool breaks)
      : bytes_(std::move(bytes)), breaks_(breaks) {}
  mc::Result<size_t> Read(char* buf, size_t n) override {
    if (pos_ == bytes_.size()) {
      if (breaks_) return mc::Error::Failed("connection reset by peer");
      return size_t{0};
    }
    // Small pieces, as a network delivers them.
    size_t k = std::min({n, bytes_.size() - pos_, size_t{7}});
    bytes_.copy(buf, k, pos_);
    pos_ += k;
    return k;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
  bool breaks_;
};

class Answer : public Transport {
 public:
  Answer(int64_t status, std::string body, bool breaks, bool location)
      : status_(status), body_(std::move(body)), breaks_(breaks),
        location_(location) {}
  mc::Result<HttpResponse> RoundTrip(const HttpRequest& request) override {
    ++calls;
    HttpResponse r;
    r.status_code = status_;
    r.status = std::to_string(status_);
    if (location_) r.header.Set("Location", "/next");
    r.body = std::make_unique<BodyReader>(body_, breaks_);
    r.url = request.url;
    return r;
  }
  int calls = 0;

 private:
  int64_t status_;
  std::string body_;
  bool breaks_;
  bool location_;
};

[[noreturn]] void fail(const std::string& what, int64_t status, int mode,
                       std::string_view body, const mc::Error& err) {
  fprintf(stderr, "%s\nstatus %lld, mode %d, body [%.*s]\nerror: %s\n",
          what.c_str(), static_cast<long long>(status), mode,
          static_cast<int>(body.size()), body.data(), err.Text().c_str());
  abort();
}

// Whether message is the body as an error keeps it: whole up to 64 KiB;
// past that its first 64 KiB less a character cut in two, and the count of
// the bytes left out.
// The body as the message shows it: control characters made visible, and
// a long body cut where a character begins, a few bytes before the limit
// at most, with a count of what was left out.
bool keptAsMessage(const std::string& body, const std::string& message) {
  if (body.size() <= kErrorBodyLimit) return message == mc::util::VisibleText(body);
  for (size_t keep = kErrorBodyLimit - 3; keep <= kErrorBodyLimit; ++keep) {
    const std::string kept =
        body.substr(0, keep) + "\n[" + std::to_string(body.size() - keep) +
        " more bytes not shown]";
    if (message == mc::util::VisibleText(kept)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int64_t status = ((data[0] << 8) | data[1]) % 1000;
  const int mode = data[2];
  std::string body = mc::fuzz::Grow(
      std::string_view(reinterpret_cast<const char*>(data) + 3, size - 3));
  const bool breaks = mode & 1;
  const bool follow = mode & 2;
  const int resp_kind = (mode >> 2) & 3;  // none, record, sink, text
  const int err_kind = (mode >> 4) & 3;   // none, record, text, record again

  auto transport = std::make_shared<Answer>(status, body, breaks, follow);
  Client client(std::make_shared<HttpClient>(transport));
  Request request = GetRequest("https://gw.example.com:8443/gateway/default/x");
  request.FollowRedirects(follow);

  Record record;
  std::string text;
  StringWriter sink;
  ResponseTarget respV;
  if (resp_kind == 1) respV = JSONInto(&record);
  if (resp_kind == 2) respV = SinkInto(sink);
  if (resp_kind == 3) respV = JSONInto(&text);

  ServiceError service_error;
  std::string error_text;
  ErrorTarget errV;
  if (err_kind == 1 || err_kind == 3) {
    errV = ErrorInto(&service_error,
                     [](const ServiceError& e) { return !e.Message.empty(); });
  }
  if (err_kind == 2) errV = ErrorInto(&error_text);

  DoResult result = client.Do(request, respV, errV);
  const mc::Error& err = result.error;
  if (err && err.Text().empty()) fail("an error without a text", status, mode, body, err);
  if (!result.response) {
    if (!err) fail("neither a response nor an error", status, mode, body, err);
    return 0;
  }
  int64_t got = result.StatusCode();
  if (got != status) fail("another status than was answered", status, mode, body, err);
  if (got >= 200 && got <= 299) {
    // The record streamed from the answer is the one its parsed tree gives.
    if (resp_kind == 1 && !breaks) {
      DecodeOutcome tree = DecodeAsTree<Record>(body);
      if (tree.error.IsEndOfInput()) tree.error = ErrEmptyResponseBody();
      // A record cut off by a syntax error is not looked at by any caller,
      // so only the error must agree then.
      const bool parses = static_cast<bool>(ParseJSONText(body));
      if (err.Text() != tree.error.Text() ||
          (parses && RecordWriter::Write(record).dump() != tree.record)) {
        fail("a streamed record unlike its tree's", status, mode, body, err);
      }
    }
    return 0;
  }

  if (!err) {
    bool carried = (err_kind == 1 || err_kind == 3) ? !service_error.Message.empty()
                   : err_kind == 2                  ? !error_text.empty()
                                                    : false;
    if (!carried) {
      fail("an unsuccessful status taken for success", status, mode, body, err);
    }
    if (breaks) fail("a broken body taken for a message", status, mode, body, err);
    return 0;
  }
  if (auto er = AsErrorResponse(err)) {
    if (er->StatusCode != status) fail("an ErrorResponse with another status", status, mode, body, err);
    if (!keptAsMessage(body, er->Message)) {
      fail("an ErrorResponse with another body", status, mode, body, err);
    }
    if (breaks) fail("a broken body reported as the whole body", status, mode, body, err);
  } else if (!breaks) {
    fail("an unsuccessful status without its ErrorResponse", status, mode, body, err);
  }
  return 0;
}
