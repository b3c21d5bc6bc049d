#include "frame/http/header.h"

#include <gtest/gtest.h>

#include "frame/http/credentials.h"

namespace mc::frame {
namespace {

TEST(BasicAuthTest, EncodesUserAndPasswordUnchanged) {
  EXPECT_EQ(BasicAuthValue("Aladdin", "open sesame"),
            "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(BasicAuthValue("", ""), "Basic Og==");
  EXPECT_EQ(BasicAuthValue("a", "bc"), "Basic YTpiYw==");
  EXPECT_EQ(BasicAuthValue("ab", "c:d"), "Basic YWI6Yzpk");
}

// The value is made once from the password; the user stays readable for
// the messages that name it, and an empty password is told apart.
TEST(CredentialsTest, CarryTheBasicAuthenticationValue) {
  Credentials c("Aladdin", "open sesame");
  EXPECT_EQ(c.user(), "Aladdin");
  EXPECT_EQ(c.authorization(), BasicAuthValue("Aladdin", "open sesame"));
  EXPECT_TRUE(c.has_password());
  Credentials none;
  EXPECT_EQ(none.authorization(), "Basic Og==");
  EXPECT_FALSE(none.has_password());
  EXPECT_FALSE(Credentials("bob", "").has_password());
}

}  // namespace
}  // namespace mc::frame
