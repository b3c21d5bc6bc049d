#include "frame/rest/error_response.h"

#include "util/format.h"
#include "util/visible.h"

namespace mc::frame {
namespace {

std::string prefix(int64_t status) {
  return util::Format("Error response from server. Status code: %v; message: ",
                      status);
}

}  // namespace

// The body is the server's: its control characters are made visible, so an
// error page cannot drive the terminal it is printed on.
std::string ErrorResponse::Text() const {
  return prefix(StatusCode) + util::VisibleText(Message);
}

mc::Error ErrorResponse::ToError() const {
  return mc::Error::HTTPStatus(StatusCode, Text());
}

std::optional<ErrorResponse> AsErrorResponse(const mc::Error& e) {
  if (e.kind() != mc::Error::Kind::kHTTPStatus || !e.StatusCode()) {
    return std::nullopt;
  }
  std::string head = prefix(*e.StatusCode());
  if (!e.Text().starts_with(head)) return std::nullopt;
  return ErrorResponse{*e.StatusCode(), e.Text().substr(head.size())};
}

const mc::Error& ErrEmptyResponseBody() {
  static const mc::Error kError = mc::Error::Failed("empty response body");
  return kError;
}

}  // namespace mc::frame
