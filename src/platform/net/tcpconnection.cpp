/*
 * Turns a socket into a stream of lines and replies. Every read goes through ReadLineBefore or
 * ReadBytes, which pull chunks through ReceiveBefore into input_buffer_ until enough bytes arrive
 * or the deadline passes. Every write builds CR LF terminated text and hands it to SendAll.
 * ReceiveBefore and SendAll choose TLS or plain socket calls by whether tls_ is set, so StartTLS
 * switches both directions at once. A close by the peer sets closed_gracefully_ and closes the
 * socket, after which reads use up what is buffered and then raise; socket_mutex_ lets Interrupt
 * from another thread shut down whatever socket is current.
 */
#include "platform/net/tcpconnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>

#include "platform/net/neterrors.h"
#include "platform/net/socketwait.h"
#include "platform/net/tlssession.h"

namespace velloran {
namespace {

// Bytes up to the space and DEL count as blank; bytes from 0x80 up are kept, because the cast
// makes them compare above 0x20.
bool IsBlankOrControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F;
}

// Comparing through unsigned char keeps std::toupper defined for bytes above 0x7F; a prefix longer
// than the text never matches.
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// A decimal number with an optional sign, every character used.
std::optional<int> ParseDecimal(std::string_view text) {
  // The sign is read before it is stripped: "-42" gives -42 and "+7" gives 7, while a lone sign or
  // "2a" gives nothing.
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

bool HoldsLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

// "+OK" and "-ERR" are tested before the digits, so "+OK ready" gives 1; "250 OK" reads "250" as
// 250, a short line such as "25" gives 25, and "ab" gives 0.
int ReplyCodeOf(std::string_view line) {
  if (StartsWithIgnoreCase(line, "+OK")) return 1;
  if (StartsWithIgnoreCase(line, "-ERR")) return 0;
  return ParseDecimal(line.substr(0, 3)).value_or(0);
}

std::string_view TrimReplyLine(std::string_view line) {
  while (!line.empty() && IsBlankOrControl(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlankOrControl(line.back())) line.remove_suffix(1);
  return line;
}

TTCPConnection::~TTCPConnection() { CloseSocket(); }

// The TLS close and the write shutdown go out before the descriptor closes, so the peer sees an
// end of stream; the flag is cleared last because CloseSocket leaves it as it was.
void TTCPConnection::Disconnect() {
  if (SocketAllocated()) {
    if (tls_) tls_->Close();
    shutdown(socket_, SHUT_WR);
  }
  CloseSocket();
  closed_gracefully_ = false;
}

void TTCPConnection::StartTLS(const std::string& host, const std::string& ca_file) {
  if (!SocketAllocated()) throw ESocketError(kSocketErrorNotConnected);
  // Clear-text input is dropped before the TLS session exists, so no byte read earlier can be
  // taken for TLS data.
  ResetInput();
  try {
    tls_ = std::make_unique<TTLSSession>(socket_, host, ca_file);
    tls_->Handshake(Deadline::clock::now() + ConnectTimeout());
  } catch (...) {
    // CloseSocket also drops the half-built session, so after a failed handshake there is neither
    // TLS nor a plain socket left to write on.
    CloseSocket();
    throw;
  }
}

std::string TTCPConnection::TLSVersion() const { return tls_ ? tls_->Version() : std::string(); }

// A deadline of now makes each ReceiveBefore take only what is ready; a close by the peer removes
// the socket, which ends the loop.
void TTCPConnection::CheckForDisconnect() {
  // Data may come before the close: take in what is there until the socket
  // has nothing more to give (or is closed), never more than a line's limit.
  while (SocketAllocated() && input_buffer_.size() <= kMaxLineLength &&
         ReceiveBefore(Deadline::clock::now())) {
  }
}

bool TTCPConnection::Connected() {
  CheckForDisconnect();
  return SocketAllocated() && !closed_gracefully_;
}

// Rejecting CR or LF before anything is built keeps each call to exactly one line on the wire.
void TTCPConnection::WriteLine(std::string_view text) {
  if (HoldsLineBreak(text)) throw EInvalidLine();
  std::string bytes(text);
  bytes += "\r\n";
  SendAll(bytes);
}

// Every line is checked while the buffer is built and nothing is sent until the end, so one bad
// line anywhere means no bytes go out.
void TTCPConnection::WriteLines(std::span<const std::string> lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    if (HoldsLineBreak(line)) throw EInvalidLine();
    bytes += line;
    bytes += "\r\n";
  }
  SendAll(bytes);
}

std::string TTCPConnection::ReadLine() { return ReadLineBefore(ReplyDeadline()); }

std::string TTCPConnection::ReadLineWithin(std::chrono::milliseconds limit) {
  return ReadLineBefore(Deadline::clock::now() + limit);
}

// The deadline is fixed once, so it bounds all the bytes together, not each receive.
std::string TTCPConnection::ReadBytes(std::size_t count) {
  const Deadline deadline = ReplyDeadline();
  while (input_buffer_.size() < count) {
    if (closed_gracefully_) throw EConnClosedGracefully();
    if (!ReceiveBefore(deadline)) throw ESocketError(kSocketErrorTimedOut);
  }
  std::string bytes = input_buffer_.substr(0, count);
  input_buffer_.erase(0, count);
  // Erasing from the front shifts the buffer, so the count of bytes known to hold no LF starts
  // over.
  scanned_ = 0;
  return bytes;
}

int TTCPConnection::ReadReply(std::initializer_list<int> accepted) {
  return ReadReply(std::span<const int>(accepted.begin(), accepted.size()));
}

int TTCPConnection::ReadReply(std::span<const int> accepted) {
  const Deadline deadline = ReplyDeadline();
  reply_lines_.clear();
  reply_lines_.push_back(ReadReplyLineBefore(deadline));
  const std::string& first = reply_lines_.front();
  // A multi-line reply is recognised only by its 4th character: "250-first" sets the end marker
  // "250 ", and lines are read until one such as "250 OK" or one shorter than 4 characters.
  if (first.size() > 3 && first[3] == '-') {
    const std::string end_marker = first.substr(0, 3) + " ";
    for (;;) {
      // The limit is checked before each further read, so at most kMaxReplyLines lines are stored.
      if (reply_lines_.size() >= kMaxReplyLines) throw EReplyTooLong();
      reply_lines_.push_back(ReadReplyLineBefore(deadline));
      const std::string& line = reply_lines_.back();
      if (line.size() < 4 || StartsWithIgnoreCase(line, end_marker)) break;
    }
  }
  // The code comes from the last line, which for a single-line reply is the first.
  reply_code_ = ReplyCodeOf(reply_lines_.back());
  if (!accepted.empty() &&
      std::find(accepted.begin(), accepted.end(), reply_code_) == accepted.end()) {
    throw EProtocolReplyError(reply_code_, reply_lines_.back());
  }
  return reply_code_;
}

int TTCPConnection::SendCommand(std::string_view command) {
  // A command of a single NUL byte sends nothing and only reads a reply.
  if (command != std::string_view("\0", 1)) WriteLine(command);
  return ReadReply({});
}

int TTCPConnection::SendCommand(std::string_view command, int accepted) {
  if (command != std::string_view("\0", 1)) WriteLine(command);
  return ReadReply({accepted});
}

// CloseSocket takes socket_mutex_ itself, so it runs before the lock is taken here; a pending
// Interrupt shuts the new socket down at once.
void TTCPConnection::AttachSocket(int socket) {
  CloseSocket();
  ResetInput();
  std::lock_guard lock(socket_mutex_);
  socket_ = socket;
  if (interrupted_) ::shutdown(socket_, SHUT_RDWR);
}

void TTCPConnection::Interrupt() {
  std::lock_guard lock(socket_mutex_);
  interrupted_ = true;
  // shutdown instead of close keeps the descriptor valid for the owning thread, whose wait then
  // ends with the end of the stream.
  if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

void TTCPConnection::ResetInput() {
  closed_gracefully_ = false;
  input_buffer_.clear();
  scanned_ = 0;
}

TTCPConnection::Deadline TTCPConnection::ReplyDeadline() const {
  return Deadline::clock::now() + ReplyTimeout();
}

// Example: "AB" buffered with no LF sets scanned_ to 2; when "C\r\n" arrives, the search starts at
// 2, finds the LF at 4, returns "ABC" and erases 5 bytes. A whole line already buffered is
// returned even after the peer closed, because the close is checked only when no LF is found.
std::string TTCPConnection::ReadLineBefore(Deadline deadline) {
  size_t line_feed = std::string::npos;
  while ((line_feed = input_buffer_.find('\n', scanned_)) == std::string::npos) {
    scanned_ = input_buffer_.size();
    if (closed_gracefully_) throw EConnClosedGracefully();
    if (input_buffer_.size() > kMaxLineLength) throw EReplyTooLong();
    if (!ReceiveBefore(deadline)) throw ESocketError(kSocketErrorTimedOut);
  }
  std::string line = input_buffer_.substr(0, line_feed);
  input_buffer_.erase(0, line_feed + 1);
  scanned_ = 0;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Lines that trim to nothing are skipped, all against the same deadline.
std::string TTCPConnection::ReadReplyLineBefore(Deadline deadline) {
  for (;;) {
    const std::string line = ReadLineBefore(deadline);
    const std::string_view trimmed = TrimReplyLine(line);
    if (!trimmed.empty()) return std::string(trimmed);
  }
}

bool TTCPConnection::ReceiveBefore(Deadline deadline) {
  if (!SocketAllocated()) throw ESocketError(kSocketErrorNotConnected);
  char chunk[RecvBufferSize];
  const std::optional<size_t> received = tls_ ? tls_->Read(chunk, sizeof chunk, deadline)
                                              : ReceivePlain(chunk, sizeof chunk, deadline);
  // No bytes by the deadline gives false; a receive of 0 bytes means the peer closed, which is
  // recorded and returned as true so the caller's loop checks closed_gracefully_.
  if (!received) return false;
  if (*received == 0) {
    MarkClosedByPeer();
    return true;
  }
  if (ascii_filter_) {
    // Masking with 0x7F clears the top bit, so 0xC3 becomes 0x43.
    for (size_t i = 0; i < *received; ++i) chunk[i] = static_cast<char>(chunk[i] & 0x7F);
  }
  input_buffer_.append(chunk, *received);
  return true;
}

std::optional<size_t> TTCPConnection::ReceivePlain(char* buffer, size_t size, Deadline deadline) {
  for (;;) {
    if (WaitForSocket(socket_, POLLIN, deadline) == 0) return std::nullopt;
    const ssize_t received = recv(socket_, buffer, size, 0);
    if (received >= 0) return static_cast<size_t>(received);
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) continue;
    // When the system reports the connection shut down, an empty buffer raises at once; with input
    // still buffered, the call reports a close instead, so buffered lines can still be read.
    if (SocketErrorNumber(error) == kSocketErrorShutdown) {
      if (input_buffer_.empty()) {
        MarkClosedByPeer();
        throw ESocketError(kSocketErrorShutdown);
      }
      return 0;
    }
    throw SocketErrorFromSystem(error);
  }
}

void TTCPConnection::SendAll(std::string_view bytes) {
  if (closed_gracefully_) throw EConnClosedGracefully();
  if (!SocketAllocated()) throw ESocketError(kSocketErrorNotConnected);
  const Deadline deadline = ReplyDeadline();
  if (!tls_) return SendPlain(bytes, deadline);
  try {
    tls_->Write(bytes, deadline);
  } catch (const ESocketError& error) {
    // A TLS timeout leaves the socket open, as a plain one does in SendPlain; any other failure
    // closes it.
    if (error.ErrorCode() != kSocketErrorTimedOut) CloseSocket();
    throw;
  }
}

void TTCPConnection::SendPlain(std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    // Bytes go out in chunks of at most SendBufferSize, and MSG_NOSIGNAL makes a vanished peer
    // raise an error instead of SIGPIPE.
    const size_t chunk = std::min(bytes.size(), SendBufferSize);
    const ssize_t sent = send(socket_, bytes.data(), chunk, MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    // A send of 0 bytes is treated like EAGAIN: wait until the socket is writable, then try again.
    const int error = sent < 0 ? errno : EAGAIN;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      if (WaitForSocket(socket_, POLLOUT, deadline) == 0) throw ESocketError(kSocketErrorTimedOut);
      continue;
    }
    CloseSocket();
    throw SocketErrorFromSystem(error);
  }
}

void TTCPConnection::MarkClosedByPeer() {
  closed_gracefully_ = true;
  CloseSocket();
}

void TTCPConnection::CloseSocket() {
  // The TLS session goes before the descriptor it uses, and the lock keeps Interrupt from shutting
  // down a descriptor number that was just closed.
  tls_.reset();
  std::lock_guard lock(socket_mutex_);
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
}

}  // namespace velloran
