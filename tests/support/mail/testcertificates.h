// Certificates for the TLS tests, made with the openssl command line when
// first asked for: a test CA that a test trusts by naming its file (the
// system's trust store never holds it) and server certificates for the test
// servers on 127.0.0.1, good ones and ones that must be refused.
#pragma once

#include <string>

#include "support/tempdir.h"

namespace velloran::testkit {

enum class TestCertificate {
  kValid,        // "localhost" and 127.0.0.1, signed by the test CA, valid now
  kWrongHost,    // only "mail.example.org", signed by the test CA
  kExpired,      // "localhost", signed by the test CA, expired in 2020
  kNotYetValid,  // "localhost", signed by the test CA, valid from 2099
  kSelfSigned,   // "localhost", signed by itself
};

struct CertificateFiles {
  std::string certificate;  // PEM
  std::string key;          // PEM, unencrypted
};

class TestCertificates {
 public:
  // Makes the CA and every certificate in a temporary folder. Raises
  // std::runtime_error with the command's output when openssl fails.
  TestCertificates();

  // The PEM file of the test CA: the trust a test hands to the client.
  std::string CAFile() const { return (folder_ / "ca.pem").string(); }
  CertificateFiles Files(TestCertificate which) const;

 private:
  void MakeCA() const;
  void MakeSigned(const std::string& name, const std::string& host_names,
                  const std::string& validity) const;
  void MakeSelfSigned(const std::string& name) const;

  TempDir folder_;
};

// One set for the whole test program, made on first use.
const TestCertificates& SharedTestCertificates();

}  // namespace velloran::testkit
