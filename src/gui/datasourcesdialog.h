// The "Data Sources..." dialog: where the calendar, the task list and the
// inbox are kept. Each source has a box with its location (a path with a
// chooser, or a server's URL), its kind (Folder, .ics file, Maildir,
// CalDAV, IMAP) and what it holds now (events, open tasks, unread mails) or
// the error reading it gives. A source on a server also has its user name,
// a password field (empty: the stored password stays; never shown back),
// and when it was last synced with the last sync's error, as `velloran
// --status` shows them. "Discover Calendars..." asks a CalDAV server for the
// user's calendars and puts the one picked into the Calendar or Tasks box.
// Saved through the settings store (the Store key).
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QGroupBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velloran {

class TCalDavDiscoveryDialog;

enum class DataSourceKind { kCalendar, kTasks, kInbox };

// Asks the user for a source: a folder when `folder` is set, else an .ics
// file. Returns the path chosen, or an empty text when the user cancelled.
using SourceChooser =
    std::function<QString(QWidget* parent, DataSourceKind kind, bool folder, const QString& now)>;

// The chooser of the desktop: the file dialogs.
SourceChooser FileDialogChooser();

class TDataSourcesDialog final : public QDialog {
  Q_OBJECT

 public:
  // Reads the Store key of `registry_file`; the count of each source is
  // shown at once.
  TDataSourcesDialog(std::filesystem::path registry_file, SourceChooser chooser,
                     QWidget* parent = nullptr);

  // Closing the dialog moves the focus out of a field; that must not reach
  // the slots of a dialog being destroyed.
  ~TDataSourcesDialog() override;

  // Checks the three sources as `velloran --set` does (an existing folder or
  // .ics file, a Maildir, a server's URL; "~" kept; empty: the default; a
  // relative path is taken from the home folder, as the store takes it) and
  // the passwords typed as `velloran --set-password` does, then writes them
  // through the settings store in one save (a server's URL with the user
  // name in it; each typed password scrambled, an empty password field
  // leaving the stored one). On a refusal or a failed write the reason
  // shows in the dialog (ErrorLabel), nothing is written and the result is
  // false.
  bool Save();

  // OK: saves, and closes only when the save worked.
  void accept() override;

  // Reads the source named in its field again and shows its kind and what
  // it holds (for a source on a server, what its cache holds and the state
  // of its last sync).
  void Recount(DataSourceKind kind);

  // Puts a collection found on a server into the Calendar or Tasks box: its
  // URL, its user name and (when not empty) the password it was found with.
  void UseCollection(DataSourceKind kind, const std::string& url, const QString& password);

 private:
  struct Row {
    QGroupBox* box = nullptr;
    QFormLayout* form = nullptr;
    QLineEdit* path = nullptr;
    QPushButton* folder = nullptr;
    QPushButton* file = nullptr;  // none for the inbox
    QLabel* kind = nullptr;
    QLabel* count = nullptr;
    QLineEdit* user = nullptr;
    QLineEdit* password = nullptr;
    QLabel* sync = nullptr;
    QLabel* last_error = nullptr;
    // The value stored when the dialog opened, kept as it is when neither
    // the URL nor the user name changed.
    std::string stored;
    bool password_stored = false;
  };

  void BuildRow(DataSourceKind kind);
  void Choose(DataSourceKind kind, bool folder);
  void OpenDiscovery();
  // The field's text with the URL's user part moved to the user field.
  void TakeUserFromUrl(DataSourceKind kind);
  // The value the Store key gets for the row.
  std::string ValueOf(DataSourceKind kind);
  void ShowServerPart(Row& row, bool shown);
  QLabel* FormLabel(const QString& text, QWidget* parent);
  Row& RowOf(DataSourceKind kind) { return rows_[static_cast<size_t>(kind)]; }

  std::filesystem::path registry_file_;
  SourceChooser chooser_;
  std::array<Row, 3> rows_;
  QLabel* error_ = nullptr;
  QPushButton* discover_ = nullptr;
  std::vector<QLabel*> labels_;
  QPointer<TCalDavDiscoveryDialog> discovery_;
};

}  // namespace velloran
