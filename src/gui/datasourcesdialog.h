// The "Data Sources..." dialog: where the calendar, the task list and the
// inbox are kept, each path with a chooser and, beside it, what the source
// holds now (events, open tasks, unread mails) or the error reading it
// gives. Saved through the settings store (the Store key).
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <filesystem>
#include <functional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velloran {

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

  // Checks the three paths as `velloran --set` does (an existing folder or
  // .ics file, a Maildir; "~" kept; empty: the default; a relative path is
  // taken from the home folder, as the store takes it) and writes them
  // through the settings store. On a refusal
  // or a failed write the reason shows in the dialog (ErrorLabel), nothing
  // is written and the result is false.
  bool Save();

  // OK: saves, and closes only when the save worked.
  void accept() override;

  // Reads the source named in its field again and shows what it holds.
  void Recount(DataSourceKind kind);

 private:
  struct Row {
    QLineEdit* path = nullptr;
    QPushButton* folder = nullptr;
    QPushButton* file = nullptr;  // none for the inbox
    QLabel* count = nullptr;
  };

  void BuildRow(QGridLayout* grid, int line, DataSourceKind kind);
  void Choose(DataSourceKind kind, bool folder);
  Row& RowOf(DataSourceKind kind) { return rows_[static_cast<size_t>(kind)]; }

  std::filesystem::path registry_file_;
  SourceChooser chooser_;
  std::array<Row, 3> rows_;
  QLabel* error_ = nullptr;
};

}  // namespace velloran
