#ifndef MC_FRAME_PLATFORM_SYSTEM_ROOTS_H_
#define MC_FRAME_PLATFORM_SYSTEM_ROOTS_H_

namespace mc::frame {

// True where the system keeps its trusted roots in a store of its own
// rather than in files that OpenSSL reads (Windows): TLS clients then ask
// for that store, unless SSL_CERT_FILE or SSL_CERT_DIR name files instead.
extern const bool kSystemRootStore;

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_SYSTEM_ROOTS_H_
