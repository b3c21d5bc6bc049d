/*
 * Runs ProxyFor against small in-memory environments and compares the chosen proxy's text with the
 * expected one. A table covers the precedence of variable names, the default scheme and the forms
 * of NO_PROXY entries, and a separate test covers a proxy value that does not parse.
 */
#include "clients/kernel_gateway/proxy.h"

#include <gtest/gtest.h>

namespace mc::clients::kernel_gateway {
namespace {

TEST(ProxyTest, TheEnvironmentChoosesTheProxy) {
  // The rows for ".example.com" and "ample.com" guard the domain boundary: neither exempts
  // example.com. The pair with ports 9443 and 8443 shows that a port in an entry must equal the
  // target's, and the GW row that case is ignored.
  struct Case {
    std::map<std::string, std::string> env;
    const char* target;
    const char* want;  // "" for a direct connection
  } cases[] = {
      {{}, "wss://gw.example.com:8443/x", ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}}, "wss://gw.example.com:8443/x",
       "http://proxy:3128"},
      {{{"https_proxy", "proxy:3128"}}, "wss://gw.example.com/x",
       "http://proxy:3128"},
      {{{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:1"}},
       "wss://h/x", "http://upper:1"},
      {{{"HTTP_PROXY", "http://plain:1"}}, "wss://h/x", ""},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "*"}}, "wss://h/x", ""},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "other.com, example.com"}},
       "wss://gw.example.com:8443/x", ""},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "example.com"}},
       "wss://example.com/x", ""},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", ".example.com"}},
       "wss://example.com/x", "http://p:1"},
      {{{"HTTPS_PROXY", "http://p:1"}, {"no_proxy", ".example.com"}},
       "wss://gw.example.com/x", ""},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "ample.com"}},
       "wss://example.com/x", "http://p:1"},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "gw.example.com:9443"}},
       "wss://gw.example.com:8443/x", "http://p:1"},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "gw.example.com:8443"}},
       "wss://GW.example.com:8443/x", ""},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "127.0.0.1"}},
       "wss://127.0.0.1:8443/x", ""},
  };
  for (const Case& c : cases) {
    frame::MapEnvironment env(c.env);
    auto target = util::Parse(c.target);
    ASSERT_TRUE(target);
    auto got = ProxyFor(env, *target);
    ASSERT_TRUE(got) << c.target << ": " << got.error().Text();
    // The map is sorted by name, so the value printed is that of the first name in order,
    // HTTPS_PROXY where it is set.
    EXPECT_EQ(*got ? (*got)->String() : "", c.want)
        << c.target << " with " << (c.env.empty() ? "" : c.env.begin()->second);
  }
}

TEST(ProxyTest, AnUnreadableProxyIsAFailureThatDoesNotShowIt) {
  // The bracket is never closed, so the address cannot be parsed, and the password in it gives the
  // last check something to find if the error text quoted the value.
  frame::MapEnvironment env(
      std::map<std::string, std::string>{{"HTTPS_PROXY", "http://u:secret@[bad"}});
  auto got = ProxyFor(env, *util::Parse("wss://h/x"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace mc::clients::kernel_gateway
