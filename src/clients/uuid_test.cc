/*
 * Checks NewUUIDV4 with replaced random sources and with the system's own. The fixture installs a
 * Recorder as logger, so the fixed-source test can compare the whole trace as well as the UUID. A
 * failing source shows that the error text passes through, and a sampling test checks shape and
 * distinctness without the fixture.
 */
#include "clients/uuid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "frame/trace/logger.h"

namespace mc::clients {
namespace {

class FixedSource : public frame::RandomSource {
 public:
  explicit FixedSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  Error Read(std::span<uint8_t> out) override {
    // Each read starts again at the first byte, so the vector must hold at least as many bytes as
    // are asked for.
    std::copy_n(bytes_.begin(), out.size(), out.begin());
    return Error();
  }

 private:
  std::vector<uint8_t> bytes_;
};

class FailingSource : public frame::RandomSource {
 public:
  Error Read(std::span<uint8_t>) override {
    return Error::Failed("no entropy today");
  }
};

class Recorder : public frame::Printer {
 public:
  void Write(const std::string& message) override {
    text += message;
    // Ends every message with a newline, so that the recorded text can be compared line by line.
    if (message.empty() || message.back() != '\n') text += '\n';
  }
  std::string text;
};

class UUIDTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_ = std::make_shared<Recorder>();
    frame::SetLogger(recorder_);
  }
  // Puts another logger in place, so that later tests do not write into this recorder.
  void TearDown() override { frame::SetLogger(frame::NewLogger("")); }
  std::shared_ptr<Recorder> recorder_;
};

TEST_F(UUIDTest, SetsVersionAndVariantAndTracesEachStep) {
  // The seventh byte, 0xff, and the ninth, 0x3f, make both masks visible: they come out as 4f and
  // bf, while the other bytes pass unchanged.
  FixedSource source({0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa, 0xff, 0x99, 0x3f,
                      0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11});
  auto id = NewUUIDV4(source);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, "ffeeddcc-bbaa-4f99-bf77-665544332211");
  EXPECT_EQ(recorder_->text,
            "*Start NewUUIDV4*\n"
            "ffeeddccbbaaff993f77665544332211\n"
            "timeLow ffeeddcc\n"
            "timeMid bbaa\n"
            "before: timeHighAndVersion [11111111 10011001]\n"
            " after: timeHighAndVersion [01001111 10011001]\n"
            "timeHighAndVersion 4f99\n"
            "before: clockSeqAndReserved [00111111]\n"
            " after: clockSeqAndReserved [10111111]\n"
            "clockSeqAndReserved bf\n"
            "clockSeqLow 77\n"
            "node 665544332211\n"
            "ffeeddcc-bbaa-4f99-bf77-665544332211\n"
            "*End NewUUIDV4*\n");
}

TEST_F(UUIDTest, ASourceFailureIsReturnedUnchanged) {
  FailingSource source;
  auto id = NewUUIDV4(source);
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().Text(), "no entropy today");
}

TEST(UUIDSystemTest, ManySamplesAreWellFormedAndDistinct) {
  // The literal 4 and the class [89ab] pin the version and variant digits; the other digits may be
  // any lowercase hex.
  static const RE2 kShape(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    auto id = NewUUIDV4();
    ASSERT_TRUE(id.has_value());
    // RE2: GoogleTest's own expressions on Windows know no repetition counts.
    EXPECT_TRUE(RE2::FullMatch(*id, kShape)) << *id;
    seen.insert(*id);
  }
  // The set drops duplicates, so a single repeated UUID would make it smaller than the number of
  // samples.
  EXPECT_EQ(seen.size(), 2000u);
}

}  // namespace
}  // namespace mc::clients
