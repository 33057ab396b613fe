// The window with the application font at one and a half times its usual size, at the smallest
// size the window takes (1200 x 700): the screens grow with the font, and still every control and
// text lies inside the window or a part of it that scrolls, none lies over another, and no text
// that must be read is cut short.
#include <QtQuickTest/quicktest.h>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

#include "look_support.h"
#include "pages/encryption_view_state.h"
#include "theme.h"
#include "window_test_support.h"

using namespace zelk;

namespace {

QString describe(QQuickItem* item) {
  QString name = item->objectName();
  if (name.isEmpty()) name = item->property("text").toString().left(40);
  return QString("%1 \"%2\"").arg(item->metaObject()->className(), name);
}

bool isControl(QQuickItem* item) {
  return item->activeFocusOnTab() || item->inherits("QQuickAbstractButton") ||
         item->inherits("QQuickComboBox") || item->inherits("QQuickSlider") ||
         item->inherits("QQuickTextInput");
}

QRectF sceneRect(QQuickItem* item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The nearest Flickable (a ScrollView's or the menu's) that `item` scrolls in, or null.
QQuickItem* scrollerOf(QQuickItem* item) {
  for (QQuickItem* up = item->parentItem(); up != nullptr; up = up->parentItem()) {
    if (up->inherits("QQuickFlickable") && !up->inherits("QQuickListView")) return up;
  }
  return nullptr;
}

}  // namespace

class TestLargeFont : public test::WindowTest {
  Q_OBJECT

  int _usualPixels = 0;

  void show(const QString& section, const QString& language) {
    applyStartOptions(*engine, "", language);
    if (section.startsWith("password") || section.startsWith("checksum")) {
      if (!page->isToolsExpanded()) page->toggleTools();
    }
    QVERIFY(page->showSection(section));
    QVERIFY(QQuickTest::qWaitForPolish(window));
  }

  // The texts and controls the user sees, the window's popups left out.
  QList<QQuickItem*> seenParts() {
    QList<QQuickItem*> parts;
    for (QQuickItem* it : test::itemsUnder(window->contentItem())) {
      if (!test::isSeen(it)) continue;
      if (test::isText(it) && it->property("text").toString().trimmed().isEmpty()) continue;
      if (test::isText(it) || isControl(it)) parts << it;
    }
    return parts;
  }

 private slots:
  void initTestCase() {
    test::setUpUserInterface();
    QFont font = QGuiApplication::font();
    _usualPixels = QFontInfo(font).pixelSize();
    font.setPixelSize(_usualPixels * 3 / 2);
    QGuiApplication::setFont(font);
  }
  void init() {
    openWindow();
    window->resize(theme::kMinimumWindowSize);
    QTRY_COMPARE(window->size(), theme::kMinimumWindowSize);
    QVERIFY(QQuickTest::qWaitForPolish(window));
  }
  void cleanup() { closeWindow(); }

  // The screens follow the font: the Theme's sizes, and the texts drawn with them.
  void theSizesFollowTheFont() {
    QCOMPARE(_usualPixels, theme::kReferenceFontPixelSize);
    auto* theme = engine->singletonInstance<Theme*>(qmlTypeId("ZelkSuite", 1, 0, "Theme"));
    QVERIFY(theme != nullptr);
    QCOMPARE(theme->fontScale(), 1.5);
    QCOMPARE(theme->fontSize(), 21);
    QCOMPARE(theme->pageMargin(), 48);
    QCOMPARE(item("sideMenu")->width(), 330.0);
    show("decryption", "en");
    QCOMPARE(item("decryptButton")->property("font").value<QFont>().pixelSize(), 21);
    QVERIFY(item("decryptButton")->height() >= 78);
  }

