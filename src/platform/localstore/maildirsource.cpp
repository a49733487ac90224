#include "platform/localstore/maildirsource.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/localstore/inputlimits.h"
#include "platform/localstore/storefiles.h"

namespace velloran {
namespace {

struct MailData {
  std::string subject;
  std::string sender;
  int importance = 1;
  TDateTime received_time = 0.0;
};
using MailDataPtr = std::shared_ptr<const MailData>;

struct MailEntry {
  std::filesystem::path file;
  std::string key;  // the unique name: the file name up to ':'
  bool unread = true;
};

// A message found where it is now, with its status read there.
struct LocatedMail {
  MailEntry entry;
  struct stat status {};
};

// --- reading one message -----------------------------------------------------

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

void InitGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

bool HeaderComplete(std::string_view bytes) {
  return bytes.find("\n\n") != std::string_view::npos ||
         bytes.find("\n\r\n") != std::string_view::npos;
}

// The header block with its closing blank line; the whole text when it has none.
std::string_view HeaderBlock(std::string_view bytes) {
  const std::size_t lf = bytes.find("\n\n");
  const std::size_t crlf = bytes.find("\n\r\n");
  if (lf == std::string_view::npos && crlf == std::string_view::npos) return bytes;
  if (crlf == std::string_view::npos || (lf != std::string_view::npos && lf < crlf)) {
    return bytes.substr(0, lf + 2);
  }
  return bytes.substr(0, crlf + 3);
}

std::string Normalized(const char* value) {
  std::string text = value == nullptr ? "" : value;
  const auto not_space = [](unsigned char c) { return !std::isspace(c); };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), not_space));
  text.erase(std::find_if(text.rbegin(), text.rend(), not_space).base(), text.end());
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// 2 for a header that marks the message high, 0 for one that marks it low,
// 1 for any other header.
int ImportanceOf(const std::string& name, const std::string& value) {
  if (name == "importance") return value == "high" ? 2 : value == "low" ? 0 : 1;
  if (name == "priority") return value == "urgent" ? 2 : value == "non-urgent" ? 0 : 1;
  if (name == "x-msmail-priority") return value == "high" ? 2 : value == "low" ? 0 : 1;
  if (name == "x-priority" && !value.empty()) {
    const char level = value[0];
    return (level == '1' || level == '2') ? 2 : (level == '4' || level == '5') ? 0 : 1;
  }
  return 1;
}

// The date after the last ';' of a Received header, when it can be read.
std::optional<std::time_t> ReceivedDate(const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::string_view text = value;
  const std::size_t semicolon = text.rfind(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  const std::string date(text.substr(semicolon + 1));
  GDateTime* parsed = g_mime_utils_header_decode_date(date.c_str());
  if (parsed == nullptr) return std::nullopt;
  const std::time_t seconds = static_cast<std::time_t>(g_date_time_to_unix(parsed));
  g_date_time_unref(parsed);
  return seconds;
}

std::string ValidUtf8(const char* text) {
  if (text == nullptr) return {};
  if (g_utf8_validate(text, -1, nullptr)) return text;
  gchar* repaired = g_utf8_make_valid(text, -1);
  std::string result = repaired;
  g_free(repaired);
  return result;
}

// The name of the first sender in From, else that sender's address; empty
// when From names none.
std::string SenderOf(GMimeMessage* message) {
  InternetAddressList* from = g_mime_message_get_from(message);
  if (from == nullptr || internet_address_list_length(from) == 0) return {};
  InternetAddress* first = internet_address_list_get_address(from, 0);
  const std::string name = ValidUtf8(internet_address_get_name(first));
  if (!name.empty() || !INTERNET_ADDRESS_IS_MAILBOX(first)) return name;
  return ValidUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(first)));
}

// The item's values from a message's header block; nothing when GMime finds
// no message in it.
std::optional<MailData> ParseHeaders(std::string_view header_block, std::time_t modified) {
  InitGMime();
  GObjectPtr<GMimeStream> stream(
      g_mime_stream_mem_new_with_buffer(header_block.data(), header_block.size()));
  GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (message == nullptr) return std::nullopt;

  MailData data;
  data.subject = ValidUtf8(g_mime_message_get_subject(message.get()));
  data.sender = SenderOf(message.get());
  bool high = false;
  bool low = false;
  std::optional<std::time_t> received;
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message.get()));
  const int count = g_mime_header_list_get_count(headers);
  for (int i = 0; i < count; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
    const std::string name = Normalized(g_mime_header_get_name(header));
    if (name == "received") {
      if (!received) received = ReceivedDate(g_mime_header_get_value(header));
      continue;
    }
    const int importance = ImportanceOf(name, Normalized(g_mime_header_get_value(header)));
    high = high || importance == 2;
    low = low || importance == 0;
  }
  data.importance = high ? 2 : low ? 0 : 1;
  data.received_time = FromTimeT(received.value_or(modified));
  return data;
}

// --- the folder ----------------------------------------------------------------

