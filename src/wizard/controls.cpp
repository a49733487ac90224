/*
 * Helpers shared by the wizard pages. TRadioGroup keeps a QButtonGroup whose ids are the item
 * positions, so checkedId doubles as the selected index with -1 for none, and SetItems rebuilds
 * the buttons and the group from scratch. TExplainedCheck passes left clicks on its label to the
 * box through an event filter. WarningColourKeeper applies WarningColour again whenever the
 * label's palette changes. The free functions build labels, memos and time pickers with fixed
 * settings, and convert between TDateTime times and QTime.
 */
#include "wizard/controls.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QRadioButton>
#include <QRegularExpression>
#include <cmath>

namespace velloran {

TRadioGroup::TRadioGroup(const QString& caption, int columns, QWidget* parent)
    : QGroupBox(caption, parent), columns_(columns), grid_(new QGridLayout(this)) {
  grid_->setHorizontalSpacing(12);
}

void TRadioGroup::SetItems(const QStringList& captions) {
  // Deleting the old group also drops its idClicked connection, so a rebuild never leaves a second
  // lambda emitting Clicked.
  delete group_;
  for (QRadioButton* button : buttons_) delete button;
  buttons_.clear();
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  // Rounded-up division gives the rows per column, e.g. 9 captions in 2 columns make (9 + 1) / 2 =
  // 5 rows; with no captions the loop below does not run.
  const int rows = (static_cast<int>(captions.size()) + columns_ - 1) / columns_;
  for (int i = 0; i < captions.size(); ++i) {
    auto* button = new QRadioButton(captions[i], this);
    button->setObjectName(objectName() + QString::number(i));
    group_->addButton(button, i);
    // Column-major, as a radio group with columns lists its items.
    grid_->addWidget(button, i % rows, i / rows);
    // Shown with the group at once (not only once the event loop runs), so
    // that it can take the focus now.
    button->show();
    buttons_.push_back(button);
  }
  // idClicked comes from clicks only, not from setChecked, which is why SetItemIndex emits Clicked
  // itself.
  connect(group_, &QButtonGroup::idClicked, this, [this] { emit Clicked(); });
}

// Before the first SetItems there is no group, and the result is -1.
int TRadioGroup::ItemIndex() const { return group_ ? group_->checkedId() : -1; }

QRadioButton* TRadioGroup::Item(int index) const {
  // Negative and too-large indexes give nullptr, which SetItemIndex takes as "clear the
  // selection".
  if (index < 0 || index >= ItemCount()) return nullptr;
  return buttons_[static_cast<size_t>(index)];
}

std::vector<QWidget*> TRadioGroup::Items() const { return {buttons_.begin(), buttons_.end()}; }

void TRadioGroup::SetItemIndex(int index) {
  if (QRadioButton* button = Item(index)) {
    button->setChecked(true);
  } else if (group_ && group_->checkedButton()) {
    // An exclusive group will not let its checked button be unchecked, so exclusivity is lifted
    // just long enough to clear it.
    group_->setExclusive(false);
    group_->checkedButton()->setChecked(false);
    group_->setExclusive(true);
  }
  // Emitted even when nothing changed, so listeners work out their state from the current
  // selection.
  emit Clicked();
}

TExplainedCheck::TExplainedCheck(const char* name, const QString& explanation, QWidget* parent)
    : QWidget(parent), box_(new QCheckBox(this)), text_(new QLabel(explanation, this)) {
  box_->setObjectName(name);
  box_->setAccessibleDescription(explanation);
  text_->setObjectName(QString(name) + "Text");
  text_->setWordWrap(true);
  text_->setBuddy(box_);
  // The filter lets a left click on the explanation act as a click on the box.
  text_->installEventFilter(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(box_, 0, Qt::AlignTop);
  row->addWidget(text_, 1);
}

bool TExplainedCheck::eventFilter(QObject* watched, QEvent* event) {
  // Acts only on the release and only while the box is enabled; every other event passes on
  // unchanged.
  if (watched == text_ && event->type() == QEvent::MouseButtonRelease && box_->isEnabled()) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      box_->click();
      box_->setFocus(Qt::MouseFocusReason);
      // Returning true swallows the release, so the label does not handle it as well.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QColor WarningColour(const QPalette& palette) {
  // Lightness below 128 of 255 counts as a dark window, e.g. a window of lightness 40 gets the
  // light red (255, 128, 128).
  return palette.color(QPalette::Window).lightness() < 128 ? QColor(255, 128, 128)
                                                           : QColor(192, 0, 0);
}

namespace {

// Keeps a label's text in the warning colour of its palette.
class WarningColourKeeper final : public QObject {
 public:
  // Parented to the label, so it is deleted with it; Apply runs at once for the current palette.
  explicit WarningColourKeeper(QLabel* label) : QObject(label), label_(label) { Apply(); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == label_ && (event->type() == QEvent::PaletteChange ||
                              event->type() == QEvent::ApplicationPaletteChange)) {
      Apply();
    }
    // Returns false, so the palette events still reach the label.
    return false;
  }

 private:
  void Apply() {
    QPalette palette = label_->palette();
    const QColor colour = WarningColour(palette);
    // The early return on an equal colour matters: setPalette sends the label a PaletteChange,
    // which would run Apply again.
    if (palette.color(QPalette::WindowText) == colour) return;
    palette.setColor(QPalette::WindowText, colour);
    label_->setPalette(palette);
  }
  QLabel* label_;
};

}  // namespace

void MakeWarning(QLabel* label) { label->installEventFilter(new WarningColourKeeper(label)); }

QLabel* MakeLabel(const char* name, const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(name);
  // Plain text, so characters that look like markup are shown as they are and not read as rich
  // text.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

void MakeBold(QLabel* label) {
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
}

QTimeEdit* MakeTimePicker(const char* name, QWidget* parent) {
  auto* picker = new QTimeEdit(parent);
  picker->setObjectName(name);
  // Notices are timed to the minute: a short format with seconds (the C
  // locale's) loses them.
  QString format = QLocale().timeFormat(QLocale::ShortFormat);
  // Removes each seconds field together with the separators before it, e.g. "HH:mm:ss" becomes
  // "HH:mm" and "h:mm:ss AP" becomes "h:mm AP".
  format.remove(QRegularExpression("[^hHmaAp]*s+"));
  picker->setDisplayFormat(format);
  // Stepping past 23:59 goes round to 00:00 instead of stopping.
  picker->setWrapping(true);
  // As wide as its text needs, the same on every page.
  picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return picker;
}

QString FlowLines(const std::vector<const char*>& lines) {
  QString text;
  // True while the text so far ends in a line without a closing period.
  bool open_sentence = false;
  for (const char* raw : lines) {
    const QString line = QString::fromUtf8(raw);
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) {
      // A blank line always leaves one empty line between paragraphs: "A." then a blank then "B"
      // gives "A.\n\nB", and so does "A" without the period.
      text += '\n';
      open_sentence = false;
      continue;
    }
    // A continued sentence joins with a single space, e.g. "allows you" and "to configure" become
    // "allows you to configure"; after a finished sentence the next line starts a new line.
    if (open_sentence) {
      while (text.endsWith(' ')) text.chop(1);
      text += ' ';
    } else if (!text.isEmpty()) {
      text += '\n';
    }
    text += line;
    while (text.endsWith(' ')) text.chop(1);
    // Only a trailing "." closes a sentence; a line ending in "," or ">" joins the next one.
    open_sentence = !trimmed.endsWith('.');
  }
  return text;
}

QLabel* MakeMemo(const char* name, const std::vector<const char*>& lines, QWidget* parent) {
  auto* memo = new QLabel(FlowLines(lines), parent);
  memo->setObjectName(name);
  memo->setTextFormat(Qt::PlainText);
  memo->setWordWrap(true);
  memo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  memo->setTextInteractionFlags(Qt::NoTextInteraction);
  memo->setFocusPolicy(Qt::NoFocus);
  memo->setContextMenuPolicy(Qt::NoContextMenu);
  return memo;
}

QTime TimeOfDay(TDateTime value) {
  // Far beyond any calendar day the conversion to milliseconds overflows.
  constexpr double kLargestDay = 1e7;
  if (!std::isfinite(value) || std::fabs(value) > kLargestDay) return QTime(0, 0);
  const TimeParts parts = DecodeTime(value);
  // The hour is taken modulo 24 so that the QTime stays in its range.
  return QTime(parts.hour % 24, parts.minute, parts.second, parts.millisecond);
}

TDateTime ToDateTime(QTime time) {
  // An invalid time gives 0.0 without reaching EncodeTime.
  if (!time.isValid()) return 0.0;
  return EncodeTime(time.hour(), time.minute(), time.second(), time.msec());
}

}  // namespace velloran
