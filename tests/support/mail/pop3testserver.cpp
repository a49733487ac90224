/*
 * Runs a real mail server as a child process for tests, with everything it uses inside a temporary
 * folder. The constructor first fills the account's maildir and gives it to the account that will
 * own the mail. Then, for each port it tries, it writes a passwd file and a config rendered from a
 * template and starts the server until it accepts connections. ServerRoles decides afresh on every
 * use, from the effective user id, which system accounts the config names. Deliver later adds
 * messages through tmp/ and then new/.
 */
#include "support/mail/pop3testserver.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace velloran::testkit {
namespace {

// Upper bound for each start attempt to accept connections; StartOnFreePort may spend it up to
// three times.
constexpr std::chrono::seconds kStartLimit{15};

// A system account cut down to what the config and chown need: group is a name, gid the number.
struct Account {
  std::string name;
  std::string group;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Looks the uid up in the passwd database and copies the fields out at once. When the primary gid
// has no group entry, the user name stands in as the group name. Throws for an unknown uid.
Account AccountOf(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  if (entry == nullptr) throw std::runtime_error("no passwd entry for uid " + std::to_string(uid));
  const group* primary = getgrgid(entry->pw_gid);
  return Account{entry->pw_name, primary != nullptr ? primary->gr_name : entry->pw_name,
                 entry->pw_uid, entry->pw_gid};
}

// Resolves a user name to its uid, then goes through AccountOf so the group lookup and its
// fallback are the same; throws when the user does not exist.
Account NamedAccount(const char* name) {
  const passwd* entry = getpwnam(name);
  if (entry == nullptr) throw std::runtime_error(std::string("no system user ") + name);
  return AccountOf(entry->pw_uid);
}

// Dovecot's own processes may not run as root: as root the mail belongs to
// the "dovecot" user and logins run as "dovenull"; otherwise everything runs
// as the current user.
struct Roles {
  Account internal;
  Account login;
  Account mail;
};

// Not cached: WriteMailbox, Deliver and WriteConfig each query the account databases again. As
// root, a missing account of either name makes it throw.
Roles ServerRoles() {
  if (geteuid() != 0) {
    const Account me = AccountOf(geteuid());
    return Roles{me, me, me};
  }
  const Account dovecot = NamedAccount("dovecot");
  return Roles{dovecot, NamedAccount("dovenull"), dovecot};
}

// Changes the owner of root first, then of every entry below it. The first failure throws and
// leaves later entries unchanged. As a non-root user the owner is the caller itself.
void ChownTree(const std::filesystem::path& root, const Account& owner) {
  if (chown(root.c_str(), owner.uid, owner.gid) != 0) throw std::runtime_error("chown failed");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (chown(entry.path().c_str(), owner.uid, owner.gid) != 0) {
      throw std::runtime_error("chown failed");
    }
  }
}

// Builds a minimal message with CR LF line ends; Message(3) has the subject "Message 3" and the
// body "Body 3".
std::string Message(int number) {
  return "From: sender@example.org\r\nTo: notifier@example.org\r\nSubject: Message " +
         std::to_string(number) + "\r\n\r\nBody " + std::to_string(number) + "\r\n";
}

// Everything in the temporary folder, listening on 127.0.0.1 only, no delay
// after a failed login.
constexpr const char* kConfigTemplate = R"(base_dir = @DIR@/run
state_dir = @DIR@/state
log_path = @DIR@/dovecot.log
protocols = @PROTOCOL@
listen = 127.0.0.1
@SSL@
auth_mechanisms = plain
auth_failure_delay = 0
default_internal_user = @INTERNAL_USER@
default_internal_group = @INTERNAL_GROUP@
default_login_user = @LOGIN_USER@
first_valid_uid = @MAIL_UID@
mail_location = maildir:@DIR@/mail/%u
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u @DIR@/passwd
}
userdb {
  driver = static
  args = uid=@MAIL_UID@ gid=@MAIL_GID@ home=@DIR@/mail/%u
}
service @PROTOCOL@-login {
  chroot =
  inet_listener @PROTOCOL@ {
    address = 127.0.0.1
    port = @PLAIN_PORT@
  }
  inet_listener @PROTOCOL@s {
    address = 127.0.0.1
    port = @TLS_PORT@
    ssl = yes
  }
}
service anvil {
  chroot =
}
)";

// kNone turns TLS off and allows plain-text passwords. kStls and kImplicit get the same lines: TLS
// required, with the chosen shared certificate and key. Whether TLS starts at once depends only on
// which listener WriteConfig gives the port.
std::string SslLines(const Pop3TestServerOptions& options) {
  if (options.tls == Pop3Tls::kNone) return "ssl = no\ndisable_plaintext_auth = no";
  const CertificateFiles files = SharedTestCertificates().Files(options.certificate);
  // Without TLS no password is taken: a client that signs in has switched.
  return "ssl = required\ndisable_plaintext_auth = yes\nssl_cert = <" + files.certificate +
         "\nssl_key = <" + files.key;
}

