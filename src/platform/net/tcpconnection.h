// The line connection both mail clients run on: a TCP socket read in lines
// and replies and written in CR LF terminated lines, in plain text or, once
// StartTLS has run, through TLS. Every wait has a time limit; a limit that
// runs out raises socket error 10060.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/tlssession.h"

namespace velloran {

class TTCPConnection {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // The most bytes one receive takes from the socket, and the chunk size of
  // one send.
  static constexpr std::size_t RecvBufferSize = 32768;
  static constexpr std::size_t SendBufferSize = 32768;
  // A line longer than this, or a reply of more lines, raises EReplyTooLong
  // instead of being buffered without end.
  static constexpr std::size_t kMaxLineLength = 1024 * 1024;
  static constexpr std::size_t kMaxReplyLines = 1000;
  // Default time limits: to open the connection, and to receive one whole
  // reply (or line) or send one whole line.
  static constexpr std::chrono::milliseconds kDefaultConnectTimeout{30000};
  static constexpr std::chrono::milliseconds kDefaultReplyTimeout{60000};

  TTCPConnection() = default;
  // Closes the socket if one is open; sends nothing.
  virtual ~TTCPConnection();
  TTCPConnection(const TTCPConnection&) = delete;
  TTCPConnection& operator=(const TTCPConnection&) = delete;

  // Closes the socket if one is open (ending TLS and shutting down sending
  // first) and forgets a close by the peer. Never raises.
  virtual void Disconnect();

  // Switches the open connection to TLS (the server must start its side at
  // the same moment, as after STARTTLS or STLS): `host` is the name (or
  // dotted address) the server's certificate must show, `ca_file` the PEM
  // file of trusted certificates, empty for the system's trust store. Input
  // buffered before the switch is dropped: it came in clear text and could
  // have been put there by anyone on the way. The handshake must finish
  // within the connect time limit. Raises as TTLSSession::Handshake, and
  // ESocketError 10057 without an open socket; on failure the socket is
  // closed, so nothing more goes out in clear text.
  void StartTLS(const std::string& host, const std::string& ca_file);
  // Whether the connection runs through TLS.
  bool Secured() const { return tls_ != nullptr; }
  // The TLS version agreed on ("TLSv1.3"); empty in plain text.
  std::string TLSVersion() const;

  // Any thread: ends the connection's traffic at once (both directions
  // shut down), so that a wait on it ends with the peer's close; a socket
  // the connection opens later is shut down as it opens. The owner still
  // closes the socket. Never raises.
  void Interrupt();

  // Whether a socket is open.
  bool SocketAllocated() const { return socket_ >= 0; }
  // Whether the peer closed the connection (a receive returned no bytes)
  // since the last connect.
  bool ClosedGracefully() const { return closed_gracefully_; }
  // Takes in whatever the peer has sent without waiting, so that a close by
  // the peer is noticed. Raises the socket error of a failed receive.
  void CheckForDisconnect();
  // Whether the connection is open and not closed by the peer, after
  // CheckForDisconnect.
  bool Connected();

  // Sends the text followed by CR LF. Raises EInvalidLine (nothing sent) when
  // the text holds CR or LF, EConnClosedGracefully when the peer has closed,
  // and a socket error when sending fails (the socket is then closed) or
  // does not finish within the reply time limit.
  void WriteLine(std::string_view text);
  // Sends each line followed by CR LF, in one stream; raises as WriteLine,
  // and sends nothing when any line holds CR or LF.
  void WriteLines(std::span<const std::string> lines);

  // The next line received, without its LF and one CR before it. Raises
  // EConnClosedGracefully when the peer has closed before a whole line came
  // (even with part of a line buffered), socket error 10060 when no whole
  // line arrives within the reply time limit, EReplyTooLong for a line over
  // kMaxLineLength.
  std::string ReadLine();
  // As ReadLine, waiting at most `limit` instead of the reply time limit.
  std::string ReadLineWithin(std::chrono::milliseconds limit);
  // The next `count` bytes received, whatever they hold (a literal of a
  // protocol that counts its bytes). Raises EConnClosedGracefully when the
  // peer closes first, socket error 10060 when they do not all arrive
  // within the reply time limit.
  std::string ReadBytes(std::size_t count);

  // Reads one reply: lines trimmed of leading and trailing blanks and control
  // characters, empty ones skipped; a first line whose 4th character is "-"
  // starts a multi-line reply that ends with a line shorter than 4
  // characters or one starting with the same 3 characters and a blank. Sets
  // ReplyLines and ReplyCode (1 for "+OK", 0 for "-ERR", else the first 3
  // characters as a decimal number, 0 when they are none) and returns the
  // code. Raises EProtocolReplyError (the last line as message) when
  // `accepted` is not empty and lacks the code, and as ReadLine; the whole
  // reply must arrive within the reply time limit.
  int ReadReply(std::initializer_list<int> accepted = {});
  int ReadReply(std::span<const int> accepted);

  // Writes the command (unless it is the one-character text NUL) and reads
  // its reply, accepting any code or only `accepted`. Returns the code.
  int SendCommand(std::string_view command);
  int SendCommand(std::string_view command, int accepted);

  int ReplyCode() const { return reply_code_; }
  const std::vector<std::string>& ReplyLines() const { return reply_lines_; }

  // When on, every received byte has its top bit cleared. Off by default.
  bool ASCIIFilter() const { return ascii_filter_; }
  void SetASCIIFilter(bool on) { ascii_filter_ = on; }

  // The time limits; may be set from any thread, used by the next wait.
  std::chrono::milliseconds ConnectTimeout() const { return connect_timeout_.load(); }
  void SetConnectTimeout(std::chrono::milliseconds limit) { connect_timeout_.store(limit); }
  std::chrono::milliseconds ReplyTimeout() const { return reply_timeout_.load(); }
  void SetReplyTimeout(std::chrono::milliseconds limit) { reply_timeout_.store(limit); }

 protected:
  // Starts a new connection on an open, connected socket, which the
  // connection owns from now on.
  void AttachSocket(int socket);
  // Forgets buffered input and a close by the peer (before connecting).
  void ResetInput();

 private:
  Deadline ReplyDeadline() const;
  std::string ReadLineBefore(Deadline deadline);
  std::string ReadReplyLineBefore(Deadline deadline);
  bool ReceiveBefore(Deadline deadline);
  std::optional<std::size_t> ReceivePlain(char* buffer, std::size_t size, Deadline deadline);
  void SendAll(std::string_view bytes);
  void SendPlain(std::string_view bytes, Deadline deadline);
  void MarkClosedByPeer();
  void CloseSocket();

  int socket_ = -1;
  // Guards socket_ against Interrupt from another thread while it changes.
  std::mutex socket_mutex_;
  bool interrupted_ = false;
  std::unique_ptr<TTLSSession> tls_;
  bool closed_gracefully_ = false;
  bool ascii_filter_ = false;
  std::string input_buffer_;
  std::size_t scanned_ = 0;  // bytes of input_buffer_ known to hold no LF
  int reply_code_ = 0;
  std::vector<std::string> reply_lines_;
  std::atomic<std::chrono::milliseconds> connect_timeout_{kDefaultConnectTimeout};
  std::atomic<std::chrono::milliseconds> reply_timeout_{kDefaultReplyTimeout};
};

// The code of a reply line: 1 when it starts with "+OK", 0 when it starts
// with "-ERR" (any letter case), else its first 3 characters read as a
// decimal number, 0 when they are not one.
int ReplyCodeOf(std::string_view line);

// The text without leading and trailing blanks and control characters.
std::string_view TrimReplyLine(std::string_view line);

}  // namespace velloran
