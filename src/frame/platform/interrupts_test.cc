#include "frame/platform/interrupts.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "frame/platform/temp_file.h"
#include "testing/process.h"

namespace mc::frame {
namespace {

namespace fs = std::filesystem;

// Each case runs in a fresh process: the guard is the process's own. The
// child runs the test from its start, so it finds the parent's folder
// through the environment it inherits.
class InterruptsDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (const char* inherited = std::getenv(kFolderVariable)) {
      dir_ = inherited;
    } else {
      owned_ = std::make_unique<mc::testing::ScopedTempDir>();
      dir_ = owned_->path();
      ::setenv(kFolderVariable, dir_.c_str(), 1);
    }
  }
  void TearDown() override {
    if (owned_) ::unsetenv(kFolderVariable);
  }
  static constexpr char kFolderVariable[] = "MC_INTERRUPTS_TEST_FOLDER";
  std::unique_ptr<mc::testing::ScopedTempDir> owned_;
  std::string dir_;
};

void touch(const std::string& path) { std::ofstream(path) << "x"; }

// SIGQUIT would leave a core file.
void noCoreFile() {
  struct rlimit core {};
  ::getrlimit(RLIMIT_CORE, &core);
  core.rlim_cur = 0;
  ::setrlimit(RLIMIT_CORE, &core);
}

[[noreturn]] void waitForTheEnd() {
  for (;;) ::pause();
}

// Every one of the four signals removes what is registered, files and
// folders alike, and then ends the process by that same signal.
TEST_F(InterruptsDeathTest, EverySignalRemovesTheRegisteredPathsAndEndsByIt) {
  const std::string file = dir_ + "/partial";
  const std::string folder = dir_ + "/staged";
  const std::string kept = dir_ + "/kept";
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    touch(kept);
    EXPECT_EXIT(
        {
          noCoreFile();
          touch(file);
          GuardPath(file);
          fs::create_directories(folder + "/a");
          touch(folder + "/a/b");
          GuardPath(folder, true);
          touch(kept);
          GuardPath(kept);
          UnguardPath(kept);  // moved into place: no longer the guard's
          ::raise(sig);
          waitForTheEnd();
        },
        ::testing::KilledBySignal(sig), "");
    EXPECT_FALSE(fs::exists(file)) << sig;
    EXPECT_FALSE(fs::exists(folder)) << sig;
    EXPECT_TRUE(fs::exists(kept)) << sig;
  }
}

// The signal comes after the file exists and before the guard knows it: the
// hold makes the guard wait for the registration.
TEST_F(InterruptsDeathTest, ASignalDuringAHoldWaitsForTheRegistration) {
  const std::string path = dir_ + "/partial";
  EXPECT_EXIT(
      {
        {
          InterruptHold hold;
          touch(path);
          ::raise(SIGTERM);
          ::usleep(100000);  // the guard's thread has the signal by now
          GuardPath(path);
        }
        waitForTheEnd();
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_FALSE(fs::exists(path));
}

// A temporary file is guarded from its creation to its move into place.
TEST_F(InterruptsDeathTest, ATemporaryFileIsGuardedUntilItIsInPlace) {
  const std::string dir = dir_;
  EXPECT_EXIT(
      {
        auto done = TempFile::CreateIn(dir, "done");
        if (!done || done->ReplaceInto(dir + "/done.txt", {})) std::_Exit(3);
        auto partial = TempFile::CreateIn(dir, "partial");
        if (!partial) std::_Exit(3);
        partial->Keep();  // handed over, still guarded
        ::raise(SIGINT);
        waitForTheEnd();
      },
      ::testing::KilledBySignal(SIGINT), "");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"done.txt"});
}

// A parent that ignores the interrupt (a script's background job) keeps it
// ignored: nothing is removed and the work goes on.
TEST_F(InterruptsDeathTest, ASignalIgnoredAtStartStaysIgnored) {
  const std::string path = dir_ + "/partial";
  EXPECT_EXIT(
      {
        ::signal(SIGINT, SIG_IGN);
        NoteProcessStart();
        touch(path);
        GuardPath(path);
        ::raise(SIGINT);
        ::usleep(100000);
        std::_Exit(fs::exists(path) ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

// The rollback of work staged elsewhere waits for the work in progress,
// runs after the local files are gone, and the process then ends.
TEST_F(InterruptsDeathTest, ARollbackRunsOnceTheWorkHasEnded) {
  const std::string dir = dir_;
  EXPECT_EXIT(
      {
        touch(dir + "/local");
        GuardPath(dir + "/local");
        Rollback undo([dir] {
          std::ofstream(dir + "/rollback")
              << (fs::exists(dir + "/work-ended") ? "after" : "during")
              << (fs::exists(dir + "/local") ? " local" : "");
        });
        {
          InterruptibleWork work;
          ::raise(SIGTERM);
          ::usleep(100000);
          if (!Interrupted()) std::_Exit(5);
          touch(dir + "/work-ended");
        }
        // No new work starts once the interrupt has come.
        InterruptibleWork never;
        std::_Exit(6);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(mc::testing::ReadWholeFile(dir + "/rollback"), "after");
}

// A rollback that has ended its registration is not run.
TEST_F(InterruptsDeathTest, AnEndedRollbackIsNotRun) {
  const std::string dir = dir_;
  EXPECT_EXIT(
      {
        { Rollback undo([dir] { touch(dir + "/rollback"); }); }
        GuardPath(dir + "/nothing");
        ::raise(SIGHUP);
        waitForTheEnd();
      },
      ::testing::KilledBySignal(SIGHUP), "");
  EXPECT_FALSE(fs::exists(dir + "/rollback"));
}

// While taken over, the interrupt and the termination request reach the
// watch; a hang-up still ends the process.
TEST_F(InterruptsDeathTest, ATakeOverDivertsInterruptAndTerminationOnly) {
  const std::string path = dir_ + "/partial";
  EXPECT_EXIT(
      {
        touch(path);
        GuardPath(path);
        auto watch = TakeOverInterrupts();
        ::raise(SIGINT);
        if (!watch->Wait()) std::_Exit(7);
        ::raise(SIGTERM);
        if (!watch->Wait()) std::_Exit(7);
        if (!fs::exists(path)) std::_Exit(8);
        ::raise(SIGHUP);
        waitForTheEnd();
      },
      ::testing::KilledBySignal(SIGHUP), "");
  EXPECT_FALSE(fs::exists(path));
}

TEST(InterruptWatchTest, StopEndsEveryWait) {
  auto watch = TakeOverInterrupts();
  watch->Stop();
  EXPECT_FALSE(watch->Wait());
  EXPECT_FALSE(watch->Wait());
}

// A new file's mode is 0666 less the umask the process started with.
TEST_F(InterruptsDeathTest, NewFileModeIsTheUmaskAtStart) {
  struct Case {
    mode_t umask;
    unsigned mode;
  } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}, {002, 0664}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          ::umask(c.umask);
          NoteProcessStart();
          ::umask(0);  // later changes do not count
          std::_Exit(NewFileMode() == c.mode ? 0 : 9);
        },
        ::testing::ExitedWithCode(0), "")
        << std::oct << c.umask;
  }
}

}  // namespace
}  // namespace mc::frame
