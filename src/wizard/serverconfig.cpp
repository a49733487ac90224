/*
 * Builds the server page for the outgoing and incoming mail settings: the server field, a sign-in
 * box with user name and password, the sender address, a POP3 box with its server, and a security
 * list and port for each server. Each check box enables its own dependent controls. A change to
 * either security list rewrites the Usual port text of both port fields, and each edit of the
 * address re-checks Next. PageEnter loads everything from the settings unless TakeTypedValues
 * reports true, then brings those states back in step. PageNext refuses an address that
 * AddressFault rejects, and otherwise writes the fields back.
 */
#include "wizard/serverconfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/settings.h"
#include "mail/mailaddress.h"
#include "mail/pop3client.h"
#include "mail/smtpclient.h"
#include "wizard/controls.h"

namespace velloran {

// The help text shown at the top of the page, one entry for each string handed to MakeMemo.
const std::vector<const char*> kServerMemoLines = {
    "Please enter your server e-mail server configuration below. You can retrieve this ",
    "information from your mail program or from your mail provider.",
    " ",
    "In Thunderbird click on Account Settings then Outgoing Server (SMTP); in Evolution ",
    "click on Edit, Preferences, Mail Accounts, then edit the account and see Sending ",
    "Email. Otherwise your provider's help page lists its outgoing mail server. ",
    "",
    "Find the SMTP server there, with its port and security (TLS, also called SSL/TLS, or ",
    "STARTTLS). ",
    "",
    "For Pop accounts, make sure you check if Outgoing mail needs server ",
    "authentication.",
};

namespace {

// The password field shows each character as "%".
class PercentPasswordStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    // Only the password character changes; every other hint comes from the base style.
    if (hint == SH_LineEdit_PasswordCharacter) return '%';
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

QLineEdit* MakeEdit(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  return edit;
}

QCheckBox* MakeCheck(const char* name, const QString& caption, QWidget* parent) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  return box;
}

// The securities in the order of their setting values 0, 1, 2.
QComboBox* MakeSecurityList(const char* name, const QString& upgrade, QWidget* parent) {
  // Item index equals the stored security value: 0 is none, 1 is the upgrade given by `upgrade`
  // (STARTTLS for SMTP, STLS for POP3), and 2 is TLS.
  auto* list = new QComboBox(parent);
  list->setObjectName(name);
  list->addItems({QStringLiteral("None (plain text)"), upgrade, QStringLiteral("TLS")});
  return list;
}

// A port; 0 stands for the usual port of the security.
QSpinBox* MakePort(const char* name, QWidget* parent) {
  auto* port = new QSpinBox(parent);
  port->setObjectName(name);
  // The minimum of 0 is the value the special value text replaces, so a port of 0 shows the Usual
  // text instead of a number.
  port->setRange(0, 65535);
  return port;
}

// 0 shows as "Usual" with the port it stands for under the security the
// list shows (for a security it does not hold, the clear-text one).
void ShowUsualPort(QSpinBox* port, const QComboBox* security,
                   int (*usual_port)(TConnectionSecurity)) {
  // No selection gives index -1, which max turns into 0, the clear-text security. Index 2 instead
  // asks usual_port for security 2 and shows "Usual" followed by that port in parentheses.
  const int mode = std::max(0, security->currentIndex());
  port->setSpecialValueText(
      QStringLiteral("Usual (%1)").arg(usual_port(static_cast<TConnectionSecurity>(mode))));
}

// The security and port controls on one row.
QHBoxLayout* SecurityRow(QComboBox* security, QLabel* port_label, QSpinBox* port) {
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->addWidget(security, 1);
  row->addSpacing(12);
  row->addWidget(port_label);
  row->addWidget(port);
  return row;
}

// The security label goes in the labels' column, the rest beside it under
// the server field.
void AddSecurityRow(QGridLayout* grid, int row_index, QLabel* security_label, QComboBox* security,
                    QLabel* port_label, QSpinBox* port) {
  grid->addWidget(security_label, row_index, 0);
  grid->addLayout(SecurityRow(security, port_label, port), row_index, 1);
}

// A stored security the list holds selects it; any other leaves no item
// selected, so that nothing is written back for it.
void ShowSecurity(QComboBox* list, int32_t security) {
  // A stored 1 selects the STARTTLS or STLS item. A stored 5 or -1 gives index -1, and PageNext
  // then skips the setter, so the stored value stays as it is.
  list->setCurrentIndex(security >= 0 && security < list->count() ? security : -1);
}

}  // namespace

