/*
 * Runs OpenSSL's client side over a non-blocking socket that the caller owns. Each TTLSSession
 * builds an SSL object from a context cached per source of trust, wired to the socket through a
 * BIO that sends with MSG_NOSIGNAL; the host checks and SNI are set when it is made. Handshake,
 * Read and Write share one pattern: clear the error queue and errno, call OpenSSL, and on
 * SSL_ERROR_WANT_READ or SSL_ERROR_WANT_WRITE wait for the socket until the deadline, then retry.
 * Other outcomes become ECertificateError, ETLSError or socket errors. Handshake must succeed
 * before Read or Write, and Close sends the TLS close without waiting.
 */
#include "platform/net/tlssession.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/net/hostaddress.h"
#include "platform/net/neterrors.h"
#include "platform/net/socketwait.h"

namespace velloran {
namespace {

struct ContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using ContextPointer = std::unique_ptr<SSL_CTX, ContextFree>;

// The OpenSSL text of an error code ("wrong version number").
std::string ReasonText(unsigned long code) {
  // A zero code (an empty queue), or one OpenSSL has no text for, gives "unknown error".
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  return reason != nullptr ? reason : "unknown error";
}

// The reason of the first queued OpenSSL error; empties the queue.
std::string OpenSslReason() {
  // Only the first error is named; clearing the rest keeps stale entries out of the next call's
  // result.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  return ReasonText(code);
}

// What went wrong in a handshake, in words a user can act on where the
// cause is a common one, with OpenSSL's reason in brackets.
std::string HandshakeFailureText() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  const std::string reason = ReasonText(code);
  // Only the reason part of the code is compared, against the SSL library's reason codes; unlisted
  // reasons pass through as OpenSSL's own text.
  switch (ERR_GET_REASON(code)) {
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
      return "the server offers no TLS version of 1.2 or newer (" + reason + ")";
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_UNKNOWN_PROTOCOL:
    case SSL_R_RECORD_LENGTH_MISMATCH:
      return "the server does not answer in TLS on this port (" + reason + ")";
    default:
      return reason;
  }
}

// Sending with MSG_NOSIGNAL: a peer that has gone must raise an error, not
// end the program with SIGPIPE.
int SendWithoutSignal(BIO* bio, const char* data, int length) {
  // Retry flags from an earlier call are cleared first; when send fails with a would-block errno,
  // the write retry flag makes OpenSSL report SSL_ERROR_WANT_WRITE instead of a failure.
  BIO_clear_retry_flags(bio);
  const ssize_t sent =
      send(BIO_get_fd(bio, nullptr), data, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (sent < 0 && BIO_sock_should_retry(-1)) BIO_set_retry_write(bio);
  return static_cast<int>(sent);
}

// OpenSSL's socket BIO with SendWithoutSignal for writing.
const BIO_METHOD* SocketMethod() {
  // Built once, on first use, and shared by every session. Every operation except write is copied
  // from OpenSSL's socket BIO, so descriptor handling, reads and close behave as they do there. It
  // is null when BIO_meth_new fails, which the constructor checks.
  static BIO_METHOD* const method = [] {
    const BIO_METHOD* socket_method = BIO_s_socket();
    BIO_METHOD* own = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                   "velloran socket");
    if (own == nullptr) return own;
    BIO_meth_set_write(own, SendWithoutSignal);
    BIO_meth_set_read(own, BIO_meth_get_read(socket_method));
    BIO_meth_set_puts(own, BIO_meth_get_puts(socket_method));
    BIO_meth_set_ctrl(own, BIO_meth_get_ctrl(socket_method));
    BIO_meth_set_create(own, BIO_meth_get_create(socket_method));
    BIO_meth_set_destroy(own, BIO_meth_get_destroy(socket_method));
    return own;
  }();
  return method;
}

ContextPointer NewContext(const std::string& ca_file) {
  ContextPointer context(SSL_CTX_new(TLS_client_method()));
  if (!context) throw ETLSError("TLS cannot be set up: " + OpenSslReason() + ".");
  SSL_CTX* raw = context.get();
  // With SSL_VERIFY_PEER and no callback, a certificate that fails verification ends the
  // handshake, and SSL_get_verify_result later says why.
  SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION);
  SSL_CTX_set_verify(raw, SSL_VERIFY_PEER, nullptr);
  // Mail servers often close without a TLS close after QUIT; the protocols
  // frame every reply themselves, so a plain end of the stream is a close.
  SSL_CTX_set_options(raw, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // Partial writes let SSL_write_ex return after part of the data, which Write's loop continues
  // from; the moving-buffer mode allows a retry from a different address.
  SSL_CTX_set_mode(raw, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  const int loaded = ca_file.empty() ? SSL_CTX_set_default_verify_paths(raw)
                                     : SSL_CTX_load_verify_locations(raw, ca_file.c_str(), nullptr);
  if (loaded != 1) {
    throw ETLSError("The trusted certificates cannot be read from " +
                    (ca_file.empty() ? std::string("the system") : ca_file) + ": " +
                    OpenSslReason() + ".");
  }
  return context;
}

// What the system's trust store is at this moment: OpenSSL's default places
// unless SSL_CERT_FILE or SSL_CERT_DIR name others.
std::string SystemTrustKey() {
  // Example: with neither variable set the key is "system:|", so setting either variable later
  // gives a new context instead of the old store.
  const char* file = std::getenv(X509_get_default_cert_file_env());
  const char* dir = std::getenv(X509_get_default_cert_dir_env());
  return std::string("system:") + (file != nullptr ? file : "") + "|" + (dir != nullptr ? dir : "");
}

// One context per source of trusted certificates, kept for the program's
// life: reading the system's trust store costs milliseconds that every
// message would pay again.
SSL_CTX* ContextFor(const std::string& ca_file) {
  static std::mutex mutex;
  static std::map<std::string, ContextPointer> contexts;
  // The "file:" and "system:" prefixes keep a CA file path from sharing a key with a system store.
  const std::string key = ca_file.empty() ? SystemTrustKey() : "file:" + ca_file;
  std::lock_guard lock(mutex);
  auto found = contexts.find(key);
  // The lock is held while NewContext reads certificates, so two threads never build the same
  // context; when it raises, nothing is stored and the next call tries again.
  if (found == contexts.end()) found = contexts.emplace(key, NewContext(ca_file)).first;
  return found->second.get();
}

// Chain problems that come down to an issuer not being trusted map to kUnknownIssuer; any result
// not listed is kOther.
TCertificateProblem ProblemOf(long verify_result) {
  switch (verify_result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return TCertificateProblem::kExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return TCertificateProblem::kNotYetValid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return TCertificateProblem::kWrongHost;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return TCertificateProblem::kUnknownIssuer;
    default:
      return TCertificateProblem::kOther;
  }
}

}  // namespace

struct TTLSSession::State {
  int socket = -1;
  std::string host;
  SSL* ssl = nullptr;

