// Keeps the SMTP client's host, account and authentication in step with the
// settings' setters.
#pragma once

#include "app/settings.h"
#include "mail/smtpclient.h"

namespace velloran {

class TSMTPSettingsLink final : public SmtpSettingsSink {
 public:
  explicit TSMTPSettingsLink(TSMTPClient& client) : client_(client) {}
  void SetHost(const std::string& host) override { client_.SetHost(host); }
  void SetUserId(const std::string& user) override { client_.SetUserId(user); }
  void SetPassword(const std::string& password) override { client_.SetPassword(password); }
  void SetLoginAuthentication(bool login) override {
    client_.SetAuthenticationType(login ? TAuthenticationType::atLogin
                                        : TAuthenticationType::atNone);
  }

 private:
  TSMTPClient& client_;
};

}  // namespace velloran