TServerConfigFrame::TServerConfigFrame(TBaseInstaller& installer, TSettings& settings,
                                       QWidget* parent)
    : TGenericFrame(installer, settings, parent) {
  setObjectName("ServerConfigFrame");
  Memo1 = MakeMemo("Memo1", kServerMemoLines, this);
  Label1 = MakeLabel("Label1", "SMTP Server", this);
  Server = MakeEdit("Server", this);
  Authenticate = MakeCheck("Authenticate", tr("SMTP Server Requires Authentication"), this);
  Label2 = MakeLabel("Label2", "UserName", this);
  User = MakeEdit("User", this);
  Label3 = MakeLabel("Label3", "Password", this);
  Pass = MakeEdit("Pass", this);
  Pass->setEchoMode(QLineEdit::Password);
  // QWidget::setStyle does not take ownership, so the style is parented to Pass and deleted with
  // it.
  auto* percent = new PercentPasswordStyle;
  percent->setParent(Pass);
  Pass->setStyle(percent);
  Label4 = MakeLabel("Label4", "Your E-Mail Address (Required for SMTP Servers)", this);
  FromEmail = MakeEdit("FromEmail", this);
  FromEmail->setText("yourname@yourprovider.net");
  // Entering the page replaces the sample text; an empty address still
  // shows what belongs there.
  FromEmail->setPlaceholderText("yourname@yourprovider.net");
  Pop3Author = MakeCheck("Pop3Author", tr("POP3 Server Authentication"), this);
  Label5 = MakeLabel("Label5", "POP3 Server", this);
  Pop3edit = MakeEdit("Pop3edit", this);
  LabelSecurity = MakeLabel("LabelSecurity", "Security", this);
  Security = MakeSecurityList("Security", QStringLiteral("STARTTLS"), this);
  LabelPort = MakeLabel("LabelPort", "Port", this);
  Port = MakePort("Port", this);
  LabelPop3Security = MakeLabel("LabelPop3Security", "Security", this);
  Pop3Security = MakeSecurityList("Pop3Security", QStringLiteral("STLS"), this);
  LabelPop3Port = MakeLabel("LabelPop3Port", "Port", this);
  Pop3Port = MakePort("Pop3Port", this);
  // These start disabled to match the two check boxes, which start unchecked. AuthenticateClick
  // and Pop3AuthorClick keep them in step afterwards.
  for (QWidget* disabled :
       std::initializer_list<QWidget*>{User, Pass, Label2, Label3, Pop3edit, Label5,
                                       LabelPop3Security, Pop3Security, LabelPop3Port, Pop3Port}) {
    disabled->setEnabled(false);
  }
  // The field labels stay on one line beside their fields.
  for (QLabel* label : {Label1, Label2, Label3, Label5, LabelSecurity, LabelPort, LabelPop3Security,
                        LabelPop3Port}) {
    label->setWordWrap(false);
  }
  LabelSecurity->setBuddy(Security);
  LabelPort->setBuddy(Port);
  LabelPop3Security->setBuddy(Pop3Security);
  LabelPop3Port->setBuddy(Pop3Port);
  Label1->setBuddy(Server);
  Label2->setBuddy(User);
  Label3->setBuddy(Pass);
  Label4->setBuddy(FromEmail);
  Label5->setBuddy(Pop3edit);
  connect(Authenticate, &QCheckBox::toggled, this, &TServerConfigFrame::AuthenticateClick);
  connect(Pop3Author, &QCheckBox::toggled, this, &TServerConfigFrame::Pop3AuthorClick);
  // Both security lists share one slot, which rewrites the Usual text of both port fields.
  connect(Security, &QComboBox::currentIndexChanged, this, &TServerConfigFrame::SecurityChange);
  connect(Pop3Security, &QComboBox::currentIndexChanged, this, &TServerConfigFrame::SecurityChange);
  // Next follows every edit of the address, so it becomes disabled as soon as AddressFault rejects
  // the text.
  connect(FromEmail, &QLineEdit::textChanged, this,
          [this] { NextButton()->setEnabled(SenderAcceptable()); });
  // Each list already selected item 0 when its items were added, before these connections existed,
  // so the port texts are set here once by hand.
  SecurityChange();

  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(4);
  // row counts the grid rows as they are filled. The sign-in check boxes, the address label and
  // the address field span both columns.
  int row = 0;
  grid->addWidget(Label1, row, 0);
  grid->addWidget(Server, row++, 1);
  AddSecurityRow(grid, row++, LabelSecurity, Security, LabelPort, Port);
  grid->addWidget(Authenticate, row++, 0, 1, 2);
  grid->addWidget(Label2, row, 0);
  grid->addWidget(User, row++, 1);
  grid->addWidget(Label3, row, 0);
  grid->addWidget(Pass, row++, 1);
  grid->addWidget(Label4, row++, 0, 1, 2);
  grid->addWidget(FromEmail, row++, 0, 1, 2);
  grid->addWidget(Pop3Author, row++, 0, 1, 2);
  grid->addWidget(Label5, row, 0);
  grid->addWidget(Pop3edit, row++, 1);
  AddSecurityRow(grid, row++, LabelPop3Security, Pop3Security, LabelPop3Port, Pop3Port);
  // Only the field column stretches, so the labels keep their width.
  grid->setColumnStretch(1, 1);
  Client()->addWidget(Memo1);
  Client()->addSpacing(4);
  Client()->addLayout(grid);
  Client()->addStretch(1);
  SetTabOrder({Server, Security, Port, Authenticate, User, Pass, FromEmail, Pop3Author, Pop3edit,
               Pop3Security, Pop3Port});
}

