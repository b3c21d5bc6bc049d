#include "clients/kernel_gateway/channel_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "testing/process.h"

namespace mc::clients::kernel_gateway {
namespace {

const std::string kCannot = "cannot load the kernel channel: ";

// The build puts the module beside the programs, test programs included.
TEST(ChannelModuleTest, TheBuiltModuleIsFoundBesideTheProgram) {
  std::vector<std::string> candidates = ChannelModuleCandidates();
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(candidates[0])) << candidates[0];
  // Then the installed layout: <prefix>/bin and <prefix>/lib/marlow-compute.
  EXPECT_EQ(candidates[1],
            (std::filesystem::path(candidates[0]).parent_path().parent_path() /
             "lib" / "marlow-compute" / kChannelModuleFile)
                .string());

  // A missing first place is passed over.
  auto entry = LoadChannelModuleFrom({"/nonexistent/" + std::string(kChannelModuleFile),
                                      candidates[0]});
  ASSERT_TRUE(entry) << entry.error().Text();
  ChannelModuleOptions options;
  std::unique_ptr<ChannelDialer> dialer((*entry)(&options));
  ASSERT_NE(dialer, nullptr);
  // Made by the module itself: the same refusal as through NewWebSocketDialer.
  auto channel = dialer->Dial(*util::Parse("ws://127.0.0.1:1/"), "Basic x");
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error().Text(), "unsupported scheme \"ws\": only wss is used");
}

TEST(ChannelModuleTest, AModuleThatCannotServeIsAClearError) {
  mc::testing::ScopedTempDir dir;
  const std::string garbage = dir.path() + "/" + kChannelModuleFile;
  std::ofstream(garbage) << "not a shared object\n";
  // A real library without the entry: zlib, which the tests link.
  Dl_info zlib{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::zlibVersion), &zlib), 0);

  struct Case {
    std::vector<std::string> candidates;
    std::string want_prefix;
  };
  const Case cases[] = {
      {{}, kCannot + "no such file: " + kChannelModuleFile},
      {{"/nonexistent/a.so", "/nonexistent/b.so"},
       kCannot + "no such file: /nonexistent/a.so, /nonexistent/b.so"},
      // The first file that exists is the answer, even when it fails.
      {{garbage, ChannelModuleCandidates()[0]}, kCannot + garbage + ": "},
      {{zlib.dli_fname},
       kCannot + zlib.dli_fname + " lacks " + kChannelModuleEntry},
  };
  for (const Case& c : cases) {
    auto entry = LoadChannelModuleFrom(c.candidates);
    ASSERT_FALSE(entry) << c.want_prefix;
    EXPECT_TRUE(entry.error().Text().starts_with(c.want_prefix))
        << entry.error().Text() << "\nwanted: " << c.want_prefix;
  }
}

}  // namespace
}  // namespace mc::clients::kernel_gateway
