// The server page: the SMTP server with its connection security and port,
// its sign-in, the sender address and the POP3 sign-in before sending.
#pragma once

#include "wizard/baseframe.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace velloran {

extern const std::vector<const char*> kServerMemoLines;

class TServerConfigFrame final : public TGenericFrame {
  Q_OBJECT

 public:
  TServerConfigFrame(TBaseInstaller& installer, TSettings& settings, QWidget* parent = nullptr);

  // Loads every control from the settings and applies both enabling rules.
  void PageEnter() override;
  // Stores every control (disabled ones included, with their texts) in the
  // settings' order, then moves on. Host names lose surrounding blanks,
  // which no host name has; everything else is stored as typed. A security
  // the lists do not hold (a value of a later version) is left as stored.
  // Next is enabled, and the page left, only while the sender address is
  // empty or one the send takes (AddressFault in mailaddress.h).
  void PageNext() override;

 private slots:
  // The user name and password (and their labels) are enabled exactly when
  // the server requires authentication.
  void AuthenticateClick();
  // The POP3 server, its security and port (and their labels) are enabled
  // exactly when the POP3 sign-in is on.
  void Pop3AuthorClick();
  // A port of 0 shows "Usual" with the port the chosen security uses.
  void SecurityChange();

 private:
  bool SenderAcceptable() const;

  QLabel* Memo1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLineEdit* Server = nullptr;
  QCheckBox* Authenticate = nullptr;
  QLineEdit* User = nullptr;
  QLineEdit* Pass = nullptr;
  QLineEdit* FromEmail = nullptr;
  QCheckBox* Pop3Author = nullptr;
  QLineEdit* Pop3edit = nullptr;
  QLabel* LabelSecurity = nullptr;
  QComboBox* Security = nullptr;
  QLabel* LabelPort = nullptr;
  QSpinBox* Port = nullptr;
  QLabel* LabelPop3Security = nullptr;
  QComboBox* Pop3Security = nullptr;
  QLabel* LabelPop3Port = nullptr;
  QSpinBox* Pop3Port = nullptr;
};

}  // namespace velloran
