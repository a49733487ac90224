// Finding the accounts on servers that Evolution, GNOME Online Accounts,
// Thunderbird, vdirsyncer and mbsync already know, on small fixture homes,
// and how they fill the sources a first run finds nothing for.
#include "app/accountdiscovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "app/accountfiles.h"
#include "app/fixturehome.h"
#include "support/casename.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using testkit::PrintTo;
using testkit::TempDir;
using testkit::WriteFileBytes;

namespace fs = std::filesystem;

using testkit::HomeFiles;
using testkit::MakeHome;
using testkit::PlacesOf;

// `text` with each `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The passwords the fixtures hold; no account, line or problem may show one.
constexpr const char* kPassword = "s3cret";

// "kind url user=U origin" of an account, for the tables.
std::string Summary(const ServerAccount& a) {
  const char* kind = a.kind == ServerAccount::Kind::kServer  ? "server"
                     : a.kind == ServerAccount::Kind::kInbox ? "inbox"
                     : a.events && a.tasks                   ? "calendar+tasks"
                     : a.events                              ? "calendar"
                                                             : "tasks";
  return std::string(kind) + " " + a.url + " user=" + a.user + " " + a.origin;
}

const char* kEvolutionCalendar =
    "[Data Source]\nDisplayName=Personal\nEnabled=true\nParent=caldav-stub\n\n"
    "[Calendar]\nBackendName=caldav\nColor=#3465a4\nSelected=true\n\n"
    "[Authentication]\nHost=dav.example.org\nMethod=plain/password\nPort=8443\n"
    "ProxyUid=system-proxy\nRememberPassword=true\nUser=alice@example.org\n\n"
    "[Security]\nMethod=tls\n\n"
    "[WebDAV Backend]\nAvoidIfmatch=false\nDisplayName=\n"
    "ResourcePath=/dav/calendars/alice/personal/\nResourceQuery=\nSslTrust=\n";

struct AccountHome {
  const char* name;
  HomeFiles files;
  std::vector<std::string> accounts;  // Summary() of each, in order
  std::vector<std::string> problems;  // a part of each problem line, in order
};

class AccountsOnHome : public ::testing::TestWithParam<AccountHome> {};

