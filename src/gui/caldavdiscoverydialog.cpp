/*
 * Runs a CalDAV discovery for the server, user name and password typed into the dialog, and lists
 * the collections it finds. Find fixes up the address and checks it, sets searching_, and starts a
 * QThread that fills a shared CalDavDiscovery. The thread's finished signal reaches the dialog
 * through a queued connection, which clears searching_ and passes the result to ShowFound. Use
 * emits CollectionChosen with the URL kept on the picked row. UpdateButtons works out every
 * button's enabled state from searching_ and the selection, so it runs after each change to
 * either.
 */
#include "gui/caldavdiscoverydialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "app/storeloader.h"
#include "platform/localstore/storepaths.h"

namespace velloran {
namespace {

// Each row keeps its collection's URL under this role on column 0, so Use reads the URL without
// depending on the shown cells.
constexpr int kUrlRole = Qt::UserRole;

// The collection's components as the list shows them: "VEVENT, VTODO".
QString ComponentsText(const DiscoveredCollection& collection) {
  QStringList components;
  for (const std::string& component : collection.components) {
    components << QString::fromStdString(component);
  }
  // An empty list reads "(not said)" instead of leaving the cell blank; {"VEVENT", "VTODO"} reads
  // "VEVENT, VTODO".
  return components.isEmpty() ? QStringLiteral("(not said)")
                              : components.join(QStringLiteral(", "));
}

// What the store's code finds, or the reason it cannot be asked.
CalDavDiscovery Discover(const std::string& server, const std::string& user,
                         const std::string& password) {
  // This runs on the worker thread. Any std::exception turns into the result's error, so the
  // thread always leaves a CalDavDiscovery that ShowFound can report.
  try {
    return LocalStoreCode().discover_caldav(server, user, password);
  } catch (const std::exception& e) {
    CalDavDiscovery failed;
    failed.error = e.what();
    return failed;
  }
}

}  // namespace

TCalDavDiscoveryDialog::TCalDavDiscoveryDialog(const QString& server, const QString& user,
                                               QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("CalDavDiscoveryDialog"));
  setWindowTitle(QStringLiteral("Discover Calendars"));
  // Closing deletes the dialog, and with it every connection that has `this` as its context,
  // including the one waiting for the worker.
  setAttribute(Qt::WA_DeleteOnClose);

  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(
      QStringLiteral("The address of your CalDAV server (for Nextcloud: https://HOST/), your user "
                     "name and your password (an app password where the server offers them)."),
      this);
  intro->setWordWrap(true);
  layout->addWidget(intro);

  auto* form = new QFormLayout();
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  server_ = new QLineEdit(server, this);
  server_->setObjectName(QStringLiteral("DiscoverServer"));
  server_->setPlaceholderText(QStringLiteral("https://cloud.example.org/"));
  form->addRow(QStringLiteral("&Server:"), server_);
  user_ = new QLineEdit(user, this);
  user_->setObjectName(QStringLiteral("DiscoverUser"));
  form->addRow(QStringLiteral("&User name:"), user_);
  auto* password_row = new QHBoxLayout();
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("DiscoverPassword"));
  password_->setEchoMode(QLineEdit::Password);
  password_row->addWidget(password_, 1);
  find_ = new QPushButton(QStringLiteral("&Find"), this);
  find_->setObjectName(QStringLiteral("DiscoverFind"));
  find_->setDefault(true);
  password_row->addWidget(find_);
  auto* password_label = new QLabel(QStringLiteral("&Password:"), this);
  password_label->setBuddy(password_);
  form->addRow(password_label, password_row);
  layout->addLayout(form);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("DiscoverStatus"));
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->hide();
  layout->addWidget(status_);

  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("DiscoverList"));
  list_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Holds"), QStringLiteral("URL")});
  list_->setRootIsDecorated(false);
  list_->setAllColumnsShowFocus(true);
  list_->setUniformRowHeights(true);
  list_->header()->setStretchLastSection(true);
  list_->setMinimumHeight(140);
  layout->addWidget(list_, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->setObjectName(QStringLiteral("DiscoverButtons"));
  use_calendar_ =
      buttons->addButton(QStringLiteral("Use for &Calendar"), QDialogButtonBox::ActionRole);
  use_calendar_->setObjectName(QStringLiteral("UseForCalendar"));
  use_tasks_ = buttons->addButton(QStringLiteral("Use for &Tasks"), QDialogButtonBox::ActionRole);
  use_tasks_->setObjectName(QStringLiteral("UseForTasks"));
  for (QPushButton* button : {use_calendar_, use_tasks_}) button->setAutoDefault(false);
  layout->addWidget(buttons);

  connect(find_, &QPushButton::clicked, this, &TCalDavDiscoveryDialog::Find);
  connect(use_calendar_, &QPushButton::clicked, this, [this] { Use(false); });
  connect(use_tasks_, &QPushButton::clicked, this, [this] { Use(true); });
  connect(buttons, &QDialogButtonBox::rejected, this, &TCalDavDiscoveryDialog::reject);
  connect(list_, &QTreeWidget::itemSelectionChanged, this, &TCalDavDiscoveryDialog::UpdateButtons);
  // Nothing is selected yet, so both Use buttons start disabled.
  UpdateButtons();
  resize(640, 380);
  (server.isEmpty() ? server_ : user.isEmpty() ? user_ : password_)->setFocus();
}

