/*
 * Wizard main window: TMainForm hosts every page in a QStackedLayout beside the picture panel and
 * above a status strip, and serves as the WizardShell of a TNewAgentInstaller that decides which
 * page shows. Run builds the pages once, clears their kept values, places the window, then starts
 * the installer and the blink timer. The installer switches pages through PlacePage and loads them
 * through EnterPage. Status texts go through status_line_, whose Tick sets the strip's colour.
 * Closing asks the installer's CloseQuery before the installer's Closing runs.
 */
#include "wizard/installermain.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/commands.h"
#include "wizard/baseframe.h"
#include "wizard/cinglarserviceselect.h"
#include "wizard/controls.h"
#include "wizard/customservice.h"
#include "wizard/frameagentimage.h"
#include "wizard/frameagentinitial.h"
#include "wizard/frameserviceprovider.h"
#include "wizard/meetingnotification.h"
#include "wizard/personnelconfig.h"
#include "wizard/serverconfig.h"
#include "wizard/taskmanagement.h"
#include "wizard/windowrules.h"

namespace velloran {
namespace {

constexpr int kClientWidth = 612;
constexpr int kClientHeight = 413;
constexpr int kImagePanelWidth = 145;
constexpr int kStatusBarHeight = 21;
constexpr int kSpacePanelWidth = 17;
constexpr int kFirstBlinkMs = 1000;
constexpr int kBlinkMs = 500;

class MessageBoxDialogs final : public WizardDialogs {
 public:
  // No is the default, so Enter on the question keeps the wizard open.
  bool ConfirmExit(QWidget* parent) override {
    return QMessageBox::warning(parent, QObject::tr("Warning"), QObject::tr(kExitQuestion),
                                QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
  }
  void ShowError(QWidget* parent, const QString& text) override {
    QMessageBox::critical(parent, QString::fromUtf8(kDisplayName), text, QMessageBox::Ok);
  }
};

ScreenRect ToScreenRect(const QRect& rect) {
  return {rect.left(), rect.top(), rect.width(), rect.height()};
}

}  // namespace

TMainForm::TMainForm(TSettings& settings, WizardRequests& requests, QWidget* parent,
                     WizardDialogs* dialogs)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      settings_(settings),
      dialogs_(dialogs),
      installer_(std::make_unique<TNewAgentInstaller>(static_cast<WizardShell&>(*this), requests)) {
  // Without dialogs from the caller, message boxes owned by this window are used.
  if (!dialogs_) {
    own_dialogs_ = std::make_unique<MessageBoxDialogs>();
    dialogs_ = own_dialogs_.get();
  }
  setObjectName("MainForm");
  setWindowTitle(tr(kWizardCaption));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  TitlePanel = new QWidget(this);
  TitlePanel->setObjectName("TitlePanel");
  // Zero height: the title panel takes no room.
  TitlePanel->setFixedHeight(0);
  outer->addWidget(TitlePanel);

  auto* middle = new QHBoxLayout;
  middle->setSpacing(0);
  auto* image_panel = new QFrame(this);
  image_panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  image_panel->setLineWidth(1);
  ImagePanel = image_panel;
  ImagePanel->setObjectName("ImagePanel");
  ImagePanel->setFixedWidth(kImagePanelWidth);
  auto* image_layout = new QVBoxLayout(ImagePanel);
  image_layout->setContentsMargins(1, 1, 1, 1);
  ImageFrame = new TImageFrame(ImagePanel);
  image_layout->addWidget(ImageFrame);
  middle->addWidget(ImagePanel);

  MainPanel = new QWidget(this);
  MainPanel->setObjectName("MainPanel");
  auto* main_layout = new QHBoxLayout(MainPanel);
  main_layout->setContentsMargins(0, 0, 0, 0);
  main_layout->setSpacing(0);
  SpacePanel = new QWidget(MainPanel);
  SpacePanel->setObjectName("SpacePanel");
  SpacePanel->setFixedWidth(kSpacePanelWidth);
  main_layout->addWidget(SpacePanel);
  page_area_ = new QStackedLayout;
  // Stretch 1 gives the page stack all the width left after the spacer.
  main_layout->addLayout(page_area_, 1);
  middle->addWidget(MainPanel, 1);
  outer->addLayout(middle, 1);

  StatusBar = new QLabel(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setFixedHeight(kStatusBarHeight);
  StatusBar->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  StatusBar->setContentsMargins(3, 0, 3, 0);
  StatusBar->setTextFormat(Qt::PlainText);
  outer->addWidget(StatusBar);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);

  // Escape is Cancel, as in any dialog: the close question follows.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape goes through the current page's Cancel, so the same exit question and sequencer call
  // apply as for the Cancel button.
  connect(escape, &QShortcut::activated, this, [this] {
    if (TGenericFrame* page = CurrentFrame()) page->acCancelExecute();
  });

  resize(kClientWidth, kClientHeight);
  setMinimumSize(kClientWidth, kClientHeight);
}

TMainForm::~TMainForm() = default;

void TMainForm::CreatePages() {
  auto add = [this](WizardPage page, TGenericFrame* frame) {
    pages_[page] = frame;
    page_area_->addWidget(frame);
    // Each page's help request is passed on through TMainForm::HelpRequested.
    connect(frame, &TGenericFrame::HelpRequested, this, &TMainForm::HelpRequested);
  };
  // A second Run finds the welcome page and keeps the pages built the first time.
  if (pages_.count(WizardPage::kWelcome)) return;
  TBaseInstaller& installer = *installer_;
  add(WizardPage::kWelcome, new TAgentInitialFrame(installer, settings_, MainPanel));
  // Kept in its own member, so SelectedCarrierItem can reach it without a cast.
  carrier_page_ = new TServiceProvider(installer, settings_, MainPanel);
  add(WizardPage::kCarrier, carrier_page_);
  add(WizardPage::kRegion, new TCinglarServiceSelect(installer, settings_, MainPanel));
  add(WizardPage::kNumber, new TPersonnelConfig(installer, settings_, MainPanel));
  add(WizardPage::kCustomAddress, new TCustomService(installer, settings_, MainPanel));
  add(WizardPage::kServer, new TServerConfigFrame(installer, settings_, MainPanel));
  add(WizardPage::kMeeting, new TMeetingNotification(installer, settings_, MainPanel));
  add(WizardPage::kTask, new TTaskManagement(installer, settings_, MainPanel));
  // The window grows where the desktop's fonts need more room than the
  // classic 612 x 413 layout gives, but never past the screen: the pages
  // scroll then.
  adjustSize();
  // Never smaller than the classic size, e.g. a layout asking for 580 x 450 gives 612 x 450.
  QSize wanted = size().expandedTo(QSize(kClientWidth, kClientHeight));
  // Before the window has a screen, the primary one is used.
  if (const QScreen* shown_on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen()) {
    // Room for the window manager's frame around it.
    constexpr int kFrameRoom = 40;
    // Leaves 10 pixels of width and 40 of height for the frame, e.g. on an available area of 1280
    // x 984 the window is at most 1270 x 944.
    const QSize room = shown_on->availableGeometry().size() - QSize(kFrameRoom / 4, kFrameRoom);
    wanted = wanted.boundedTo(room);
  }
  setMinimumSize(0, 0);
  setFixedSize(wanted);
}

void TMainForm::Run() {
  // A Run while shown only brings the window forward; the run in progress is not restarted.
  if (isVisible()) {
    raise();
    activateWindow();
    return;
  }
  CreatePages();
  // Each run loads every page from the settings, not from values typed in an earlier run.
  for (const auto& [page, frame] : pages_) frame->ForgetTypedValues();
  status_line_.Set("");
  DrawStatus();
  // Placed before show, so the window appears at its final position.
  PlaceOnScreens();
  show();
  // Started once the pages exist and the window is shown, so the page it places can be found in
  // pages_.
  installer_->Start();
  Timer1->start(kFirstBlinkMs);
  raise();
  activateWindow();
}

void TMainForm::PlaceOnScreens() {
  std::vector<ScreenRect> monitors;
  QScreen* primary = QGuiApplication::primaryScreen();
  // The primary screen goes first in the list, then the others in the order Qt gives.
  if (primary) monitors.push_back(ToScreenRect(primary->geometry()));
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) monitors.push_back(ToScreenRect(screen->geometry()));
  }
  const ScreenRect desktop =
      primary ? ToScreenRect(primary->virtualGeometry()) : ScreenRect{0, 0, width(), height()};
  const ScreenPoint at = WizardPosition(monitors, desktop, width(), height());
  move(at.x, at.y);
}

