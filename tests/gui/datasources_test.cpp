// The Settings menu's "Data Sources..." dialog and "Start With the Desktop"
// command, on Qt's offscreen platform, widgets found by object name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "app/storekey.h"
#include "gui/datasourcesdialog.h"
#include "gui/guihost.h"
#include "gui/guisupport.h"

namespace velloran {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testkit::kConfiguredSettings;
using testkit::MainWindowTest;
using testkit::ReadFileBytes;
using testkit::TempDir;
using testkit::WaitUntil;
using testkit::WriteFileBytes;

namespace fs = std::filesystem;

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

std::string Event(const std::string& uid) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
         "\r\nDTSTART:20260310T090000Z\r\nSUMMARY:Meeting\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// A calendar folder of two events, a task file of one open and one done
// task, and a Maildir with one unread mail of two.
class Sources {
 public:
  Sources() {
    fs::create_directories(Calendar());
    WriteFileBytes(Calendar() / "a.ics", Event("a"));
    WriteFileBytes(Calendar() / "b.ics", Event("b"));
    WriteFileBytes(Tasks(),
                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n"
                   "BEGIN:VTODO\r\nUID:1\r\nSUMMARY:Open\r\nEND:VTODO\r\n"
                   "BEGIN:VTODO\r\nUID:2\r\nSUMMARY:Done\r\nSTATUS:COMPLETED\r\nEND:VTODO\r\n"
                   "END:VCALENDAR\r\n");
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(Inbox() / sub);
    WriteFileBytes(Inbox() / "new" / "1.host", "Subject: new\n\nx\n");
    WriteFileBytes(Inbox() / "cur" / "2.host:2,S", "Subject: read\n\nx\n");
  }
  fs::path Calendar() const { return dir_ / "calendar"; }
  fs::path Tasks() const { return dir_ / "tasks.ics"; }
  fs::path Inbox() const { return dir_ / "Maildir"; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

class DataSourcesDialog : public ::testing::Test {
 protected:
  fs::path File() const { return config_ / "user.reg"; }

  void Store(const StoreSettings& settings) {
    TRegistry store(File());
    WriteStoreSettings(store, settings);
  }
  StoreSettings Stored() const {
    TRegistry store(File());
    return ReadStoreSettings(store).value_or(StoreSettings{});
  }

  std::unique_ptr<TDataSourcesDialog> Open() {
    auto dialog = std::make_unique<TDataSourcesDialog>(
        File(),
        [this](QWidget*, DataSourceKind kind, bool folder, const QString& now) {
          asked_.push_back({kind, folder, now});
          return answer_;
        },
        nullptr);
    dialog->show();
    return dialog;
  }

  template <class Widget>
  static Widget* Find(TDataSourcesDialog& dialog, const char* name) {
    auto* widget = dialog.findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  static QString Text(TDataSourcesDialog& dialog, const char* label) {
    return Find<QLabel>(dialog, label)->text();
  }
  static void Type(TDataSourcesDialog& dialog, const char* field, const QString& text) {
    QLineEdit* edit = Find<QLineEdit>(dialog, field);
    edit->setText(text);
    emit edit->editingFinished();
  }
  static void ClickOk(TDataSourcesDialog& dialog) {
    Find<QDialogButtonBox>(dialog, "ButtonBox")->button(QDialogButtonBox::Ok)->click();
  }

  struct Asked {
    DataSourceKind kind;
    bool folder;
    QString now;
  };

  TempDir config_;
  Sources sources_;
  QString answer_;
  std::vector<Asked> asked_;
};

TEST_F(DataSourcesDialog, ShowsEachStoredPathWithWhatItHolds) {
  Store({sources_.Calendar().string(), sources_.Tasks().string(), sources_.Inbox().string()});
  auto dialog = Open();
  EXPECT_EQ(Find<QLineEdit>(*dialog, "CalendarPath")->text(), Q(sources_.Calendar()));
  EXPECT_EQ(Find<QLineEdit>(*dialog, "TasksPath")->text(), Q(sources_.Tasks()));
  EXPECT_EQ(Find<QLineEdit>(*dialog, "InboxPath")->text(), Q(sources_.Inbox()));
  EXPECT_EQ(Text(*dialog, "CalendarCount"), QStringLiteral("2 events"));
  EXPECT_EQ(Text(*dialog, "TasksCount"), QStringLiteral("1 open task (2 in all)"));
  EXPECT_EQ(Text(*dialog, "InboxCount"), QStringLiteral("1 unread mail (2 in all)"));
  EXPECT_EQ(Text(*dialog, "CalendarKind"), QStringLiteral("Folder"));
  EXPECT_EQ(Text(*dialog, "TasksKind"), QStringLiteral(".ics file"));
  EXPECT_EQ(Text(*dialog, "InboxKind"), QStringLiteral("Maildir"));
  EXPECT_FALSE(Find<QLabel>(*dialog, "ErrorLabel")->isVisible());
  EXPECT_FALSE(Find<QLineEdit>(*dialog, "CalendarUser")->isVisible()) << "only for a server";
}

TEST_F(DataSourcesDialog, ASourceThatCannotBeReadShowsWhy) {
  auto dialog = Open();
  Type(*dialog, "CalendarPath", Q(sources_.dir() / "gone"));
  EXPECT_THAT(Text(*dialog, "CalendarCount").toStdString(),
              HasSubstr((sources_.dir() / "gone").string()));
  EXPECT_THAT(Text(*dialog, "CalendarCount").toStdString(), StartsWith("cannot be read: "));
  Type(*dialog, "InboxPath", Q(sources_.Calendar()));
  EXPECT_THAT(Text(*dialog, "InboxCount").toStdString(), StartsWith("cannot be read: "));
}

TEST_F(DataSourcesDialog, EmptyFieldsStandForTheDefaults) {
  auto dialog = Open();
  EXPECT_THAT(Find<QLineEdit>(*dialog, "CalendarPath")->placeholderText().toStdString(),
              StartsWith("Default: "));
  EXPECT_THAT(Find<QLineEdit>(*dialog, "CalendarPath")->placeholderText().toStdString(),
              HasSubstr("velloran/calendar"));
  ClickOk(*dialog);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(Stored(), (StoreSettings{"", "", ""}));
  EXPECT_TRUE(StorePaths(Stored()).calendar_is_default);
}

TEST_F(DataSourcesDialog, ChoosersFillTheFieldAndCountAgain) {
  auto dialog = Open();
  answer_ = Q(sources_.Calendar());
  Find<QPushButton>(*dialog, "CalendarFolder")->click();
  answer_ = Q(sources_.Tasks());
  Find<QPushButton>(*dialog, "TasksFile")->click();
  answer_ = Q(sources_.Inbox());
  Find<QPushButton>(*dialog, "InboxFolder")->click();
  EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("InboxFile")), nullptr)
      << "an inbox is a folder";
  ASSERT_EQ(asked_.size(), 3u);
  EXPECT_TRUE(asked_[0].folder);
  EXPECT_FALSE(asked_[1].folder);
  EXPECT_EQ(asked_[1].kind, DataSourceKind::kTasks);
  EXPECT_THAT(asked_[0].now.toStdString(), HasSubstr("velloran/calendar"))
      << "starts at the default";
  EXPECT_EQ(Text(*dialog, "CalendarCount"), QStringLiteral("2 events"));
  EXPECT_EQ(Text(*dialog, "TasksCount"), QStringLiteral("1 open task (2 in all)"));
  EXPECT_EQ(Text(*dialog, "InboxCount"), QStringLiteral("1 unread mail (2 in all)"));

  answer_.clear();  // cancelled: the field keeps its path
  Find<QPushButton>(*dialog, "CalendarFile")->click();
  EXPECT_EQ(Find<QLineEdit>(*dialog, "CalendarPath")->text(), Q(sources_.Calendar()));

  ClickOk(*dialog);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(Stored(), (StoreSettings{sources_.Calendar().string(), sources_.Tasks().string(),
                                     sources_.Inbox().string()}));
}

TEST_F(DataSourcesDialog, ABadPathIsRefusedInTheDialogAndNothingIsWritten) {
  Store({sources_.Calendar().string(), std::nullopt, std::nullopt});
  const std::string before = ReadFileBytes(File());
  auto dialog = Open();
  Type(*dialog, "InboxPath", Q(sources_.Calendar()));
  ClickOk(*dialog);
  EXPECT_TRUE(dialog->isVisible()) << "stays open";
  QLabel* error = Find<QLabel>(*dialog, "ErrorLabel");
  EXPECT_TRUE(error->isVisible());
  EXPECT_THAT(error->text().toStdString(), HasSubstr("is not a Maildir"));
  EXPECT_EQ(ReadFileBytes(File()), before);

  Type(*dialog, "InboxPath", Q(sources_.Inbox()));
  ClickOk(*dialog);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(Stored().inbox, sources_.Inbox().string());
  EXPECT_EQ(Stored().calendar, sources_.Calendar().string());
}

TEST_F(DataSourcesDialog, CancelWritesNothing) {
  auto dialog = Open();
  Type(*dialog, "CalendarPath", Q(sources_.Calendar()));
  Find<QDialogButtonBox>(*dialog, "ButtonBox")->button(QDialogButtonBox::Cancel)->click();
  EXPECT_FALSE(fs::exists(File()));
}

// ---- In the main window ---------------------------------------------------------

class SettingsMenu : public MainWindowTest {
 protected:
  fs::path Autostart() const { return dir_ / "autostart" / "velloran.desktop"; }
};

TEST_F(SettingsMenu, DataSourcesSavesAndStartsTheProcessorAgain) {
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  ASSERT_TRUE(WaitForIdle());
  const int idle_before = StatusCount(QStringLiteral("Processor Idle."));
  Sources sources;
  form.Action("actDataSources")->trigger();
  auto* dialog = form.findChild<TDataSourcesDialog*>(QStringLiteral("DataSourcesDialog"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_NE(dialog->windowModality(), Qt::NonModal);

  chosen_source_ = Q(sources.Calendar());
  dialog->findChild<QPushButton*>(QStringLiteral("CalendarFolder"))->click();
  EXPECT_THAT(chooser_asked_for_folder_, ElementsAre(true));
  dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();

  TRegistry store(dir_ / "user.reg");
  EXPECT_EQ(ReadStoreSettings(store).value_or(StoreSettings{}).calendar,
            sources.Calendar().string());
  ASSERT_NE(form.Processor(), nullptr);
  EXPECT_TRUE(WaitUntil([&] {
    return StatusCount(QStringLiteral("Processor Idle.")) > idle_before;
  })) << "a new processor ran its first pass";
  EXPECT_TRUE(form.Host().ProcessorAlive());
  EXPECT_TRUE(StoredSettings().find("\"Version\"=\"01.01.00.005\"") != std::string::npos)
      << "the other settings stay";
}

TEST_F(SettingsMenu, StartWithTheDesktopWritesAndRemovesTheAutostartEntry) {
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  QAction* action = form.Action("actStartWithDesktop");
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(action->isCheckable());
  EXPECT_TRUE(action->isEnabled());
  EXPECT_FALSE(action->isChecked());

  action->trigger();
  EXPECT_TRUE(action->isChecked());
  const std::string entry = ReadFileBytes(Autostart());
  EXPECT_THAT(entry, HasSubstr("\nExec=/usr/bin/velloran\n"));
  EXPECT_THAT(entry, StartsWith("[Desktop Entry]\n"));

  action->trigger();
  EXPECT_FALSE(action->isChecked());
  EXPECT_FALSE(fs::exists(Autostart()));
}

TEST_F(SettingsMenu, StartWithTheDesktopFollowsTheEntryOnDisk) {
  fs::create_directories(Autostart().parent_path());
  WriteFileBytes(Autostart(), "[Desktop Entry]\nType=Application\nName=Velloran\nExec=velloran\n");
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  QAction* action = form.Action("actStartWithDesktop");
  EXPECT_TRUE(action->isChecked()) << "checked when the file is there";

  fs::remove(Autostart());
  QMenu* settings = form.findChild<QMenu*>(QStringLiteral("Settings1"));
  ASSERT_NE(settings, nullptr);
  emit settings->aboutToShow();
  EXPECT_FALSE(action->isChecked()) << "read again when the menu opens";
}

TEST_F(SettingsMenu, AnEntryThatCannotBeWrittenIsReportedAndLeftUnchecked) {
  WriteFileBytes(dir_ / "autostart", "a file where the folder belongs");
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  QAction* action = form.Action("actStartWithDesktop");
  action->trigger();
  EXPECT_FALSE(action->isChecked());
  ASSERT_FALSE(answerer_.seen.empty());
  EXPECT_EQ(answerer_.seen.back().name, QStringLiteral("ErrorMessage"));
  EXPECT_THAT(answerer_.seen.back().text.toStdString(), HasSubstr("autostart"));
}

}  // namespace
}  // namespace velloran
