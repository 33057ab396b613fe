// The window on a screen smaller than it: this suite runs on one offscreen screen of 1024 x 700
// (screens/small.json). And the rule that places the window, for areas of every kind.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest>
#include <memory>

#include "app_frame.h"
#include "window_test_support.h"

Q_IMPORT_QML_PLUGIN(ZelkSuitePlugin)

using namespace zelk;

class TestSmallScreen : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { test::setUpUserInterface(); }

  void theGeometryFitsEveryArea_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<bool>("ofFrame");
    const QSize full(1200, 800);
    const QSize least(1200, 700);
    // Where 1200 x 800 fits: that size, centred, minimum 1200 x 700, whatever the frame.
    QTest::newRow("full HD") << QRect(0, 0, 1920, 1080) << QMargins() << full << least
                             << QPoint(360, 140) << false;
    QTest::newRow("under a panel") << QRect(0, 27, 1920, 1053) << QMargins(1, 30, 1, 1) << full
                                   << least << QPoint(360, 153) << false;
    QTest::newRow("just fits") << QRect(0, 0, 1200, 800) << QMargins() << full << least
                               << QPoint(0, 0) << false;
    QTest::newRow("second screen")
        << QRect(1920, 0, 1280, 1024) << QMargins() << full << least << QPoint(1960, 112) << false;
    // Smaller: clamped to the area less the frame, the frame placed inside it.
    QTest::newRow("1024 x 700") << QRect(0, 0, 1024, 700) << QMargins() << QSize(1024, 700)
                                << QSize(1024, 700) << QPoint(0, 0) << true;
    QTest::newRow("1024 x 700, frame known")
        << QRect(0, 0, 1024, 700) << QMargins(2, 30, 2, 2) << QSize(1020, 668) << QSize(1020, 668)
        << QPoint(0, 0) << true;
    QTest::newRow("1366 x 768: only the height is short")
        << QRect(0, 0, 1366, 768) << QMargins() << QSize(1200, 768) << QSize(1200, 700)
        << QPoint(83, 0) << true;
    QTest::newRow("1280 x 720 under a panel")
        << QRect(0, 32, 1280, 688) << QMargins() << QSize(1200, 688) << QSize(1200, 688)
        << QPoint(40, 32) << true;
    QTest::newRow("narrow and tall") << QRect(0, 0, 1100, 900) << QMargins() << QSize(1100, 800)
                                     << QSize(1100, 700) << QPoint(0, 50) << true;
    QTest::newRow("away from the origin")
        << QRect(100, 50, 800, 600) << QMargins(4, 4, 4, 4) << QSize(792, 592) << QSize(792, 592)
        << QPoint(100, 50) << true;
  }
  void theGeometryFitsEveryArea() {
    QFETCH(QRect, area);
    QFETCH(QMargins, frame);
    QFETCH(QSize, size);
    QFETCH(QSize, minimum);
    QFETCH(QPoint, position);
    QFETCH(bool, ofFrame);
    const WindowGeometry geometry = windowGeometryFor(area, frame);
    QCOMPARE(geometry.size, size);
    QCOMPARE(geometry.minimumSize, minimum);
    QCOMPARE(geometry.position, position);
    QCOMPARE(geometry.positionIncludesFrame, ofFrame);
    if (ofFrame) {
      // The whole window, frame included, lies inside the area.
      const QRect outer(position, size.grownBy(frame));
      QVERIFY2(area.contains(outer), qPrintable(QString("%1,%2 %3x%4")
                                                    .arg(outer.x())
                                                    .arg(outer.y())
                                                    .arg(outer.width())
                                                    .arg(outer.height())));
    }
  }

  void theWindowOpensInsideTheScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen != nullptr);
    QCOMPARE(screen->geometry(), QRect(0, 0, 1024, 700));  // the screen this suite is run on
    const QRect area = screen->availableGeometry();

    test::qmlWarnings().clear();
    {
      QQmlApplicationEngine engine;
      QQuickWindow* window = test::loadMainWindow(engine);
      QVERIFY(window != nullptr);
      QVERIFY(QTest::qWaitForWindowExposed(window));
      QCOMPARE(window->title(), QString("ZELK Suite"));
      // Filling the area, its title bar and borders inside it, the contents as large as that
      // leaves.
      const QMargins frame = window->frameMargins();
      QCOMPARE(window->frameGeometry(), area);
      QCOMPARE(window->size(), area.size().shrunkBy(frame));
      QCOMPARE(window->minimumSize(), window->size());
      // The screens inside follow the window's size.
      auto* page = window->findChild<QQuickItem*>("homePage");
      QVERIFY(page != nullptr);
      QTRY_COMPARE(page->size(), QSizeF(window->size()));

      // Prepared again (as after a restore), it comes back to the same place.
      window->setWindowStates(Qt::WindowMaximized);
      prepareWindow(window);
      QCOMPARE(window->windowStates(), Qt::WindowStates(Qt::WindowNoState));
      QTRY_COMPARE(window->frameGeometry(), area);
    }
    QVERIFY2(test::qmlWarnings().isEmpty(), qPrintable(test::qmlWarnings().join("\n")));
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);  // the program's kind: its file dialog is a widget
  TestSmallScreen test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_small_screen.moc"
