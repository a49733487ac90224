// The window's image list and the program's icon, drawn for this program as
// SVG and shipped inside it, so they are sharp at every scale.
#pragma once

#include <QIcon>
#include <QString>

namespace velloran {

// Number of images in the image list (indexes 0 to 13).
inline constexpr int kImageCount = 14;

// The resource path of image `index`, empty for an index outside the list.
QString ImagePath(int index);
// Image `index` of the image list; a null icon outside the list.
QIcon ImageListIcon(int index);
// The program's icon: the window's and the tray's.
QIcon ApplicationIcon();

}  // namespace velloran