void TServerConfigFrame::PageEnter() {
  TGenericFrame::PageEnter();
  // With TakeTypedValues true the controls keep what they hold, and none of the re-syncing below
  // runs.
  if (TakeTypedValues()) return;
  const TSettingsValues values = settings().Values();
  Authenticate->setChecked(values.MustSignIn);
  Server->setText(QString::fromStdString(values.Server));
  User->setText(QString::fromStdString(values.UserName));
  Pass->setText(QString::fromStdString(values.Pass));
  Pop3Author->setChecked(values.Pop3Signin);
  Pop3edit->setText(QString::fromStdString(values.Pop3Server));
  FromEmail->setText(QString::fromStdString(values.FromEmail));
  ShowSecurity(Security, values.Security);
  Port->setValue(values.Port);
  ShowSecurity(Pop3Security, values.Pop3Security);
  Pop3Port->setValue(values.Pop3Port);
  // setChecked, setCurrentIndex and setText emit their change signals only when the value actually
  // changes. For values that already matched, the enable states, the port texts and Next are
  // therefore brought in step here by hand.
  AuthenticateClick();
  Pop3AuthorClick();
  SecurityChange();
  NextButton()->setEnabled(SenderAcceptable());
}

bool TServerConfigFrame::SenderAcceptable() const {
  const std::string address = FromEmail->text().toStdString();
  // An empty address is accepted; any other address must pass AddressFault with no fault reported.
  return address.empty() || !AddressFault(address);
}

void TServerConfigFrame::SecurityChange() {
  ShowUsualPort(Port, Security, &TSMTPClient::UsualPort);
  ShowUsualPort(Pop3Port, Pop3Security, &TPOP3Client::UsualPort);
}

void TServerConfigFrame::AuthenticateClick() {
  const bool on = Authenticate->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{User, Pass, Label2, Label3}) {
    control->setEnabled(on);
  }
}

void TServerConfigFrame::Pop3AuthorClick() {
  const bool on = Pop3Author->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{Pop3edit, Label5, LabelPop3Security,
                                                          Pop3Security, LabelPop3Port, Pop3Port}) {
    control->setEnabled(on);
  }
}

void TServerConfigFrame::PageNext() {
  // A rejected address keeps the page and stores nothing.
  if (!SenderAcceptable()) return;
  settings().SetMustSignIn(Authenticate->isChecked());
  // The two server names are trimmed; the user name, password and address are stored as typed.
  settings().SetServer(Server->text().trimmed().toStdString());
  settings().SetUserName(User->text().toStdString());
  settings().SetPass(Pass->text().toStdString());
  settings().SetPop3Signin(Pop3Author->isChecked());
  settings().SetPop3Server(Pop3edit->text().trimmed().toStdString());
  settings().SetFromEmail(FromEmail->text().toStdString());
  // A port of 0 is stored too, and stands for the usual port of the security.
  settings().SetPort(Port->value());
  // With no item selected, which ShowSecurity leaves for a stored value outside the list, the
  // stored security is kept.
  if (Security->currentIndex() >= 0) settings().SetSecurity(Security->currentIndex());
  settings().SetPop3Port(Pop3Port->value());
  if (Pop3Security->currentIndex() >= 0) settings().SetPop3Security(Pop3Security->currentIndex());
  TGenericFrame::PageNext();
}

}  // namespace velloran
