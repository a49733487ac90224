#include "platform/localstore/imapclient.h"

#include <openssl/evp.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/net/neterrors.h"

namespace velloran {
namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  return ::strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" ||
         (host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos);
}

std::string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(std::max(written, 0)));
  return out;
}

// The count of a literal that ends `line` ("{12}" or "{12+}"); nothing when
// the line ends otherwise.
std::optional<std::size_t> LiteralAtEnd(const std::string& line) {
  if (line.empty() || line.back() != '}') return std::nullopt;
  const std::size_t open = line.rfind('{');
  if (open == std::string::npos) return std::nullopt;
  std::string digits = line.substr(open + 1, line.size() - open - 2);
  if (!digits.empty() && digits.back() == '+') digits.pop_back();
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    throw EImapError("a malformed literal: " + line.substr(open));
  }
  return static_cast<std::size_t>(std::stoul(digits));
}

// The number after `name` in a FETCH response's text ("UID 42"); 0 when none.
std::uint32_t NumberAfter(const std::string& text, const std::string& name) {
  const std::string upper = Upper(text);
  std::size_t at = 0;
  while ((at = upper.find(name + " ", at)) != std::string::npos) {
    if (at == 0 || upper[at - 1] == '(' || upper[at - 1] == ' ') {
      const std::size_t start = at + name.size() + 1;
      const std::size_t end = upper.find_first_not_of("0123456789", start);
      const std::string digits = upper.substr(start, end - start);
      if (!digits.empty() && digits.size() <= 10) {
        const unsigned long value = std::stoul(digits);
        return value <= UINT32_MAX ? static_cast<std::uint32_t>(value) : 0;
      }
    }
    ++at;
  }
  return 0;
}

}  // namespace

ImapResponse ReadImapResponse(TTCPConnection& connection) {
  ImapResponse response;
  std::string line = connection.ReadLine();
  const std::size_t space = line.find(' ');
  response.tag = line.substr(0, space);
  std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
  for (;;) {
    const std::optional<std::size_t> count = LiteralAtEnd(rest);
    if (!count) {
      response.text += rest;
      return response;
    }
    if (*count > kMaxImapLiteralBytes || response.literals.size() >= kMaxImapLiterals) {
      throw EImapError("the server sent more than a header's worth in one response");
    }
    response.text += rest.substr(0, rest.rfind('{'));
    response.text += '\0';
    response.literals.push_back(connection.ReadBytes(*count));
    rest = connection.ReadLine();
  }
}

std::string ImapDate(int year, int month, int day) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[32];
  std::snprintf(text, sizeof text, "%d-%s-%04d", day, kMonths[(month - 1) % 12], year);
  return text;
}

std::string ImapQuoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

ImapClient::ImapClient(ImapAccount account) : account_(std::move(account)) {
  connection_.SetHost(account_.host);
  connection_.SetPort(account_.port);
  connection_.SetCAFile(account_.ca_file);
  connection_.SetUseTLS(account_.security == ImapSecurity::kImplicitTls);
  connection_.SetConnectTimeout(account_.time_limit);
  connection_.SetReplyTimeout(account_.time_limit);
}

ImapClient::~ImapClient() { Close(); }

bool ImapClient::Offers(const std::string& capability) const {
  return std::find(capabilities_.begin(), capabilities_.end(), Upper(capability)) !=
         capabilities_.end();
}