// Find is public, so the disabled Find button alone does not stop a second search; this guard
// makes sure only one worker runs at a time.
void TCalDavDiscoveryDialog::Find() {
  if (searching_) return;
  QString server = server_->text().trimmed();
  // A bare host name is taken as the https:// address of that host.
  if (!server.isEmpty() && !server.contains(QStringLiteral("://"))) {
    server = QStringLiteral("https://") + server + QStringLiteral("/");
    server_->setText(server);
  }
  const std::string url = server.toStdString();
  if (const std::string problem = RemoteSourceProblem(url); !problem.empty()) {
    ShowStatus(QStringLiteral("The server's address cannot be used: ") +
                   QString::fromStdString(problem) + QStringLiteral("."),
               true);
    server_->setFocus();
    return;
  }
  // The old list goes away and searching_ is set before the thread starts, so UpdateButtons
  // disables Find and both Use buttons until the answer arrives.
  list_->clear();
  searching_ = true;
  UpdateButtons();
  ShowStatus(QStringLiteral("Asking %1 for the calendars...").arg(server), false);

  // The worker's lambda and the finished handler each hold the shared pointer, so the result
  // outlives whichever of them ends first. The worker writes it before finished is emitted, and
  // the handler reads it only afterwards.
  auto found = std::make_shared<CalDavDiscovery>();
  // The user name and password are copied as std::string now, so editing the fields during the
  // search does not change the request; the URL is the one after the fix-up above.
  QThread* worker = QThread::create(
      [found, url, user = user_->text().trimmed().toStdString(),
       password = password_->text().toStdString()] { *found = Discover(url, user, password); });
  // A dialog closed meanwhile never hears the answer; the thread ends on
  // its own, each request being bounded.
  connect(worker, &QThread::finished, this, [this, found] {
    searching_ = false;
    ShowFound(*found);
  });
  // The QThread object deletes itself once its run is over, whether or not the dialog still
  // exists.
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

void TCalDavDiscoveryDialog::ShowFound(const CalDavDiscovery& found) {
  // On failure the list stays empty, since Find cleared it; only the status and the buttons
  // change.
  if (!found.error.empty()) {
    ShowStatus(QStringLiteral("Discovery failed: ") + QString::fromStdString(found.error), true);
    UpdateButtons();
    return;
  }
  for (const DiscoveredCollection& collection : found.collections) {
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, collection.name.empty() ? QStringLiteral("(no name)")
                                             : QString::fromStdString(collection.name));
    item->setText(1, ComponentsText(collection));
    item->setText(2, QString::fromStdString(collection.url));
    item->setToolTip(2, item->text(2));
    item->setData(0, kUrlRole, item->text(2));
  }
  // Only Name and Holds are fitted to their text; URL is the last section and stretches over the
  // remaining width.
  for (int column = 0; column < 2; ++column) list_->resizeColumnToContents(column);
  ShowStatus(found.collections.empty()
                 ? QStringLiteral("The server has no calendars for this user.")
                 : QStringLiteral("Pick one, then Use for Calendar or Use for Tasks."),
             false);
  if (!found.collections.empty()) {
    // Making the first row current also selects it, which fires itemSelectionChanged and enables
    // the Use buttons.
    list_->setCurrentItem(list_->topLevelItem(0));
    list_->setFocus();
  }
  UpdateButtons();
}

void TCalDavDiscoveryDialog::ShowStatus(const QString& text, bool error) {
  status_->setText(text);
  // A status that is not an error clears the style sheet, so an earlier red message does not leave
  // its colour behind.
  status_->setStyleSheet(error ? QStringLiteral("color: #b00020;") : QString());
  status_->show();
}

void TCalDavDiscoveryDialog::Use(bool tasks) {
  const QTreeWidgetItem* item = list_->currentItem();
  // A row can be current without being selected, for example after a Ctrl+click; both conditions
  // must hold.
  if (item == nullptr || !item->isSelected()) return;
  // The password sent is whatever the password field holds at this moment.
  emit CollectionChosen(tasks, item->data(0, kUrlRole).toString(), password_->text());
  // The dialog stays open, so a second collection can be picked for the other use.
  ShowStatus(QStringLiteral("%1 will be read from \"%2\" once saved.")
                 .arg(tasks ? QStringLiteral("Tasks") : QStringLiteral("Calendar"), item->text(0)),
             false);
}

void TCalDavDiscoveryDialog::UpdateButtons() {
  // While searching, the Use buttons stay disabled even if a row is still selected.
  const bool picked = !searching_ && !list_->selectedItems().isEmpty();
  use_calendar_->setEnabled(picked);
  use_tasks_->setEnabled(picked);
  find_->setEnabled(!searching_);
}

}  // namespace velloran
