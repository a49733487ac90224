// The Data Sources dialog with sources on servers, shown on an X display of
// the test's own and used as a user uses it: a click into a field, typing,
// Tab to the next field, Enter for OK; against Radicale started here on
// 127.0.0.1. What the dialog saves is read by `velloran --status`, another
// process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <optional>

#include "app/storekey.h"
#include "gui/caldavdiscoverydialog.h"
#include "gui/datasourcesdialog.h"
#include "gui/guisupport.h"
#include "platform/localstore/localstore.h"
#include "support/caldav/caldavserver.h"
#include "support/program.h"

namespace velloran {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testkit::CalDavServerKind;
using testkit::CalDavTestServer;
using testkit::Program;
using testkit::ReadFileBytes;
using testkit::TempDir;
using testkit::WaitUntil;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QString Q(const std::string& text) { return QString::fromStdString(text); }

class ServerSources : public ::testing::Test {
 protected:
  ServerSources() : server_(CalDavServerKind::kRadicale, dir_ / "server") {
    // The caches of collections on servers go below the home of the test,
    // for this process and for the velloran it runs.
    if (const char* old = std::getenv("XDG_CACHE_HOME")) old_cache_ = old;
    setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);
    work_url_ = server_.MakeCalendar("work");
    chores_url_ = server_.MakeCalendar("chores");
  }
  ~ServerSources() override {
    old_cache_ ? setenv("XDG_CACHE_HOME", old_cache_->c_str(), 1) : unsetenv("XDG_CACHE_HOME");
  }

  // Where velloran run as this user keeps its settings.
  fs::path File() const { return home_ / ".config" / "velloran" / "user.reg"; }
  StoreSettings Stored() const {
    TRegistry store(File());
    return ReadStoreSettings(store).value_or(StoreSettings{});
  }
  std::string Port() const { return std::to_string(server_.port()); }

  // The dialog shown and active, as the Settings menu opens it.
  TDataSourcesDialog& Open() {
    dialog_ = std::make_unique<TDataSourcesDialog>(File(), nullptr, nullptr);
    dialog_->show();
    dialog_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
    return *dialog_;
  }

  template <class Widget>
  static Widget* Find(QWidget& window, const char* name) {
    auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  static QWidget* Focused() { return QApplication::focusWidget(); }

  // Clicks into the field, as a user does before typing, and types `text`
  // over what it held.
  static void TypeInto(QWidget& window, const char* field, const QString& text) {
    QLineEdit* edit = Find<QLineEdit>(window, field);
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_EQ(Focused(), edit) << field << " has the focus after the click";
    TypeHere(text);
  }
  // Types `text` over what the focused field holds.
  static void TypeHere(const QString& text) {
    ASSERT_NE(Focused(), nullptr);
    QTest::keyClick(Focused(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Focused(), Qt::Key_Backspace);
    QTest::keyClicks(Focused(), text);
  }
  static void Press(Qt::Key key) {
    ASSERT_NE(Focused(), nullptr);
    QTest::keyClick(Focused(), key);
  }
  static void ExpectFocusOn(QWidget& window, const char* name) {
    EXPECT_EQ(Focused(), window.findChild<QWidget*>(QString::fromLatin1(name)))
        << "the focus is on " << (Focused() ? Focused()->objectName().toStdString() : "nothing")
        << ", not " << name;
  }
  static QString Text(QWidget& window, const char* label) {
    return Find<QLabel>(window, label)->text();
  }

  // Runs `velloran --status` as the same user; what it wrote.
  std::string Status() {
    TempDir output;
    Program program(VELLORAN_BINARY, home_, {"--status"}, {}, &output);
    EXPECT_EQ(program.Wait(30s), 0);
    return ReadFileBytes(output / "stdout") + ReadFileBytes(output / "stderr");
  }

  TempDir dir_;
  TempDir home_;
  CalDavTestServer server_;
  std::string work_url_;
  std::string chores_url_;
  std::unique_ptr<TDataSourcesDialog> dialog_;
  std::optional<std::string> old_cache_;
};

TEST_F(ServerSources, ACalDavUrlUserAndPasswordTypedAreSavedAndTheStatusShowsThem) {
  TDataSourcesDialog& dialog = Open();
  const std::string url = server_.Origin() + "/alice/work/";
  TypeInto(dialog, "CalendarPath", Q(url));
  Press(Qt::Key_Tab);
  ExpectFocusOn(dialog, "CalendarUser");
  TypeHere(QStringLiteral("alice"));
  Press(Qt::Key_Tab);
  ExpectFocusOn(dialog, "CalendarPassword");
  TypeHere(Q(CalDavTestServer::kPassword));
  EXPECT_EQ(Text(dialog, "CalendarKind"), QStringLiteral("CalDAV"));
  EXPECT_EQ(
      Find<QLineEdit>(dialog, "CalendarPassword")->displayText().indexOf(QStringLiteral("s3")), -1)
      << "the password is not shown as typed";
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return !dialog.isVisible(); }))
      << Text(dialog, "ErrorLabel").toStdString();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  const std::string with_user = "http://alice@127.0.0.1:" + Port() + "/alice/work/";
  EXPECT_EQ(Stored().calendar, with_user);
  {
    TRegistry store(File());
    EXPECT_EQ(ReadStorePasswords(store).calendar, CalDavTestServer::kPassword);
  }
  EXPECT_THAT(ReadFileBytes(File()), Not(HasSubstr(CalDavTestServer::kPassword)))
      << "stored scrambled";
  const std::string status = Status();
  EXPECT_THAT(status, HasSubstr("CalDAV " + with_user + ": not synced yet"));
  EXPECT_THAT(status, HasSubstr("password stored (not shown)"));
  EXPECT_THAT(status, Not(HasSubstr(CalDavTestServer::kPassword)));

  // Opened again: the URL and the user apart, the password never shown
  // back; OK with the password field left empty keeps it.
  TDataSourcesDialog& again = Open();
  EXPECT_EQ(Find<QLineEdit>(again, "CalendarPath")->text(), Q(server_.Origin() + "/alice/work/"));
  EXPECT_EQ(Find<QLineEdit>(again, "CalendarUser")->text(), QStringLiteral("alice"));
  EXPECT_EQ(Find<QLineEdit>(again, "CalendarPassword")->text(), QString());
  EXPECT_THAT(Find<QLineEdit>(again, "CalendarPassword")->placeholderText().toStdString(),
              HasSubstr("stored"));
  QTest::mouseClick(Find<QLineEdit>(again, "CalendarPath"), Qt::LeftButton);
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return !again.isVisible(); }));
  EXPECT_EQ(Stored().calendar, with_user);
  TRegistry store(File());
  EXPECT_EQ(ReadStorePasswords(store).calendar, CalDavTestServer::kPassword);
}

