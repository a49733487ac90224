#include "platform/localstore/imapinbox.h"

#include <curl/curl.h>
#include <time.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/localstore/imapclient.h"
#include "platform/localstore/maildirsource.h"
#include "platform/localstore/syncstatus.h"
#include "platform/net/neterrors.h"
#include "platform/outlook/outlook.h"
#include "platform/system/atomicfile.h"
#include "platform/system/folders.h"

namespace velloran {
namespace {

std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

struct MailRecord {
  std::string subject;
  int importance = 1;
  TDateTime received_time = 0.0;
  std::string sender;
};

class ImapMailItem final : public OutlookItem {
 public:
  explicit ImapMailItem(MailRecord record) : record_(std::move(record)) {}
  std::string Subject() override { return record_.subject; }
  std::string SenderName() override { return record_.sender; }
  bool UnRead() override { return true; }
  int Importance() override { return record_.importance; }
  TDateTime ReceivedTime() override { return record_.received_time; }

 private:
  MailRecord record_;
};

using MailList = std::vector<MailRecord>;

class ImapItems final : public OutlookItems {
 public:
  explicit ImapItems(std::shared_ptr<const MailList> mails) : mails_(std::move(mails)) {}
  int Count() override { return static_cast<int>(mails_->size()); }
  std::shared_ptr<OutlookItem> Item(int index) override {
    if (index < 1 || index > Count()) throw EOleException("Array index out of bounds.");
    return std::make_shared<ImapMailItem>((*mails_)[static_cast<std::size_t>(index - 1)]);
  }

 private:
  std::shared_ptr<const MailList> mails_;
};

}  // namespace

// The unread messages of the last sync, by UID.
struct ImapInbox::Items {
  std::mutex mutex;
  std::map<std::uint32_t, MailRecord> by_uid;
  std::shared_ptr<const MailList> list = std::make_shared<MailList>();
};

namespace {

class ImapSource final : public ItemSource {
 public:
  explicit ImapSource(std::shared_ptr<ImapInbox::Items> items) : items_(std::move(items)) {}
  std::shared_ptr<OutlookItems> Items() override;
  int UnReadItemCount() override;

