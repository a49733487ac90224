#include "gui/datasourcesdialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "app/settings.h"
#include "app/settingstext.h"
#include "app/storeloader.h"
#include "app/storekey.h"
#include "platform/registry/registry.h"
#include "platform/system/folders.h"

namespace velloran {
namespace {

constexpr const char* kIntro =
    "Velloran reads your calendar and your tasks from iCalendar files (a folder of .ics files, "
    "as vdirsyncer, khal and todoman keep them, or one .ics file) and your inbox from a Maildir. "
    "An empty field uses the default.";

struct KindText {
  const char* name;   // the Store value and the start of each object name
  const char* label;  // the row's label
};

constexpr KindText kKinds[] = {
    {kStoreCalendar, "&Calendar:"},
    {kStoreTasks, "&Tasks:"},
    {kStoreInbox, "&Inbox:"},
};

const KindText& TextOf(DataSourceKind kind) { return kKinds[static_cast<size_t>(kind)]; }

QString FromPath(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

std::filesystem::path DefaultPath(DataSourceKind kind) {
  const LocalStorePaths defaults = StorePaths(StoreSettings{});
  switch (kind) {
    case DataSourceKind::kCalendar:
      return defaults.calendar;
    case DataSourceKind::kTasks:
      return defaults.tasks;
    case DataSourceKind::kInbox:
      return defaults.inbox;
  }
  return {};
}

std::optional<std::string> StoredValue(const StoreSettings& store, DataSourceKind kind) {
  switch (kind) {
    case DataSourceKind::kCalendar:
      return store.calendar;
    case DataSourceKind::kTasks:
      return store.tasks;
    case DataSourceKind::kInbox:
      return store.inbox;
  }
  return std::nullopt;
}

// A field's text as the store keeps it: a relative path is taken from the
// home folder, as the store takes a relative value.
std::string AsStored(const QString& field) {
  const std::string text = field.trimmed().toStdString();
  if (text.empty() || text.front() == '~' || std::filesystem::path(text).is_absolute()) return text;
  return "~/" + text;
}

// What the source named by a field's text holds; an empty text is the
// default source.
SourceCount CountFor(DataSourceKind kind, const std::string& text) {
  const bool is_default = text.empty();
  const std::filesystem::path path = is_default ? DefaultPath(kind) : ExpandHome(text);
  switch (kind) {
    case DataSourceKind::kCalendar:
      return CountEvents(path, is_default);
    case DataSourceKind::kTasks:
      return CountOpenTasks(path, is_default);
    case DataSourceKind::kInbox:
      return CountUnreadMails(path, is_default);
  }
  return {};
}

}  // namespace

SourceChooser FileDialogChooser() {
  return [](QWidget* parent, DataSourceKind kind, bool folder, const QString& now) {
    const QString title = QStringLiteral("Choose the %1").arg(QString(TextOf(kind).name).toLower());
    if (folder) return QFileDialog::getExistingDirectory(parent, title, now);
    return QFileDialog::getOpenFileName(parent, title, now,
                                        QStringLiteral("iCalendar files (*.ics);;All files (*)"));
  };
}

TDataSourcesDialog::TDataSourcesDialog(std::filesystem::path registry_file, SourceChooser chooser,
                                       QWidget* parent)
    : QDialog(parent), registry_file_(std::move(registry_file)), chooser_(std::move(chooser)) {
  setObjectName(QStringLiteral("DataSourcesDialog"));
  setWindowTitle(QStringLiteral("Data Sources"));

  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(kIntro, this);
  intro->setObjectName(QStringLiteral("IntroLabel"));
  intro->setWordWrap(true);
  layout->addWidget(intro);

  auto* grid = new QGridLayout();
  grid->setColumnStretch(1, 1);
  BuildRow(grid, 0, DataSourceKind::kCalendar);
  BuildRow(grid, 2, DataSourceKind::kTasks);
  BuildRow(grid, 4, DataSourceKind::kInbox);
  layout->addLayout(grid);

  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("ErrorLabel"));
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: #b00020;"));
  error_->hide();
  layout->addWidget(error_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("ButtonBox"));
  connect(buttons, &QDialogButtonBox::accepted, this, &TDataSourcesDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TDataSourcesDialog::reject);
  layout->addWidget(buttons);

