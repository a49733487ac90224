// The picture beside the wizard's pages, stretched to fill its panel.
#pragma once

#include <QWidget>

class QSvgRenderer;

namespace velloran {

class TImageFrame final : public QWidget {
  Q_OBJECT

 public:
  explicit TImageFrame(QWidget* parent = nullptr);
  // True when the picture was read and can be drawn.
  bool PictureLoaded() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSvgRenderer* picture_;
};

}  // namespace velloran