 private:
  std::shared_ptr<ImapInbox::Items> items_;
};

}  // namespace

std::shared_ptr<OutlookItems> ImapSource::Items() {
  std::lock_guard lock(items_->mutex);
  return std::make_shared<ImapItems>(items_->list);
}

int ImapSource::UnReadItemCount() {
  std::lock_guard lock(items_->mutex);
  return static_cast<int>(items_->list->size());
}

ImapInbox::ImapInbox(RemoteCollection remote, WallClock wall_clock, MonotonicClock monotonic_clock,
                     ImapInboxOptions options, std::filesystem::path state_file)
    : remote_(std::move(remote)),
      wall_clock_(std::move(wall_clock)),
      options_(options),
      state_file_(std::move(state_file)),
      pacing_("Inbox", "", "", monotonic_clock, options.pacing),
      items_(std::make_shared<Items>()) {
  CURLU* url = curl_url();
  if (url == nullptr || curl_url_set(url, CURLUPART_URL, remote_.url.c_str(),
                                     CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    if (url != nullptr) curl_url_cleanup(url);
    throw std::invalid_argument("\"" + remote_.url + "\" is not a URL");
  }
  const std::string scheme = UrlPart(url, CURLUPART_SCHEME);
  const bool has_password = !UrlPart(url, CURLUPART_PASSWORD).empty();
  host_ = UrlPart(url, CURLUPART_HOST);
  user_ = UrlPart(url, CURLUPART_USER, CURLU_URLDECODE);
  const std::string port = UrlPart(url, CURLUPART_PORT);
  std::string path = UrlPart(url, CURLUPART_PATH, CURLU_URLDECODE);
  curl_url_cleanup(url);
  if (scheme != "imap" && scheme != "imaps") {
    throw std::invalid_argument("\"" + remote_.url + "\" is neither imaps:// nor imap://");
  }
  if (has_password) {
    throw std::invalid_argument("the URL of " + host_ +
                                " holds a password; store it with --set-password instead");
  }
  if (host_.empty()) throw std::invalid_argument("\"" + remote_.url + "\" names no server");
  if (!host_.empty() && host_.front() == '[') host_ = host_.substr(1, host_.size() - 2);
  implicit_tls_ = scheme == "imaps";
  port_ = port.empty() ? (implicit_tls_ ? 993 : 143) : std::stoi(port);
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  while (!path.empty() && path.back() == '/') path.pop_back();
  mailbox_ = path.empty() ? "INBOX" : path;
  pacing_ = SyncPacing("Inbox", host_ + ":" + std::to_string(port_),
                       scheme + "://" + host_ + ":" + std::to_string(port_) + "/" + mailbox_,
                       monotonic_clock, options.pacing);
}

// The IDLE thread and what stops it.
struct ImapInbox::Watch {
  std::mutex mutex;
  std::condition_variable stopped;
  bool stop = false;
  ImapClient* active = nullptr;  // the client in use, for Interrupt
  std::thread thread;
};

ImapInbox::~ImapInbox() { StopWatching(); }

ImapAccount ImapInbox::Account() const {
  ImapAccount account;
  account.host = host_;
  account.port = port_;
  account.security = implicit_tls_ ? ImapSecurity::kImplicitTls : ImapSecurity::kStartTls;
  account.user = user_;
  account.password = remote_.password;
  account.mailbox = mailbox_;
  account.ca_file = remote_.ca_file;
  account.time_limit = options_.request_time_limit;
  return account;
}

int ImapInbox::WatchFor(std::function<void()> on_change) {
  StopWatching();
  watch_ = std::make_unique<Watch>();
  Watch& watch = *watch_;
  watch.thread = std::thread([this, &watch, on_change = std::move(on_change)] {
    std::unique_lock lock(watch.mutex);
    while (!watch.stop) {
      auto client = std::make_unique<ImapClient>(Account());
      watch.active = client.get();
      lock.unlock();
      bool idle_offered = true;
      try {
        client->Open();
        idle_offered = client->Offers("IDLE");
        while (idle_offered) {
          if (client->IdleFor(options_.idle_period)) on_change();
        }
      } catch (const std::exception&) {
        // Tried again after the wait; the syncs say what is wrong.
      }
      lock.lock();
      watch.active = nullptr;
      lock.unlock();
      client.reset();
      lock.lock();
      // Without IDLE the syncs' own pacing is all there is.
      if (!idle_offered) break;
      watch.stopped.wait_for(lock, options_.watch_retry, [&watch] { return watch.stop; });
    }
  });
  return ++watch_number_;
}

void ImapInbox::StopWatching(int number) {
  if (number == watch_number_) StopWatching();
}

void ImapInbox::StopWatching() {
  if (watch_ == nullptr) return;
  {
    std::lock_guard lock(watch_->mutex);
    watch_->stop = true;
    if (watch_->active != nullptr) watch_->active->Interrupt();
  }
  watch_->stopped.notify_all();
  watch_->thread.join();
  watch_.reset();
}

std::shared_ptr<ItemSource> ImapInbox::Source() { return std::make_shared<ImapSource>(items_); }

void ImapInbox::Sync() {
  ImapClient client(Account());
  client.Open();
  // The day before today (local time): the messages of the last day.
  const std::time_t now = std::chrono::system_clock::to_time_t(wall_clock_());
  std::time_t yesterday = now - 86400;
  std::tm day{};
  ::localtime_r(&yesterday, &day);
  const std::vector<std::uint32_t> unseen =
      client.SearchUnseenSince(ImapDate(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday));
  std::map<std::uint32_t, MailRecord> by_uid;
  std::vector<std::uint32_t> to_fetch;
  {
    std::lock_guard lock(items_->mutex);
    for (const std::uint32_t uid : unseen) {
      const auto known = items_->by_uid.find(uid);
      if (known != items_->by_uid.end()) {
        by_uid.insert(*known);
      } else {
        to_fetch.push_back(uid);
      }
    }
  }
  for (const ImapHeaders& headers : client.FetchHeaders(to_fetch)) {
    if (headers.seen) continue;
    const std::optional<MailHeaderValues> values = ReadMailHeaders(headers.header_block, now);
    MailRecord record;
    if (values) {
      record =
          MailRecord{values->subject, values->importance, values->received_time, values->sender};
    }
    by_uid[headers.uid] = std::move(record);
  }
  client.Close();
  auto list = std::make_shared<MailList>();
  for (const auto& [uid, record] : by_uid) list->push_back(record);
  std::lock_guard lock(items_->mutex);
  items_->by_uid = std::move(by_uid);
  items_->list = std::move(list);
}

std::vector<std::string> ImapInbox::SyncIfDue(bool at_once) {
  if (!pacing_.Due(at_once)) return {};
  std::vector<std::string> notices;
  try {
    Sync();
    last_sync_ =
        std::chrono::duration_cast<std::chrono::seconds>(wall_clock_().time_since_epoch()).count();
    notices = pacing_.Succeeded();
  } catch (const ENetError& e) {
    notices = pacing_.Unreachable(e.what());
  } catch (const std::exception& e) {
    notices = pacing_.Failed("Inbox sync of " + host_ + ":" + std::to_string(port_) +
                             " failed: " + e.what());
  }
  KeepState(pacing_.Problem());
  return notices;
}

void ImapInbox::KeepState(const std::string& error) {
  if (state_file_.empty()) return;
  std::string text = std::string(kSyncStateHeader) + "\nurl\t" + remote_.url + "\n";
  if (last_sync_) text += "last-sync\t" + std::to_string(*last_sync_) + "\n";
  std::string one_line = error;
  for (char& c : one_line) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  text += "last-error\t" + one_line + "\n";
  try {
    EnsurePrivateFolder(state_file_.parent_path());
    WriteFileAtomically(state_file_, text);
  } catch (const std::exception&) {
    // Only the status reads it; the inbox serves all the same.
  }
}

}  // namespace velloran
