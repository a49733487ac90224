/*
 * Side picture widget: a QSvgRenderer loads the picture from the Qt resources at construction.
 * Each paint draws it over the whole widget, and since the aspect ratio is ignored the picture
 * stretches with the panel.
 */
#include "wizard/frameagentimage.h"

#include <QPainter>
#include <QSvgRenderer>

namespace velloran {

TImageFrame::TImageFrame(QWidget* parent)
    : QWidget(parent),
      picture_(new QSvgRenderer(QStringLiteral(":/wizard/wizard-picture.svg"), this)) {
  setObjectName("ImageFrame");
  picture_->setAspectRatioMode(Qt::IgnoreAspectRatio);
}

bool TImageFrame::PictureLoaded() const { return picture_->isValid(); }

void TImageFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  picture_->render(&painter, QRectF(rect()));
}

}  // namespace velloran
