// The seam between the account check and the system's authentication: one question, "does
// this account log on with this password", asked of a PAM service. The PAM implementation
// is PamAuthenticator; tests put a recording fake in its place. One call at a time.
#pragma once

#include <string>

namespace setup {

class AccountAuthenticator {
 public:
  virtual ~AccountAuthenticator() = default;
  // True when the account authenticates with the password and may log on now.
  virtual bool Authenticate(const std::string& service, const std::string& account,
                            const std::string& password) = 0;
};

// Over libpam: pam_authenticate, then pam_acct_mgmt, answering the password to every
// hidden prompt of the conversation. The password is never logged.
class PamAuthenticator : public AccountAuthenticator {
 public:
  bool Authenticate(const std::string& service, const std::string& account, const std::string& password) override;
};

}  // namespace setup