TGenericFrame* TMainForm::Page(WizardPage page) const {
  const auto found = pages_.find(page);
  return found == pages_.end() ? nullptr : found->second;
}

TGenericFrame* TMainForm::CurrentFrame() const {
  const auto current = installer_->CurrentPage();
  // With no current page the result is nullptr, and the Escape shortcut then does nothing.
  return current ? Page(*current) : nullptr;
}

void TMainForm::PlacePage(WizardPage page) {
  TGenericFrame* frame = Page(page);
  if (frame == nullptr) return;
  // The page that goes keeps no focus: Enter and typing belong to the new one.
  if (QWidget* focus = focusWidget(); focus != nullptr && !frame->isAncestorOf(focus)) {
    focus->clearFocus();
  }
  page_area_->setCurrentWidget(frame);
}

void TMainForm::EnterPage(WizardPage page) {
  if (TGenericFrame* frame = Page(page)) {
    frame->PageEnter();
    // Runs after PageEnter, so a focus the page chose for itself is kept.
    frame->SettleFocus();
  }
}

int TMainForm::SelectedCarrierItem() const {
  return carrier_page_ ? carrier_page_->SelectedItem() : -1;
}

void TMainForm::ShowStatus(const std::string& text) {
  const std::optional<std::string> boxed = status_line_.Set(text);
  DrawStatus();
  // Only a text that status_line_.Set returns is also shown in an error box, after the strip has
  // been redrawn.
  if (boxed) dialogs_->ShowError(this, QString::fromStdString(*boxed));
}

