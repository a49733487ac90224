// Finding the calendars, task lists and inboxes on servers that the
// desktop's programs already know, so that a first run can name them and
// leave the user only their passwords to give.
//
// Read, in this order (files only; no command they name is run, and no
// password or token in them is ever read):
//   Evolution              $XDG_CONFIG_HOME/evolution/sources/*.source: CalDAV
//                          calendars and task lists, WebDAV collections
//                          (GNOME Online Accounts' among them), IMAP mail
//                          accounts
//   GNOME Online Accounts  $XDG_CONFIG_HOME/goa-1.0/accounts.conf: Nextcloud,
//                          ownCloud and WebDAV servers, IMAP accounts
//   Thunderbird            prefs.js of the default profile of
//                          ~/.thunderbird/profiles.ini (or the Flatpak's or
//                          the Snap's): CalDAV calendars, IMAP accounts
//   vdirsyncer             $XDG_CONFIG_HOME/vdirsyncer/config or
//                          ~/.vdirsyncer/config: CalDAV storages
//   mbsync                 ~/.mbsyncrc or $XDG_CONFIG_HOME/isyncrc: IMAP
//                          accounts
// Accounts signed in to with OAuth (Google, Microsoft and the like), and
// sources that are switched off, are left out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/discovery.h"

namespace velloran {

struct ServerAccount {
  enum class Kind {
    // A CalDAV collection: `url` is a `Calendar` or `Tasks` value.
    kCollection,
    // A CalDAV server whose collections are not named where it was found:
    // `url` is the address `velloran --discover` lists them from.
    kServer,
    // An IMAP inbox: `url` is an `Inbox` value.
    kInbox,
  };
  Kind kind = Kind::kCollection;
  // For a collection: what it was set up to hold.
  bool events = false;
  bool tasks = false;
  // "https://user@host[:port]/path/" or "imaps://user@host[:port]/INBOX"
  // ("imap://" for STARTTLS); the user part is percent-encoded, and absent
  // when no user name was found. A server's URL has no user part.
  std::string url;
  // The user name as the program had it; empty when none was found.
  std::string user;
  // The name the program shows it by; may be empty.
  std::string name;
  // "Evolution", "GNOME Online Accounts", "Thunderbird", "vdirsyncer" or
  // "mbsync", and the file it was found in.
  std::string origin;
  std::filesystem::path file;
};

struct FoundAccounts {
  // In the order above, each collection and inbox URL once; a server is
  // left out when a collection or another server of the same host and user
  // was found.
  std::vector<ServerAccount> accounts;
  // One line for each file that is there but could not be read or parsed,
  // and for each account found whose address cannot be used, with why.
  std::vector<std::string> problems;
};

// Reads the places above below `places`; changes nothing, never raises.
FoundAccounts FindServerAccounts(const DiscoveryPlaces& places);

// "the CalDAV calendar "Work" https://bob@dav.example.com/cal/work/ (user
// bob) in Thunderbird (/home/bob/.thunderbird/x.default/prefs.js)": what
// an account is and where it was found, for log lines and the desktop.
std::string AccountDescription(const ServerAccount& account);

// Fills each of the calendar, task list and inbox that `sources` left
// without a path (or with a path that yields to a server: the desktop's
// local file holding nothing yet), and that `given` does not hold, with the
// first account
// that fits it (a collection set up for events, for tasks; an inbox), and
// gives that source the account's log line, which names the one command
// left to run: the password's. Returns the other lines: one for each
// account not used, saying how to use it, then the problems.
std::vector<std::string> FillFromServerAccounts(DiscoveredSources& sources,
                                                const FoundAccounts& found,
                                                const StoreSettings& given = {});

}  // namespace velloran