TEST_F(ServerSources, AUrlThatCannotBeUsedIsRefusedWithTheReasonAndNothingIsWritten) {
  {
    TRegistry store(File());
    WriteStoreSettings(store, StoreSettings{work_url_, std::nullopt, std::nullopt});
  }
  const std::string before = ReadFileBytes(File());
  struct Case {
    const char* field;
    const char* typed;
    const char* reason;
  };
  const Case cases[] = {
      {"CalendarPath", "http://cloud.example.org/dav/calendars/alice/work/",
       "plain http:// is only for a server on this machine"},
      {"TasksPath", "https://", "the URL names no server"},
      {"CalendarPath", "https://alice:hunter2@cloud.example.org/dav/", "holds a password"},
      {"InboxPath", "imaps://", "names no server"},
      {"TasksPath", "htps:/cloud.example.org", "does not exist"},
  };
  TDataSourcesDialog& dialog = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TypeInto(dialog, c.field, QString::fromLatin1(c.typed));
    Press(Qt::Key_Return);
    QLabel* error = Find<QLabel>(dialog, "ErrorLabel");
    EXPECT_TRUE(dialog.isVisible()) << "stays open";
    EXPECT_TRUE(error->isVisible());
    EXPECT_THAT(error->text().toStdString(), HasSubstr(c.reason));
    EXPECT_THAT(error->text().toStdString(), HasSubstr("Nothing was saved."));
    EXPECT_EQ(ReadFileBytes(File()), before);
    TypeInto(dialog, c.field, QString());  // back to the default
  }
  // A server on this machine may be reached over plain http.
  TypeInto(dialog, "TasksPath", Q(server_.Origin() + "/alice/chores/"));
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return !dialog.isVisible(); }))
      << Text(dialog, "ErrorLabel").toStdString();
  EXPECT_EQ(Stored().tasks, server_.Origin() + "/alice/chores/");
}

