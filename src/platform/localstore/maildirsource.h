// An inbox kept as a Maildir (new/, cur/, tmp/), its messages read through
// GMime.
//
// Items are the messages of new/ and cur/ (hidden files skipped) ordered by
// their unique name (the file name up to ":"), so a message keeps its place
// when a mail reader moves it from new/ to cur/ or changes its flags.
// Listing the folder parses nothing: Count and UnReadItemCount come from the
// file names alone. new/ and cur/ are each listed again only when the folder
// changed since its last trusted listing (see FolderListingCheck in
// storefiles.h): a message delivered, moved, re-flagged or deleted changes
// the folder, so Items() and UnReadItemCount() see it, and otherwise cost a
// stat of each folder. Fetching an item stats its file and reads nothing
// of it, so whether a message is unread costs no parse; its headers are
// parsed when its subject, importance or received time is first read, and
// again only when its size or modification time changed.
//
// A mail item answers:
// - Subject: decoded to UTF-8;
// - SenderName: the name of the first sender in From, else its address
//   (decoded to UTF-8; empty without From);
// - UnRead: true in new/, and in cur/ unless the flags after ":2," hold "S";
// - Importance: 2 when any header says high ("Importance: high",
//   "Priority: urgent", "X-Priority" 1 or 2, "X-MSMail-Priority: high"),
//   else 0 when any says low ("Importance: low", "Priority: non-urgent",
//   "X-Priority" 4 or 5, "X-MSMail-Priority: low"), else 1;
// - ReceivedTime: the date of the topmost (newest) "Received:" header whose
//   date can be read, else the file's modification time, in local time.
//
// Only the header block of a message is read and parsed (the body, and any
// nesting of MIME parts in it, never reaches the parser).
//
// Errors: a missing inbox (or one without new/ or cur/) raises EOleException
// naming the path from Items() and UnReadItemCount(). Item(i) gives null
// when the message was deleted after the listing (one that was only moved
// or re-flagged is found again by its unique name) or is not a regular
// file. Subject, Importance and ReceivedTime raise EOleException naming the
// file when the message cannot be read (or was deleted after Item(i)) or its
// header is larger than kMaxMailHeaderBytes (inputlimits.h; a message with
// no blank line counts whole as its header). A message that is over the
// limit or not a message keeps that error until its size or modification
// time changes: it is not read again meanwhile.
#pragma once

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/datetime.h"
#include "platform/localstore/itemsource.h"

namespace velloran {

std::unique_ptr<ItemSource> MakeMaildirSource(std::filesystem::path path, SourceContext context);

// What a mail item answers, read from a message's header block as a
// Maildir message's is (Subject, Importance, ReceivedTime; `fallback` when
// no Received header gives a date; SenderName); nothing when no message is
// found in it.
struct MailHeaderValues {
  std::string subject;
  int importance = 1;
  TDateTime received_time = 0.0;
  std::string sender;
};
std::optional<MailHeaderValues> ReadMailHeaders(std::string_view header_block,
                                                std::time_t fallback);

}  // namespace velloran