// Replaces every occurrence and resumes the search after the inserted value, so a value containing
// the placeholder is not expanded again. Example: "a@X@b@X@" with "@X@" to "yz" replaces at 1,
// searches from 3, replaces at 4, giving "ayzbyz".
void Substitute(std::string& text, const std::string& placeholder, const std::string& value) {
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

// The mailbox must exist before the server starts. The config is written inside the start callback
// because each attempt may get a different port. The folder's mode becomes 0755.
Pop3TestServer::Pop3TestServer(Pop3TestServerOptions options) : options_(std::move(options)) {
  // The server's own users must reach the files in the folder.
  std::filesystem::permissions(
      folder_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                          std::filesystem::perms::others_exec);
  WriteMailbox();
  process_ = StartOnFreePort(
      [this](int port) {
        WriteConfig(port);
        return std::make_unique<ServerProcess>(
            std::vector<std::string>{"/usr/sbin/dovecot", "-F", "-c",
                                     (folder_ / "dovecot.conf").string()},
            folder_ / "stdout.log");
      },
      kStartLimit, port_);
  // LogText joins the captured output and the server's own log for the error message.
  if (process_ == nullptr) throw std::runtime_error("dovecot did not start:\n" + LogText());
}

Pop3TestServer::~Pop3TestServer() = default;

std::string Pop3TestServer::LogText() const {
  return ReadFileBytes(folder_ / "stdout.log") + ReadFileBytes(folder_ / "dovecot.log");
}

// Creates new, cur and tmp and places each preset message in new under a name built from its
// number. Then it hands the whole mail tree to the mail role.
void Pop3TestServer::WriteMailbox() const {
  const std::filesystem::path mailbox = folder_ / "mail" / options_.user;
  for (const char* sub : {"new", "cur", "tmp"}) std::filesystem::create_directories(mailbox / sub);
  for (int number = 1; number <= options_.messages; ++number) {
    WriteFileBytes(mailbox / "new" / ("1700000000." + std::to_string(number) + ".test"),
                   Message(number));
  }
  ChownTree(folder_ / "mail", ServerRoles().mail);
}

// Writes the file under tmp and sets its owner before renaming it into new, so the server never
// lists a half-written or wrongly owned message. tmp and new share one folder, so the rename moves
// no data.
void Pop3TestServer::Deliver(const std::string& name, const std::string& message) const {
  const std::filesystem::path mailbox = folder_ / "mail" / options_.user;
  const std::filesystem::path temporary = mailbox / "tmp" / name;
  WriteFileBytes(temporary, message);
  const Account owner = ServerRoles().mail;
  if (chown(temporary.c_str(), owner.uid, owner.gid) != 0) throw std::runtime_error("chown failed");
  std::filesystem::rename(temporary, mailbox / "new" / name);
}

// Rewrites passwd and dovecot.conf for the given port. The passwd line is the user, then {PLAIN}
// and the password, then six empty fields.
void Pop3TestServer::WriteConfig(int port) const {
  const Roles roles = ServerRoles();
  WriteFileBytes(folder_ / "passwd", options_.user + ":{PLAIN}" + options_.password + "::::::\n");
  std::string config = kConfigTemplate;
  Substitute(config, "@DIR@", folder_.path().string());
  // Example: kImplicit with port 40123 sets the plain listener to 0 and the TLS listener to 40123;
  // kNone and kStls do the reverse.
  const bool implicit = options_.tls == Pop3Tls::kImplicit;
  // Port 0 switches a listener off.
  Substitute(config, "@PLAIN_PORT@", implicit ? "0" : std::to_string(port));
  Substitute(config, "@TLS_PORT@", implicit ? std::to_string(port) : "0");
  Substitute(config, "@SSL@", SslLines(options_));
  // This also names the two listeners, pop3 and pop3s or imap and imaps.
  Substitute(config, "@PROTOCOL@", options_.imap ? "imap" : "pop3");
  Substitute(config, "@INTERNAL_USER@", roles.internal.name);
  Substitute(config, "@INTERNAL_GROUP@", roles.internal.group);
  Substitute(config, "@LOGIN_USER@", roles.login.name);
  Substitute(config, "@MAIL_UID@", std::to_string(roles.mail.uid));
  Substitute(config, "@MAIL_GID@", std::to_string(roles.mail.gid));
  WriteFileBytes(folder_ / "dovecot.conf", config);
}

}  // namespace velloran::testkit
