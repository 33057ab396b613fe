// The checksum and password tools in the real window, opened through the side menu: files
// dropped from outside, the digest of a real file read off the screen, a typed expected value,
// the mouse on the slider and the check boxes, copies that reach the system clipboard, a
// computation cancelled by leaving the section or overtaken by a file dropped or an algorithm
// chosen with the keys (a digest shown only under its own file and algorithm), the keyboard
// alone. Any QML warning fails.
#include <QtQuickTest/quicktest.h>
#include <QAccessible>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDropEvent>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "pages/checksum_generator_view_state.h"
#include "pages/home_page_state.h"
#include "pages/password_generator_view_state.h"
#include "services/clipboard.h"
#include "services/file_picker_service.h"
#include "services/transient_messages.h"
#include "tools/password_generator.h"
#include "window_test_support.h"

using namespace zelk;
namespace fs = std::filesystem;

class TestToolsWindow : public test::WindowTest {
  Q_OBJECT

  void clickAt(QQuickItem* target, QPointF at) {
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, target->mapToScene(at).toPoint());
  }
  // Opens a tool as a user does: the Tools group, then its entry.
  void openTool(const char* entry, const char* view) {
    if (!page->isToolsExpanded()) click("menuTools");
    click(entry);
    QTRY_COMPARE(content()->objectName(), QString(view));
    QVERIFY(QQuickTest::qWaitForPolish(window));
  }
  ChecksumGeneratorViewState* checksum() {
    return content()->property("viewState").value<ChecksumGeneratorViewState*>();
  }
  PasswordGeneratorViewState* generator() {
    return content()->property("viewState").value<PasswordGeneratorViewState*>();
  }
  QString clipboardText() { return QGuiApplication::clipboard()->text(); }
  QByteArray clipboardHint() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data == nullptr ? QByteArray() : data->data(Clipboard::kPasswordManagerHint);
  }
  fs::path makeFile(const std::string& name, const std::string& content) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static QString sha256Of(const std::string& content) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(content), QCryptographicHash::Sha256)
            .toHex());
  }
  static QString digestOf(const std::string& content, const QString& algorithm) {
    const QCryptographicHash::Algorithm which = algorithm == "MD5"     ? QCryptographicHash::Md5
                                                : algorithm == "SHA-1" ? QCryptographicHash::Sha1
                                                                       : QCryptographicHash::Sha256;
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(content), which).toHex());
  }
  // A file whose digest can never be shown in a test: a sparse terabyte, far from hashed when
  // the test moves on.
  fs::path makeHugeFile(const std::string& name) {
    const fs::path path = dir / name;
    { std::ofstream(path, std::ios::binary); }
    fs::resize_file(path, std::uintmax_t{1} << 40);  // no room taken on the disk
    return path;
  }
  // Watches the checksum screen at each of its changes: whenever the card shows a digest, it
  // must be the one of the file that the "File:" line names, by the algorithm that the list
  // shows (`digests`: "File: NAME ALGORITHM" to the digest). What disagreed is in `mismatches`.
  struct ResultWatch {
    QObject guard;  // ends the connection with the test, however it leaves
    QStringList mismatches;
    int digestsShown = 0;
  };
  void watchResult(ResultWatch& watch, const QMap<QString, QString>& digests) {
    connect(
        checksum(), &ChecksumGeneratorViewState::changed, &watch.guard, [this, &watch, digests] {
          if (!item("checksumResultCard")->isVisible()) return;
          const QString shown = textOf("checksumResult");
          const QString named =
              item("fileAreaSummary")->isVisible() ? textOf("fileAreaSummary") : QString("no file");
          const QString algorithm = item("algorithmBox")->property("currentText").toString();
          ++watch.digestsShown;
          if (digests.value(named + " " + algorithm) != shown)
            watch.mismatches << named + " " + algorithm + ": " + shown;
        });
  }

  // The slider's value label (a popup, outside the visual tree of the screen).
  QObject* toolTip() { return window->findChild<QObject*>("lengthToolTip"); }
  // The visible item showing `text` under `root` in the visual tree, or null.
  static QQuickItem* findByText(QQuickItem* root, const QString& text) {
    if (root == nullptr || !root->isVisible()) return nullptr;
    if (root->property("text").toString() == text) return root;
    for (QQuickItem* child : root->childItems()) {
      if (QQuickItem* found = findByText(child, text)) return found;
    }
    return nullptr;
  }
  // Drags the slider's handle by mouse to `share` of its track (beyond 0..1: past its ends).
  void dragSlider(double share) {
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QQuickItem* slider = item("lengthSlider");
    auto* handle = slider->property("handle").value<QQuickItem*>();
    QVERIFY(handle != nullptr);
    const QPoint from = centreOf(handle);
    const double left = slider->property("leftPadding").toDouble();
    const double track = slider->width() - left - slider->property("rightPadding").toDouble();
    const QPoint to =
        slider->mapToScene(QPointF(left + track * share, slider->height() / 2)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 10; ++step) {
      QTest::mouseMove(window, from + (to - from) * step / 10);
    }
    QTRY_VERIFY(toolTip()->property("visible").toBool());
    lastToolTip = toolTip()->property("text").toString();
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
  }
  QString lastToolTip;

 private slots:
  void initTestCase() { test::setUpUserInterface(); }

  void init() { openWindowWithFolder("zelk-tools-window"); }

  void cleanup() {
    engine.reset();  // a computation still running ends before its files go
    Clipboard::instance()->setClearDelay(Clipboard::kDefaultClearDelay);
    fs::remove_all(dir);
    closeWindow();
  }

  // The road through the checksum tool with the mouse: drop, compute, compare, copy, delete.
  void checksumThroughTheWindow() {
    const std::string content = "The quick brown fox jumps over the lazy dog";
    const fs::path first = makeFile("first.txt", content);
    const fs::path second = makeFile("second.txt", "second");
    openTool("menuChecksumGenerator", "checksumGeneratorView");
    QCOMPARE(textOf("fileAreaLabel"), QString("Drag & drop or select file"));
    QVERIFY(!item("fileAreaSummary")->isVisible());
    QVERIFY(!item("deleteButton")->isVisible());
    QVERIFY(!item("checksumResultCard")->isVisible());
    QCOMPARE(item("algorithmBox")->property("currentText").toString(), QString("SHA-256"));

    drop("checksumFileArea", {first, second});
    QTRY_VERIFY(item("fileAreaSummary")->isVisible());
    QCOMPARE(textOf("fileAreaSummary"), QString("File: first.txt"));
    // The file's name takes the place of the invitation to drop one.
    QVERIFY(!item("fileAreaLabel")->isVisible());
    QVERIFY(item("deleteButton")->isVisible());
    QCOMPARE(checksum()->selectedFile(), QString::fromStdString(first.string()));

    click("checksumButton");
    QTRY_VERIFY_WITH_TIMEOUT(item("checksumResultCard")->isVisible(), 60000);
    QTRY_VERIFY(!checksum()->busy());
    const QString digest = sha256Of(content);
    QCOMPARE(textOf("checksumResult"), digest);
    QVERIFY(!item("checksumVerdict")->isVisible());

    // Upper case with blanks around still matches; the verdict follows each key.
    type("expectedFieldInput", "  " + digest.toUpper() + " ");
    QCOMPARE(checksum()->expectedValue(), "  " + digest.toUpper() + " ");
    QVERIFY(item("checksumVerdict")->isVisible());
    QCOMPARE(textOf("checksumVerdict"),
             QString::fromUtf8("✅ The computed hash matches the expected value."));
    QTest::keyClick(window, 'X');
    QCOMPARE(textOf("checksumVerdict"),
             QString::fromUtf8("❌ The computed hash does NOT match the expected value."));

    click("copyChecksumButton");
    QCOMPARE(clipboardText(), digest);
    QCOMPARE(clipboardHint(), QByteArray());
    QTRY_COMPARE(snackbar(), QString("Hash copied!"));

    click("deleteButton");
    QTRY_VERIFY(!item("fileAreaSummary")->isVisible());
    QVERIFY(!item("checksumResultCard")->isVisible());
    QCOMPARE(checksum()->selectedFile(), QString());
    QCOMPARE(textOf("fileAreaLabel"), QString("Drag & drop or select file"));
    QVERIFY(item("fileAreaLabel")->isVisible());
    // The typed value stays.
    QCOMPARE(textOf("expectedFieldInput"), "  " + digest.toUpper() + " X");
  }

  // An algorithm chosen from the drop-down takes away the digest of the one before; the next
  // press uses it.
  void theAlgorithmIsChosenFromTheList() {
    const fs::path file = makeFile("abc.txt", "abc");
    openTool("menuChecksumGenerator", "checksumGeneratorView");
    checksum()->_setSelectedFile(QString::fromStdString(file.string()));
    click("checksumButton");
    QTRY_VERIFY_WITH_TIMEOUT(!checksum()->busy(), 60000);
    const QString sha256 = textOf("checksumResult");
    QCOMPARE(sha256, QString("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));

    click("algorithmBox");
    auto* box = item("algorithmBox");
    auto* popup = box->property("popup").value<QObject*>();
    QTRY_VERIFY(popup->property("opened").toBool());
    auto* list = popup->property("contentItem").value<QQuickItem*>();
    QVERIFY(list != nullptr);
    QQuickItem* md5 = nullptr;
    QTRY_VERIFY((md5 = findByText(list, "MD5")) != nullptr);
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(md5));
    QTRY_COMPARE(checksum()->selectedAlgorithm(), QString("MD5"));
    QCOMPARE(box->property("currentText").toString(), QString("MD5"));
    // The list fades out over the screen before the button under it takes a click.
    QTRY_VERIFY(!popup->property("visible").toBool());
    QVERIFY(!item("checksumResultCard")->isVisible());
    QCOMPARE(textOf("checksumResult"), QString());

    click("checksumButton");
    QTRY_COMPARE_WITH_TIMEOUT(textOf("checksumResult"), QString("900150983cd24fb0d6963f7d28e17f72"),
                              60000);
  }

  // Without a file the card shows the message, and Copy copies exactly that.
  void withoutAFileTheMessageShowsAndCopies() {
    openTool("menuChecksumGenerator", "checksumGeneratorView");
    click("checksumButton");
    QVERIFY(!checksum()->busy());
    QVERIFY(!item("busyBar")->isVisible());
    QTRY_VERIFY(item("checksumResultCard")->isVisible());
    QCOMPARE(textOf("checksumResult"), QString("Please select a file first."));
    click("copyChecksumButton");
    QCOMPARE(clipboardText(), QString("Please select a file first."));
  }

  // While it runs: the bar with its fixed text and real progress, the spinner in the disabled
  // button; at the end the bar goes and the digest shows.
  void theBarShowsTheProgress() {
    const fs::path big = dir / "big.bin";
    {
      std::ofstream out(big, std::ios::binary);
      const std::string block(1 << 20, 'q');
      for (int i = 0; i < 256; ++i) out << block;
    }
    openTool("menuChecksumGenerator", "checksumGeneratorView");
    checksum()->_setSelectedFile(QString::fromStdString(big.string()));
    QList<double> shown;
    QObject guard;  // ends the connection with this scope, however the test leaves it
    connect(checksum(), &ChecksumGeneratorViewState::changed, &guard, [&] {
      if (item("busyBar")->isVisible()) shown << item("busyProgress")->property("value").toDouble();
    });
    click("checksumButton");
    QVERIFY(item("busyBar")->isVisible());
    QVERIFY(textOf("busyText").startsWith(QString::fromUtf8("Berechnung läuft...")));
    QVERIFY(!item("checksumButton")->isEnabled());
    QCOMPARE(textOf("checksumButton"), QString());
    QVERIFY(item("checksumSpinner")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!item("busyBar")->isVisible(), 60000);
    QVERIFY(item("checksumButton")->isEnabled());
    QCOMPARE(textOf("checksumButton"), QString("Generate Checksum"));
    QVERIFY(!item("checksumSpinner")->isVisible());
    QVERIFY(std::is_sorted(shown.begin(), shown.end()));
    QCOMPARE(shown.last(), 1.0);
    QCOMPARE(textOf("checksumResult").size(), 64);
  }

  // Leaving the section cancels the computation with its screen; back there, all is fresh.
  void leavingTheSectionCancelsTheComputation() {
    const fs::path huge = dir / "huge.bin";
    { std::ofstream(huge, std::ios::binary); }
    fs::resize_file(huge, std::uintmax_t{1} << 40);  // sparse: no room taken on the disk
    openTool("menuChecksumGenerator", "checksumGeneratorView");
    QPointer<ChecksumGeneratorViewState> state(checksum());
    state->_setSelectedFile(QString::fromStdString(huge.string()));
    click("checksumButton");
    QVERIFY(state->busy());
    QFuture<QString> running = state->computation();
    page->showSection("home");
    QTRY_VERIFY(state.isNull());
    QVERIFY(running.isCanceled());
    QTRY_VERIFY_WITH_TIMEOUT(running.isFinished(), 60000);
    openTool("menuChecksumGenerator", "checksumGeneratorView");
    QVERIFY(!checksum()->busy());
    QCOMPARE(checksum()->selectedFile(), QString());
    QVERIFY(!item("busyBar")->isVisible());
  }

  // A file dropped while a digest is computed: the computation stops at once, the card and the
  // bar go, and the button is free; a digest computed just before the drop (its report still
  // on the way while the window was held) never shows under the new name. At every moment the
  // card shows only a digest of the file the "File:" line names.
  void aDroppedFileOvertakesTheComputation() {
    const fs::path huge = makeHugeFile("huge.bin");
    const std::string content = "the file dropped last";
    const fs::path dropped = makeFile("dropped.txt", content);
    const fs::path early = makeFile("early.txt", "hashed before the drop");
    openTool("menuChecksumGenerator", "checksumGeneratorView");
    ResultWatch watch;
    watchResult(watch, {{"File: dropped.txt SHA-256", sha256Of(content)},
                        {"File: early.txt SHA-256", sha256Of("hashed before the drop")}});

    drop("checksumFileArea", {huge});
    QTRY_COMPARE(textOf("fileAreaSummary"), QString("File: huge.bin"));
    click("checksumButton");
    QVERIFY(checksum()->busy());
    QTRY_VERIFY_WITH_TIMEOUT(checksum()->progress() > 0, 60000);  // well into the file
    QFuture<QString> running = checksum()->computation();
    drop("checksumFileArea", {dropped});
    QTRY_COMPARE(textOf("fileAreaSummary"), QString("File: dropped.txt"));
    QVERIFY(running.isCanceled());
    QVERIFY(!checksum()->busy());
    QVERIFY(!item("busyBar")->isVisible());
    QVERIFY(!item("checksumResultCard")->isVisible());
    QVERIFY(item("checksumButton")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(running.isFinished(), 60000);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!item("checksumResultCard")->isVisible());

    // The expected value is compared with the dropped file's digest only.
    type("expectedFieldInput", sha256Of(content));
    click("checksumButton");
    QTRY_VERIFY_WITH_TIMEOUT(item("checksumResultCard")->isVisible(), 60000);
    QCOMPARE(textOf("checksumResult"), sha256Of(content));
    QCOMPARE(textOf("checksumVerdict"),
             QString::fromUtf8("✅ The computed hash matches the expected value."));

    // Hashed to the end on its worker, its report not yet taken in, when the next drop comes.
    drop("checksumFileArea", {early});
    QTRY_COMPARE(textOf("fileAreaSummary"), QString("File: early.txt"));
    click("checksumButton");
    QFuture<QString> finished = checksum()->computation();
    QFutureWatcher<QString> bystander;
    QSignalSpy ended(&bystander, &QFutureWatcherBase::finished);
    bystander.setFuture(finished);
    finished.waitForFinished();
    QCOMPARE(finished.resultCount(), 1);
    drop("checksumFileArea", {dropped});
    QTRY_COMPARE(textOf("fileAreaSummary"), QString("File: dropped.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);  // the report has been delivered
    QCoreApplication::sendPostedEvents();
    QVERIFY(!checksum()->busy());
    QVERIFY(!item("checksumResultCard")->isVisible());
    QVERIFY(!item("checksumVerdict")->isVisible());

    click("checksumButton");
    QTRY_VERIFY_WITH_TIMEOUT(item("checksumResultCard")->isVisible(), 60000);
    QCOMPARE(textOf("checksumResult"), sha256Of(content));
    QVERIFY2(watch.mismatches.isEmpty(), qPrintable(watch.mismatches.join("\n")));
    QVERIFY(watch.digestsShown > 0);
  }

  // The algorithm changed with the arrow keys on the focused list, with a digest shown and
  // while one is computed: the digest of the other algorithm goes at once, a running
  // computation stops, and the next press (Return on the button) hashes with the new one.
  void anAlgorithmChosenWithTheKeysOvertakesTheResult() {
    const fs::path abc = makeFile("abc.txt", "abc");
    const fs::path huge = makeHugeFile("huge.bin");
    openTool("menuChecksumGenerator", "checksumGeneratorView");
    ResultWatch watch;
    QMap<QString, QString> digests;
    for (const QString& algorithm : checksum()->algorithms())
      digests["File: abc.txt " + algorithm] = digestOf("abc", algorithm);
    watchResult(watch, digests);
    const auto focusOn = [this](const QString& control) {
      for (int i = 0; i < 40 && focused() != control; ++i) QTest::keyClick(window, Qt::Key_Tab);
      QCOMPARE(focused(), control);
    };

    drop("checksumFileArea", {abc});
    QTRY_COMPARE(textOf("fileAreaSummary"), QString("File: abc.txt"));
    focusOn("checksumButton");
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(textOf("checksumResult"), digestOf("abc", "SHA-256"), 60000);
    type("expectedFieldInput", digestOf("abc", "SHA-256"));
    QVERIFY(item("checksumVerdict")->isVisible());

    focusOn("algorithmBox");
    QTest::keyClick(window, Qt::Key_Up);
    QCOMPARE(checksum()->selectedAlgorithm(), QString("SHA-1"));
    QCOMPARE(item("algorithmBox")->property("currentText").toString(), QString("SHA-1"));
    QVERIFY(!item("checksumResultCard")->isVisible());
    QVERIFY(!item("checksumVerdict")->isVisible());
    focusOn("checksumButton");
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(textOf("checksumResult"), digestOf("abc", "SHA-1"), 60000);
    QCOMPARE(textOf("checksumVerdict"),
             QString::fromUtf8("❌ The computed hash does NOT match the expected value."));

    drop("checksumFileArea", {huge});
    QTRY_COMPARE(textOf("fileAreaSummary"), QString("File: huge.bin"));
    focusOn("checksumButton");
    QTest::keyClick(window, Qt::Key_Return);
    QVERIFY(checksum()->busy());
    QTRY_VERIFY_WITH_TIMEOUT(checksum()->progress() > 0, 60000);
    QFuture<QString> running = checksum()->computation();
    focusOn("algorithmBox");
    QTest::keyClick(window, Qt::Key_Up);
    QCOMPARE(item("algorithmBox")->property("currentText").toString(), QString("MD5"));
    QVERIFY(running.isCanceled());
    QVERIFY(!checksum()->busy());
    QVERIFY(!item("busyBar")->isVisible());
    QVERIFY(item("checksumButton")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(running.isFinished(), 60000);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!item("checksumResultCard")->isVisible());

    drop("checksumFileArea", {abc});
    QTRY_COMPARE(textOf("fileAreaSummary"), QString("File: abc.txt"));
    focusOn("checksumButton");
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(textOf("checksumResult"), digestOf("abc", "MD5"), 60000);
    QCOMPARE(item("algorithmBox")->property("currentText").toString(), QString("MD5"));
    QVERIFY2(watch.mismatches.isEmpty(), qPrintable(watch.mismatches.join("\n")));
    QVERIFY(watch.digestsShown >= 3);
  }

  // A click on the area opens the dialog for one file; a cancel changes nothing.
  void theDialogPicksOneFileAndACancelChangesNothing() {
    openTool("menuChecksumGenerator", "checksumGeneratorView");
    checksum()->_setSelectedFile(QString::fromStdString(makeFile("kept.txt", "x").string()));
    click("checksumFileArea");
    FilePickerService* picker = checksum()->filePicker();
    QVERIFY(picker != nullptr);
    QTRY_VERIFY(picker->isOpen());
    QCOMPARE(picker->dialog()->fileMode(), QFileDialog::ExistingFile);
    QSignalSpy picked(picker, &FilePickerService::picked);
    QMetaObject::invokeMethod(picker->dialog(), "reject");
    QTRY_COMPARE(picked.count(), 1);
    QCOMPARE(textOf("fileAreaSummary"), QString("File: kept.txt"));
  }

  // The road through the password tool with the mouse: the slider, the boxes, the button, Copy.
  void passwordThroughTheWindow() {
    Clipboard::instance()->setClearDelay(60000);
    openTool("menuPasswordGenerator", "passwordGeneratorView");
    QCOMPARE(textOf("lengthLabel"), QString("Length: 12"));
    QVERIFY(!item("passwordResultBox")->isVisible());
    for (const char* box : {"lowerCaseBox", "upperCaseBox", "digitsBox", "symbolsBox"}) {
      QVERIFY2(item(box)->property("checked").toBool(), box);
    }
    QCOMPARE(textOf("lowerCaseBox"), QString("Lowercase (a-z)"));
    QCOMPARE(textOf("symbolsBox"), QString("Symbols (!@#$%^&*...)"));

    dragSlider(1.5);  // past the right end
    QCOMPARE(lastToolTip, QString("32"));
    QTRY_COMPARE(generator()->length(), 32);
    QCOMPARE(textOf("lengthLabel"), QString("Length: 32"));
    QTRY_VERIFY(!toolTip()->property("visible").toBool());

    click("generateButton");
    QTRY_VERIFY(item("passwordResultBox")->isVisible());
    const QString all = textOf("passwordResult");
    QCOMPARE(all.size(), 32);

    // Only digits: three boxes off, one on their labels' text.
    for (const char* box : {"lowerCaseBox", "upperCaseBox", "symbolsBox"}) {
      QQuickItem* target = item(box);
      clickAt(target, QPointF(target->width() - 20, target->height() / 2));
      QTRY_VERIFY2(!target->property("checked").toBool(), box);
    }
    QVERIFY(!generator()->lowerCase() && !generator()->upperCase() && !generator()->symbols());
    QVERIFY(generator()->digits());
    QCOMPARE(textOf("passwordResult"), all);  // the options alone change nothing shown

    dragSlider(0.5);
    QTRY_COMPARE(generator()->length(), 20);
    QCOMPARE(lastToolTip, QString("20"));
    click("generateButton");
    const QString digits = textOf("passwordResult");
    QCOMPARE(digits.size(), 20);
    for (const QChar c : digits) QVERIFY2(c.isDigit(), qPrintable(digits));

    click("copyPasswordButton");
    QCOMPARE(clipboardText(), digits);
    QCOMPARE(clipboardHint(), QByteArray("secret"));
    QTRY_COMPARE(snackbar(), QString("Password copied!"));

    click("digitsBox");
    QTRY_VERIFY(!generator()->digits());
    click("generateButton");
    QTRY_COMPARE(textOf("passwordResult"),
                 QString("Please select at least one character category."));
    click("copyPasswordButton");
    QCOMPARE(clipboardText(), QString("Please select at least one character category."));
    QCOMPARE(clipboardHint(), QByteArray());
  }

  // The slider's far left is the least length.
  void theSliderStopsAtTheLeastLength() {
    openTool("menuPasswordGenerator", "passwordGeneratorView");
    dragSlider(-0.5);
    QTRY_COMPARE(generator()->length(), 8);
    QCOMPARE(lastToolTip, QString("8"));
    click("generateButton");
    QCOMPARE(textOf("passwordResult").size(), 8);
  }

  // The language changes the texts, the warning shown included.
  void theWarningFollowsTheLanguage() {
    openTool("menuPasswordGenerator", "passwordGeneratorView");
    for (const char* box : {"lowerCaseBox", "upperCaseBox", "digitsBox", "symbolsBox"}) {
      click(box);
    }
    click("generateButton");
    QTRY_COMPARE(textOf("passwordResult"),
                 QString("Please select at least one character category."));
    QVERIFY(QMetaObject::invokeMethod(
        engine->singletonInstance<QObject*>(qmlTypeId("ZelkSuite", 1, 0, "AppLanguage")),
        "changeLanguage", Q_ARG(QString, "de")));
    QTRY_COMPARE(textOf("passwordResult"),
                 QString::fromUtf8("Bitte wählen Sie mindestens eine Zeichenkategorie aus."));
    QCOMPARE(textOf("lengthLabel"), QString::fromUtf8("Länge: 12"));
    QVERIFY(QMetaObject::invokeMethod(
        engine->singletonInstance<QObject*>(qmlTypeId("ZelkSuite", 1, 0, "AppLanguage")),
        "changeLanguage", Q_ARG(QString, "en")));
  }

  // With the keyboard alone: Tab reaches every control in reading order, the copy buttons once
  // there is a result.
  void tabReachesEveryControl_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("checksum") << "checksumGenerator"
                              << QStringList{"checksumFileArea", "algorithmBox",
                                             "expectedFieldInput", "checksumButton",
                                             "copyChecksumButton"};
    QTest::newRow("password") << "passwordGenerator"
                              << QStringList{"lengthSlider",      "lowerCaseBox", "upperCaseBox",
                                             "digitsBox",         "symbolsBox",   "generateButton",
                                             "copyPasswordButton"};
  }
  void tabReachesEveryControl() {
    QFETCH(QString, section);
    QFETCH(QStringList, order);
    page->showSection(section);
    QVERIFY(QQuickTest::qWaitForPolish(window));
    // A result, so that its copy button is there.
    click(section == "checksumGenerator" ? "checksumButton" : "generateButton");
    QVERIFY(QQuickTest::qWaitForPolish(window));
    // From the menu's first control, so that the chain reaches the screen from its start.
    item("menuArrow")->forceActiveFocus(Qt::TabFocusReason);
    QCOMPARE(reachedByTab(order), order);
  }

  // Space, Return and Enter act on the focused button as a click does.
  void keysActivateTheFocusedControl_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("shown");  // what the result then shows; empty: a message
    for (const auto& [name, key] :
         {std::pair{"Space", int(Qt::Key_Space)}, std::pair{"Return", int(Qt::Key_Return)},
          std::pair{"Enter", int(Qt::Key_Enter)}}) {
      QTest::addRow("%s on Generate Checksum", name)
          << "checksumGenerator"
          << "checksumButton" << key << "Please select a file first.";
      QTest::addRow("%s on Generate Password", name) << "passwordGenerator"
                                                     << "generateButton" << key << "password";
      QTest::addRow("%s on Copy of the checksum", name) << "checksumGenerator"
                                                        << "copyChecksumButton" << key << "";
      QTest::addRow("%s on Copy of the password", name) << "passwordGenerator"
                                                        << "copyPasswordButton" << key << "";
    }
  }
  void keysActivateTheFocusedControl() {
    QFETCH(QString, section);
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(QString, shown);
    Clipboard::instance()->setClearDelay(60000);
    page->showSection(section);
    QVERIFY(QQuickTest::qWaitForPolish(window));
    const bool copy = control.startsWith("copy");
    const char* result = section == "checksumGenerator" ? "checksumResult" : "passwordResult";
    if (copy) {
      click(section == "checksumGenerator" ? "checksumButton" : "generateButton");
      QVERIFY(QQuickTest::qWaitForPolish(window));
    }
    for (int i = 0; i < 40 && focused() != control; ++i) QTest::keyClick(window, Qt::Key_Tab);
    QCOMPARE(focused(), control);
    QGuiApplication::clipboard()->setText("before");
    const int before = TransientMessages::instance()->serial();
    QTest::keyClick(window, static_cast<Qt::Key>(key));
    if (copy) {
      QTRY_COMPARE(TransientMessages::instance()->serial(), before + 1);
      QCOMPARE(clipboardText(), textOf(result));
    } else if (shown == "password") {
      QTRY_COMPARE(textOf(result).size(), 12);
    } else {
      QTRY_COMPARE(textOf(result), shown);
    }
  }

  // Every stop of the screen's Tab chain names itself to a screen reader; the copy buttons say
  // "Copy".
  void everyControlHasAnAccessibleName_data() {
    QTest::addColumn<QString>("section");
    QTest::newRow("checksum") << "checksumGenerator";
    QTest::newRow("password") << "passwordGenerator";
  }
  void everyControlHasAnAccessibleName() {
    QFETCH(QString, section);
    page->showSection(section);
    QVERIFY(QQuickTest::qWaitForPolish(window));
    click(section == "checksumGenerator" ? "checksumButton" : "generateButton");
    QVERIFY(QQuickTest::qWaitForPolish(window));
    int copyButtons = 0;
    const QList<QQuickItem*> chain = screenTabChain();
    QVERIFY(!chain.isEmpty());
    QVERIFY(!chain.contains(nullptr));
    for (QQuickItem* focus : chain) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focus);
      QVERIFY2(accessible != nullptr,
               qPrintable(focus->objectName() + " " + focus->metaObject()->className()));
      const QString name = accessible->text(QAccessible::Name);
      QVERIFY2(!name.isEmpty(),
               qPrintable(focus->objectName() + " " + focus->metaObject()->className()));
      if (focus->objectName().startsWith("copy")) {
        QCOMPARE(name, QString("Copy"));
        ++copyButtons;
      }
    }
    QCOMPARE(copyButtons, 1);
  }
};

QTEST_MAIN(TestToolsWindow)
#include "tst_tools_window.moc"