TEST_F(ServerSources, DiscoveryListsTheServersCalendarsAndThePickedOneFillsTheCalendar) {
  TDataSourcesDialog& dialog = Open();
  QTest::mouseClick(Find<QPushButton>(dialog, "DiscoverButton"), Qt::LeftButton);
  TCalDavDiscoveryDialog* discovery = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    discovery = dialog.findChild<TCalDavDiscoveryDialog*>(QStringLiteral("CalDavDiscoveryDialog"));
    return discovery != nullptr && discovery->isActiveWindow();
  }));
  ExpectFocusOn(*discovery, "DiscoverServer");
  TypeHere(Q(server_.Origin() + "/"));
  Press(Qt::Key_Tab);
  ExpectFocusOn(*discovery, "DiscoverUser");
  TypeHere(QStringLiteral("alice"));
  Press(Qt::Key_Tab);
  ExpectFocusOn(*discovery, "DiscoverPassword");
  TypeHere(QStringLiteral("not the password"));
  Press(Qt::Key_Return);
  QLabel* status = Find<QLabel>(*discovery, "DiscoverStatus");
  ASSERT_TRUE(WaitUntil([&] { return !discovery->Searching(); }, 60s));
  EXPECT_THAT(status->text().toStdString(), HasSubstr("Discovery failed: "));
  EXPECT_THAT(status->text().toStdString(), HasSubstr("(401)"));
  EXPECT_FALSE(Find<QPushButton>(*discovery, "UseForCalendar")->isEnabled());

  TypeInto(*discovery, "DiscoverPassword", Q(CalDavTestServer::kPassword));
  Press(Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible()) << "the Data Sources dialog stays open meanwhile";
  QTreeWidget* list = Find<QTreeWidget>(*discovery, "DiscoverList");
  ASSERT_TRUE(WaitUntil([&] { return !discovery->Searching(); }, 60s));
  ASSERT_EQ(list->topLevelItemCount(), 2) << status->text().toStdString();
  QTreeWidgetItem* work = nullptr;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    EXPECT_EQ(item->text(1), QStringLiteral("VEVENT, VTODO"));
    if (item->text(0) == QStringLiteral("work")) work = item;
  }
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->text(2), Q(work_url_));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(work).center());
  ASSERT_TRUE(work->isSelected());
  QTest::mouseClick(Find<QPushButton>(*discovery, "UseForCalendar"), Qt::LeftButton);
  Press(Qt::Key_Escape);
  ASSERT_TRUE(WaitUntil([&] { return dialog.isActiveWindow(); }));

  EXPECT_EQ(Find<QLineEdit>(dialog, "CalendarPath")->text(), Q(server_.Origin() + "/alice/work/"));
  EXPECT_EQ(Find<QLineEdit>(dialog, "CalendarUser")->text(), QStringLiteral("alice"));
  EXPECT_EQ(Text(dialog, "CalendarKind"), QStringLiteral("CalDAV"));
  QTest::mouseClick(Find<QDialogButtonBox>(dialog, "ButtonBox")->button(QDialogButtonBox::Ok),
                    Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !dialog.isVisible(); }))
      << Text(dialog, "ErrorLabel").toStdString();
  EXPECT_EQ(Stored().calendar, work_url_);
  TRegistry store(File());
  EXPECT_EQ(ReadStorePasswords(store).calendar, CalDavTestServer::kPassword)
      << "the password discovery worked with";
}

TEST_F(ServerSources, EachSourceShowsItsKindAndAServersLastSyncAndLastError) {
  {
    TRegistry store(File());
    WriteStoreSettings(
        store, StoreSettings{work_url_, std::nullopt, std::nullopt},
        StorePasswordChanges{std::string(CalDavTestServer::kPassword), std::nullopt, std::nullopt});
  }
  server_.Put(work_url_, "standup.ics",
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:s\r\n"
              "DTSTAMP:20260101T000000Z\r\nDTSTART:20300105T100000Z\r\nSUMMARY:Standup\r\n"
              "END:VEVENT\r\nEND:VCALENDAR\r\n");
  // A sync that works, then one with a password the server refuses.
  const auto sync = [&](const std::string& password) {
    TRegistry store(File());
    StorePasswords passwords = ReadStorePasswords(store);
    passwords.calendar = password;
    LocalStore local(StorePaths(ReadStoreSettings(store).value_or(StoreSettings{}), passwords));
    local.Open()->RefreshSources(true);
  };
  sync(CalDavTestServer::kPassword);
  sync("not the password");
  {
    TRegistry store(File());
    WriteStoreSettings(store, StoreSettings{std::nullopt, std::nullopt,
                                            std::string("imaps://alice@imap.example.org/INBOX")});
  }

  TDataSourcesDialog& dialog = Open();
  EXPECT_EQ(Text(dialog, "CalendarKind"), QStringLiteral("CalDAV"));
  EXPECT_EQ(Text(dialog, "CalendarCount"), QStringLiteral("1 event"));
  EXPECT_THAT(Text(dialog, "CalendarSync").toStdString(), ::testing::ContainsRegex("[0-9]:[0-9]"))
      << "when it was";
  EXPECT_THAT(Text(dialog, "CalendarLastError").toStdString(), HasSubstr("401"));
  EXPECT_TRUE(Find<QLabel>(dialog, "CalendarLastError")->isVisible());
  EXPECT_TRUE(Find<QLineEdit>(dialog, "CalendarUser")->isVisible());
  EXPECT_EQ(Text(dialog, "TasksKind"), QStringLiteral("Folder"));
  EXPECT_FALSE(Find<QLineEdit>(dialog, "TasksUser")->isVisible()) << "a folder has no user";
  EXPECT_FALSE(Find<QLabel>(dialog, "TasksLastError")->isVisible());
  EXPECT_EQ(Text(dialog, "InboxKind"), QStringLiteral("IMAP"));
  EXPECT_EQ(Find<QLineEdit>(dialog, "InboxUser")->text(), QStringLiteral("alice"));
  EXPECT_EQ(Text(dialog, "InboxCount"), QStringLiteral("read by the running program"));
  EXPECT_EQ(Text(dialog, "InboxLastError"), QStringLiteral("none"));

  // The picture of the dialog, for a look at its layout.
  const fs::path pictures = fs::path(VELLORAN_ARTIFACT_DIR) / "look";
  fs::create_directories(pictures);
  dialog.grab().save(QString::fromStdString((pictures / "data-sources-servers.png").string()));
}

}  // namespace
}  // namespace velloran