void ImapClient::ReadCapabilities(const ImapResponse& response) {
  std::string text = response.text;
  const std::size_t code = text.find("[CAPABILITY ");
  if (code != std::string::npos) {
    text = text.substr(code + 12, text.find(']', code) - code - 12);
  } else if (StartsWithNoCase(text, "CAPABILITY ")) {
    text = text.substr(11);
  } else {
    return;
  }
  capabilities_.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(' ', start);
    const std::string word = text.substr(start, end - start);
    if (!word.empty()) capabilities_.push_back(Upper(word));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

std::string ImapClient::Command(const std::string& line, std::vector<ImapResponse>* untagged) {
  const std::string tag = "v" + std::to_string(next_tag_++);
  connection_.WriteLine(tag + " " + line);
  for (;;) {
    ImapResponse response = ReadImapResponse(connection_);
    if (response.tag == "*") {
      ReadCapabilities(response);
      if (StartsWithNoCase(response.text, "BYE")) {
        throw EImapError(account_.host + " closed the session: " + response.text);
      }
      if (untagged != nullptr) untagged->push_back(std::move(response));
      continue;
    }
    if (response.tag != tag) continue;  // a continuation request this client never asks for
    ReadCapabilities(response);
    if (!StartsWithNoCase(response.text, "OK")) {
      // The command itself is never repeated: it may hold the password.
      const std::string verb = line.substr(0, line.find(' '));
      throw EImapError(account_.host + " refused " + verb + ": " + response.text);
    }
    return response.text;
  }
}

void ImapClient::Open() {
  connection_.Connect();
  const ImapResponse greeting = ReadImapResponse(connection_);
  if (greeting.tag != "*" ||
      !(StartsWithNoCase(greeting.text, "OK") || StartsWithNoCase(greeting.text, "PREAUTH"))) {
    throw EImapError(account_.host + " is not an IMAP server ready for us: " + greeting.text);
  }
  ReadCapabilities(greeting);
  if (capabilities_.empty()) Command("CAPABILITY");
  if (account_.security == ImapSecurity::kStartTls) {
    if (Offers("STARTTLS")) {
      Command("STARTTLS");
      connection_.StartTLS();
      capabilities_.clear();
      Command("CAPABILITY");
    } else if (!IsLoopback(account_.host)) {
      throw EImapError(account_.host +
                       " does not offer STARTTLS; the password is not sent in clear text");
    }
  }
  if (!StartsWithNoCase(greeting.text, "PREAUTH")) SignIn();
  Command("EXAMINE " + ImapQuoted(account_.mailbox));
}

void ImapClient::SignIn() {
  if (Offers("AUTH=PLAIN") && Offers("SASL-IR")) {
    Command("AUTHENTICATE PLAIN " + Base64(std::string(1, '\0') + account_.user +
                                           std::string(1, '\0') + account_.password));
  } else if (!Offers("LOGINDISABLED")) {
    Command("LOGIN " + ImapQuoted(account_.user) + " " + ImapQuoted(account_.password));
  } else {
    throw EImapError(account_.host + " offers no way to sign in this client knows");
  }
}

std::vector<std::uint32_t> ImapClient::SearchUnseenSince(const std::string& since) {
  std::vector<ImapResponse> untagged;
  Command("UID SEARCH UNSEEN SINCE " + since, &untagged);
  std::vector<std::uint32_t> uids;
  for (const ImapResponse& response : untagged) {
    if (!StartsWithNoCase(response.text, "SEARCH")) continue;
    std::size_t start = 6;
    while (start < response.text.size()) {
      const std::size_t end = response.text.find(' ', start + 1);
      const std::string word = response.text.substr(start, end - start);
      const std::size_t digits = word.find_first_not_of(' ');
      if (digits != std::string::npos && word.size() - digits <= 10 &&
          word.find_first_not_of("0123456789", digits) == std::string::npos) {
        const unsigned long uid = std::stoul(word.substr(digits));
        if (uid > 0 && uid <= UINT32_MAX) uids.push_back(static_cast<std::uint32_t>(uid));
      }
      if (end == std::string::npos) break;
      start = end;
    }
  }
  return uids;
}

std::vector<ImapHeaders> ImapClient::FetchHeaders(const std::vector<std::uint32_t>& uids) {
  std::vector<ImapHeaders> found;
  if (uids.empty()) return found;
  std::string set;
  for (const std::uint32_t uid : uids) set += (set.empty() ? "" : ",") + std::to_string(uid);
  std::vector<ImapResponse> untagged;
  Command("UID FETCH " + set +
              " (UID FLAGS BODY.PEEK[HEADER.FIELDS (SUBJECT DATE RECEIVED IMPORTANCE PRIORITY "
              "X-PRIORITY X-MSMAIL-PRIORITY)])",
          &untagged);
  for (const ImapResponse& response : untagged) {
    const std::string upper = Upper(response.text);
    if (upper.find(" FETCH ") == std::string::npos || response.literals.empty()) continue;
    ImapHeaders headers;
    headers.uid = NumberAfter(response.text, "UID");
    if (headers.uid == 0) continue;
    const std::size_t flags = upper.find("FLAGS (");
    headers.seen =
        flags != std::string::npos &&
        upper.substr(flags, upper.find(')', flags) - flags).find("\\SEEN") != std::string::npos;
    headers.header_block = response.literals.front();
    found.push_back(std::move(headers));
  }
  return found;
}

bool ImapClient::IdleFor(std::chrono::milliseconds limit) {
  const std::string tag = "v" + std::to_string(next_tag_++);
  connection_.WriteLine(tag + " IDLE");
  const ImapResponse ready = ReadImapResponse(connection_);
  if (ready.tag != "+") throw EImapError(account_.host + " refused IDLE: " + ready.text);
  bool changed = false;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!changed) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    std::string line;
    try {
      line = connection_.ReadLineWithin(left);
    } catch (const ESocketError& e) {
      if (e.ErrorCode() != kSocketErrorTimedOut) throw;
      break;
    }
    const std::string upper = Upper(line);
    changed = upper.find(" EXISTS") != std::string::npos ||
              upper.find(" RECENT") != std::string::npos ||
              upper.find(" EXPUNGE") != std::string::npos;
  }
  connection_.WriteLine("DONE");
  for (;;) {
    const ImapResponse response = ReadImapResponse(connection_);
    if (response.tag == tag) break;
  }
  return changed;
}

void ImapClient::Close() {
  try {
    if (connection_.SocketAllocated()) {
      connection_.WriteLine("v0 LOGOUT");
    }
  } catch (const std::exception&) {
    // The connection goes either way.
  }
  connection_.Disconnect();
}

}  // namespace velloran
