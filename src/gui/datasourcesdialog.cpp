/*
 * Edits where the calendar, the tasks and the inbox are read from, with one group box (a Row) for
 * each kind, built by BuildRow. A location's text is either a path or a server's URL. NamesServer
 * decides which, and ShowServerPart shows the user name, password, sync and error rows only for a
 * server. ValueOf turns a row's fields into the text the store keeps, and Recount shows what that
 * value holds. Save passes every value through ApplySettingText and the password check, and writes
 * the registry only when nothing is refused; the discovery dialog fills rows through
 * UseCollection.
 */
#include "gui/datasourcesdialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "app/passwordinput.h"
#include "app/settings.h"
#include "app/settingstext.h"
#include "app/statusreport.h"
#include "app/storekey.h"
#include "app/storeloader.h"
#include "gui/caldavdiscoverydialog.h"
#include "platform/registry/registry.h"
#include "platform/system/folders.h"

namespace velloran {
namespace {

constexpr const char* kIntro =
    "Velloran reads your calendar and your tasks from iCalendar files (a folder of .ics files, "
    "as vdirsyncer, khal and todoman keep them, or one .ics file) or from a CalDAV server "
    "(the collection's https:// URL), and your inbox from a Maildir or an IMAP server "
    "(imaps://host/INBOX). An empty location uses the default.";

struct KindText {
  const char* name;   // the Store value and the start of each object name
  const char* title;  // the box's title
  const char* server_example;
};

// TextOf indexes this array by the kind's numeric value, so the entries must stay in the
// enumeration's order.
constexpr KindText kKinds[] = {
    {kStoreCalendar, "&Calendar", "https://cloud.example.org/dav/calendars/me/personal/"},
    {kStoreTasks, "&Tasks", "https://cloud.example.org/dav/calendars/me/tasks/"},
    {kStoreInbox, "&Inbox", "imaps://imap.example.org/INBOX"},
};

// Rows are built, laid out, loaded and saved in this order.
constexpr DataSourceKind kAllKinds[] = {DataSourceKind::kCalendar, DataSourceKind::kTasks,
                                        DataSourceKind::kInbox};

const KindText& TextOf(DataSourceKind kind) { return kKinds[static_cast<size_t>(kind)]; }

QString FromPath(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

QString FromText(const std::string& text) { return QString::fromStdString(text); }

// The member of a calendar, tasks and inbox triple (the store's paths,
// values, passwords, password changes) that holds `kind`'s.
template <typename Triple>
auto& MemberOf(Triple& triple, DataSourceKind kind) {
  // The function returns a reference, so callers can both read and assign through it, with
  // constness following the triple passed in. The inbox is returned after the switch so that every
  // path returns.
  switch (kind) {
    case DataSourceKind::kCalendar:
      return triple.calendar;
    case DataSourceKind::kTasks:
      return triple.tasks;
    case DataSourceKind::kInbox:
      break;
  }
  return triple.inbox;
}

std::filesystem::path DefaultPath(DataSourceKind kind) {
  // The default paths are those StorePaths gives for StoreSettings with every member left at its
  // default; they are computed again on each call.
  const LocalStorePaths defaults = StorePaths(StoreSettings{});
  return MemberOf(defaults, kind);
}

std::optional<std::string> StoredValue(const StoreSettings& store, DataSourceKind kind) {
  return MemberOf(store, kind);
}

// True when the text names a server rather than a path: a CalDAV
// collection for the calendar and the tasks, an IMAP server for the inbox.
bool NamesServer(DataSourceKind kind, const std::string& text) {
  return kind == DataSourceKind::kInbox ? IsImapSource(text) : IsRemoteSource(text);
}

// Why a server's URL cannot be used; empty when it can.
std::string ServerProblem(DataSourceKind kind, const std::string& url) {
  return kind == DataSourceKind::kInbox ? ImapSourceProblem(url) : RemoteSourceProblem(url);
}

// A path field's text as the store keeps it: a relative path is taken from
// the home folder, as the store takes a relative value.
std::string AsStored(const QString& field) {
  const std::string text = field.trimmed().toStdString();
  // For example, "cal" becomes "~/cal", while "~/cal", "/srv/cal" and "" are kept as they are. An
  // empty value later means the default path (see PathOf).
  if (text.empty() || text.front() == '~' || std::filesystem::path(text).is_absolute()) return text;
  return "~/" + text;
}

std::filesystem::path PathOf(DataSourceKind kind, const std::string& stored) {
  return stored.empty() ? DefaultPath(kind) : ExpandHome(stored);
}

// What the source at `path` holds (for a source on a server: its cache).
SourceCount CountAt(DataSourceKind kind, const std::filesystem::path& path, bool is_default) {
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

// The kind of a local source as it is on disk now.
QString LocalKind(DataSourceKind kind, const std::filesystem::path& path) {
  // The inbox always reads "Maildir". Any other source reads ".ics file" only for a regular file;
  // the error is ignored, so a missing path reads "Folder".
  if (kind == DataSourceKind::kInbox) return QStringLiteral("Maildir");
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored) ? QStringLiteral(".ics file")
                                                         : QStringLiteral("Folder");
}

QLabel* PlainLabel(QWidget* parent, const QString& name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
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

// Cuts every connection from a child to this dialog before the children are destroyed. Signals
// they emit during teardown would otherwise reach lambdas that use the dialog's members.
TDataSourcesDialog::~TDataSourcesDialog() {
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

// If reading the registry fails, its message shows in error_, and the rows are still filled from
// default settings and with no passwords.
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

  for (const DataSourceKind kind : kAllKinds) {
    BuildRow(kind);
    layout->addWidget(RowOf(kind).box);
  }

  error_ = PlainLabel(this, QStringLiteral("ErrorLabel"));
  error_->setStyleSheet(QStringLiteral("color: #b00020;"));
  error_->hide();
  layout->addWidget(error_);
  layout->addStretch(1);

  auto* bottom = new QHBoxLayout();
  discover_ = new QPushButton(QStringLiteral("&Discover Calendars..."), this);
  discover_->setObjectName(QStringLiteral("DiscoverButton"));
  bottom->addWidget(discover_);
  bottom->addStretch(1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("ButtonBox"));
  bottom->addWidget(buttons);
  discover_->setAutoDefault(false);
  discover_->setToolTip(
      QStringLiteral("Ask a CalDAV server for your calendars and task lists and pick one"));
  connect(discover_, &QPushButton::clicked, this, &TDataSourcesDialog::OpenDiscovery);
  connect(buttons, &QDialogButtonBox::accepted, this, &TDataSourcesDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TDataSourcesDialog::reject);
  layout->addLayout(bottom);

  StoreSettings stored;
  StorePasswords passwords;
  try {
    TRegistry store(registry_file_);
    stored = ReadStoreSettings(store).value_or(StoreSettings{});
    passwords = ReadStorePasswords(store);
  } catch (const std::exception& e) {
    error_->setText(QString::fromStdString(e.what()));
    error_->show();
  }
  for (const DataSourceKind kind : kAllKinds) {
    Row& row = RowOf(kind);
    row.stored = StoredValue(stored, kind).value_or("");
    // Only the fact that a password is stored is kept; the field itself stays empty and its
    // placeholder says so.
    row.password_stored = !MemberOf(passwords, kind).empty();
    row.password->setPlaceholderText(row.password_stored
                                         ? QStringLiteral("stored; type a new one to change it")
                                         : QStringLiteral("none stored"));
    // A stored server value is split so that a user name inside the URL goes into the User name
    // field and the URL without it into Location.
    if (NamesServer(kind, row.stored)) {
      const SourceUrlUser split = SplitSourceUser(row.stored);
      row.path->setText(FromText(split.url));
      row.user->setText(FromText(split.user));
    } else {
      row.path->setText(FromText(row.stored));
    }
    // Recount fills the Kind line for each row and shows or hides its server rows.
    Recount(kind);
  }
  // The boxes' fields line up: every label as wide as the widest.
  int label_width = 0;
  // labels_ holds the form labels of all three boxes, which FormLabel collects, so the field
  // columns line up across the boxes.
  for (const QLabel* label : labels_)
    label_width = std::max(label_width, label->sizeHint().width());
  for (QLabel* label : labels_) label->setMinimumWidth(label_width);
  resize(680, sizeHint().height());
}

void TDataSourcesDialog::BuildRow(DataSourceKind kind) {
  // Every object name in the box starts with the kind's store name followed by a suffix such as
  // "Path" or "User".
  const QString name = QString::fromLatin1(TextOf(kind).name);
  Row& row = RowOf(kind);
  row.box = new QGroupBox(QString::fromLatin1(TextOf(kind).title), this);
  row.box->setObjectName(name + QStringLiteral("Box"));
  row.form = new QFormLayout(row.box);
  row.form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

  auto* location = new QHBoxLayout();
  row.path = new QLineEdit(row.box);
  row.path->setObjectName(name + QStringLiteral("Path"));
  row.path->setPlaceholderText(QStringLiteral("Default: ") + FromPath(DefaultPath(kind)));
  row.path->setToolTip(QStringLiteral("A path, or a server's URL such as ") +
                       QString::fromLatin1(TextOf(kind).server_example));
  // When editing ends, a user name written into the URL moves to its own field first, so Recount
  // sees the split form.
  connect(row.path, &QLineEdit::editingFinished, this, [this, kind] {
    TakeUserFromUrl(kind);
    Recount(kind);
  });
  // The fields of a server show as soon as a URL is typed, so that Tab
  // leads to them.
  connect(row.path, &QLineEdit::textChanged, this, [this, kind](const QString& text) {
    ShowServerPart(RowOf(kind), NamesServer(kind, text.trimmed().toStdString()));
  });
  location->addWidget(row.path, 1);
  row.folder = new QPushButton(QStringLiteral("Folder..."), row.box);
  row.folder->setObjectName(name + QStringLiteral("Folder"));
  row.folder->setAutoDefault(false);
  connect(row.folder, &QPushButton::clicked, this, [this, kind] { Choose(kind, true); });
  location->addWidget(row.folder);
  // Only the calendar and the tasks get a File... button; the inbox's local source is a Maildir.
  if (kind != DataSourceKind::kInbox) {
    row.file = new QPushButton(QStringLiteral("File..."), row.box);
    row.file->setObjectName(name + QStringLiteral("File"));
    row.file->setAutoDefault(false);
    connect(row.file, &QPushButton::clicked, this, [this, kind] { Choose(kind, false); });
    location->addWidget(row.file);
  }
  row.form->addRow(FormLabel(QStringLiteral("Location:"), row.box), location);
  // Focus given to the box, as its title's shortcut does, goes to the location field.
  row.box->setFocusProxy(row.path);

  auto* what = new QHBoxLayout();
  row.kind = PlainLabel(row.box, name + QStringLiteral("Kind"));
  row.kind->setWordWrap(false);
  row.kind->setStyleSheet(QStringLiteral("font-weight: bold;"));
  row.count = PlainLabel(row.box, name + QStringLiteral("Count"));
  what->addWidget(row.kind);
  what->addWidget(row.count, 1);
  row.form->addRow(FormLabel(QStringLiteral("Kind:"), row.box), what);

  row.user = new QLineEdit(row.box);
  row.user->setObjectName(name + QStringLiteral("User"));
  connect(row.user, &QLineEdit::editingFinished, this, [this, kind] { Recount(kind); });
  row.form->addRow(FormLabel(QStringLiteral("User name:"), row.box), row.user);
  row.password = new QLineEdit(row.box);
  row.password->setObjectName(name + QStringLiteral("Password"));
  row.password->setEchoMode(QLineEdit::Password);
  row.form->addRow(FormLabel(QStringLiteral("Password:"), row.box), row.password);
  row.sync = PlainLabel(row.box, name + QStringLiteral("Sync"));
  row.form->addRow(FormLabel(QStringLiteral("Last sync:"), row.box), row.sync);
  row.last_error = PlainLabel(row.box, name + QStringLiteral("LastError"));
  row.form->addRow(FormLabel(QStringLiteral("Last error:"), row.box), row.last_error);
  // From the location to its user name and password, then the choosers.
  setTabOrder(row.path, row.user);
  // The user name and password fields come right after the location in the Tab order, ahead of the
  // Folder and File buttons.
  setTabOrder(row.user, row.password);
}

// Every form label must come from here to take part in the width alignment the constructor does.
QLabel* TDataSourcesDialog::FormLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  labels_.push_back(label);
  return label;
}

void TDataSourcesDialog::ShowServerPart(Row& row, bool shown) {
  for (QWidget* field :
       std::initializer_list<QWidget*>{row.user, row.password, row.sync, row.last_error}) {
    row.form->setRowVisible(field, shown);
  }
  // The rows shown need their height: the dialog grows rather than
  // squeezing every field.
  if (shown && isVisible()) {
    layout()->activate();
    resize(width(), std::max(height(), sizeHint().height()));
  }
}

void TDataSourcesDialog::Choose(DataSourceKind kind, bool folder) {
  Row& row = RowOf(kind);
  const std::string stored = AsStored(row.path->text());
  // The chooser opens at the current local path, or at the default when the field is empty or
  // holds a URL.
  const QString now =
      NamesServer(kind, stored) ? FromPath(DefaultPath(kind)) : FromPath(PathOf(kind, stored));
  // With no chooser, or when the user cancels (an empty result), the field is left unchanged.
  const QString chosen = chooser_ ? chooser_(this, kind, folder, now) : QString();
  if (chosen.isEmpty()) return;
  row.path->setText(chosen);
  // setText does not emit editingFinished, so the count is refreshed here directly.
  Recount(kind);
}

void TDataSourcesDialog::TakeUserFromUrl(DataSourceKind kind) {
  Row& row = RowOf(kind);
  const std::string text = row.path->text().trimmed().toStdString();
  // Only a URL that can be used is split; one with a problem stays whole, for Save to report.
  if (!NamesServer(kind, text) || !ServerProblem(kind, text).empty()) return;
  const SourceUrlUser split = SplitSourceUser(text);
  // When the URL carries no user name, the User name field keeps what was typed.
  if (split.user.empty()) return;
  row.path->setText(FromText(split.url));
  row.user->setText(FromText(split.user));
}

std::string TDataSourcesDialog::ValueOf(DataSourceKind kind) {
  Row& row = RowOf(kind);
  const std::string text = row.path->text().trimmed().toStdString();
  if (!NamesServer(kind, text)) return AsStored(row.path->text());
  // A URL that cannot be used goes to the check as it was typed.
  if (!ServerProblem(kind, text).empty()) return text;
  const SourceUrlUser split = SplitSourceUser(text);
  const std::string user = row.user->text().trimmed().toStdString();
  // A name typed in the User name field wins over the one in the URL; when the field is empty, the
  // URL's own user is kept.
  const std::string value = WithSourceUser(split.url, user.empty() ? split.user : user);
  // The stored text stays as it is when it says the same: the cache of a
  // collection is named after it.
  const SourceUrlUser before = SplitSourceUser(row.stored);
  const SourceUrlUser after = SplitSourceUser(value);
  // The comparison is between the split URL and user, not the whole texts.
  if (NamesServer(kind, row.stored) && before.url == after.url && before.user == after.user) {
    return row.stored;
  }
  return value;
}

void TDataSourcesDialog::Recount(DataSourceKind kind) {
  Row& row = RowOf(kind);
  const std::string value = ValueOf(kind);
  const bool server = NamesServer(kind, value);
  ShowServerPart(row, server);
  if (!server) {
    const std::filesystem::path path = PathOf(kind, value);
    // An empty value means the default source, which is why the path has to be known as the
    // default.
    const SourceCount count = CountAt(kind, path, value.empty());
    row.kind->setText(LocalKind(kind, path));
    row.count->setText(FromText(count.text));
    row.count->setToolTip(FromPath(count.path));
    return;
  }
  row.kind->setText(kind == DataSourceKind::kInbox ? QStringLiteral("IMAP")
                                                   : QStringLiteral("CalDAV"));
  // An unusable URL shows its problem in place of a count, and the sync and error rows are reset
  // instead of describing an earlier value.
  if (const std::string problem = ServerProblem(kind, value); !problem.empty()) {
    row.count->setText(FromText("cannot be used: " + problem));
    row.count->setToolTip({});
    row.sync->setText(QStringLiteral("never synced"));
    row.last_error->setText(QStringLiteral("none"));
    return;
  }
  // The value goes into the slots for this kind only; for CalDAV it fills both the calendar and
  // the tasks slots, and the kind chooses which path to take.
  const LocalStorePaths paths = kind == DataSourceKind::kInbox
                                    ? ResolveLocalStorePaths(std::nullopt, std::nullopt, value)
                                    : ResolveLocalStorePaths(value, value, std::nullopt);
  const bool cached = kind != DataSourceKind::kInbox;
  SourceCount count;
  count.path = kind == DataSourceKind::kInbox   ? paths.inbox
               : kind == DataSourceKind::kTasks ? paths.tasks
                                                : paths.calendar;
  // Only the calendar and tasks sources are counted from a local cache; for the inbox the count
  // keeps only its path.
  if (cached) count = CountAt(kind, count.path, false);
  const RemoteSourceSummary summary = SummarizeRemoteSource(count, cached);
  row.count->setText(FromText(summary.holds));
  row.count->setToolTip(cached ? QStringLiteral("Cached in ") + FromPath(count.path) : QString());
  const std::string prefix = "last sync ";
  // The row's label already says "Last sync:", so a leading "last sync " is cut off: "last sync X"
  // shows as "X", and other text shows unchanged.
  row.sync->setText(FromText(summary.last_sync.rfind(prefix, 0) == 0
                                 ? summary.last_sync.substr(prefix.size())
                                 : summary.last_sync));
  row.last_error->setText(FromText(summary.last_error));
  // Any last error other than "none" is shown in red.
  row.last_error->setStyleSheet(summary.last_error == "none" ? QString()
                                                             : QStringLiteral("color: #b00020;"));
}

void TDataSourcesDialog::UseCollection(DataSourceKind kind, const std::string& url,
                                       const QString& password) {
  Row& row = RowOf(kind);
  const SourceUrlUser split = SplitSourceUser(url);
  row.path->setText(FromText(split.url));
  row.user->setText(FromText(split.user));
  // An empty password leaves the password field as it was, so a password typed earlier is kept.
  if (!password.isEmpty()) row.password->setText(password);
  // setText does not emit editingFinished, so the count is refreshed here.
  Recount(kind);
}

void TDataSourcesDialog::OpenDiscovery() {
  // While a discovery dialog is still open, it is brought to the front instead of opening a second
  // one.
  if (discovery_ != nullptr) {
    discovery_->raise();
    discovery_->activateWindow();
    return;
  }
  // Starts from the server and user of the calendar (or the tasks) when
  // one is on a server.
  QString server;
  QString user;
  // The first of the calendar and the tasks whose value is a CalDAV URL supplies the server and
  // the user name.
  for (const DataSourceKind kind : {DataSourceKind::kCalendar, DataSourceKind::kTasks}) {
    const std::string value = ValueOf(kind);
    if (!IsRemoteSource(value) || !server.isEmpty()) continue;
    const SourceUrlUser split = SplitSourceUser(value);
    const std::size_t host = split.url.find("://") + 3;
    server = FromText(split.url.substr(0, split.url.find('/', host)) + "/");
    user = FromText(split.user);
  }
  discovery_ = new TCalDavDiscoveryDialog(server, user, this);
  connect(discovery_, &TCalDavDiscoveryDialog::CollectionChosen, this,
          [this](bool tasks, const QString& url, const QString& password) {
            UseCollection(tasks ? DataSourceKind::kTasks : DataSourceKind::kCalendar,
                          url.toStdString(), password);
          });
  // open() shows the dialog as window-modal and returns at once; choices arrive later through
  // CollectionChosen.
  discovery_->open();
}

bool TDataSourcesDialog::Save() {
  error_->hide();
  // Each kind's value is applied as a "name=value" setting text on top of FirstRunSettings, so it
  // goes through the same checks as any other setting text.
  SettingsEdit edit{FirstRunSettings(), {}};
  StorePasswordChanges passwords;
  QStringList refusals;
  for (const DataSourceKind kind : kAllKinds) {
    const std::string value = ValueOf(kind);
    try {
      ApplySettingText(std::string(TextOf(kind).name) + "=" + value, edit);
    } catch (const ESettingText& e) {
      refusals << QString::fromStdString(e.what());
      // A refused value also skips its password.
      continue;
    }
    const std::string password = RowOf(kind).password->text().toStdString();
    // A password is taken only for a server value with a non-empty field; an empty field adds no
    // change for that kind to passwords.
    if (!NamesServer(kind, value) || password.empty()) continue;
    if (const std::string problem = PasswordProblem(password); !problem.empty()) {
      refusals << QString::fromLatin1(TextOf(kind).name) + QStringLiteral(": ") + FromText(problem);
      continue;
    }
    MemberOf(passwords, kind) = password;
  }
  // Saving is all or nothing: the registry is written only when no value or password was refused,
  // and a failed write joins the list of refusals.
  if (refusals.isEmpty()) {
    try {
      TRegistry store(registry_file_);
      WriteStoreSettings(store, edit.store, passwords);
      return true;
    } catch (const std::exception& e) {
      refusals << QString::fromStdString(e.what());
    }
  }
  // Each refusal gets its own line, followed by the notice that nothing was saved.
  error_->setText(refusals.join(QLatin1Char('\n')) + QStringLiteral("\nNothing was saved."));
  error_->show();
  return false;
}

void TDataSourcesDialog::accept() {
  // The dialog closes only when saving succeeds; otherwise it stays open with the reasons shown.
  if (Save()) QDialog::accept();
}

}  // namespace velloran
