// CalDAV servers for the tests, run as child processes on 127.0.0.1 with a
// free port and one user with a password: Radicale and Xandikos (behind a
// small Basic-authentication front, xandikos_server.py), whose dialects
// differ. Fixtures are put on them over HTTP; Radicale also serves HTTPS
// with a certificate of the tests' CA (support/mail/testcertificates.h).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/mail/serverprocess.h"
#include "support/mail/testcertificates.h"

namespace velloran::testkit {

enum class CalDavServerKind { kRadicale, kXandikos };

const char* CalDavServerName(CalDavServerKind kind);

class CalDavTestServer {
 public:
  static constexpr const char* kUser = "alice";
  static constexpr const char* kPassword = "s3cret pass";

  // Starts the server keeping its data in `folder`; raises std::runtime_error
  // when it does not come up.
  CalDavTestServer(CalDavServerKind kind, std::filesystem::path folder);
  // Radicale over HTTPS with `certificate`; the fixtures trust `ca_file`.
  CalDavTestServer(std::filesystem::path folder, const CertificateFiles& certificate,
                   std::string ca_file);
  ~CalDavTestServer();

  // The certificate served from the next Start on (HTTPS servers only).
  void UseCertificate(const CertificateFiles& certificate) { certificate_ = certificate; }

  // Stops the server; Start brings it back on the same port with its data.
  void Stop();
  void Start();

  int port() const { return port_; }
  CalDavServerKind kind() const { return kind_; }
  // "http://127.0.0.1:<port>" ("https://" for a server over HTTPS).
  std::string Origin() const;
  // A new calendar collection `name` of the user (MKCALENDAR); its URL, with
  // the user's name in it ("http://alice@127.0.0.1:<port>/.../name/"; the
  // scheme that of Origin).
  std::string MakeCalendar(const std::string& name);
  // Puts, reads and deletes a resource of a collection (a URL as
  // MakeCalendar gives); raise std::runtime_error on an unexpected status.
  void Put(const std::string& collection, const std::string& file, const std::string& ics);
  std::string Get(const std::string& collection, const std::string& file);
  void Delete(const std::string& collection, const std::string& file);

 private:
  std::string HomePath() const;
  long Send(const std::string& method, const std::string& url, const std::string& body,
            std::string* reply = nullptr);

  CalDavServerKind kind_;
  std::filesystem::path folder_;
  std::optional<CertificateFiles> certificate_;
  std::string ca_file_;
  int port_ = 0;
  std::unique_ptr<ServerProcess> process_;
};

}  // namespace velloran::testkit