std::optional<MailEntry> EntryOf(const std::filesystem::path& folder, const std::string& name,
                                 bool in_new) {
  if (name.empty() || name[0] == '.') return std::nullopt;
  MailEntry entry;
  entry.file = folder / name;
  entry.key = name.substr(0, name.find(':'));
  if (!in_new) {
    const std::size_t info = name.find(":2,");
    entry.unread = info == std::string::npos || name.find('S', info + 3) == std::string::npos;
  }
  return entry;
}

using EntryList = std::shared_ptr<const std::vector<MailEntry>>;

// new/ or cur/ with the messages its last listing found.
struct MailSubfolder {
  std::filesystem::path path;
  bool in_new = false;
  FolderListingCheck check;
  std::vector<MailEntry> entries;
};

class MaildirState {
 public:
  MaildirState(const std::filesystem::path& path, SourceContext context)
      : context_(std::move(context)) {
    new_.path = path / "new";
    new_.in_new = true;
    cur_.path = path / "cur";
  }

  // The messages of new/ and cur/ in the order of their unique names, and
  // how many of them are unread. Each folder is listed again only when it
  // changed since its last trusted listing.
  std::pair<EntryList, int> Current() {
    std::lock_guard<std::mutex> lock(mutex_);
    Refresh();
    return {entries_, unread_};
  }

  // The message where it is now (found again by its unique name when a mail
  // reader moved or re-flagged it since the listing) and its status; nothing
  // when it was deleted or is no longer a regular file. Reads no content.
  std::optional<LocatedMail> Locate(const MailEntry& listed) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<MailEntry> entry = listed;
    std::optional<struct stat> status = StatMessage(entry->file);
    if (!status) {
      entry = Relocate(listed.key);
      if (entry) status = StatMessage(entry->file);
      if (!status) return std::nullopt;
    }
    if (!S_ISREG(status->st_mode)) return std::nullopt;  // no message (a fifo would block)
    return LocatedMail{std::move(*entry), *status};
  }

  // The values of a located message: kept ones while its size and
  // modification time are unchanged, else parsed from its header block. A
  // message whose content cannot be read (over a limit, not a message)
  // keeps its error the same way, so it is not read again until it changes.
  MailDataPtr Data(const LocatedMail& mail) {
    std::lock_guard<std::mutex> lock(mutex_);
    const FileStamp stamp = StampOf(mail.status);
    auto cached = cache_.find(mail.entry.key);
    if (cached != cache_.end() && cached->second.stamp == stamp) {
      if (cached->second.data == nullptr) throw EOleException(cached->second.error);
      return cached->second.data;
    }
    MailDataPtr data;
    try {
      data = Parse(mail.entry.file, mail.status);
    } catch (const EUnreadableContent& e) {
      cache_[mail.entry.key] = Cached{stamp, nullptr, e.what()};
      throw EOleException(e.what());
    }
    if (data == nullptr) {
      throw EOleException("Cannot read the message " + mail.entry.file.string() +
                          ": it was deleted");
    }
    cache_[mail.entry.key] = Cached{stamp, data, {}};
    return data;
  }

 private:
  // A message whose content cannot be read: what it holds is at fault, so
  // reading it again gives the same.
  class EUnreadableContent : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  struct Cached {
    FileStamp stamp;
    // Null for a message whose content cannot be read; `error` says why.
    MailDataPtr data;
    std::string error;
  };

  // Brings the merged list up to date; the lock is held.
  void Refresh() {
    RefreshSubfolder(new_);
    RefreshSubfolder(cur_);
    if (merge_pending_ || entries_ == nullptr) Merge();
  }

  void RefreshSubfolder(MailSubfolder& folder) {
    const std::chrono::system_clock::time_point began = context_.wall_clock();
    const FolderListingCheck::Monotonic began_monotonic = context_.monotonic_clock();
    struct stat status {};
    std::vector<std::string> names;
    try {
      status = StatPath(folder.path);
      if (folder.check.Holds(status, began_monotonic)) return;
      names = ListFolder(folder.path);
    } catch (const FileError& e) {
      folder.check.Forget();
      throw EOleException("Cannot open the inbox " + std::string(e.what()));
    }
    ++*context_.folders_listed;
    folder.entries.clear();
    for (const std::string& name : names) {
      if (std::optional<MailEntry> entry = EntryOf(folder.path, name, folder.in_new)) {
        folder.entries.push_back(std::move(*entry));
      }
    }
    folder.check.Listed(status, began, began_monotonic);
    merge_pending_ = true;
  }

  // Joins the two folders' messages in the order of their unique names and
  // drops what is kept of messages no longer listed.
  void Merge() {
    auto entries = std::make_shared<std::vector<MailEntry>>(new_.entries);
    entries->insert(entries->end(), cur_.entries.begin(), cur_.entries.end());
    std::sort(entries->begin(), entries->end(), [](const MailEntry& a, const MailEntry& b) {
      return a.key != b.key ? a.key < b.key : a.file < b.file;
    });
    unread_ = static_cast<int>(std::count_if(entries->begin(), entries->end(),
                                             [](const MailEntry& e) { return e.unread; }));
    std::map<std::string, Cached> kept;
    for (const MailEntry& entry : *entries) {
      auto cached = cache_.find(entry.key);
      if (cached != cache_.end()) kept.emplace(entry.key, std::move(cached->second));
    }
    cache_ = std::move(kept);
    entries_ = std::move(entries);
    merge_pending_ = false;
  }

  static std::optional<struct stat> StatMessage(const std::filesystem::path& file) {
    try {
      return StatPath(file);
    } catch (const FileError& e) {
      if (e.Missing()) return std::nullopt;
      throw EOleException("Cannot read the message " + std::string(e.what()));
    }
  }

  // The message with the given unique name where it is now; the lock is held.
  std::optional<MailEntry> Relocate(const std::string& key) {
    Refresh();
    for (const MailEntry& entry : *entries_) {
      if (entry.key == key) return entry;
    }
    return std::nullopt;
  }

  MailDataPtr Parse(const std::filesystem::path& file, const struct stat& status) {
    ++*context_.files_parsed;
    std::string head;
    try {
      // One byte more than the limit tells a header at the limit from a
      // longer one.
      head = ReadFileHead(file, kMaxMailHeaderBytes + 1, HeaderComplete);
    } catch (const FileError& e) {
      if (e.Missing()) return nullptr;
      throw EOleException("Cannot read the message " + std::string(e.what()));
    }
    if (HeaderBlock(head).size() > kMaxMailHeaderBytes) {
      throw EUnreadableContent("Cannot read the message " + file.string() +
                               ": its header is larger than " + ByteLimitText(kMaxMailHeaderBytes));
    }
    std::optional<MailData> data = ParseHeaders(HeaderBlock(head), status.st_mtim.tv_sec);
    if (!data) {
      throw EUnreadableContent("Cannot read the message " + file.string() + ": not a message");
    }
    return std::make_shared<const MailData>(std::move(*data));
  }

  const SourceContext context_;
  std::mutex mutex_;
  MailSubfolder new_;
  MailSubfolder cur_;
  EntryList entries_;
  int unread_ = 0;
  bool merge_pending_ = false;
  std::map<std::string, Cached> cache_;  // by unique name
};

