/*
 * Builds a throwaway certificate set by running the openssl command line in a temporary folder.
 * The constructor writes a minimal CA configuration and an empty index, then makes the CA. The CA
 * then signs four server certificates (valid, wrong host, expired and not yet valid), and one more
 * certificate is self-signed. Each certificate's files are named after NameOf of its enum value,
 * which is how Files finds them again. RunOpenssl spawns each command with its output in
 * openssl.log and throws with that log when the command fails, and SharedTestCertificates builds
 * the set once per process.
 */
#include "support/mail/testcertificates.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <vector>

namespace velloran::testkit {
namespace {

// A minimal CA for `openssl ca`, which alone among the commands of OpenSSL
// 3.0 sets a start date (for the certificate that is not valid yet).
constexpr const char* kCAConfig = R"([ca]
default_ca = test
[test]
database = index.txt
new_certs_dir = issued
certificate = ca.pem
private_key = ca.key
default_md = sha256
policy = any
rand_serial = yes
unique_subject = no
copy_extensions = copy
[any]
commonName = supplied
)";

// Splits on runs of whitespace with no quoting, so no argument built for RunOpenssl may contain a
// space; the subjects and names used here have none.
std::vector<std::string> Split(const std::string& words) {
  std::istringstream in(words);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// Runs /usr/bin/openssl with `arguments` in `folder`; raises with its output
// when it fails.
void RunOpenssl(const std::filesystem::path& folder, std::vector<std::string> arguments) {
  // argv[0] is both the program path posix_spawn runs and the name openssl sees.
  arguments.insert(arguments.begin(), "/usr/bin/openssl");
  std::vector<char*> argv;
  // argv points into the strings of `arguments`, which must stay alive and unresized until
  // posix_spawn returns; nothing is added to `arguments` after this.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string log = (folder / "openssl.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // Standard output goes to openssl.log, truncated on each run, so the log holds only the last
  // command's output.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Error output joins the same log, so the thrown message carries openssl's complaints.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Standard input is empty, so a command that would prompt reads end of file instead of waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // A failed spawn, a wait that does not reap this child, a death by signal or a non-zero exit all
  // count as failure.
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::string command;
    for (const std::string& argument : arguments) command += argument + " ";
    throw std::runtime_error("openssl failed: " + command + "\n" + ReadFileBytes(log));
  }
}

const char* NameOf(TestCertificate which) {
  switch (which) {
    case TestCertificate::kValid:
      return "valid";
    case TestCertificate::kWrongHost:
      return "wronghost";
    case TestCertificate::kExpired:
      return "expired";
    case TestCertificate::kNotYetValid:
      return "notyetvalid";
    case TestCertificate::kSelfSigned:
      return "selfsigned";
  }
  // Reached only for a value outside the five cases.
  return "";
}

constexpr const char* kLocalNames = "DNS:localhost,IP:127.0.0.1";
// Elliptic-curve keys: made in a millisecond where RSA takes a tenth of a
// second.
constexpr const char* kNewKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

}  // namespace

TestCertificates::TestCertificates() {
  // `openssl ca` needs the issued folder and the index file named in kCAConfig to exist before it
  // signs anything.
  std::filesystem::create_directory(folder_ / "issued");
  WriteFileBytes(folder_ / "index.txt", "");
  WriteFileBytes(folder_ / "ca.cnf", kCAConfig);
  // The CA comes first, because every MakeSigned call signs with ca.key and ca.pem.
  MakeCA();
  MakeSigned(NameOf(TestCertificate::kValid), kLocalNames, "-days 30");
  MakeSigned(NameOf(TestCertificate::kWrongHost), "DNS:mail.example.org", "-days 30");
  // Fixed start and end dates in place of -days give a window wholly in the past here and, below,
  // one wholly in the future.
  MakeSigned(NameOf(TestCertificate::kExpired), kLocalNames,
             "-startdate 20200101000000Z -enddate 20200201000000Z");
  MakeSigned(NameOf(TestCertificate::kNotYetValid), kLocalNames,
             "-startdate 20990101000000Z -enddate 20990201000000Z");
  MakeSelfSigned(NameOf(TestCertificate::kSelfSigned));
}

// Only builds paths; the files exist because the constructor made every one under the same names.
CertificateFiles TestCertificates::Files(TestCertificate which) const {
  const std::string name = NameOf(which);
  return CertificateFiles{(folder_ / (name + ".pem")).string(),
                          (folder_ / (name + ".key")).string()};
}

void TestCertificates::MakeCA() const {
  // A self-signed CA marked CA:TRUE with the certificate-signing usage, so a client can accept it
  // as the issuer of the server certificates.
  RunOpenssl(folder_.path(), Split(std::string("req -x509 ") + kNewKey +
                                   " -keyout ca.key -out ca.pem -days 30 -subj /CN=Velloran-Test-CA"
                                   " -addext basicConstraints=critical,CA:TRUE"
                                   " -addext keyUsage=critical,keyCertSign,cRLSign"));
}

void TestCertificates::MakeSigned(const std::string& name, const std::string& host_names,
                                  const std::string& validity) const {
  const std::string first_name = host_names.substr(4, host_names.find(',') - 4);
  // First a key and a signing request carrying the names as subjectAltName; copy_extensions in
  // kCAConfig carries that extension into the issued certificate.
  RunOpenssl(folder_.path(),
             Split("req -new " + std::string(kNewKey) + " -keyout " + name + ".key -out " + name +
                   ".csr -subj /CN=" + first_name + " -addext subjectAltName=" + host_names));
  // -batch answers the CA's confirmation prompts, -notext leaves only PEM in the output file, and
  // `validity` supplies the dates.
  RunOpenssl(folder_.path(), Split("ca -batch -notext -config ca.cnf -in " + name + ".csr -out " +
                                   name + ".pem " + validity));
}

void TestCertificates::MakeSelfSigned(const std::string& name) const {
  // Signed with its own key instead of the test CA's, with the same names as the valid
  // certificate.
  RunOpenssl(folder_.path(),
             Split("req -x509 " + std::string(kNewKey) + " -keyout " + name + ".key -out " + name +
                   ".pem -days 30 -subj /CN=localhost -addext subjectAltName=" + kLocalNames));
}

const TestCertificates& SharedTestCertificates() {
  // Built on the first call under the language's once-only initialisation of function statics; if
  // the constructor throws, the next call tries again.
  static const TestCertificates certificates;
  return certificates;
}

}  // namespace velloran::testkit
