#include "support/caldav/caldavserver.h"

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "platform/localstore/httpclient.h"

namespace velloran::testkit {
namespace {

std::filesystem::path SourceDir() {
  const char* dir = std::getenv("VELLORAN_SOURCE_DIR");
  return dir != nullptr ? std::filesystem::path(dir)
                        : std::filesystem::path(VELLORAN_TEST_SOURCE_DIR);
}

std::string WithoutUser(const std::string& url) {
  const std::size_t at = url.find('@');
  if (at == std::string::npos) return url;
  return url.substr(0, url.find("://") + 3) + url.substr(at + 1);
}

}  // namespace

const char* CalDavServerName(CalDavServerKind kind) {
  return kind == CalDavServerKind::kRadicale ? "Radicale" : "Xandikos";
}

CalDavTestServer::CalDavTestServer(CalDavServerKind kind, std::filesystem::path folder)
    : kind_(kind), folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
  if (kind_ == CalDavServerKind::kRadicale) {
    std::ofstream(folder_ / "users") << kUser << ":" << kPassword << "\n";
  }
  port_ = FreeLocalPort();
  Start();
}

CalDavTestServer::CalDavTestServer(std::filesystem::path folder,
                                   const CertificateFiles& certificate, std::string ca_file)
    : kind_(CalDavServerKind::kRadicale),
      folder_(std::move(folder)),
      certificate_(certificate),
      ca_file_(std::move(ca_file)) {
  std::filesystem::create_directories(folder_);
  std::ofstream(folder_ / "users") << kUser << ":" << kPassword << "\n";
  port_ = FreeLocalPort();
  Start();
}

CalDavTestServer::~CalDavTestServer() { Stop(); }

void CalDavTestServer::Stop() {
  if (process_ != nullptr) process_->Stop();
  process_.reset();
}

void CalDavTestServer::Start() {
  std::vector<std::string> argv;
  if (kind_ == CalDavServerKind::kRadicale) {
    const std::filesystem::path config = folder_ / "config";
    const std::string tls = certificate_
                                ? "\nssl = True\ncertificate = " + certificate_->certificate +
                                      "\nkey = " + certificate_->key
                                : std::string();
    std::ofstream(config) << "[server]\nhosts = 127.0.0.1:" << port_ << tls
                          << "\n[auth]\ntype = htpasswd\nhtpasswd_filename = "
                          << (folder_ / "users").string()
                          << "\nhtpasswd_encryption = plain\ndelay = 0\n"
                             "[storage]\nfilesystem_folder = "
                          << (folder_ / "collections").string()
                          << "\n[rights]\ntype = owner_only\n[logging]\nlevel = warning\n";

    argv = {"/usr/bin/python3", "-m", "radicale", "--config", config.string()};
  } else {
    argv = {"/usr/bin/python3",
            (SourceDir() / "tests/support/caldav/xandikos_server.py").string(),
            (folder_ / "data").string(),
            std::to_string(port_),
            kUser,
            kPassword};
  }
  process_ = std::make_unique<ServerProcess>(argv, folder_ / "server.log");
  if (!WaitForPort(port_, *process_, std::chrono::seconds(20))) {
    throw std::runtime_error(std::string(CalDavServerName(kind_)) + " did not start; see " +
                             (folder_ / "server.log").string());
  }
}

std::string CalDavTestServer::Origin() const {
  return (certificate_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::string CalDavTestServer::HomePath() const {
  return kind_ == CalDavServerKind::kRadicale ? std::string("/") + kUser + "/"
                                              : std::string("/") + kUser + "/calendars/";
}

long CalDavTestServer::Send(const std::string& method, const std::string& url,
                            const std::string& body, std::string* reply) {
  HttpClient client(kUser, kPassword, std::chrono::seconds(20), ca_file_);
  HttpRequest request;
  request.method = method;
  request.url = WithoutUser(url);
  request.body = body;
  if (method == "PUT") request.headers.push_back("Content-Type: text/calendar; charset=utf-8");
  if (method == "MKCALENDAR") request.headers.push_back("Content-Type: application/xml");
  const HttpResponse response = client.Perform(request);
  if (reply != nullptr) *reply = response.body;
  return response.status;
}

std::string CalDavTestServer::MakeCalendar(const std::string& name) {
  if (kind_ == CalDavServerKind::kRadicale) {
    // Radicale makes the user's home at the first request that signs in.
    Send("PROPFIND", Origin() + HomePath(), "");
  }
  const std::string url = (certificate_ ? "https://" : "http://") + std::string(kUser) +
                          "@127.0.0.1:" + std::to_string(port_) + HomePath() + name + "/";
  const long status = Send(
      "MKCALENDAR", url,
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<c:mkcalendar xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:set><d:prop>"
      "<d:displayname>" +
          name +
          "</d:displayname><c:supported-calendar-component-set>"
          "<c:comp name=\"VEVENT\"/><c:comp name=\"VTODO\"/></c:supported-calendar-component-set>"
          "</d:prop></d:set></c:mkcalendar>");
  if (status != 201) {
    throw std::runtime_error("MKCALENDAR " + url + " gave " + std::to_string(status));
  }
  return url;
}

void CalDavTestServer::Put(const std::string& collection, const std::string& file,
                           const std::string& ics) {
  const long status = Send("PUT", collection + file, ics);
  if (status != 201 && status != 204 && status != 200) {
    throw std::runtime_error("PUT " + file + " gave " + std::to_string(status));
  }
}

std::string CalDavTestServer::Get(const std::string& collection, const std::string& file) {
  std::string body;
  const long status = Send("GET", collection + file, "", &body);
  if (status != 200) throw std::runtime_error("GET " + file + " gave " + std::to_string(status));
  return body;
}

void CalDavTestServer::Delete(const std::string& collection, const std::string& file) {
  const long status = Send("DELETE", collection + file, "");
  if (status != 200 && status != 204) {
    throw std::runtime_error("DELETE " + file + " gave " + std::to_string(status));
  }
}

}  // namespace velloran::testkit
