#ifndef MC_FRAME_HTTP_CURL_API_H_
#define MC_FRAME_HTTP_CURL_API_H_

#include <curl/curl.h>

#include <string>

#include "base/result.h"
#include "frame/platform/dynamic_library.h"

namespace mc::frame {

// The libcurl functions the transport calls. They are looked up in the
// library when the first request is made rather than linked into the
// program: libcurl pulls in some thirty libraries (TLS, HTTP/2, LDAP,
// Kerberos, ...) whose loading would otherwise slow down every start,
// including the many runs that send nothing at all.
struct CurlApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_pause) easy_pause;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_share_init) share_init;
  decltype(&::curl_share_setopt) share_setopt;
  decltype(&::curl_share_cleanup) share_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// Loads libcurl (kCurlLibrary) and initialises it, once per process; later
// calls return the first call's result. Safe for concurrent use. Fails with
// "cannot load the HTTP library: <reason>".
Result<const CurlApi*> LoadCurlApi();

// Loads the named library and looks the functions up, without caching or
// initialising it; for tests.
Result<CurlApi> LoadCurlApiFrom(const std::string& library);

}  // namespace mc::frame

#endif  // MC_FRAME_HTTP_CURL_API_H_
