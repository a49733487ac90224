// A TCP server on 127.0.0.1 that accepts one connection and plays a script:
// it sends replies and checks the lines the client sends, in order, in plain
// text or, after a StartTls step, through TLS. After the script it keeps
// reading until the client closes (or a few seconds pass), recording every
// line, so a test sees what the client sent last.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "support/mail/testcertificates.h"

struct ssl_st;

namespace velloran::testkit {

struct ScriptStep {
  enum class Kind { kSend, kExpect, kClose, kStartTls };
  Kind kind;
  // kSend: bytes sent as they are (include the line ends). kExpect: the line
  // expected (without CR LF); a trailing "*" matches any rest of the line.
  std::string text;
  // kStartTls: the certificate shown and the newest TLS version offered
  // (OpenSSL's number, TLS1_1_VERSION for one; 0 for the newest there is).
  TestCertificate certificate = TestCertificate::kValid;
  int max_tls_version = 0;
};

inline ScriptStep Send(std::string bytes) { return {ScriptStep::Kind::kSend, std::move(bytes)}; }
// Sends one reply line followed by CR LF.
inline ScriptStep Reply(const std::string& line) { return Send(line + "\r\n"); }
inline ScriptStep Expect(std::string line) { return {ScriptStep::Kind::kExpect, std::move(line)}; }
// Closes the connection at once (the remaining steps are not played).
inline ScriptStep Close() { return {ScriptStep::Kind::kClose, {}}; }
// Runs the server side of a TLS handshake with one of the shared test
// certificates; the rest of the script goes through TLS. A script that
// starts with it is an implicit-TLS server. A failed handshake ends the
// script with the problem "TLS handshake failed: <reason>".
inline ScriptStep StartTls(TestCertificate certificate = TestCertificate::kValid,
                           int max_tls_version = 0) {
  return {ScriptStep::Kind::kStartTls, {}, certificate, max_tls_version};
}

struct ScriptResult {
  // Every line the client sent, without its line end, in order.
  std::vector<std::string> received;
  // Why the script failed ("" when every expected line came).
  std::string problem;
};

class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<ScriptStep> script);
  // Waits for the script to end.
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }

  // Waits for the script to end (the client closed, the server closed, or a
  // time limit of a few seconds passed) and returns what happened.
  ScriptResult Finish();

 private:
  void Run(std::vector<ScriptStep> script);
  void Play(int connection, const std::vector<ScriptStep>& script);
  bool StartTlsOn(int connection, const ScriptStep& step);
  bool ReadLine(int connection, std::string& line);
  bool Readable(int connection) const;
  long Receive(int connection, char* buffer, unsigned long size);
  void SendAll(int connection, const std::string& bytes);

  int listener_ = -1;
  ssl_st* tls_ = nullptr;
  int port_ = 0;
  std::string pending_;
  ScriptResult result_;
  std::thread thread_;
};

}  // namespace velloran::testkit