  // Freeing the SSL also frees the BIO set on it, but never closes the socket, which was set with
  // BIO_NOCLOSE.
  ~State() {
    if (ssl != nullptr) SSL_free(ssl);
  }

  // Waits for what OpenSSL asked for (`error`: SSL_ERROR_WANT_READ or
  // SSL_ERROR_WANT_WRITE); false when the deadline passed first.
  bool WaitFor(int error, Deadline deadline) const {
    const short events = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
    return WaitForSocket(socket, events, deadline) != 0;
  }

  [[noreturn]] void ThrowHandshakeFailure(int error) const {
    // The verify result is checked first because a refused certificate also surfaces as
    // SSL_ERROR_SSL, and the certificate's reason says more.
    const long verify_result = SSL_get_verify_result(ssl);
    if (verify_result != X509_V_OK) {
      ERR_clear_error();
      throw ECertificateError(ProblemOf(verify_result), host,
                              X509_verify_cert_error_string(verify_result));
    }
    // errno is zeroed before each SSL call, so a nonzero errno with an empty OpenSSL queue means a
    // failed socket call; SSL_ERROR_SYSCALL with errno 0, or a zero return, falls through to the
    // server-closed message.
    if (error == SSL_ERROR_SYSCALL && errno != 0 && ERR_peek_error() == 0) {
      throw SocketErrorFromSystem(errno);
    }
    if (error == SSL_ERROR_SSL)
      throw ETLSError("TLS handshake failed: " + HandshakeFailureText() + ".");
    ERR_clear_error();
    throw ETLSError("TLS handshake failed: the server closed the connection.");
  }
};

TTLSSession::TTLSSession(int socket, const std::string& host, const std::string& ca_file)
    : state_(std::make_unique<State>()) {
  state_->socket = socket;
  state_->host = host;
  // Clearing the queue first lets OpenSslReason report this failure, not an older one.
  ERR_clear_error();
  state_->ssl = SSL_new(ContextFor(ca_file));
  BIO* bio = SocketMethod() != nullptr ? BIO_new(SocketMethod()) : nullptr;
  if (state_->ssl == nullptr || bio == nullptr) {
    if (bio != nullptr) BIO_free(bio);
    throw ETLSError("TLS cannot be set up: " + OpenSslReason() + ".");
  }
  BIO_set_fd(bio, socket, BIO_NOCLOSE);
  // The SSL takes ownership of the one BIO for both directions, so the BIO is freed along with it.
  SSL_set_bio(state_->ssl, bio, bio);
  // A dotted address is checked against the certificate's IP addresses and is not sent as SNI; a
  // host name gets a name check that allows a wildcard only as a whole label, and is sent as SNI.
  if (ParseDottedAddress(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(state_->ssl), host.c_str());
  } else {
    SSL_set_hostflags(state_->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(state_->ssl, host.c_str());
    SSL_set_tlsext_host_name(state_->ssl, host.c_str());
  }
}

TTLSSession::~TTLSSession() = default;

void TTLSSession::Handshake(Deadline deadline) {
  for (;;) {
    ERR_clear_error();
    // errno is reset so ThrowHandshakeFailure can tell a failed socket call from a plain end of
    // stream.
    errno = 0;
    const int result = SSL_connect(state_->ssl);
    if (result == 1) return;
    const int error = SSL_get_error(state_->ssl, result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      state_->ThrowHandshakeFailure(error);
    }
    // The deadline is fixed by the caller, so every round of waiting counts against it; running
    // past it ends the handshake with 10060.
    if (!state_->WaitFor(error, deadline)) throw ESocketError(kSocketErrorTimedOut);
  }
}

std::optional<std::size_t> TTLSSession::Read(char* buffer, std::size_t size, Deadline deadline) {
  for (;;) {
    ERR_clear_error();
    errno = 0;
    std::size_t read = 0;
    const int result = SSL_read_ex(state_->ssl, buffer, size, &read);
    if (result == 1) return read;
    const int error = SSL_get_error(state_->ssl, result);
    switch (error) {
      // During TLS traffic a read may need to write, so the wait follows whichever OpenSSL asked
      // for; a missed deadline is reported as no bytes, not as an error.
      case SSL_ERROR_WANT_READ:
      case SSL_ERROR_WANT_WRITE:
        if (!state_->WaitFor(error, deadline)) return std::nullopt;
        continue;
      case SSL_ERROR_ZERO_RETURN:
        return 0;
      // SSL_ERROR_SYSCALL with errno still 0 carries no socket failure, so it is read as the
      // peer's close, like SSL_ERROR_ZERO_RETURN.
      case SSL_ERROR_SYSCALL:
        if (errno == 0) return 0;
        throw SocketErrorFromSystem(errno);
      default:
        throw ETLSError("TLS error: " + OpenSslReason() + ".");
    }
  }
}

void TTLSSession::Write(std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    ERR_clear_error();
    errno = 0;
    std::size_t written = 0;
    const int result = SSL_write_ex(state_->ssl, bytes.data(), bytes.size(), &written);
    // With partial writes on, a success may cover only part of the bytes; the rest goes out on the
    // next pass, against the same deadline.
    if (result == 1) {
      bytes.remove_prefix(written);
      continue;
    }
    const int error = SSL_get_error(state_->ssl, result);
    switch (error) {
      case SSL_ERROR_WANT_READ:
      case SSL_ERROR_WANT_WRITE:
        if (!state_->WaitFor(error, deadline)) throw ESocketError(kSocketErrorTimedOut);
        continue;
      case SSL_ERROR_ZERO_RETURN:
        throw EConnClosedGracefully();
      case SSL_ERROR_SYSCALL:
        if (errno == 0) throw EConnClosedGracefully();
        throw SocketErrorFromSystem(errno);
      default:
        throw ETLSError("TLS error: " + OpenSslReason() + ".");
    }
  }
}

void TTLSSession::Close() {
  ERR_clear_error();
  // SSL_shutdown is called once and its result is ignored, so nothing waits for the peer's close;
  // errors are cleared so they do not show up in a later call.
  SSL_shutdown(state_->ssl);
  ERR_clear_error();
}

std::string TTLSSession::Version() const { return SSL_get_version(state_->ssl); }

}  // namespace velloran