std::string TMainForm::StatusText() const { return status_line_.Text(); }

void TMainForm::DrawStatus() {
  const QString text = QString::fromStdString(status_line_.DisplayText());
  StatusBar->setText(text);
  StatusBar->setToolTip(QString::fromStdString(status_line_.Hint()));
  // An empty strip says nothing: it shows only while it has a text.
  StatusBar->setVisible(!text.isEmpty());
}

void TMainForm::SetStatusColour(StatusColour colour) {
  QPalette palette = StatusBar->palette();
  // kRed uses the window palette's warning colour; any other colour restores the window's text
  // colour.
  palette.setColor(QPalette::WindowText, colour == StatusColour::kRed
                                             ? WarningColour(this->palette())
                                             : this->palette().color(QPalette::WindowText));
  StatusBar->setPalette(palette);
}

void TMainForm::Timer1Timer() {
  // The first tick comes after kFirstBlinkMs, each one after it kBlinkMs later.
  Timer1->setInterval(kBlinkMs);
  // Tick reports a colour only when the strip should change; no value leaves the colour as it is.
  if (const std::optional<StatusColour> colour = status_line_.Tick()) SetStatusColour(*colour);
}

void TMainForm::CloseWindow() { close(); }

void TMainForm::PostCloseWindow() {
  // Deferred to the event loop, so the window closes once the current handler has returned.
  QTimer::singleShot(0, this, [this] { close(); });
}

bool TMainForm::ConfirmExit() { return dialogs_->ConfirmExit(this); }

void TMainForm::closeEvent(QCloseEvent* event) {
  // A window that is not shown has no run to end (nothing to ask).
  if (!isVisible()) {
    event->accept();
    return;
  }
  // When CloseQuery refuses, the window stays open and nothing is wound down.
  if (!installer_->CloseQuery()) {
    event->ignore();
    return;
  }
  // Closing runs only for a close that is accepted, and the blink timer stops with it.
  installer_->Closing();
  Timer1->stop();
  event->accept();
}

}  // namespace velloran
