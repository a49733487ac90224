// HTTP for the sources kept on servers, through libcurl: TLS with the
// server's certificate verified, redirects followed (to http and https
// only), Basic or Digest authentication, a time limit on every request.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/localstore/storepaths.h"  // PercentDecoded

namespace velloran {

// A request that got no HTTP answer: the server could not be reached, the
// connection broke or timed out, or TLS failed. Names the host and port and
// the reason.
class EHttpUnreachable : public std::runtime_error {
 public:
  EHttpUnreachable(std::string host, long port, std::string reason);
  const std::string& host() const { return host_; }
  long port() const { return port_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string host_;
  long port_;
  std::string reason_;
};

// A URL the client refuses (not http or https, plain http to another
// machine, a password in it, unparseable).
class EHttpBadUrl : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The parts of an http(s) URL.
struct HttpUrl {
  std::string scheme;  // "http" or "https", lower case
  std::string user;    // percent-decoded; empty when none
  std::string host;
  long port = 0;     // the scheme's when the URL names none
  std::string path;  // percent-encoded as in the URL, "/" when empty
  // scheme://host[:port], the port only when the URL names one.
  std::string origin;
  // The URL without its user part.
  std::string without_user;
};

// Parses `url`. Raises EHttpBadUrl for anything but http and https, for a
// URL with a password in it, and for plain http to a host other than this
// machine (localhost, 127.0.0.0/8, ::1).
HttpUrl ParseHttpUrl(const std::string& url);

// `reference` (an absolute URL, an absolute path or a relative path, as a
// server's href) read against `base`. Raises EHttpBadUrl when it cannot.
std::string ResolveUrl(const std::string& base, const std::string& reference);

// The last segment of a URL's path, percent-decoded ("" when it ends in /).
std::string LastPathSegment(const std::string& url);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Whole header lines, "Depth: 1".
  std::vector<std::string> headers;
  std::string body;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  // The ETag header, as sent (quotes included); empty when none.
  std::string etag;
  // The URL the answer came from, after redirects.
  std::string effective_url;
};

class HttpClient {
 public:
  // `user` and `password` are sent when the server asks (Basic at once when
  // a user is given; Digest once the server asks for it). `time_limit`
  // bounds each request from connecting to the last byte; `ca_file` empty:
  // the system's certificates.
  HttpClient(std::string user, std::string password, std::chrono::milliseconds time_limit,
             std::string ca_file = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and returns the answer, whatever its status. An
  // answer larger than kMaxHttpBodyBytes is cut off as unreachable. Raises
  // EHttpUnreachable when no answer came, EHttpBadUrl for a refused URL.
  HttpResponse Perform(const HttpRequest& request);

  // Requests sent so far (a redirect or an authentication round counts).
  long RequestsSent() const { return requests_sent_; }

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::string user_;
  std::string password_;
  std::chrono::milliseconds time_limit_;
  std::string ca_file_;
  bool use_digest_ = false;
  long requests_sent_ = 0;
};

inline constexpr std::size_t kMaxHttpBodyBytes = 256u << 20;

}  // namespace velloran
