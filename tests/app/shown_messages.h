#pragma once
// The window's messages as a test sees them: every one shown while a Messages lives.
#include <QObject>
#include <QStringList>

#include "services/transient_messages.h"

namespace zelk::test {

struct Messages {
  QStringList seen;
  QMetaObject::Connection connection;
  Messages() {
    connection = QObject::connect(TransientMessages::instance(), &TransientMessages::shown,
                                  [this] { seen << TransientMessages::instance()->text(); });
  }
  ~Messages() { QObject::disconnect(connection); }
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;
};

}  // namespace zelk::test
