// The forwarded urgent e-mails: the list, remembering a forward, the prune
// and the file EMAIL.CLD.
//
// EMAIL.CLD: the header 21, then one 264-byte record per entry in list
// order: Text (length byte, 255 bytes) and FirstSeen (8-byte double).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "core/datetime.h"
#include "core/sortedlist.h"
#include "notify/memoryitems.h"
#include "notify/statefile.h"

namespace velloran {

// Sorted by Text, case-insensitively; owns its entries; one entry a key.
using TEmailList = TSortedStringList<TEmailItem>;

inline constexpr char kEmailFileName[] = "EMAIL.CLD";
inline constexpr std::size_t kEmailRecordSize = 264;

// How long a forwarded e-mail is remembered: one day.
inline constexpr TDateTime kEmailMemory = 1.0;

// Remembers that an urgent e-mail with this subject is being forwarded at
// `now`. True when the list had no entry for the subject cut to a short
// string (compared ignoring case): an entry with that key and FirstSeen
// `now` was added and the caller forwards the e-mail. False when one was
// there: the e-mail has been forwarded already.
bool RememberEmail(TEmailList& list, std::string_view subject, TDateTime now);

// Removes, from the last index to the first, every entry whose FirstSeen is
// earlier than `now` less one day. Returns how many were removed.
int PruneEmails(TEmailList& list, TDateTime now);

// Adds the records of the EMAIL.CLD at `file` to `list` in file order, every
// field as stored (the text bytes after the text included); a record whose
// key is already present is dropped. Outcomes and errors as
// ReadStateRecords (statefile.h); a record whose FirstSeen is not a finite
// number is left out and reported.
StateFileLoad ReadEmailFile(const std::filesystem::path& file, TEmailList& list);

// Writes `list` to `file` in the EMAIL.CLD layout through the atomic writer.
// Throws EStateFileError when that fails; the old file is then untouched.
void WriteEmailFile(const std::filesystem::path& file, const TEmailList& list);

}  // namespace velloran
