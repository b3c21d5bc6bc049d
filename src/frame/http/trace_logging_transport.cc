#include "frame/http/trace_logging_transport.h"

#include <algorithm>
#include <ctime>

#include "frame/http/curl_transport.h"
#include "frame/i18n/i18n.h"
#include "frame/platform/environment.h"
#include "frame/platform/local_time.h"
#include "frame/terminal/color.h"
#include "frame/trace/logger.h"
#include "frame/trace/sanitize.h"
#include "util/format.h"

namespace mc::frame {
namespace {

void writeHeader(std::string& out, const Header& header) {
  for (const auto& [name, values] : header) {
    for (const auto& v : values) out += name + ": " + v + "\r\n";
  }
}

// A body up to this size is read whole for its trace message; a longer one
// is traced in pieces as its reader goes through it.
constexpr size_t kWholeBody = size_t{1} << 20;

// Reads a stream until it ends or more than kWholeBody has come.
struct ReadAhead {
  std::string bytes;
  bool ended = false;  // the stream ended (with `error` when it failed)
  Error error;
};

ReadAhead readAhead(Reader& reader) {
  ReadAhead out;
  char buf[16384];
  while (out.bytes.size() <= kWholeBody) {
    auto n = reader.Read(buf, sizeof buf);
    if (!n) {
      out.ended = true;
      out.error = n.error();
      return out;
    }
    if (*n == 0) {
      out.ended = true;
      return out;
    }
    out.bytes.append(buf, *n);
  }
  return out;
}

// Serves a long body to its reader (the bytes read ahead, then the rest
// of the stream) and writes it, sanitised, into an open trace message as
// it goes. The message ends with the body, at End, or when the reader is
// dropped, whichever comes first; so memory stays flat whatever the
// body's size.
class TracingReader : public Reader {
 public:
  TracingReader(std::string head, Reader& rest,
                std::shared_ptr<Reader> owned_rest,
                std::unique_ptr<MessageWriter> message,
                std::string_view dump_start, std::string message_end)
      : head_(std::move(head)), rest_(rest), owned_rest_(std::move(owned_rest)),
        message_(std::move(message)), message_end_(std::move(message_end)) {
    trace(dump_start);
    trace(head_);
  }
  ~TracingReader() override { End(); }

  Result<size_t> Read(char* buf, size_t n) override {
    if (pos_ < head_.size()) {
      size_t k = std::min(n, head_.size() - pos_);
      head_.copy(buf, k, pos_);
      pos_ += k;
      if (pos_ == head_.size()) {
        std::string().swap(head_);
        pos_ = 0;
      }
      return k;
    }
    auto got = rest_.Read(buf, n);
    if (!got || *got == 0) {
      End();
    } else {
      trace(std::string_view(buf, *got));
    }
    return got;
  }

  void End() {
    if (!message_) return;
    message_->Append(sanitizer_.Finish());
    message_->Append(message_end_);
    message_.reset();
  }

 private:
  void trace(std::string_view piece) {
    if (message_) message_->Append(sanitizer_.Feed(piece));
  }

  std::string head_;
  size_t pos_ = 0;
  Reader& rest_;
  std::shared_ptr<Reader> owned_rest_;  // keeps rest_ alive
  std::unique_ptr<MessageWriter> message_;
  SanitizingStream sanitizer_;
  const std::string message_end_;
};

// A gateway may echo the credentials the run sent, in an error body or a
// header, where no rule looks for them: the values of its credential
// headers are hidden wherever they stand from now on, whole and as the
// token after the scheme (base64 for basic authentication), the token
// also without its padding, which an echo may write escaped.
void hideSentCredentials(const Header& header) {
  for (const char* name : {"Authorization", "Proxy-Authorization"}) {
    for (const std::string& value : header.Values(name)) {
      HideInTrace(value);
      const size_t sp = value.find(' ');
      if (sp == std::string::npos) continue;
      const size_t begin = value.find_first_not_of(' ', sp);
      if (begin == std::string::npos) continue;
      std::string token = value.substr(begin);
      HideInTrace(token);
      while (!token.empty() && token.back() == '=') token.pop_back();
      // A short one would hide ordinary words.
      if (token.size() >= 8) HideInTrace(std::move(token));
    }
  }
}

}  // namespace

std::string FormatRFC3339(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  const LocalTime local = ToLocalTime(secs);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local.tm);
  std::string out = buf;
  long offset = local.utc_offset;
  if (offset == 0) return out + "Z";
  std::string sign = offset < 0 ? "-" : "+";
  if (offset < 0) offset = -offset;
  return out + util::Format("%s%02d:%02d", sign, offset / 3600,
                            (offset % 3600) / 60);
}