  void everythingFitsAtOneAndAHalfTimesTheFont_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("narrowMenu");
    // With a file, a folder and a missing path in the encryption screen's list.
    QTest::addColumn<bool>("withFiles");
    for (const char* s : {"home", "encryption", "pro", "decryption", "settings", "passwordChecker",
                          "passwordGenerator", "checksumGenerator"}) {
      QTest::newRow(qPrintable(QString("%1 en").arg(s))) << s << "en" << false << false;
      QTest::newRow(qPrintable(QString("%1 de").arg(s))) << s << "de" << false << false;
    }
    QTest::newRow("pro de, narrow menu") << "pro"
                                         << "de" << true << false;
    QTest::newRow("home fr, narrow menu") << "home"
                                          << "fr" << true << false;
    for (const char* s : {"encryption", "pro"}) {
      for (const char* language : {"en", "de"}) {
        QTest::addRow("%s %s, three files", s, language) << s << language << false << true;
      }
    }
  }
  void everythingFitsAtOneAndAHalfTimesTheFont() {
    QFETCH(QString, section);
    QFETCH(QString, language);
    QFETCH(bool, narrowMenu);
    QFETCH(bool, withFiles);
    if (narrowMenu) {
      page->toggleMenu();
      QTRY_COMPARE(item("sideMenu")->width(), double(Theme(1.5).menuWidthNarrow()));
    }
    show(section, language);
    if (section == "pro") QTRY_VERIFY(item("argon2Radio") != nullptr);
    const QTemporaryDir files;
    if (withFiles) {
      QVERIFY(files.isValid());
      QFile file(files.filePath("notes.txt"));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(1 << 20, 'n'));
      file.close();
      QVERIFY(QDir(files.path()).mkdir("photos"));
      auto* state = content()->property("viewState").value<EncryptionViewState*>();
      state->_addEncryptionFiles(
          {file.fileName(), files.filePath("photos"), files.filePath("gone.doc")});
      QTRY_COMPARE(state->fileCount(), 3);
      QVERIFY(QQuickTest::qWaitForPolish(window));
      QVERIFY(item("fileLine2")->isVisible());
    }
    const QRectF windowRect(0, 0, window->width(), window->height());
    const QList<QQuickItem*> parts = seenParts();
    QVERIFY(parts.size() > 3);
    for (QQuickItem* part : parts) {
      const QRectF at = sceneRect(part).adjusted(1, 1, -1, -1);
      if (QQuickItem* scroller = scrollerOf(part)) {
        // Across: within the part of the window that shows it. Down: within what scrolls.
        const QRectF shown = sceneRect(scroller);
        QVERIFY2(at.left() >= shown.left() && at.right() <= shown.right(),
                 qPrintable(describe(part) + " sticks out sideways"));
        const QRectF inContent =
            part->mapRectToItem(scroller->property("contentItem").value<QQuickItem*>(),
                                QRectF(0, 0, part->width(), part->height()));
        const double contentHeight = scroller->property("contentHeight").toDouble();
        QVERIFY2(inContent.top() >= -1 && inContent.bottom() <= contentHeight + 1,
                 qPrintable(describe(part) + " beyond the end of what scrolls"));
      } else {
        QVERIFY2(windowRect.contains(at), qPrintable(describe(part) + " outside the window"));
      }
      // A text that must be read is never cut short, and fits the width it is given.
      if (test::isText(part)) {
        QVERIFY2(!part->property("truncated").toBool(), qPrintable(describe(part) + " elided"));
        const double contentWidth = part->property("contentWidth").toDouble();
        if (!part->inherits("QQuickTextInput")) {
          QVERIFY2(contentWidth <= part->width() + 1,
                   qPrintable(describe(part) +
                              QString(" needs %1, has %2").arg(contentWidth).arg(part->width())));
        }
      }
    }
    // No two parts lie over each other (a text inside its own control aside).
    for (int i = 0; i < parts.size(); ++i) {
      for (int j = i + 1; j < parts.size(); ++j) {
        QQuickItem* a = parts[i];
        QQuickItem* b = parts[j];
        if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
        const QRectF overlap =
            sceneRect(a).adjusted(1, 1, -1, -1).intersected(sceneRect(b).adjusted(1, 1, -1, -1));
        QVERIFY2(overlap.isEmpty(), qPrintable(describe(a) + " lies over " + describe(b)));
      }
    }
  }

  // Tab and Shift+Tab scroll each control they reach into sight, where a screen is longer than
  // the window.
  void theFocusIsScrolledIntoSight_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<bool>("backwards");
    for (const char* s : {"pro", "settings", "passwordGenerator", "checksumGenerator"}) {
      QTest::newRow(qPrintable(QString("%1, Tab").arg(s))) << s << false;
      QTest::newRow(qPrintable(QString("%1, Shift+Tab").arg(s))) << s << true;
    }
  }
  void theFocusIsScrolledIntoSight() {
    QFETCH(QString, section);
    QFETCH(bool, backwards);
    show(section, "de");
    if (section == "pro") QTRY_VERIFY(item("argon2Radio") != nullptr);
    QList<QQuickItem*> reached;
    bool scrolled = false;
    for (int i = 0; i < 80; ++i) {
      QTest::keyClick(window, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                      backwards ? Qt::ShiftModifier : Qt::NoModifier);
      QVERIFY(QQuickTest::qWaitForPolish(window));
      QQuickItem* focus = window->activeFocusItem();
      QVERIFY(focus != nullptr);
      if (!reached.isEmpty() && focus == reached.first()) break;
      reached << focus;
      QQuickItem* scroller = scrollerOf(focus);
      if (scroller == nullptr) continue;
      scrolled = scrolled || scroller->property("contentY").toDouble() > 0;
      const QRectF shown = sceneRect(scroller).adjusted(-1, -1, 1, 1);
      QVERIFY2(shown.contains(sceneRect(focus)), qPrintable(describe(focus) + " out of sight"));
    }
    // The screen is longer than the window at this size, so some control needed the scrolling.
    QVERIFY(scrolled);
  }
};

QTEST_MAIN(TestLargeFont)
#include "tst_large_font.moc"
