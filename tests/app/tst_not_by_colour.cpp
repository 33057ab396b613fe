// What the screens tell by colour they also tell otherwise, in the real window: the password's
// strength in words beside its bars (and to screen readers), the checksum's verdict and the
// breach checker's answer with an icon, and a refused value with an error mark.
#include <QtQuickTest/quicktest.h>
#include <QAccessible>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

#include "app_language.h"
#include "window_test_support.h"

using namespace zelk;

class TestNotByColour : public test::WindowTest {
  Q_OBJECT

  QString iconOf(const char* name) {
    QQuickItem* icon = item(name);
    if (icon == nullptr || !icon->isVisible()) return {};
    return icon->property("source").toUrl().fileName();
  }

 private slots:
  void initTestCase() { test::setUpUserInterface(); }
  void init() { openWindow(); }
  void cleanup() { closeWindow(); }

  // The score in words, in the window's language, beside the bars; a screen reader gets it as a
  // progress bar with those words as its name.
  void theStrengthIsWrittenBesideTheBars_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("score");
    QTest::addColumn<QString>("written");
    QTest::newRow("en, 0") << "en"
                           << "abc" << 0 << "0 of 5";
    QTest::newRow("en, 3") << "en"
                           << "Abcdefghij" << 3 << "3 of 5";
    QTest::newRow("de, 5") << "de"
                           << "Abcdefghij1!" << 5 << "5 von 5";
    QTest::newRow("it, 1") << "it"
                           << "abcdefgh" << 1 << "1 su 5";
    QTest::newRow("fr, 2") << "fr"
                           << "Abcdef" << 2 << "2 sur 5";
    QTest::newRow("es, 4") << "es"
                           << "Abcdefghi1" << 4 << "4 de 5";
    QTest::newRow("pt, 3") << "pt"
                           << "abcdef1!" << 3 << "3 de 5";
  }
  void theStrengthIsWrittenBesideTheBars() {
    QFETCH(QString, language);
    QFETCH(QString, password);
    QFETCH(int, score);
    QFETCH(QString, written);
    applyStartOptions(*engine, "encryption", language);
    type("passwordFieldInput", password);
    QQuickItem* indicator = item("strengthIndicator");
    QTRY_VERIFY(indicator->isVisible());
    QCOMPARE(indicator->property("score").toInt(), score);
    QQuickItem* text = item("strengthText");
    QVERIFY(text->isVisible());
    QCOMPARE(text->property("text").toString(), written);
    // Beside the last bar, on the same line.
    QQuickItem* lastBar = item("strengthBar4");
    const QRectF bar = lastBar->mapRectToScene(QRectF(0, 0, lastBar->width(), lastBar->height()));
    const QRectF words = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
    QVERIFY(words.left() >= bar.right());
    QVERIFY(words.top() <= bar.center().y() && words.bottom() >= bar.center().y());
    // As a screen reader finds it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(indicator);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), QAccessible::ProgressBar);
    QCOMPARE(accessible->text(QAccessible::Name), written);
    // The words follow a change of language, and each edit (a digit earns a point where there
    // was none).
    applyStartOptions(*engine, "", "de");
    QCOMPARE(text->property("text").toString(), QString("%1 von 5").arg(score));
    QTest::keyClick(window, '7');
    const int after = indicator->property("score").toInt();
    if (!password.contains(QRegularExpression("[0-9]"))) QCOMPARE(after, score + 1);
    QCOMPARE(text->property("text").toString(), QString("%1 von 5").arg(after));
    QCOMPARE(accessible->text(QAccessible::Name), QString("%1 von 5").arg(after));
  }

  // A match shows the check mark, a mismatch the error mark, beside the verdict.
  void theChecksumVerdictHasAnIcon() {
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString path = scratch.filePath("fox.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("The quick brown fox jumps over the lazy dog");
    file.close();
    page->toggleTools();
    page->showSection("checksumGenerator");
    drop("checksumFileArea", {path.toStdString()});
    QTRY_VERIFY(item("fileAreaSummary")->isVisible());
    click("checksumButton");
    QTRY_VERIFY_WITH_TIMEOUT(item("checksumResultCard")->isVisible(), 60000);
    QVERIFY(iconOf("checksumVerdictIcon").isEmpty());
    type("expectedFieldInput", "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");
    QTRY_VERIFY(item("checksumVerdict")->isVisible());
    QCOMPARE(iconOf("checksumVerdictIcon"), QString("check_circle_success.svg"));
    QTest::keyClick(window, 'X');
    QCOMPARE(iconOf("checksumVerdictIcon"), QString("error.svg"));
  }

  // The breach checker's answer without a password is an error, and shows the error mark.
  void theBreachCheckersAnswerHasAnIcon() {
    page->toggleTools();
    page->showSection("passwordChecker");
    QVERIFY(!item("resultCard")->isVisible());
    click("checkButton");
    QTRY_VERIFY(item("resultCard")->isVisible());
    QCOMPARE(textOf("resultText"), QString("Please enter a password."));
    QCOMPARE(iconOf("resultIcon"), QString("error.svg"));
  }

  // A refused value in a field shows the error mark beside its message.
  void aRefusedValueHasAnErrorMark() {
    page->showSection("pro");
    QTRY_VERIFY(item("iterationsField") != nullptr);
    QQuickItem* field = item("iterationsField");
    QVERIFY(!test::findItem(field, "errorIcon")->isVisible());
    click("iterationsFieldInput");
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, 'x');
    QQuickItem* error = test::findItem(field, "errorText");
    QTRY_VERIFY(error->isVisible());
    QVERIFY(!error->property("text").toString().isEmpty());
    QQuickItem* mark = test::findItem(field, "errorIcon");
    QVERIFY(mark->isVisible());
    QCOMPARE(mark->property("source").toUrl().fileName(), QString("error.svg"));
    const QRectF at = mark->mapRectToScene(QRectF(0, 0, mark->width(), mark->height()));
    const QRectF words = error->mapRectToScene(QRectF(0, 0, error->width(), error->height()));
    QVERIFY(words.left() >= at.right());
  }
};

QTEST_MAIN(TestNotByColour)
#include "tst_not_by_colour.moc"
