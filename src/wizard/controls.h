// Small controls the wizard pages share: a radio group with numbered items,
// a check box with a wrapped explanation, a time-of-day picker, a memo of
// fixed lines, and the conversion between the settings' times and Qt's.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QTime>
#include <QTimeEdit>
#include <vector>

#include "core/datetime.h"

class QButtonGroup;
class QGridLayout;
class QRadioButton;

namespace velloran {

// A captioned group of radio buttons in columns; items are numbered from 0
// and none is selected after SetItems.
class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  TRadioGroup(const QString& caption, int columns, QWidget* parent = nullptr);

  // Replaces the items (captions may carry "&" accelerators); none selected.
  void SetItems(const QStringList& captions);
  int ItemCount() const { return static_cast<int>(buttons_.size()); }
  // The selected item, -1 for none.
  int ItemIndex() const;
  // Selects an item (out of range: none) and reports it like a click.
  void SetItemIndex(int index);
  QRadioButton* Item(int index) const;
  // The items in their order (for the Tab order of a page).
  std::vector<QWidget*> Items() const;

 signals:
  // The selection was set, by the user or by SetItemIndex.
  void Clicked();

 private:
  int columns_;
  QGridLayout* grid_ = nullptr;
  QButtonGroup* group_ = nullptr;
  std::vector<QRadioButton*> buttons_;
};

// A check box followed by its explanation, which wraps; a click on the
// explanation toggles the box. The box carries `name`, the text `name` +
// "Text".
class TExplainedCheck : public QWidget {
  Q_OBJECT

 public:
  TExplainedCheck(const char* name, const QString& explanation, QWidget* parent = nullptr);
  QCheckBox* box() const { return box_; }
  QLabel* text() const { return text_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCheckBox* box_;
  QLabel* text_;
};

// Red that reads well on the palette's window colour: deep red on a light
// window, a light red on a dark one.
QColor WarningColour(const QPalette& palette);
// Draws the label's text in WarningColour, also after the palette changed
// (a switch between a light and a dark theme).
void MakeWarning(QLabel* label);

// A label of plain text that wraps, named `name`.
QLabel* MakeLabel(const char* name, const char* text, QWidget* parent);
// The label's font made bold.
void MakeBold(QLabel* label);

// A time picker showing the time of day only, in the locale's short format.
QTimeEdit* MakeTimePicker(const char* name, QWidget* parent);

// A borderless, read-only text of fixed lines that takes no focus and
// offers no edit menu; the lines flow as FlowLines says.
QLabel* MakeMemo(const char* name, const std::vector<const char*>& lines, QWidget* parent);

// The lines as one text that wraps to the width it is shown in: a line that
// does not end a sentence (with ".") goes on with the next one, blank lines
// separate paragraphs, and a line that ends a sentence ends its line.
QString FlowLines(const std::vector<const char*>& lines);

// The time of day of a settings date-time (its date part ignored); 00:00
// for a value that is not a finite number.
QTime TimeOfDay(TDateTime value);
// A pure time value (date part zero) for the settings.
TDateTime ToDateTime(QTime time);

}  // namespace velloran
