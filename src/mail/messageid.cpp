/*
 * Builds Message-ID values from the time, the process id, an atomic per-process counter and random
 * bits. The domain comes from the sender address or the host name, and both candidates must pass
 * IsDomainName.
 */
#include "mail/messageid.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

#include "platform/net/hostaddress.h"

namespace velloran {
namespace {

bool IsDomainName(std::string_view text) {
  // Fails on empty text, a leading or trailing dot, or more than 253 characters; the final ".."
  // check catches an empty label inside.
  if (text.empty() || text.front() == '.' || text.back() == '.' || text.size() > 253) return false;
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-' && c != '.') return false;
  }
  return text.find("..") == std::string_view::npos;
}

std::string DomainFor(std::string_view sender) {
  const size_t at = sender.rfind('@');
  if (at != std::string_view::npos && IsDomainName(sender.substr(at + 1))) {
    return std::string(sender.substr(at + 1));
  }
  const std::string host = LocalHostName();
  return IsDomainName(host) ? host : "localhost";
}

uint64_t RandomBits() {
  std::random_device device;
  // The first draw fills the upper 32 bits and the second is XORed in.
  return (static_cast<uint64_t>(device()) << 32) ^ device();
}

}  // namespace

std::string NewMessageId(std::string_view sender) {
  // Shared by all threads; fetch_add gives each call its own number, starting at 1.
  static std::atomic<uint64_t> count{0};
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  char left[96];
  std::snprintf(left, sizeof left, "%llx.%lx.%llx.%016llx", static_cast<unsigned long long>(micros),
                static_cast<unsigned long>(::getpid()),
                static_cast<unsigned long long>(count.fetch_add(1) + 1),
                static_cast<unsigned long long>(RandomBits()));
  return "<" + std::string(left) + "@" + DomainFor(sender) + ">";
}

}  // namespace velloran
