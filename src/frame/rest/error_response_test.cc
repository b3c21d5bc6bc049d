#include "frame/rest/error_response.h"

#include <gtest/gtest.h>

#include "frame/platform/io.h"
#include "frame/rest/json.h"

namespace mc::frame {
namespace {

TEST(ErrorResponseTest, ShowsControlCharactersOfTheBodyAsEscapes) {
  // An error page that would set the window title, clear the screen and
  // overwrite its own first line; its line breaks are the page's own.
  ErrorResponse response{
      502, "<h1>\x1b]0;owned\x07" "Bad gateway</h1>\r\n<p>\x1b[2J\rsafe</p>\n"};
  const std::string want =
      "Error response from server. Status code: 502; message: "
      "<h1>\\x1b]0;owned\\x07Bad gateway</h1>\r\n<p>\\x1b[2J\\rsafe</p>\n";
  EXPECT_EQ(response.Text(), want);

  Error e = response.ToError();
  EXPECT_EQ(e.Text(), want);
  EXPECT_EQ(e.StatusCode(), 502);
  auto back = AsErrorResponse(e);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->StatusCode, 502);
  // Read back, the message is the visible form, and stays so.
  EXPECT_EQ(back->Text(), want);
}

// A syntax error quotes the bytes it last read, which are the server's.
TEST(ErrorResponseTest, ASyntaxErrorShowsWhatItReadAsEscapes) {
  StringReader body("t\x7f\x1b[2J");
  auto value = ReadJSONValue(body);
  ASSERT_FALSE(value);
  EXPECT_NE(value.error().Text().find("'t\\x7f'"), std::string::npos)
      << value.error().Text();
  EXPECT_EQ(value.error().Text().find('\x7f'), std::string::npos);
}

}  // namespace
}  // namespace mc::frame
