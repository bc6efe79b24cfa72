/*
 * Checks an account and password through PAM. Authenticate starts a transaction for one service
 * and account, and libpam calls Converse back whenever a module asks for input. The password
 * travels to Converse as the conversation's data pointer, so no state outlives the call.
 */
#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

#include "setup/provisor/account_authenticator.h"

namespace setup {

namespace {

// Answers a hidden prompt with the password and a visible one with nothing; messages are
// acknowledged. Every answer is allocated with malloc, as libpam frees them.
int Converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  auto* replies = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (replies == nullptr) return PAM_BUF_ERR;
  const char* password = static_cast<const char*>(data);
  for (int i = 0; i < count; ++i) {
    int style = messages[i]->msg_style;
    if (style == PAM_PROMPT_ECHO_OFF || style == PAM_PROMPT_ECHO_ON) {
      replies[i].resp = strdup(style == PAM_PROMPT_ECHO_OFF ? password : "");
      if (replies[i].resp == nullptr) {
        // The caller gets no array on failure, so the earlier answers are freed here. Message
        // entries are still null from calloc, which free accepts.
        for (int j = 0; j < i; ++j) std::free(replies[j].resp);
        std::free(replies);
        return PAM_BUF_ERR;
      }
    }
  }
  *responses = replies;
  return PAM_SUCCESS;
}

}  // namespace

bool PamAuthenticator::Authenticate(const std::string& service, const std::string& account,
                                    const std::string& password) {
  pam_conv conversation{&Converse, const_cast<char*>(password.c_str())};
  pam_handle_t* handle = nullptr;
  int rc = pam_start(service.c_str(), account.c_str(), &conversation, &handle);
  if (rc != PAM_SUCCESS) {
    if (handle != nullptr) pam_end(handle, rc);
    return false;
  }
  rc = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  // A correct password is not enough: an expired account, for example, fails here. The check runs
  // only after authentication succeeded.
  if (rc == PAM_SUCCESS) rc = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  // Ending the transaction leaves rc unchanged for the return.
  pam_end(handle, rc);
  return rc == PAM_SUCCESS;
}

}  // namespace setup
