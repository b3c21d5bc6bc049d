#include "clients/kernel_gateway/channel.h"

#include <filesystem>
#include <system_error>

#include "clients/kernel_gateway/channel_module.h"
#include "frame/http/credentials.h"
#include "frame/platform/dynamic_library.h"
#include "frame/platform/file_name.h"

namespace mc::clients::kernel_gateway {
namespace {

Error cannotLoad(const std::string& reason) {
  return Error::Failed("cannot load the kernel channel: " + reason);
}

// The module's entry, opened by the first dial of the process.
Result<NewModuleDialer> loadedModule() {
  // Never destroyed and never unloaded: channels may outlive any owner.
  static const Result<NewModuleDialer>* const kLoaded =
      new Result<NewModuleDialer>(
          LoadChannelModuleFrom(ChannelModuleCandidates()));
  return *kLoaded;
}

// The proxy's credentials as a "Proxy-Authorization" value, or "" when the
// proxy URL carries none.
std::string proxyAuthorization(const std::optional<util::URL>& proxy) {
  if (!proxy || !proxy->User) return "";
  auto colon = proxy->User->find(':');
  auto user = util::PathUnescape(proxy->User->substr(0, colon));
  auto pass = util::PathUnescape(
      colon == std::string::npos ? "" : proxy->User->substr(colon + 1));
  return frame::Credentials(user ? *user : "", pass ? *pass : "")
      .authorization();
}

// Opens the module on the first dial, then hands every dial to it.
class ModuleDialer : public ChannelDialer {
 public:
  explicit ModuleDialer(ChannelOptions options) : options_(std::move(options)) {}

  Result<std::unique_ptr<KernelChannel>> Dial(
      const util::URL& url, const std::string& authorization) override {
    if (!dialer_) {
      Result<NewModuleDialer> entry = loadedModule();
      if (!entry) return entry.error();
      ChannelModuleOptions module_options{options_,
                                          proxyAuthorization(options_.proxy)};
      dialer_.reset((*entry)(&module_options));
      if (!dialer_) return Error::Failed("cannot start the kernel channel");
    }
    return dialer_->Dial(url, authorization);
  }

 private:
  ChannelOptions options_;
  std::unique_ptr<ChannelDialer> dialer_;
};

}  // namespace

std::vector<std::string> ChannelModuleCandidates() {
  Result<std::string> folder = frame::ProgramFolder();
  if (!folder) return {};
  const std::filesystem::path here = frame::PathFromUtf8(*folder);
  return {frame::Utf8FromPath(here / kChannelModuleFile),
          frame::Utf8FromPath(here.parent_path() / "lib" / "marlow-compute" /
                              kChannelModuleFile)};
}

Result<NewModuleDialer> LoadChannelModuleFrom(
    const std::vector<std::string>& candidates) {
  for (const std::string& file : candidates) {
    std::error_code ec;
    if (!std::filesystem::exists(frame::PathFromUtf8(file), ec)) continue;
    // A file that is there but does not load (a library it needs is
    // missing) is the answer: its reason names what is wrong.
    Result<void*> handle = frame::OpenDynamicLibrary(file);
    if (!handle) return cannotLoad(handle.error().Text());
    void* entry = frame::FindSymbol(*handle, kChannelModuleEntry);
    if (!entry) return cannotLoad(file + " lacks " + kChannelModuleEntry);
    return reinterpret_cast<NewModuleDialer>(entry);
  }
  std::string tried;
  for (const std::string& file : candidates) {
    tried += (tried.empty() ? "" : ", ") + file;
  }
  return cannotLoad("no such file: " + (tried.empty() ? kChannelModuleFile : tried));
}

std::unique_ptr<ChannelDialer> NewWebSocketDialer(ChannelOptions options) {
  return std::make_unique<ModuleDialer>(std::move(options));
}

}  // namespace mc::clients::kernel_gateway
