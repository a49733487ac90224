// The errors of the line connection and the socket error numbers and texts.
// Every message is the text shown to the user unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace velloran {

// Base of every error raised by the connection layer and the mail clients
// built on it.
class ENetError : public std::runtime_error {
 public:
  explicit ENetError(const std::string& message) : std::runtime_error(message) {}
};

// A socket call failed. The number is the socket error number of the table
// below; the message is "Socket Error # <number>\r\n<text>".
class ESocketError : public ENetError {
 public:
  // The error for a socket error number, with the table's text (empty for
  // a number outside the table).
  explicit ESocketError(int number);

  int ErrorCode() const { return number_; }

 private:
  int number_;
};

// The peer closed the connection while a line was awaited or written.
class EConnClosedGracefully : public ENetError {
 public:
  EConnClosedGracefully() : ENetError("Connection Closed Gracefully.") {}
};

class EAlreadyConnected : public ENetError {
 public:
  EAlreadyConnected() : ENetError("Already connected.") {}
};

class EInvalidSocket : public ENetError {
 public:
  EInvalidSocket() : ENetError("Cannot allocate socket.") {}
};

class ECouldNotBindSocket : public ENetError {
 public:
  ECouldNotBindSocket()
      : ENetError("Could not bind socket. Address and port are already in use.") {}
};

// A reply whose code the command did not accept; the message is the reply's
// last line.
class EProtocolReplyError : public ENetError {
 public:
  EProtocolReplyError(int reply_code, const std::string& last_line)
      : ENetError(last_line), reply_code_(reply_code) {}
  int ReplyCode() const { return reply_code_; }

 private:
  int reply_code_;
};

// The peer sent a line or a reply larger than any the protocols allow; the
// connection refuses to buffer without bound.
class EReplyTooLong : public ENetError {
 public:
  EReplyTooLong() : ENetError("Reply too long.") {}
};

// A line handed to WriteLine holds a line break: it would reach the peer as
// more than one line.
class EInvalidLine : public ENetError {
 public:
  EInvalidLine() : ENetError("Line breaks are not allowed in a line sent to the server.") {}
};

// TLS could not be set up or carried on with the server, for a reason other
// than its certificate; the message names the reason.
class ETLSError : public ENetError {
 public:
  explicit ETLSError(const std::string& message) : ENetError(message) {}
};

// Why the server's certificate was refused.
enum class TCertificateProblem { kExpired, kNotYetValid, kWrongHost, kUnknownIssuer, kOther };

// The server's certificate did not verify. The message names the reason and
// the host: "The certificate of <host> has expired.", "... is not valid
// yet.", "The server's certificate is not made out for <host>.", "The
// certificate of <host> was issued by an unknown authority.", or "The
// certificate of <host> could not be verified: <detail>."
class ECertificateError : public ETLSError {
 public:
  ECertificateError(TCertificateProblem problem, const std::string& host,
                    const std::string& detail = {});
  TCertificateProblem Problem() const { return problem_; }

 private:
  TCertificateProblem problem_;
};

// The server does not offer the switch to TLS (`command`: "STARTTLS" or
// "STLS") that the settings ask for; the client never goes on in clear text.
class ETLSNotOffered : public ENetError {
 public:
  explicit ETLSNotOffered(const std::string& command)
      : ENetError("The server does not offer " + command +
                  ", so the connection cannot be secured. Nothing was sent.") {}
};

// Socket error numbers used by the connection layer itself.
inline constexpr int kSocketErrorShutdown = 10058;
inline constexpr int kSocketErrorTimedOut = 10060;
inline constexpr int kSocketErrorNotConnected = 10057;
inline constexpr int kSocketErrorHostNotFound = 11001;

// The table's text for a socket error number; empty for numbers outside it.
std::string SocketErrorText(int number);

// The socket error number for a system error (errno) value; 0 when the
// system error has no number in the table.
int SocketErrorNumber(int system_error);

// The error for a system error value: the table's number and text, or, for a
// system error outside the table, its own value with an empty text, as for
// any number outside the table.
ESocketError SocketErrorFromSystem(int system_error);

}  // namespace velloran
