#include "frame/http/trace_logging_transport.h"

#include <ctime>

#include "frame/http/curl_transport.h"
#include "frame/i18n/i18n.h"
#include "frame/platform/environment.h"
#include "frame/platform/local_time.h"
#include "frame/terminal/color.h"
#include "frame/trace/logger.h"
#include "util/format.h"

namespace mc::frame {
namespace {

void writeHeader(std::string& out, const Header& header) {
  for (const auto& [name, values] : header) {
    for (const auto& v : values) out += name + ": " + v + "\r\n";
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

  HttpRequest req = request;
  bool show_body =
      req.header.Get("Content-Type").find("multipart/form-data") ==
      std::string::npos;
  Error dump_error;
  if (auto* stream = std::get_if<std::shared_ptr<Reader>>(&req.body);
      show_body && stream) {
    // Read the stream for the dump and send what was read, ending as the
    // stream ended.
    Drained all = Drain(**stream);
    if (!all.error) {
      req.body = BytesBody(std::move(all.bytes));
    } else {
      dump_error = all.error;
      req.body = std::shared_ptr<Reader>(
          std::make_shared<ReplayReader>(std::move(all.bytes), all.error));
    }
  }
  if (dump_error) {
    Logger().Write(T("An error occurred while dumping request:\n{{.Error}}\n",
                     {{"Error", dump_error.Text()}}));
  } else {
    Logger().Printf("\n%s [%s]\n%s\n", HeaderColor(T("REQUEST:")),
                    FormatRFC3339(request_time),
                    Sanitize(DumpRequest(req, show_body)));
    if (!show_body) Logger().Write("[MULTIPART/FORM-DATA CONTENT HIDDEN]");
  }

  auto resp = rt_->RoundTrip(req);
  if (!resp) return resp;

  auto response_time = now_();
  Drained body = Drain(*resp->body);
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
  Logger().Printf("\n%s [%s] %s %.0fms\n%s\n", HeaderColor(T("RESPONSE:")),
                  FormatRFC3339(response_time), HeaderColor(T("Elapsed:")), ms,
                  Sanitize(DumpResponse(*resp, body.bytes)));
  resp->body = std::make_unique<ReplayReader>(std::move(body.bytes));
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
