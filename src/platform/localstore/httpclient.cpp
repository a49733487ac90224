/*
 * Carries out HTTP requests through one reusable libcurl easy handle, and parses and checks the
 * URLs they go to. ParseHttpUrl refuses a URL before anything is sent. Perform then resets the
 * handle, sets every option afresh for each attempt, and lets the OnBody and OnHeader callbacks
 * fill a fresh Exchange. A 401 that offers only Digest sets the client's use_digest_ flag and
 * repeats the request once, so later requests start with Digest. The URL helpers drop user names
 * and passwords from the URLs they hand back.
 */
#include "platform/localstore/httpclient.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace velloran {
namespace {

// curl_global_init must run before any easy handle is made, and only once per process; call_once
// also keeps two clients built at the same moment from both running it.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns one CURLU for the span of a scope and frees it on every return or throw; copying is deleted
// so it is freed once. curl_url() can fail and leave url null, which each user checks.
struct UrlHandle {
  UrlHandle() : url(curl_url()) {}
  ~UrlHandle() { curl_url_cleanup(url); }
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;
  CURLU* url;
};

// One part of a parsed URL; empty when it has none.
std::string Part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  // A missing part and a failed call both give the empty string, so callers cannot tell them
  // apart; text handed out by libcurl must go back through curl_free.
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

bool IsLoopbackHost(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  if (host.rfind("127.", 0) != 0) return false;
  return std::all_of(host.begin(), host.end(),
                     [](unsigned char c) { return std::isdigit(c) || c == '.'; });
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  // Compares only as many bytes as the prefix holds, ignoring case; a text shorter than the prefix
  // does not match, since its terminating zero differs from the prefix byte.
  return ::strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

// What a request's callbacks collect.
struct Exchange {
  std::string body;
  std::string etag;
  // Every WWW-Authenticate line of the last answer, one per line, so a server offering several
  // schemes is seen whole.
  std::string authenticate;
  // Lets Perform report the abort as an oversized answer rather than as libcurl's generic write
  // error.
  bool too_large = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const size_t bytes = size * count;
  // Checked before appending, so the body never holds more than kMaxHttpBodyBytes (256 MiB); once
  // it is nearly full, a chunk that would pass the limit aborts the whole transfer.
  if (exchange.body.size() + bytes > kMaxHttpBodyBytes) {
    exchange.too_large = true;
    return 0;  // aborts the transfer
  }
  exchange.body.append(data, bytes);
  return bytes;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::string line(data, size * count);
  if (StartsWithNoCase(line, "HTTP/")) {
    // A new answer (after a redirect or an authentication round).
    exchange.etag.clear();
    exchange.authenticate.clear();
    // Anything written for an earlier answer is dropped, so only the final answer's body is
    // returned.
    exchange.body.clear();
  } else if (StartsWithNoCase(line, "ETag:")) {
    // 5 is the length of "ETag:"; the value keeps its quotes, as HttpResponse expects.
    exchange.etag = Trimmed(line.substr(5));
  } else if (StartsWithNoCase(line, "WWW-Authenticate:")) {
    // 17 is the length of "WWW-Authenticate:".
    exchange.authenticate += Trimmed(line.substr(17)) + "\n";
  }
  // Returning fewer bytes than given would abort the transfer, so every line is accepted, matched
  // or not.
  return size * count;
}

// libcurl's effective URL carries the credentials it was given; they stay
// out of what the client hands on.
std::string WithoutCredentials(const std::string& url) {
  // An unparseable URL gives an empty string rather than an error.
  UrlHandle handle;
  if (handle.url == nullptr ||
      curl_url_set(handle.url, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return {};
  }
  // Setting a part to null removes it from the URL.
  curl_url_set(handle.url, CURLUPART_USER, nullptr, 0);
  curl_url_set(handle.url, CURLUPART_PASSWORD, nullptr, 0);
  return Part(handle.url, CURLUPART_URL);
}

// The certificates a server's must chain to: `ca_file`, or else those the
// rest of the program trusts (OpenSSL's defaults, as for the mail
// server): the file SSL_CERT_FILE names and the folder SSL_CERT_DIR names
// take the place of the system's, which libcurl would not look at.
void TrustCertificates(CURL* curl, const std::string& ca_file) {
  if (!ca_file.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    return;
  }
  // Each variable is used only when set and non-empty; when neither is, no CA option is set and
  // libcurl keeps its default.
  const char* file = std::getenv("SSL_CERT_FILE");
  if (file != nullptr && *file != '\0') curl_easy_setopt(curl, CURLOPT_CAINFO, file);
  const char* folder = std::getenv("SSL_CERT_DIR");
  if (folder != nullptr && *folder != '\0') curl_easy_setopt(curl, CURLOPT_CAPATH, folder);
}

}  // namespace

// The message reads host:port: reason, such as "h:443: timed out", while the three parts stay
// available on their own.
EHttpUnreachable::EHttpUnreachable(std::string host, long port, std::string reason)
    : std::runtime_error(host + ":" + std::to_string(port) + ": " + reason),
      host_(std::move(host)),
      port_(port),
      reason_(std::move(reason)) {}

HttpUrl ParseHttpUrl(const std::string& url) {
  UrlHandle handle;
  if (handle.url == nullptr ||
      curl_url_set(handle.url, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    throw EHttpBadUrl("\"" + url + "\" is not a URL");
  }
  HttpUrl parts;
  parts.scheme = Part(handle.url, CURLUPART_SCHEME);
  std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (parts.scheme != "http" && parts.scheme != "https") {
    throw EHttpBadUrl("\"" + url + "\" is neither an https:// nor an http:// URL");
  }
  // The message names only the host, so the password is not repeated in the error.
  if (!Part(handle.url, CURLUPART_PASSWORD).empty()) {
    throw EHttpBadUrl("the URL of " + Part(handle.url, CURLUPART_HOST) +
                      " holds a password; store it with --set-password instead");
  }
  parts.user = Part(handle.url, CURLUPART_USER, CURLU_URLDECODE);
  parts.host = Part(handle.url, CURLUPART_HOST);
  if (parts.host.empty()) throw EHttpBadUrl("\"" + url + "\" names no host");
  const std::string port = Part(handle.url, CURLUPART_PORT);
  parts.port = std::stol(Part(handle.url, CURLUPART_PORT, CURLU_DEFAULT_PORT));
  parts.path = Part(handle.url, CURLUPART_PATH);
  if (parts.path.empty()) parts.path = "/";
  parts.origin = parts.scheme + "://" + parts.host + (port.empty() ? "" : ":" + port);
  const std::string query = Part(handle.url, CURLUPART_QUERY);
  parts.without_user = parts.origin + parts.path + (query.empty() ? "" : "?" + query);
  // Checked on the host as libcurl gives it; an IPv6 host comes with brackets, as [::1], which
  // IsLoopbackHost accepts.
  if (parts.scheme == "http" && !IsLoopbackHost(parts.host)) {
    throw EHttpBadUrl("plain http:// is only for a server on this machine; use https:// for " +
                      parts.host);
  }
  return parts;
}

std::string ResolveUrl(const std::string& base, const std::string& reference) {
  UrlHandle handle;
  if (handle.url == nullptr ||
      curl_url_set(handle.url, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(handle.url, CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) {
    throw EHttpBadUrl("\"" + reference + "\" cannot be read against " + base);
  }
  // The user part of the base stays out of the URLs the server names.
  curl_url_set(handle.url, CURLUPART_USER, nullptr, 0);
  curl_url_set(handle.url, CURLUPART_PASSWORD, nullptr, 0);
  return Part(handle.url, CURLUPART_URL);
}

std::string LastPathSegment(const std::string& url) {
  UrlHandle handle;
  std::string path = url;
  if (handle.url != nullptr &&
      curl_url_set(handle.url, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    path = Part(handle.url, CURLUPART_PATH);
  }
  const std::size_t slash = path.rfind('/');
  return PercentDecoded(slash == std::string::npos ? path : path.substr(slash + 1));
}

// The client's one easy handle, reused by every Perform; curl_easy_init may give null, which
// Perform reports as unreachable.
struct HttpClient::Handle {
  Handle() : curl(curl_easy_init()) {}
  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
  CURL* curl;
};

HttpClient::HttpClient(std::string user, std::string password, std::chrono::milliseconds time_limit,
                       std::string ca_file)
    : user_(std::move(user)),
      password_(std::move(password)),
      time_limit_(time_limit),
      ca_file_(std::move(ca_file)) {
  // Global init comes before curl_easy_init in the Handle made next.
  InitCurlOnce();
  handle_ = std::make_unique<Handle>();
}

HttpClient::~HttpClient() = default;

HttpResponse HttpClient::Perform(const HttpRequest& request) {
  // The URL is checked before anything is sent, so a refused URL raises EHttpBadUrl with no
  // request counted.
  const HttpUrl url = ParseHttpUrl(request.url);
  if (handle_->curl == nullptr) throw EHttpUnreachable(url.host, url.port, "libcurl did not start");
  // At most two rounds: the second runs only after a 401 that asks for Digest alone.
  for (int round = 0; round < 2; ++round) {
    CURL* curl = handle_->curl;
    // Reset clears every option of the previous round, including the pointers to its Exchange and
    // header list, so all are set again below.
    curl_easy_reset(curl);
    Exchange exchange;
    char error_text[CURL_ERROR_SIZE] = {};
    // An empty "Expect:" stops libcurl from sending Expect: 100-continue with a body and waiting
    // for the server's go-ahead.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    for (const std::string& header : request.headers)
      headers = curl_slist_append(headers, header.c_str());
    // Credentials go through CURLOPT_USERNAME, not the URL; ParseHttpUrl has already refused a
    // password in it.
    curl_easy_setopt(curl, CURLOPT_URL, url.without_user.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // An https source is never followed to plain http.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                     url.scheme == "https" ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit_.count()));
    // The connect phase gets the whole limit or 30 seconds, whichever is less: a 10 s limit gives
    // 10000 ms, a 2 min limit 30000 ms.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min<long long>(time_limit_.count(), 30000)));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    TrustCertificates(curl, ca_file_);
    // An empty string offers every encoding libcurl supports and has it decode the answer, so
    // OnBody and its size limit see decoded bytes.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    // With no user, no credentials are set and a 401 is returned as it came.
    if (!user_.empty()) {
      curl_easy_setopt(curl, CURLOPT_USERNAME, user_.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, password_.c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPAUTH, use_digest_ ? CURLAUTH_DIGEST : CURLAUTH_BASIC);
    }
    if (request.method == "GET") {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
    }
    const CURLcode result = curl_easy_perform(curl);
    // Freed only after the transfer, since libcurl reads the list during curl_easy_perform.
    curl_slist_free_all(headers);
    long redirects = 0;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
    // Redirects count as requests: a request followed through two redirects adds 3.
    requests_sent_ += 1 + redirects;
    if (result != CURLE_OK) {
      // too_large is tested first because the callback's abort would otherwise show only as a
      // write error.
      std::string reason = exchange.too_large      ? "the answer is larger than the limit"
                           : error_text[0] != '\0' ? std::string(error_text)
                                                   : std::string(curl_easy_strerror(result));
      if (result == CURLE_PEER_FAILED_VERIFICATION) {
        reason = "the server's certificate was refused: " + reason;
      }
      throw EHttpUnreachable(url.host, url.port, reason);
    }
    HttpResponse response;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    // The effective URL has any credentials libcurl put back into it removed; when libcurl gives
    // none, the request's URL without its user is used.
    response.effective_url =
        effective != nullptr ? WithoutCredentials(effective) : url.without_user;
    response.etag = std::move(exchange.etag);
    response.body = std::move(exchange.body);
    // A server that wants Digest only gets it from the next round on.
    const bool wants_digest = !use_digest_ && !user_.empty() && response.status == 401 &&
                              StartsWithNoCase(exchange.authenticate, "Digest") &&
                              exchange.authenticate.find("Basic") == std::string::npos;
    // A 401 whose first challenge is Digest and that offers no Basic anywhere leads to a second
    // round; one that also offers Basic, or a 401 in the second round, goes back to the caller.
    if (!wants_digest) return response;
    // Stays set for the life of the client, so later requests need only one round.
    use_digest_ = true;
  }
  throw EHttpUnreachable(url.host, url.port, "authentication did not settle");
}

}  // namespace velloran
