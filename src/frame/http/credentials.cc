/*
 * Encodes the user and password once, at construction.
 */
#include "frame/http/credentials.h"

#include <utility>

#include "frame/http/header.h"

namespace mc::frame {

// Reads user_, as user is already moved from; user_ must stay declared before authorization_.
Credentials::Credentials(std::string user, std::string_view password)
    : user_(std::move(user)),
      authorization_(BasicAuthValue(user_, password)),
      has_password_(!password.empty()) {}

}  // namespace mc::frame