TEST_P(AccountsOnHome, FindsTheAccountsAndNoPassword) {
  const TempDir home;
  MakeHome(home.path(), GetParam().files);
  const FoundAccounts found = FindServerAccounts(PlacesOf(home.path()));
  std::vector<std::string> summaries;
  for (const ServerAccount& account : found.accounts) {
    summaries.push_back(Summary(account));
    EXPECT_THAT(AccountDescription(account), Not(HasSubstr(kPassword)));
  }
  EXPECT_THAT(summaries, ElementsAreArray(GetParam().accounts));
  ASSERT_EQ(found.problems.size(), GetParam().problems.size())
      << ::testing::PrintToString(found.problems);
  for (size_t i = 0; i < found.problems.size(); ++i) {
    EXPECT_THAT(found.problems[i],
                HasSubstr(Replaced(GetParam().problems[i], "@HOME@", home.path().string())));
    EXPECT_THAT(found.problems[i], Not(HasSubstr(kPassword)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Homes, AccountsOnHome,
    ::testing::Values(
        AccountHome{"NothingThere", {}, {}, {}},
        AccountHome{
            "EvolutionCalendarAndTaskList",
            {{".config/evolution/sources/1a2b.source", kEvolutionCalendar},
             {".config/evolution/sources/3c4d.source",
              "[Data Source]\nDisplayName=Chores\nEnabled=true\nParent=caldav-stub\n"
              "[Task List]\nBackendName=caldav\n"
              "[Authentication]\nHost=dav.example.org\nPort=443\nUser=alice@example.org\n"
              "[Security]\nMethod=tls\n"
              "[WebDAV Backend]\nResourcePath=/dav/calendars/alice/chores/\n"},
             // Switched off, local, or not a source file: none is an account.
             {".config/evolution/sources/5e6f.source",
              Replaced(Replaced(kEvolutionCalendar, "Enabled=true", "Enabled=false"), "personal",
                       "off")},
             {".config/evolution/sources/system-calendar.source",
              "[Data Source]\nDisplayName=Personal\n[Calendar]\nBackendName=local\n"},
             {".config/evolution/sources/notes.txt", "[broken\n"}},
            {"calendar https://alice%40example.org@dav.example.org:8443/dav/calendars/alice/"
             "personal/ user=alice@example.org Evolution",
             "tasks https://alice%40example.org@dav.example.org/dav/calendars/alice/chores/ "
             "user=alice@example.org Evolution"},
            {}},
        // A calendar of a collection account (as GNOME Online Accounts makes
        // them) takes what it lacks from its collection, which is then not
        // offered as a server of its own.
        AccountHome{
            "EvolutionCollectionChild",
            {{".config/evolution/sources/nc.source",
              "[Data Source]\nDisplayName=cloud.example.com\nEnabled=true\nParent=\n"
              "[Collection]\nBackendName=webdav\nCalendarEnabled=true\nIdentity=bob\n"
              "CalendarUrl=https://cloud.example.com/remote.php/dav\n"
              "[Authentication]\nHost=cloud.example.com\nPort=443\nUser=bob\n"
              "[Security]\nMethod=tls\n"
              "[GNOME Online Accounts]\nAccountId=account_1700000000_0\n"},
             {".config/evolution/sources/nc-personal.source",
              "[Data Source]\nDisplayName=Personal\\sCalendar\nEnabled=true\nParent=nc\n"
              "[Calendar]\nBackendName=caldav\n"
              "[WebDAV Backend]\nResourcePath=/remote.php/dav/calendars/bob/personal/\n"}},
            {"calendar https://bob@cloud.example.com/remote.php/dav/calendars/bob/personal/ "
             "user=bob Evolution"},
            {}},
        AccountHome{
            "EvolutionParentsInALoop",
            {{".config/evolution/sources/a.source",
              "[Data Source]\nParent=b\n[Calendar]\nBackendName=caldav\n"
              "[WebDAV Backend]\nResourcePath=/cal/\n"},
             {".config/evolution/sources/b.source", "[Data Source]\nParent=a\n"}},
            {},
            {"Found the CalDAV calendar https:///cal/ (no user name found) in Evolution (@HOME@/"
             ".config/evolution/sources/a.source), which cannot be used: the URL names no server"}},
        AccountHome{"EvolutionCollectionWithoutCalendars",
                    {{".config/evolution/sources/nc.source",
                      "[Data Source]\nDisplayName=cloud\n"
                      "[Collection]\nBackendName=webdav\nIdentity=bob\n"
                      "CalendarUrl=https://cloud.example.com/remote.php/dav\n"},
                     {".config/evolution/sources/g.source",
                      "[Data Source]\nDisplayName=Google\n"
                      "[Collection]\nBackendName=google\nIdentity=bob@gmail.com\n"
                      "CalendarUrl=https://apidata.googleusercontent.com/caldav/v2/\n"
                      "[Authentication]\nMethod=Google\n"}},
                    {"server https://cloud.example.com/remote.php/dav user=bob Evolution"},
                    {}},
        AccountHome{
            "EvolutionMailAccounts",
            {{".config/evolution/sources/m1.source",
              "[Data Source]\nDisplayName=Work\nEnabled=true\n"
              "[Mail Account]\nBackendName=imapx\nIdentityUid=i1\n"
              "[Authentication]\nHost=imap.example.org\nMethod=PLAIN\nPort=993\nUser=alice\n"
              "[Security]\nMethod=ssl-on-alternate-port\n"},
             {".config/evolution/sources/m2.source",
              "[Data Source]\nDisplayName=Home\n"
              "[Mail Account]\nBackendName=imapx\n"
              "[Authentication]\nHost=mail.home.example\nPort=143\nUser=al\n"
              "[Security]\nMethod=starttls-on-standard-port\n"},
             {".config/evolution/sources/m3.source",
              "[Mail Account]\nBackendName=imapx\n"
              "[Authentication]\nHost=imap.gmail.com\nMethod=XOAUTH2\nPort=993\nUser=a@gmail.com\n"
              "[Security]\nMethod=ssl-on-alternate-port\n"},
             {".config/evolution/sources/m4.source",
              "[Mail Account]\nBackendName=pop\n"
              "[Authentication]\nHost=pop.example.org\nPort=995\nUser=alice\n"}},
            {"inbox imaps://alice@imap.example.org/INBOX user=alice Evolution",
             "inbox imap://al@mail.home.example/INBOX user=al Evolution"},
            {}},
        AccountHome{
            "EvolutionSourceThatCannotBeParsed",
            {{".config/evolution/sources/bad.source",
              "[Data Source]\nDisplayName=x\nthis line is nothing\n[Calendar]\n"},
             {".config/evolution/sources/good.source", kEvolutionCalendar}},
            {"calendar https://alice%40example.org@dav.example.org:8443/dav/calendars/alice/"
             "personal/ user=alice@example.org Evolution"},
            {"Cannot read the accounts in @HOME@/.config/evolution/sources/bad.source: line 3: "
             "neither a group, a key=value nor a comment"}},
        // Plain http:// only for this machine, as for a value given by hand.
        AccountHome{
            "PlainHttpOnlyToThisMachine",
            {{".config/evolution/sources/a.source",
              "[Calendar]\nBackendName=caldav\n[Authentication]\nHost=dav.example.org\nUser=a\n"
              "[Security]\nMethod=none\n[WebDAV Backend]\nResourcePath=/cal/\n"},
             {".config/evolution/sources/b.source",
              "[Calendar]\nBackendName=caldav\n[Authentication]\nHost=127.0.0.1\nPort=5232\n"
              "User=a\n[Security]\nMethod=none\n[WebDAV Backend]\nResourcePath=/a/cal/\n"}},
            {"calendar http://a@127.0.0.1:5232/a/cal/ user=a Evolution"},
            {"Found the CalDAV calendar http://a@dav.example.org/cal/ (user a) in Evolution "
             "(@HOME@/.config/evolution/sources/a.source), which cannot be used: plain http:// "
             "is only for a server on this machine"}},
        AccountHome{
            "OnlineAccounts",
            {{".config/goa-1.0/accounts.conf",
              "[Account account_1700000000_0]\nProvider=owncloud\nIdentity=bob\n"
              "PresentationIdentity=bob@cloud.example.com\nUri=https://cloud.example.com/\n"
              "CalendarEnabled=true\nContactsEnabled=true\nFilesEnabled=true\n\n"
              "[Account account_1700000000_1]\nProvider=google\nIdentity=bob@gmail.com\n"
              "CalendarEnabled=true\nMailEnabled=true\n\n"
              "[Account account_1700000000_2]\nProvider=imap_smtp\nIdentity=carol@example.net\n"
              "MailEnabled=true\nImapHost=mail.example.net:1993\nImapUserName=carol\n"
              "ImapUseSsl=true\nImapUseTls=false\nSmtpHost=mail.example.net\n\n"
              "[Account account_1700000000_3]\nProvider=imap_smtp\nMailEnabled=true\n"
              "ImapHost=imap.example.com\nImapUserName=dave@example.com\nImapUseSsl=false\n"
              "ImapUseTls=true\n\n"
              "[Account account_1700000000_4]\nProvider=nextcloud\nIdentity=x\n"
              "Uri=https://off.example.com/\nCalendarEnabled=false\n"}},
            {"server https://cloud.example.com/ user=bob GNOME Online Accounts",
             "inbox imaps://carol@mail.example.net:1993/INBOX user=carol GNOME Online Accounts",
             "inbox imap://dave%40example.com@imap.example.com/INBOX user=dave@example.com "
             "GNOME Online Accounts"},
            {}},
        // The profile [Install...] names is the default one; another
        // profile's accounts are not the user's current ones.
        AccountHome{
            "ThunderbirdDefaultProfile",
            {{".thunderbird/profiles.ini",
              "[Profile1]\nName=old\nIsRelative=1\nPath=old.default\nDefault=1\n\n"
              "[Profile0]\nName=default-release\nIsRelative=1\nPath=ab12.default-release\n\n"
              "[General]\nStartWithLastProfile=1\nVersion=2\n\n"
              "[Install4F96D1932A9F858E]\nDefault=ab12.default-release\nLocked=1\n"},
             {".thunderbird/old.default/prefs.js",
              "user_pref(\"calendar.registry.o.type\", \"caldav\");\n"
              "user_pref(\"calendar.registry.o.uri\", \"https://old.example.org/cal/\");\n"},
             {".thunderbird/ab12.default-release/prefs.js",
              "// Mozilla User Preferences\n\n"
              "/* Do not edit this file. */\n"
              "user_pref(\"calendar.registry.1b2c.cache.enabled\", true);\n"
              "user_pref(\"calendar.registry.1b2c.name\", \"Fam\\u00eflie \\\"home\\\"\");\n"
              "user_pref(\"calendar.registry.1b2c.type\", \"caldav\");\n"
              "user_pref(\"calendar.registry.1b2c.uri\", "
              "\"https://dav.example.org/dav/calendars/bob/family/\");\n"
              "user_pref(\"calendar.registry.1b2c.username\", \"bob\");\n"
              "user_pref(\"calendar.registry.3d4e.disabled\", true);\n"
              "user_pref(\"calendar.registry.3d4e.type\", \"caldav\");\n"
              "user_pref(\"calendar.registry.3d4e.uri\", \"https://dav.example.org/off/\");\n"
              "user_pref(\"calendar.registry.5f6a.type\", \"ics\");\n"
              "user_pref(\"calendar.registry.5f6a.uri\", \"https://example.org/holidays.ics\");\n"
              "user_pref(\"calendar.registry.7b8c.type\", \"storage\");\n"
              "user_pref(\"mail.account.account1.server\", \"server1\");\n"
              "user_pref(\"mail.account.account2.server\", \"server2\");\n"
              "user_pref(\"mail.account.account3.server\", \"server3\");\n"
              "user_pref(\"mail.account.account4.server\", \"server4\");\n"
              "user_pref(\"mail.account.account5.server\", \"server5\");\n"
              "user_pref(\"mail.accountmanager.accounts\", "
              "\"account2,account1,account3,account4,account5\");\n"
              "user_pref(\"mail.accountmanager.defaultaccount\", \"account1\");\n"
              "user_pref(\"mail.server.server1.hostname\", \"imap.example.org\");\n"
              "user_pref(\"mail.server.server1.name\", \"bob@example.org\");\n"
              "user_pref(\"mail.server.server1.port\", 993);\n"
              "user_pref(\"mail.server.server1.socketType\", 3);\n"
              "user_pref(\"mail.server.server1.type\", \"imap\");\n"
              "user_pref(\"mail.server.server1.userName\", \"bob\");\n"
              "user_pref(\"mail.server.server2.hostname\", \"old-mail.example.net\");\n"
              "user_pref(\"mail.server.server2.realhostname\", \"mail.example.net\");\n"
              "user_pref(\"mail.server.server2.port\", 1143);\n"
              "user_pref(\"mail.server.server2.socketType\", 2);\n"
              "user_pref(\"mail.server.server2.type\", \"imap\");\n"
              "user_pref(\"mail.server.server2.userName\", \"bob.b\");\n"
              "user_pref(\"mail.server.server3.hostname\", \"pop.example.org\");\n"
              "user_pref(\"mail.server.server3.type\", \"pop3\");\n"
              "user_pref(\"mail.server.server4.authMethod\", 10);\n"
              "user_pref(\"mail.server.server4.hostname\", \"imap.gmail.com\");\n"
              "user_pref(\"mail.server.server4.type\", \"imap\");\n"
              "user_pref(\"mail.server.server5.hostname\", \"Local Folders\");\n"
              "user_pref(\"mail.server.server5.type\", \"none\");\n"}},
            {"calendar https://bob@dav.example.org/dav/calendars/bob/family/ user=bob Thunderbird",
             "inbox imaps://bob@imap.example.org/INBOX user=bob Thunderbird",
             "inbox imap://bob.b@mail.example.net:1143/INBOX user=bob.b Thunderbird"},
            {}},
        // A profile by absolute path, marked Default=1; a calendar URL that
        // holds a password gives the URL without it.
        AccountHome{"ThunderbirdAbsoluteProfileAndPasswordInUrl",
                    {{".thunderbird/profiles.ini",
                      "[Profile0]\nName=a\nIsRelative=1\nPath=a.default\n\n"
                      "[Profile1]\nName=b\nIsRelative=0\nPath=@HOME@/tb-profile\nDefault=1\n"},
                     {"tb-profile/prefs.js",
                      "user_pref(\"calendar.registry.x.type\", \"caldav\");\n"
                      "user_pref(\"calendar.registry.x.uri\", "
                      "\"https://carol:s3cret@dav.example.org/c/\");\n"}},
                    {"calendar https://carol@dav.example.org/c/ user=carol Thunderbird"},
                    {}},
        // A statement that cannot be read is named; the others still count.
        AccountHome{
            "ThunderbirdPrefsWithABadStatement",
            {{".thunderbird/profiles.ini", "[Profile0]\nIsRelative=1\nPath=p\n"},
             {".thunderbird/p/prefs.js",
              "user_pref(\"calendar.registry.x.type\", \"caldav\");\n"
              "user_pref(\"calendar.registry.x.name\", \"unterminated);\n"
              "user_pref(\"calendar.registry.x.uri\", \"https://dav.example.org/x/\");\n"}},
            {"calendar https://dav.example.org/x/ user= Thunderbird"},
            {"Cannot read the accounts in @HOME@/.thunderbird/p/prefs.js: line 2: the value of "
             "calendar.registry.x.name is not a string, number, true or false"}},
        // A storage a pair syncs with collections = null is one collection;
        // one whose collections vdirsyncer looks for is a server.
        AccountHome{"Vdirsyncer",
                    {{".config/vdirsyncer/config",
                      "[general]\nstatus_path = \"~/.vdirsyncer/status/\"\n\n"
                      "[pair todo]\na = \"todo_local\"\nb = \"todo_remote\"\ncollections = null\n\n"
                      "[storage todo_local]\ntype = \"filesystem\"\npath = \"~/.tasks/\"\n"
                      "fileext = \".ics\"\n\n"
                      "[storage todo_remote]\ntype = \"caldav\"\n"
                      "url = \"https://dav.example.org/dav/calendars/erin/tasks/\"\n"
                      "username = \"erin\\u0040example.org\"\npassword = \"s3cret\"\n"
                      "item_types = [\"VTODO\"]\n\n"
                      "[pair cals]\na = \"cals_local\"\nb = \"cals_remote\"\n"
                      "collections = [\"from a\",\n    \"from b\"]\nmetadata = [\"color\"]\n\n"
                      "[storage cals_local]\ntype = \"filesystem\"\npath = \"~/.calendars/\"\n"
                      "fileext = \".ics\"\n\n"
                      "[storage cals_remote]\ntype = \"caldav\"\n"
                      "url = \"https://cloud.example.com/remote.php/dav/\"\n"
                      "username.fetch = [\"command\", \"echo\", \"frank\"]\n"
                      "password.fetch = [\"command\", \"pass\", \"cloud\"]\n"}},
                    {"tasks https://erin%40example.org@dav.example.org/dav/calendars/erin/tasks/ "
                     "user=erin@example.org vdirsyncer",
                     "server https://cloud.example.com/remote.php/dav/ user= vdirsyncer"},
                    {}},
        AccountHome{"VdirsyncerValueThatIsNoJson",
                    {{".vdirsyncer/config",
                      "[storage r]\ntype = \"caldav\"\nurl = https://dav.example.org/\n"}},
                    {},
                    {"Cannot read the accounts in @HOME@/.vdirsyncer/config: line 3: the value of "
                     "url is not a JSON value"}},
        AccountHome{
            "Mbsync",
            {{".mbsyncrc",
              "IMAPAccount work\nHost imap.example.org\nPort 993\nUser grace@example.org\n"
              "Pass s3cret\nSSLType IMAPS\nCertificateFile /etc/ssl/certs/ca-certificates.crt\n\n"
              "IMAPStore work-remote\nAccount work\n\n"
              "MaildirStore work-local\nPath ~/Mail/work/\nInbox ~/Mail/work/INBOX\n\n"
              "IMAPAccount home\nHost mail.home.example\nUser grace\n"
              "PassCmd \"pass show mail\"\nTLSType STARTTLS\n\n"
              "IMAPAccount tunnel\nTunnel \"ssh -q host /usr/lib/dovecot/imap\"\n\n"
              "IMAPStore inline\nHost imap.inline.example\nPort 10993\nUser h\nSSLType IMAPS\n\n"
              "Channel work\nFar :work-remote:\nNear :work-local:\n"}},
            {"inbox imaps://grace%40example.org@imap.example.org/INBOX user=grace@example.org "
             "mbsync",
             "inbox imap://grace@mail.home.example/INBOX user=grace mbsync",
             "inbox imaps://h@imap.inline.example:10993/INBOX user=h mbsync"},
            {}},
        // The same collection in two programs is offered once, as the first
        // program has it.
        AccountHome{
            "SameCollectionInTwoPrograms",
            {{".config/evolution/sources/a.source", kEvolutionCalendar},
             {".thunderbird/profiles.ini", "[Profile0]\nIsRelative=1\nPath=p\nDefault=1\n"},
             {".thunderbird/p/prefs.js",
              "user_pref(\"calendar.registry.x.type\", \"caldav\");\n"
              "user_pref(\"calendar.registry.x.uri\", "
              "\"https://DAV.example.org:8443/dav/calendars/alice/personal\");\n"
              "user_pref(\"calendar.registry.x.username\", \"alice@example.org\");\n"}},
            {"calendar https://alice%40example.org@dav.example.org:8443/dav/calendars/alice/"
             "personal/ user=alice@example.org Evolution"},
            {}},
        // A folder where a file belongs (which stops root too) is named.
        AccountHome{"UnreadableFiles",
                    {{".config/goa-1.0/accounts.conf/", ""}, {".mbsyncrc/", ""}},
                    {},
                    {"Cannot read @HOME@/.config/goa-1.0/accounts.conf: ",
                     "Cannot read @HOME@/.mbsyncrc: "}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the file formats' corners ----------------------------------------------

struct PrefsCase {
  const char* name;
  std::string text;
  std::map<std::string, std::string> values;
  std::string error;
};

class PrefsText : public ::testing::TestWithParam<PrefsCase> {};

TEST_P(PrefsText, GivesTheValuesAndNamesTheFirstBadStatement) {
  const Prefs prefs = ParsePrefs(GetParam().text);
  EXPECT_EQ(prefs.values, GetParam().values);
  EXPECT_EQ(prefs.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PrefsText,
    ::testing::Values(PrefsCase{"Escapes",
                                "user_pref(\"a\", \"\\x41\\u00e9\\ud83d\\ude00\\\\\\'\\n\");\n"
                                "user_pref('b', 'it\\'s');\n",
                                {{"a", "A\xc3\xa9\xf0\x9f\x98\x80\\'\n"}, {"b", "it's"}},
                                ""},
                      PrefsCase{"CommentsNumbersAndSwitches",
                                "# Mozilla User Preferences\n/* a\n   block */\n"
                                "user_pref(\"n\", -12); // after\nuser_pref( \"t\" , true ) ;\n"
                                "user_pref(\"f\",false)\n",
                                {{"n", "-12"}, {"t", "true"}, {"f", "false"}},
                                ""},
                      PrefsCase{"BadStatementsAreSkipped",
                                "user_pref(\"a\", 1);\nuser_pref(\"b\" 2);\nnonsense;\n"
                                "user_pref(\"c\", \"\\ud800x\");\nuser_pref(\"d\", \"ok\");\n",
                                {{"a", "1"}, {"d", "ok"}},
                                "line 2: no ',' after the name of b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonText, TakesWhatVdirsyncerWritesAndRefusesTheRest) {
  const std::optional<JsonValue> list =
      ParseJson(" [\"from a\", null, {\"k\": [1.5e3, true]}, \"\\ud83d\\ude00\\/\"] ");
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->items.size(), 4u);
  EXPECT_EQ(list->items[0].text, "from a");
  EXPECT_EQ(list->items[1].kind, JsonValue::Kind::kNull);
  EXPECT_EQ(list->items[2].items.at(0).items.at(0).text, "1.5e3");
  EXPECT_EQ(list->items[3].text, "\xf0\x9f\x98\x80/");
  for (const char* bad :
       {"https://x/", "\"open", "[1,]", "'single'", "\"a\" \"b\"", "\"\\x41\"", "01x", ""}) {
    EXPECT_FALSE(ParseJson(bad).has_value()) << bad;
  }
}

// --- filling the sources a first run finds nothing for ----------------------

const LocalStorePaths kDefaults = [] {
  LocalStorePaths paths;
  paths.calendar = "/defaults/calendar";
  paths.tasks = "/defaults/tasks";
  paths.inbox = "/defaults/inbox";
  return paths;
}();

const char* kThunderbirdMail =
    "user_pref(\"mail.server.server1.hostname\", \"imap.example.org\");\n"
    "user_pref(\"mail.server.server1.socketType\", 3);\n"
    "user_pref(\"mail.server.server1.type\", \"imap\");\n"
    "user_pref(\"mail.server.server1.userName\", \"bob\");\n";

const HomeFiles kThunderbirdHome = {
    {".thunderbird/profiles.ini", "[Profile0]\nIsRelative=1\nPath=p\nDefault=1\n"},
    {".thunderbird/p/prefs.js", kThunderbirdMail}};

const char* kEvolutionUrl =
    "https://alice%40example.org@dav.example.org:8443/dav/calendars/alice/personal/";

// What is on this machine comes first (it needs no password); an account
// fills only a source nothing was found for, and every other account found
// gets a line that says how to use it.
TEST(ServerAccountsFill, OnlyWhatNothingLocalWasFoundFor) {
  const TempDir home;
  HomeFiles files = kThunderbirdHome;
  files.insert({{".config/khal/config", "[calendars]\n[[c]]\npath = ~/cal\n"},
                {"cal/", ""},
                {".config/evolution/sources/a.source", kEvolutionCalendar},
                {".config/goa-1.0/accounts.conf",
                 "[Account account_1]\nProvider=owncloud\nIdentity=bob\n"
                 "Uri=https://cloud.example.com/\n"}});
  MakeHome(home.path(), files);
  const DiscoveryPlaces places = PlacesOf(home.path());
  DiscoveredSources sources = DiscoverSources(places, kDefaults);
  const std::vector<std::string> more = FillFromServerAccounts(sources, FindServerAccounts(places));

  EXPECT_EQ(sources.calendar.path, home / "cal");
  EXPECT_FALSE(sources.calendar.server_url.has_value());
  EXPECT_THAT(sources.tasks.log_line, HasSubstr("Tasks: nothing found"));
  EXPECT_EQ(sources.inbox.server_url, "imaps://bob@imap.example.org/INBOX");
  EXPECT_EQ(sources.inbox.log_line,
            "Inbox: found the IMAP inbox imaps://bob@imap.example.org/INBOX (user bob) in "
            "Thunderbird (" +
                (home / ".thunderbird/p/prefs.js").string() +
                "); set its password with: velloran --set-password Inbox");
  EXPECT_EQ(StoreSettingsFor(sources), (StoreSettings{(home / "cal").string(), std::nullopt,
                                                      "imaps://bob@imap.example.org/INBOX"}));
  EXPECT_THAT(
      more,
      ElementsAre(
          "Also found the CalDAV calendar \"Personal\" " + std::string(kEvolutionUrl) +
              " (user alice@example.org) in Evolution (" +
              (home / ".config/evolution/sources/a.source").string() +
              "); to use it: velloran --set Calendar=" + kEvolutionUrl +
              ", then velloran --set-password Calendar",
          "Also found the CalDAV server https://cloud.example.com/ (user bob) in GNOME Online "
          "Accounts (" +
              (home / ".config/goa-1.0/accounts.conf").string() +
              "); list its calendars with: velloran --discover https://cloud.example.com/ bob"));
}

// A source the user names is not filled; a reason named about what was
// looked for on this machine stays in the line of the account that fills it.
TEST(ServerAccountsFill, NamedSourcesAreLeftAndNotesKept) {
  const TempDir home;
  HomeFiles files = kThunderbirdHome;
  files.insert(
      {{".config/khal/config/", ""}, {".config/evolution/sources/a.source", kEvolutionCalendar}});
  MakeHome(home.path(), files);
  const DiscoveryPlaces places = PlacesOf(home.path());
  DiscoveredSources sources = DiscoverSources(places, kDefaults);
  const std::vector<std::string> more = FillFromServerAccounts(
      sources, FindServerAccounts(places), StoreSettings{std::nullopt, std::nullopt, "~/Mail"});

  EXPECT_EQ(sources.calendar.server_url, kEvolutionUrl);
  EXPECT_THAT(sources.calendar.log_line,
              ::testing::StartsWith("Calendar: found the CalDAV calendar \"Personal\" " +
                                    std::string(kEvolutionUrl)));
  EXPECT_THAT(sources.calendar.log_line,
              HasSubstr("; set its password with: velloran --set-password Calendar; cannot read " +
                        (home / ".config/khal/config").string()));
  EXPECT_FALSE(sources.inbox.server_url.has_value());
  EXPECT_THAT(more, ElementsAre(HasSubstr("to use it: velloran --set "
                                          "Inbox=imaps://bob@imap.example.org/INBOX, then "
                                          "velloran --set-password Inbox")));
}

// The desktop makes its local calendar.ics whether the user keeps anything
// there or not: while it holds no event, a calendar on a server is taken.
TEST(ServerAccountsFill, TheDesktopsLocalCalendarGivesWayOnlyWhileItHoldsNothing) {
  for (const bool holds_an_event : {false, true}) {
    SCOPED_TRACE(holds_an_event ? "holds an event" : "holds nothing");
    const TempDir home;
    const std::string local = ".local/share/evolution/calendar/system/calendar.ics";
    MakeHome(home.path(),
             {{local, std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n") +
                          (holds_an_event ? "BEGIN:VEVENT\r\nUID:1\r\nEND:VEVENT\r\n" : "") +
                          "END:VCALENDAR\r\n"},
              {".config/evolution/sources/a.source", kEvolutionCalendar}});
    const DiscoveryPlaces places = PlacesOf(home.path());
    DiscoveredSources sources = DiscoverSources(places, kDefaults);
    const std::vector<std::string> more =
        FillFromServerAccounts(sources, FindServerAccounts(places));
    if (holds_an_event) {
      EXPECT_EQ(sources.calendar.path, home / local);
      EXPECT_FALSE(sources.calendar.server_url.has_value());
      EXPECT_THAT(more, ElementsAre(HasSubstr("Also found the CalDAV calendar")));
    } else {
      EXPECT_FALSE(sources.calendar.path.has_value());
      EXPECT_EQ(sources.calendar.server_url, kEvolutionUrl);
      EXPECT_THAT(
          sources.calendar.log_line,
          HasSubstr("--set-password Calendar; " + (home / local).string() + " holds nothing yet"));
      EXPECT_THAT(more, ::testing::IsEmpty());
    }
  }
}

TEST(ServerAccountsFill, FirstRunStoresTheAccountsUrls) {
  const TempDir home;
  const TempDir config;
  MakeHome(home.path(), {{".config/evolution/sources/a.source", kEvolutionCalendar},
                         {".mbsyncrc", "IMAPAccount m\nHost imap.example.org\nUser g\n"}});
  TRegistry store(config / "user.reg");
  const auto lines = DiscoverSourcesOnFirstRun(store, PlacesOf(home.path()));
  ASSERT_TRUE(lines.has_value());
  ASSERT_EQ(lines->size(), 3u) << ::testing::PrintToString(*lines);
  EXPECT_THAT((*lines)[0], HasSubstr("Calendar: found the CalDAV calendar"));
  EXPECT_THAT((*lines)[1], HasSubstr("Tasks: nothing found"));
  EXPECT_THAT((*lines)[2],
              HasSubstr("Inbox: found the IMAP inbox \"m\" imap://g@imap.example.org/INBOX"
                        " (user g) in mbsync"));
  EXPECT_EQ(ReadStoreSettings(store),
            (StoreSettings{kEvolutionUrl, std::nullopt, "imap://g@imap.example.org/INBOX"}));
}

}  // namespace
}  // namespace velloran
