#ifndef MC_FRAME_STORE_DISK_PERSISTOR_H_
#define MC_FRAME_STORE_DISK_PERSISTOR_H_

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "frame/platform/io.h"

namespace mc::frame {

// Something that turns itself into file bytes and back.
class DataInterface {
 public:
  virtual ~DataInterface() = default;
  virtual Result<std::string> Marshal() const = 0;
  virtual Error Unmarshal(std::string_view bytes) = 0;
};

// Loads and saves one DataInterface. Not synchronised: the owner serialises
// calls.
class Persistor {
 public:
  virtual ~Persistor() = default;
  virtual bool Exists() = 0;
  virtual Error Load(DataInterface& data) = 0;
  virtual Error Save(const DataInterface& data) = 0;
};

// A Persistor on one file.
//
// Load makes the file's directory (permission 0700) when missing, reads the
// file and unmarshals it. A refused access is returned as it is. Any other
// failure (no file, bytes that do not unmarshal, an unreadable file) is
// answered by saving the data as it stands, so a missing or damaged file is
// replaced by the data's current (normally empty) content; the result of
// that save is returned. The bytes of a damaged file are kept first, owner
// only, in "<file>.damaged" (replacing an older one), and one line naming
// both files goes to `notices`; when they cannot be kept, the file is left
// as it is and that failure is returned.
//
// Save rewrites the file whole and crash-safely, with permission 0600.
class DiskPersistor : public Persistor {
 public:
  // `notices` (standard error unless given) must outlive the persistor.
  explicit DiskPersistor(std::string file_path, Writer* notices = nullptr)
      : file_path_(std::move(file_path)), notices_(notices) {}

  bool Exists() override;
  Error Load(DataInterface& data) override;
  Error Save(const DataInterface& data) override;

  const std::string& file_path() const { return file_path_; }

 private:
  std::string file_path_;
  Writer* notices_;
};

// Runs a load exactly once per owner, before any reader or writer goes on.
// A load that throws is not counted, so a later caller tries again.
class LoadOnce {
 public:
  template <class F>
  void Run(F&& load) {
    if (done_.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (done_.load(std::memory_order_relaxed)) return;
    load();
    done_.store(true, std::memory_order_release);
  }

 private:
  std::mutex mu_;
  std::atomic<bool> done_{false};
};

}  // namespace mc::frame

#endif  // MC_FRAME_STORE_DISK_PERSISTOR_H_
