/*
 * Checks DriverNodeOf on links with a port, links without one, and a link that does not parse.
 */
#include "jobs/application.h"

#include <gtest/gtest.h>

namespace mc::jobs {
namespace {

TEST(ApplicationTest, TheDriverNodeIsTheLinksHostWithAPort) {
  struct {
    const char* link;
    const char* node;
  } cases[] = {
      {"http://worker1.example.com:8042/node/containerlogs/c/alice", "worker1.example.com"},
      {"//localhost:50060/node/containerlogs/c/hdfs", "localhost"},
      {"https://[fe80::1]:8044/x", "fe80::1"},
      {"http://worker1.example.com/node", ""},
      {"", ""},
      {"/node/containerlogs", ""},
  };
  for (const auto& c : cases) {
    auto node = DriverNodeOf(c.link);
    ASSERT_TRUE(node) << c.link;
    EXPECT_EQ(*node, c.node) << c.link;
  }
  auto bad = DriverNodeOf("http://a b:1/");
  ASSERT_FALSE(bad);
  // rfind with position 0 can match at the start only, so this tests a prefix.
  EXPECT_EQ(bad.error().Text().rfind("Error parsing spark driver logs link: parse ", 0), 0u)
      << bad.error().Text();
}

}  // namespace
}  // namespace mc::jobs
