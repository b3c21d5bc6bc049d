/*
 * Binds libcurl at run time: LoadCurlApiFrom opens a library and fills a table of function
 * pointers, and LoadCurlApi keeps one such table for the process. A table is returned only when no
 * lookup reported a missing name.
 */
#include "frame/http/curl_api.h"

#include <mutex>

#include "frame/platform/dynamic_library.h"

namespace mc::frame {

Result<CurlApi> LoadCurlApiFrom(const std::string& library) {
  Result<void*> handle = OpenDynamicLibrary(library);
  if (!handle) {
    return Error::Failed("cannot load the HTTP library: " +
                         handle.error().Text());
  }
  CurlApi api{};
  std::string missing;
  auto find = [&](auto& fn, const char* name) {
    FindFunction(*handle, name, fn, &missing);
  };
  // The lookup order shows in the error: for a library with none of these functions, the test
  // expects only curl_global_init to be named.
  find(api.global_init, "curl_global_init");
  find(api.easy_init, "curl_easy_init");
  find(api.easy_cleanup, "curl_easy_cleanup");
  find(api.easy_setopt, "curl_easy_setopt");
  find(api.easy_pause, "curl_easy_pause");
  find(api.easy_strerror, "curl_easy_strerror");
  find(api.easy_getinfo, "curl_easy_getinfo");
  find(api.multi_init, "curl_multi_init");
  find(api.multi_cleanup, "curl_multi_cleanup");
  find(api.multi_add_handle, "curl_multi_add_handle");
  find(api.multi_remove_handle, "curl_multi_remove_handle");
  find(api.multi_perform, "curl_multi_perform");
  find(api.multi_info_read, "curl_multi_info_read");
  find(api.multi_poll, "curl_multi_poll");
  find(api.multi_strerror, "curl_multi_strerror");
  find(api.share_init, "curl_share_init");
  find(api.share_setopt, "curl_share_setopt");
  find(api.share_cleanup, "curl_share_cleanup");
  find(api.slist_append, "curl_slist_append");
  find(api.slist_free_all, "curl_slist_free_all");
  if (!missing.empty()) {
    // The library stays loaded: unloading libraries that register
    // thread-local state is not safe, and this is a dead end anyway.
    return Error::Failed("cannot load the HTTP library: " + library +
                         " lacks " + missing);
  }
  return api;
}

Result<const CurlApi*> LoadCurlApi() {
  // Never destroyed: requests may still run while the process exits.
  static const Result<CurlApi>* const kLoaded = [] {
    // The static's initialiser runs once while concurrent callers wait, so global_init is not
    // entered twice from here.
    auto* loaded = new Result<CurlApi>(LoadCurlApiFrom(kCurlLibrary));
    if (*loaded) (*loaded)->global_init(CURL_GLOBAL_DEFAULT);
    return loaded;
  }();
  // A failed load is kept too, so later calls get the same error without another try.
  if (!*kLoaded) return kLoaded->error();
  // Points into the result that is never freed, so callers may hold it until the process ends.
  return &kLoaded->value();
}

}  // namespace mc::frame
