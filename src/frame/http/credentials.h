#ifndef MC_FRAME_HTTP_CREDENTIALS_H_
#define MC_FRAME_HTTP_CREDENTIALS_H_

#include <string>
#include <string_view>

namespace mc::frame {

// Who a run calls the cluster as. Made once, when the user and password are
// known, and handed to the run's REST client (Client::SetCredentials), the
// one place that puts it on requests: the password is turned into the
// basic-authentication value here and nowhere else, so it is neither
// copied into each service client nor encoded by each. Cheap to copy;
// lives in memory for the run only.
class Credentials {
 public:
  // No user and no password (still sent, as the clients always did).
  Credentials() : Credentials("", "") {}
  Credentials(std::string user, std::string_view password);

  const std::string& user() const { return user_; }
  // The "Authorization" value (BasicAuthValue of user and password).
  const std::string& authorization() const { return authorization_; }
  bool has_password() const { return has_password_; }

 private:
  std::string user_;
  std::string authorization_;
  bool has_password_ = false;
};

}  // namespace mc::frame

#endif  // MC_FRAME_HTTP_CREDENTIALS_H_