std::string DumpRequest(const HttpRequest& request, bool show_body) {
  std::string out = request.method + " " + request.url.RequestURI() +
                    " HTTP/1.1\r\nHost: " + request.url.Host + "\r\n";
  Header header = request.header;
  header.Del("Host");
  writeHeader(out, header);
  out += "\r\n";
  if (show_body) {
    if (auto* bytes =
            std::get_if<std::shared_ptr<const std::string>>(&request.body)) {
      out += **bytes;
    }
  }
  return out;
}

std::string DumpResponse(const HttpResponse& response, std::string_view body) {
  std::string out = response.proto + " " + response.status + "\r\n";
  // The body below is shown decoded, so a chunked framing is not.
  Header header = response.header;
  header.Del("Transfer-Encoding");
  writeHeader(out, header);
  out += "\r\n";
  out += body;
  return out;
}

TraceLoggingTransport::TraceLoggingTransport(std::shared_ptr<Transport> rt,
                                             Clock now)
    : rt_(std::move(rt)), now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
}

Result<HttpResponse> TraceLoggingTransport::RoundTrip(
    const HttpRequest& request) {
  auto request_time = now_();
  hideSentCredentials(request.header);

  HttpRequest req = request;
  bool show_body =
      req.header.Get("Content-Type").find("multipart/form-data") ==
      std::string::npos;
  Error dump_error;
  std::shared_ptr<TracingReader> long_request;
  if (auto* stream = std::get_if<std::shared_ptr<Reader>>(&req.body);
      show_body && stream) {
    // Read the stream for the dump and send what was read, ending as the
    // stream ended; a long one is traced while it is sent.
    std::shared_ptr<Reader> source = *stream;
    ReadAhead ahead = readAhead(*source);
    if (ahead.ended && !ahead.error) {
      req.body = BytesBody(std::move(ahead.bytes));
    } else if (ahead.ended) {
      dump_error = ahead.error;
      req.body = std::shared_ptr<Reader>(
          std::make_shared<ReplayReader>(std::move(ahead.bytes), ahead.error));
    } else {
      std::unique_ptr<MessageWriter> message = Logger().Open();
      message->Append(util::Format("\n%s [%s]\n", HeaderColor(T("REQUEST:")),
                                   FormatRFC3339(request_time)));
      Reader& source_ref = *source;
      long_request = std::make_shared<TracingReader>(
          std::move(ahead.bytes), source_ref, std::move(source),
          std::move(message), DumpRequest(req, false), "\n");
      req.body = std::shared_ptr<Reader>(long_request);
    }
  }
  if (long_request) {
    // Traced while it is sent.
  } else if (dump_error) {
    Logger().Write(T("An error occurred while dumping request:\n{{.Error}}\n",
                     {{"Error", dump_error.Text()}}));
  } else {
    Logger().Printf("\n%s [%s]\n%s\n", HeaderColor(T("REQUEST:")),
                    FormatRFC3339(request_time),
                    Sanitize(DumpRequest(req, show_body)));
    if (!show_body) Logger().Write("[MULTIPART/FORM-DATA CONTENT HIDDEN]");
  }

  auto resp = rt_->RoundTrip(req);
  if (long_request) long_request->End();
  if (!resp) return resp;

  auto response_time = now_();
  ReadAhead body = readAhead(*resp->body);
  if (body.error) {
    // Hand on what arrived, then the same failure.
    Logger().Write(T("An error occurred while dumping response:\n{{.Error}}\n",
                     {{"Error", body.error.Text()}}));
    resp->body =
        std::make_unique<ReplayReader>(std::move(body.bytes), body.error);
    return resp;
  }
  double ms = std::chrono::duration<double>(response_time - request_time).count() *
              1000;
  std::string title =
      util::Format("\n%s [%s] %s %.0fms\n", HeaderColor(T("RESPONSE:")),
                   FormatRFC3339(response_time), HeaderColor(T("Elapsed:")), ms);
  if (body.ended) {
    Logger().Write(title + Sanitize(DumpResponse(*resp, body.bytes)) + "\n");
    resp->body = std::make_unique<ReplayReader>(std::move(body.bytes));
    return resp;
  }
  std::unique_ptr<MessageWriter> message = Logger().Open();
  message->Append(title);
  std::unique_ptr<Reader> rest = std::move(resp->body);
  Reader& rest_ref = *rest;
  resp->body = std::make_unique<TracingReader>(
      std::move(body.bytes), rest_ref, std::move(rest), std::move(message),
      DumpResponse(*resp, ""), "\n");
  return resp;
}

std::shared_ptr<Transport> NewTraceLoggingTransport(
    std::shared_ptr<Transport> rt) {
  if (!rt) {
    rt = std::make_shared<CurlTransport>(
        TLSRootsFromEnvironment(ProcessEnvironment()));
  }
  return std::make_shared<TraceLoggingTransport>(std::move(rt));
}

}  // namespace mc::frame
