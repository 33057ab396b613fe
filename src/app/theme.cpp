#include "theme.h"

namespace zelk {

Theme* Theme::create(QQmlEngine*, QJSEngine*) {
  return new Theme();
}

}  // namespace zelk
