// A calendar or task list kept as iCalendar: either a folder of ".ics" files
// (the vdir layout: one item a file; hidden files and files ending ".tmp"
// are skipped) or a single ".ics" file holding many items.
//
// Items come in file-name order, then in the order of the file. Parsed
// items are kept and a file is parsed again only when its size or
// modification time changed.
//
// Reading the same items again and again stays cheap:
// - a folder is listed (and every file in it stat'ed) only when the folder
//   itself changed since its last trusted listing (its stamp: modification
//   and change time, inode, size; see FolderListingCheck in storefiles.h);
//   adding, removing or renaming a file changes that stamp, so Items() sees
//   it. Otherwise Items() costs one stat of the folder, and Count() none;
// - Item(i) stats the item's file and parses it again when it changed in
//   place, so an edit is seen at the next Item(i) even though the folder is
//   unchanged. A file that vanished, or is no longer a regular file, gives
//   null; a file that now holds fewer items gives null for the items it
//   lost, and Count follows a changed number of items at the next Items()
//   once an Item(i) has read the file (an item added in place to a file
//   whose items nobody reads, without the folder changing, is seen at the
//   next listing);
// - a single-file source stats its file at each Items() and parses it again
//   when it changed; its Item(i) reads from that collection.
//
// A folder source given ChangeMarks (changemarks.h) that a StoreWatch sets
// stats less while the watch vouches for its folder: it lists the folder
// (statting every file) once under the watch, then re-lists only when the
// watch marks the folder's entries as changed, and stats again only the
// files the watch marks, at their next Item(i); the rest is trusted. So Items(), Item(i) and
// ItemRevision(i) over an unchanged watched folder stat nothing (the path
// itself is stat'ed again once a second at most, so a link re-pointed or a
// folder moved into place is seen). Files whose folder entry is a symbolic
// link (or whose type the file system does not give) are stat'ed at every
// Item(i) as without a watch, as is everything once the watch ends or has
// lost events, until the folder is listed again under a watch.
//
// Errors:
// - a missing or unreadable source raises EOleException naming the path
//   from Items();
// - a folder's file that cannot be read or parsed counts as one item, and an
//   item that cannot be mapped (no start, unknown time zone, ...) as itself:
//   Item(i) for it raises EOleException naming the file, the other items
//   read as usual. A file that could not be read is tried again at each
//   Item(i). A single-file source that is not iCalendar as a whole raises
//   from Items();
// - a file beyond the input limits (inputlimits.h: size, line length,
//   nesting, number of components) is never given to the parser: it is one
//   unreadable item whose error names the limit, in a single-file source
//   too. Of a folder of more than kMaxICalFilesPerSource .ics files the
//   first kMaxICalFilesPerSource in name order are read, and one unreadable
//   item after them says so: "Cannot read all of the calendar <folder>: the
//   folder holds more than 100000 .ics files; only the first 100000 in name
//   order are read". Files are opened without blocking, and only regular
//   files (or links to them) are read.
//
// Appointments answer Subject, Start, Location, Body, IsRecurring,
// ReminderMinutesBeforeStart and GetRecurrencePattern (which raises
// EOleException for an appointment that does not recur or whose rule no
// pattern can express; the end of a series with COUNT or UNTIL is worked
// out at the first call, not when the file is read). A recurring one (an RRULE or RDATE) also
// answers ExpandsRecurrence (true) and OccurrenceIn from its full rule, with its EXDATEs and the
// file's overriding instances applied (icalseries.h); OccurrenceIn raises EOleException for an
// appointment that does not recur. Tasks answer Subject, IsRecurring, Complete, ReminderSet,
// StartDate, DueDate, ReminderTime and SkipRecurrence, which reads the task's file afresh, finds
// where the task goes next (see NextTaskOccurrence in icalmapping.h) and writes the file back
// atomically with only the task's DTSTART, DUE and RRULE lines changed (every other byte, other
// tasks of a single file included, stays as it was); the same item then reports the new dates. The
// task is found in libical's own parse of the file (by UID, or by its place where it has none),
// and the file is written only when a parse of the edited text shows that exactly that task's
// values changed and every other component reads as before. It raises EOleException, changing
// nothing, when the file cannot be read or written, the task is no longer in it, or the edit
// would change anything else.
//
// The objects of one source are meant for one thread at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "platform/localstore/changemarks.h"
#include "platform/localstore/inputlimits.h"
#include "platform/localstore/itemsource.h"

namespace velloran {

enum class ICalItemKind { kAppointment, kTask };

// `marks` may be null (no watch: every read stats as described above).
// `max_files` is the number of .ics files of a folder that are read.
std::unique_ptr<ItemSource> MakeICalSource(std::filesystem::path path, ICalItemKind kind,
                                           SourceContext context,
                                           std::shared_ptr<ChangeMarks> marks = nullptr,
                                           std::size_t max_files = kMaxICalFilesPerSource);

}  // namespace velloran
