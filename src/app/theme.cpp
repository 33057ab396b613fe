#include "theme.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <algorithm>

namespace zelk {

double theme::fontScale() {
  // QFontInfo gives the pixel size the font is drawn at, whether it was set in points (then the
  // font dpi counts) or in pixels.
  const double pixels = QFontInfo(QGuiApplication::font()).pixelSize();
  return std::clamp(pixels / kReferenceFontPixelSize, 0.75, 4.0);
}

Theme* Theme::create(QQmlEngine*, QJSEngine*) {
  return new Theme(theme::fontScale());
}

}  // namespace zelk
