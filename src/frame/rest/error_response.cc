#include "frame/rest/error_response.h"

#include "util/format.h"

namespace mc::frame {
namespace {

std::string prefix(int64_t status) {
  return util::Format("Error response from server. Status code: %v; message: ",
                      status);
}

}  // namespace

std::string ErrorResponse::Text() const { return prefix(StatusCode) + Message; }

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
