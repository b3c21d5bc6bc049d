#include "clients/kernel_gateway/system_roots.h"

namespace mc::clients::kernel_gateway {

// OpenSSL's default file and folder are the system's roots here.
void AddSystemRoots(SSL_CTX*) {}

}  // namespace mc::clients::kernel_gateway