// --- items -----------------------------------------------------------------------

// A message whose unread mark comes from its file name; its headers are
// parsed only when a value from them is first read.
class MailItem final : public OutlookItem {
 public:
  MailItem(std::shared_ptr<MaildirState> state, LocatedMail mail)
      : state_(std::move(state)), mail_(std::move(mail)) {}
  std::string Subject() override { return Values().subject; }
  std::string SenderName() override { return Values().sender; }
  bool UnRead() override { return mail_.entry.unread; }
  int Importance() override { return Values().importance; }
  TDateTime ReceivedTime() override { return Values().received_time; }

 private:
  const MailData& Values() {
    if (data_ == nullptr) data_ = state_->Data(mail_);
    return *data_;
  }

  std::shared_ptr<MaildirState> state_;
  LocatedMail mail_;
  MailDataPtr data_;
};

class MailItems final : public OutlookItems {
 public:
  MailItems(std::shared_ptr<MaildirState> state, EntryList entries)
      : state_(std::move(state)), entries_(std::move(entries)) {}

  int Count() override { return static_cast<int>(entries_->size()); }

  std::shared_ptr<OutlookItem> Item(int index) override {
    if (index < 1 || index > Count()) throw EOleException("Array index out of bounds.");
    std::optional<LocatedMail> mail =
        state_->Locate((*entries_)[static_cast<std::size_t>(index - 1)]);
    if (!mail) return nullptr;
    return std::make_shared<MailItem>(state_, std::move(*mail));
  }

 private:
  std::shared_ptr<MaildirState> state_;
  EntryList entries_;
};

class MaildirSource final : public ItemSource {
 public:
  MaildirSource(const std::filesystem::path& path, SourceContext context)
      : state_(std::make_shared<MaildirState>(path, std::move(context))) {}

  std::shared_ptr<OutlookItems> Items() override {
    return std::make_shared<MailItems>(state_, state_->Current().first);
  }

  int UnReadItemCount() override { return state_->Current().second; }

 private:
  std::shared_ptr<MaildirState> state_;
};

}  // namespace

std::optional<MailHeaderValues> ReadMailHeaders(std::string_view header_block,
                                                std::time_t fallback) {
  const std::optional<MailData> data = ParseHeaders(header_block, fallback);
  if (!data) return std::nullopt;
  return MailHeaderValues{data->subject, data->importance, data->received_time, data->sender};
}

std::unique_ptr<ItemSource> MakeMaildirSource(std::filesystem::path path, SourceContext context) {
  return std::make_unique<MaildirSource>(path, std::move(context));
}

}  // namespace velloran
