// The Windows twin of interrupts_test.cc: the console's Control C takes
// the signals' place. Each case runs in a fresh process with a console of
// its own, so that the event it raises reaches no other process.
#include "frame/platform/interrupts.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "frame/platform/environment.h"
#include "frame/platform/file_name.h"
#include "frame/platform/temp_file.h"
#include "testing/process.h"

namespace mc::frame {
namespace {

namespace fs = std::filesystem;

// What a process ended by Control C exits with.
constexpr int kControlCExit = static_cast<int>(0xC000013Au);

class InterruptsWindowsDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Read as UTF-16: the C runtime's copy is in the ANSI code page.
    if (auto inherited = ProcessEnvironment().Get(kFolderVariable)) {
      dir_ = *inherited;
    } else {
      owned_ = std::make_unique<mc::testing::ScopedTempDir>();
      dir_ = owned_->path() + "/Zoë-Дом-家-🏠";
      fs::create_directory(PathFromUtf8(dir_));
      mc::testing::SetEnv(kFolderVariable, dir_);
    }
  }
  void TearDown() override {
    if (owned_) mc::testing::UnsetEnv(kFolderVariable);
  }
  bool Exists(const std::string& name) const {
    return fs::exists(PathFromUtf8(dir_ + "/" + name));
  }
  static constexpr char kFolderVariable[] = "MC_INTERRUPTS_TEST_FOLDER";
  std::unique_ptr<mc::testing::ScopedTempDir> owned_;
  std::string dir_;
};

void touch(const std::string& path) {
  std::ofstream(PathFromUtf8(path)) << "x";
}

// A console of the process's own, and Control C pressed in it.
void pressControlC() {
  FreeConsole();
  if (!AllocConsole()) std::_Exit(20);
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) std::_Exit(21);
}

[[noreturn]] void waitForTheEnd() {
  for (;;) Sleep(1000);
}

// Files and folders of any name go, what was moved into place stays, and
// the process ends as one killed by Control C does.
TEST_F(InterruptsWindowsDeathTest, ControlCRemovesTheRegisteredPaths) {
  const std::string dir = dir_;
  EXPECT_EXIT(
      {
        touch(dir + "/partial-données");
        GuardPath(dir + "/partial-données");
        fs::create_directories(PathFromUtf8(dir + "/staged-папка/子"));
        touch(dir + "/staged-папка/子/📦");
        GuardPath(dir + "/staged-папка", true);
        touch(dir + "/kept-保存");
        GuardPath(dir + "/kept-保存");
        UnguardPath(dir + "/kept-保存");
        auto partial = TempFile::CreateIn(dir, "tempfile-ñ");
        if (!partial) std::_Exit(3);
        partial->Keep();  // handed over, still guarded
        pressControlC();
        waitForTheEnd();
      },
      ::testing::ExitedWithCode(kControlCExit), "");
  EXPECT_FALSE(Exists("partial-données"));
  EXPECT_FALSE(Exists("staged-папка"));
  EXPECT_TRUE(Exists("kept-保存"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(PathFromUtf8(dir))) {
    left.push_back(Utf8FromPath(e.path().filename()));
  }
  EXPECT_EQ(left, std::vector<std::string>{"kept-保存"});
}

// The rollback of work staged elsewhere runs after the local files are
// gone, once the work in progress has ended.
TEST_F(InterruptsWindowsDeathTest, ARollbackRunsOnceTheWorkHasEnded) {
  const std::string dir = dir_;
  EXPECT_EXIT(
      {
        touch(dir + "/local");
        GuardPath(dir + "/local");
        Rollback undo([dir] {
          std::ofstream(PathFromUtf8(dir + "/rollback"))
              << (fs::exists(PathFromUtf8(dir + "/work-ended")) ? "after"
                                                                : "during")
              << (fs::exists(PathFromUtf8(dir + "/local")) ? " local" : "");
        });
        {
          InterruptibleWork work;
          pressControlC();
          while (!Interrupted()) Sleep(10);
          touch(dir + "/work-ended");
        }
        InterruptibleWork never;
        std::_Exit(6);
      },
      ::testing::ExitedWithCode(kControlCExit), "");
  std::ifstream rollback(PathFromUtf8(dir_ + "/rollback"));
  std::string text;
  std::getline(rollback, text);
  EXPECT_EQ(text, "after");
}

// While taken over, Control C reaches the watch and removes nothing.
TEST_F(InterruptsWindowsDeathTest, ATakeOverDivertsControlC) {
  const std::string dir = dir_;
  EXPECT_EXIT(
      {
        touch(dir + "/partial");
        GuardPath(dir + "/partial");
        {
          auto watch = TakeOverInterrupts();
          pressControlC();
          if (!watch->Wait()) std::_Exit(7);
          if (watch->LastSignal() != 2) std::_Exit(8);
        }
        std::_Exit(fs::exists(PathFromUtf8(dir + "/partial")) ? 0 : 9);
      },
      ::testing::ExitedWithCode(0), "");
}

// A parent that ignored Control C (a background job) keeps it ignored:
// nothing is removed and the work goes on.
TEST_F(InterruptsWindowsDeathTest, AnIgnoredControlCStaysIgnored) {
  const std::string dir = dir_;
  EXPECT_EXIT(
      {
        FreeConsole();
        if (!AllocConsole()) std::_Exit(20);
        SetConsoleCtrlHandler(nullptr, TRUE);
        touch(dir + "/partial");
        GuardPath(dir + "/partial");
        if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) std::_Exit(21);
        Sleep(300);
        std::_Exit(fs::exists(PathFromUtf8(dir + "/partial")) ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mc::frame
