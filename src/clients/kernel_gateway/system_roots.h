#ifndef MC_CLIENTS_KERNEL_GATEWAY_SYSTEM_ROOTS_H_
#define MC_CLIENTS_KERNEL_GATEWAY_SYSTEM_ROOTS_H_

#include <openssl/ssl.h>

namespace mc::clients::kernel_gateway {

// Adds the roots that the system keeps outside OpenSSL's files (the Windows
// certificate store's ROOT) to the context's trust; nothing where the
// system's roots are files. Part of the kernel channel module only.
void AddSystemRoots(SSL_CTX* ctx);

}  // namespace mc::clients::kernel_gateway

#endif  // MC_CLIENTS_KERNEL_GATEWAY_SYSTEM_ROOTS_H_
