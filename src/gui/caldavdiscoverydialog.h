// "Discover Calendars": the calendars and task lists a CalDAV server keeps
// for a user, found as `velloran --discover` finds them (the server's
// address, the user name and the password typed here) on a thread of its
// own, so that the window answers meanwhile; each collection listed with its
// name, what it holds (VEVENT, VTODO) and its URL, and "Use for Calendar" or
// "Use for Tasks" hands the one picked on. A failure shows its reason in
// the dialog.
#pragma once

#include <QDialog>
#include <QString>

#include "platform/localstore/caldavdiscovery.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace velloran {

class TCalDavDiscoveryDialog final : public QDialog {
  Q_OBJECT

 public:
  // Starts with `server` and `user` in their fields (either may be empty).
  // Deletes itself when closed.
  TCalDavDiscoveryDialog(const QString& server, const QString& user, QWidget* parent);

  // Asks the server in the fields for the user's collections; the list, or
  // the reason it failed (StatusLabel), shows when the answer is there.
  void Find();

  // True while an answer is awaited.
  bool Searching() const { return searching_; }

 signals:
  // The collection picked, for the task list when `tasks` is set, else for
  // the calendar: its URL (with the user's name in it) and the password it
  // was found with.
  void CollectionChosen(bool tasks, const QString& url, const QString& password);

 private:
  void ShowFound(const CalDavDiscovery& found);
  void ShowStatus(const QString& text, bool error);
  void Use(bool tasks);
  void UpdateButtons();

  QLineEdit* server_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QPushButton* find_ = nullptr;
  QLabel* status_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QPushButton* use_calendar_ = nullptr;
  QPushButton* use_tasks_ = nullptr;
  bool searching_ = false;
};

}  // namespace velloran
