#ifndef MC_FRAME_REST_ERROR_RESPONSE_H_
#define MC_FRAME_REST_ERROR_RESPONSE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace mc::frame {

// An unsuccessful HTTP status with the whole response body as received.
struct ErrorResponse {
  int64_t StatusCode = 0;
  std::string Message;

  // "Error response from server. Status code: <code>; message: <body>".
  std::string Text() const;
  // The error value that carries this response (its StatusCode() is set).
  mc::Error ToError() const;
};

// The ErrorResponse behind an error made by ToError, if e is one.
std::optional<ErrorResponse> AsErrorResponse(const mc::Error& e);

// The error of a successful response whose body holds no JSON value:
// "empty response body". Compare with ==.
const mc::Error& ErrEmptyResponseBody();

}  // namespace mc::frame

#endif  // MC_FRAME_REST_ERROR_RESPONSE_H_