  StoreSettings stored;
  try {
    TRegistry store(registry_file_);
    stored = ReadStoreSettings(store).value_or(StoreSettings{});
  } catch (const std::exception& e) {
    error_->setText(QString::fromStdString(e.what()));
    error_->show();
  }
  for (const DataSourceKind kind :
       {DataSourceKind::kCalendar, DataSourceKind::kTasks, DataSourceKind::kInbox}) {
    RowOf(kind).path->setText(QString::fromStdString(StoredValue(stored, kind).value_or("")));
    Recount(kind);
  }
  resize(620, sizeHint().height());
}

void TDataSourcesDialog::BuildRow(QGridLayout* grid, int line, DataSourceKind kind) {
  const QString name = QString::fromLatin1(TextOf(kind).name);
  Row& row = RowOf(kind);
  auto* label = new QLabel(QString::fromLatin1(TextOf(kind).label), this);
  row.path = new QLineEdit(this);
  row.path->setObjectName(name + QStringLiteral("Path"));
  row.path->setPlaceholderText(QStringLiteral("Default: ") + FromPath(DefaultPath(kind)));
  label->setBuddy(row.path);
  connect(row.path, &QLineEdit::editingFinished, this, [this, kind] { Recount(kind); });

  row.folder = new QPushButton(QStringLiteral("Folder..."), this);
  row.folder->setObjectName(name + QStringLiteral("Folder"));
  connect(row.folder, &QPushButton::clicked, this, [this, kind] { Choose(kind, true); });
  grid->addWidget(label, line, 0);
  grid->addWidget(row.path, line, 1);
  grid->addWidget(row.folder, line, 2);
  if (kind != DataSourceKind::kInbox) {
    row.file = new QPushButton(QStringLiteral("File..."), this);
    row.file->setObjectName(name + QStringLiteral("File"));
    connect(row.file, &QPushButton::clicked, this, [this, kind] { Choose(kind, false); });
    grid->addWidget(row.file, line, 3);
  }
  row.count = new QLabel(this);
  row.count->setObjectName(name + QStringLiteral("Count"));
  row.count->setWordWrap(true);
  grid->addWidget(row.count, line + 1, 1, 1, 3);
}

void TDataSourcesDialog::Choose(DataSourceKind kind, bool folder) {
  Row& row = RowOf(kind);
  const QString now = row.path->text().isEmpty() ? FromPath(DefaultPath(kind)) : row.path->text();
  const QString chosen = chooser_ ? chooser_(this, kind, folder, now) : QString();
  if (chosen.isEmpty()) return;
  row.path->setText(chosen);
  Recount(kind);
}

void TDataSourcesDialog::Recount(DataSourceKind kind) {
  Row& row = RowOf(kind);
  const SourceCount count = CountFor(kind, AsStored(row.path->text()));
  row.count->setText(QString::fromStdString(count.text));
  row.count->setToolTip(FromPath(count.path));
}

bool TDataSourcesDialog::Save() {
  error_->hide();
  SettingsEdit edit{FirstRunSettings(), {}};
  try {
    for (const DataSourceKind kind :
         {DataSourceKind::kCalendar, DataSourceKind::kTasks, DataSourceKind::kInbox}) {
      ApplySettingText(
          std::string(TextOf(kind).name) + "=" + RowOf(kind).path->text().trimmed().toStdString(),
          edit);
    }
    TRegistry store(registry_file_);
    WriteStoreSettings(store, edit.store);
  } catch (const std::exception& e) {
    error_->setText(QString::fromStdString(e.what()));
    error_->show();
    return false;
  }
  return true;
}

void TDataSourcesDialog::accept() {
  if (Save()) QDialog::accept();
}

}  // namespace velloran
