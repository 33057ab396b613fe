// The file-open dialog as the user meets it: opened from the screens of the real window, driven in
// the dialog itself (names typed in its file-name field, files clicked in its view), accepted or
// cancelled. Several files come back where the screen asks for several and one where it asks for
// one; the window stays usable while the dialog is open; nothing of the dialog, its
// file-information thread included, outlives its closing or the screen that opened it.
#include <QtQuickTest/quicktest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "app_language.h"
#include "look_support.h"
#include "pages/checksum_generator_view_state.h"
#include "pages/decryption_view_state.h"
#include "pages/encryption_view_state.h"
#include "services/file_picker_service.h"
#include "services/transient_messages.h"
#include "window_test_support.h"

using namespace zelk;
namespace fs = std::filesystem;

namespace {

// Threads of this process whose name is that of a file model's information thread (Qt's widget
// dialog names it QFileInfoGatherer, Qt Quick's dialog FileInfoThread; the kernel keeps the first
// 15 characters of a name).
int fileInfoThreads() {
  int count = 0;
  const QDir tasks("/proc/self/task");
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(task + "/comm"));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().contains("FileInfo")) ++count;
  }
  return count;
}

enum class Choice { typedInFolder, typedAsPaths, clickedInView };
enum class Close { cancelButton, escape, closedWindow };

}  // namespace

Q_DECLARE_METATYPE(Choice)
Q_DECLARE_METATYPE(Close)

class TestFileDialog : public test::WindowTest {
  Q_OBJECT

  // The user's configuration folder, as the program sees it.
  QTemporaryDir config;

  EncryptionViewState* encryption() {
    return content()->property("viewState").value<EncryptionViewState*>();
  }
  DecryptionViewState* decryption() {
    return content()->property("viewState").value<DecryptionViewState*>();
  }
  QString pathOf(const char* name) { return QString::fromStdString((dir / name).string()); }
  void makeFile(const char* name) { std::ofstream(dir / name, std::ios::binary) << name; }

  // Opens the shown screen's dialog with a click on its file area, and waits until it shows.
  QFileDialog* openDialog(const char* area, FilePickerService* (TestFileDialog::*picker)()) {
    click(area);
    FilePickerService* service = (this->*picker)();
    if (service == nullptr || !QTest::qWaitFor([&] { return service->isOpen(); }, 10000)) {
      return nullptr;
    }
    QFileDialog* dialog = service->dialog();
    if (!QTest::qWaitForWindowExposed(dialog, 10000)) return nullptr;
    return dialog;
  }
  FilePickerService* encryptionPicker() { return encryption()->filePicker(); }
  FilePickerService* decryptionPicker() { return decryption()->filePicker(); }
  ChecksumGeneratorViewState* checksum() {
    return content()->property("viewState").value<ChecksumGeneratorViewState*>();
  }
  FilePickerService* checksumPicker() { return checksum()->filePicker(); }

  QLineEdit* nameField(QFileDialog* dialog) {
    return dialog->findChild<QLineEdit*>("fileNameEdit");
  }
  QPushButton* button(QFileDialog* dialog, QDialogButtonBox::StandardButton which) {
    auto* box = dialog->findChild<QDialogButtonBox*>("buttonBox");
    return box != nullptr ? box->button(which) : nullptr;
  }
  // What the user types into the file-name field, then Return.
  void typeName(QFileDialog* dialog, const QString& text) {
    QLineEdit* field = nameField(dialog);
    QVERIFY(field != nullptr && field->isVisible());
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
  }
  // Goes into `folder` as the user does: its path typed into the file-name field.
  void goTo(QFileDialog* dialog, const fs::path& folder) {
    typeName(dialog, QString::fromStdString(folder.string()));
    QTRY_COMPARE(QDir(dialog->directory()).canonicalPath(),
                 QDir(QString::fromStdString(folder.string())).canonicalPath());
  }
  // The dialog's view of the files, as shown.
  QAbstractItemView* shownView(QFileDialog* dialog) {
    for (const char* name : {"listView", "treeView"}) {
      auto* view = dialog->findChild<QAbstractItemView*>(name);
      if (view != nullptr && view->isVisible()) return view;
    }
    return nullptr;
  }
  // Clicks the named files in the dialog's view, the first plainly and the others with Ctrl, as
  // the user picks several.
  void clickFiles(QFileDialog* dialog, const QStringList& names) {
    QAbstractItemView* view = shownView(dialog);
    QVERIFY(view != nullptr);
    auto find = [&](const QString& name) {
      QAbstractItemModel* model = view->model();
      for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, view->rootIndex());
        if (index.data().toString() == name) return index;
      }
      return QModelIndex();
    };
    for (const QString& name : names) {
      // The folder is read on the model's own thread: its rows come in later.
      QTRY_VERIFY_WITH_TIMEOUT(find(name).isValid(), 20000);
    }
    bool first = true;
    for (const QString& name : names) {
      const QModelIndex index = find(name);
      view->scrollTo(index);
      const QRect place = view->visualRect(index);
      QVERIFY2(place.isValid(), qPrintable(name));
      QTest::mouseClick(view->viewport(), Qt::LeftButton,
                        first ? Qt::NoModifier : Qt::ControlModifier, place.center());
      first = false;
    }
  }

 private slots:
  void initTestCase() {
    QVERIFY(config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    test::setUpUserInterface();
  }

  void init() { openWindowWithFolder("zelk-file-dialog"); }

  void cleanup() { closeWindowAndFolder(); }

  // Three files chosen in the encryption screen's dialog: the list has those three, in the order
  // the dialog gives them. One name has a space, one no dot (every file is admitted).
  void threeFilesChosenInTheDialogAreAdded_data() {
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<QStringList>("expected");
    const QStringList typed = {"delta", "alpha.txt", "beta gamma.txt"};
    QTest::newRow("names typed in their folder") << Choice::typedInFolder << typed;
    QTest::newRow("full paths typed") << Choice::typedAsPaths << typed;
    QTest::newRow("clicked with Ctrl in the view")
        << Choice::clickedInView << QStringList{"alpha.txt", "beta gamma.txt", "delta"};
  }
  void threeFilesChosenInTheDialogAreAdded() {
    QFETCH(Choice, choice);
    QFETCH(QStringList, expected);
    for (const char* name : {"alpha.txt", "beta gamma.txt", "delta", "other.txt"}) makeFile(name);
    page->showSection("encryption");
    QFileDialog* dialog = openDialog("encryptionFileArea", &TestFileDialog::encryptionPicker);
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
    QSignalSpy added(encryption(), &EncryptionViewState::filesAdded);
    switch (choice) {
      case Choice::typedInFolder:
        goTo(dialog, dir);
        typeName(dialog, "\"delta\" \"alpha.txt\" \"beta gamma.txt\"");
        break;
      case Choice::typedAsPaths: {
        QString names;
        for (const QString& name : expected) names += "\"" + pathOf(qPrintable(name)) + "\" ";
        typeName(dialog, names);
        break;
      }
      case Choice::clickedInView:
        goTo(dialog, dir);
        clickFiles(dialog, expected);
        QTest::mouseClick(button(dialog, QDialogButtonBox::Open), Qt::LeftButton);
        break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 20000);
    QStringList paths;
    for (const QString& name : expected) paths << pathOf(qPrintable(name));
    if (choice == Choice::clickedInView) {
      // The view reports its selection in its own order; the screen keeps that order.
      QStringList shown = encryption()->fileList();
      shown.sort();
      QCOMPARE(shown, paths);
    } else {
      QCOMPARE(encryption()->fileList(), paths);
    }
    QCOMPARE(encryption()->fileCount(), 3);
    QTRY_VERIFY(!encryption()->filePicker()->isOpen());
  }

  // The decryption screen takes several containers from its dialog, as the encryption screen
  // takes several files.
  void theDecryptionScreensDialogChoosesSeveral() {
    for (const char* name : {"one.zelk", "two.zelk"}) makeFile(name);
    page->showSection("decryption");
    QFileDialog* dialog = openDialog("decryptionFileArea", &TestFileDialog::decryptionPicker);
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
    QSignalSpy picked(decryption()->filePicker(), &FilePickerService::picked);
    goTo(dialog, dir);
    clickFiles(dialog, {"one.zelk", "two.zelk"});
    QTest::mouseClick(button(dialog, QDialogButtonBox::Open), Qt::LeftButton);
    QTRY_COMPARE(picked.count(), 1);
    QCOMPARE(decryption()->selectedFiles(), (QStringList{pathOf("one.zelk"), pathOf("two.zelk")}));
  }

  // Where the screen asks for one file, the dialog gives one: a second click replaces the first.
  void theChecksumToolsDialogChoosesOneFile() {
    for (const char* name : {"one.bin", "two.bin"}) makeFile(name);
    page->toggleTools();
    page->showSection("checksumGenerator");
    QFileDialog* dialog = openDialog("checksumFileArea", &TestFileDialog::checksumPicker);
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    QSignalSpy picked(checksum()->filePicker(), &FilePickerService::picked);
    goTo(dialog, dir);
    clickFiles(dialog, {"one.bin", "two.bin"});
    QTest::mouseClick(button(dialog, QDialogButtonBox::Open), Qt::LeftButton);
    QTRY_COMPARE(picked.count(), 1);
    QCOMPARE(picked.first().first().toStringList(), QStringList{pathOf("two.bin")});
    QCOMPARE(checksum()->selectedFile(), pathOf("two.bin"));
  }

  // However the dialog is closed without a choice, the list stays as it was, with no message.
  void aCancelledDialogLeavesTheListAsItWas_data() {
    QTest::addColumn<Close>("close");
    QTest::newRow("Cancel") << Close::cancelButton;
    QTest::newRow("Escape") << Close::escape;
    QTest::newRow("window closed") << Close::closedWindow;
  }
  void aCancelledDialogLeavesTheListAsItWas() {
    QFETCH(Close, close);
    for (const char* name : {"kept.txt", "alpha.txt"}) makeFile(name);
    page->showSection("encryption");
    encryption()->_addEncryptionFiles({pathOf("kept.txt")});
    QTRY_COMPARE(encryption()->fileCount(), 1);
    const int messages = TransientMessages::instance()->serial();
    QFileDialog* dialog = openDialog("encryptionFileArea", &TestFileDialog::encryptionPicker);
    QVERIFY(dialog != nullptr);
    QSignalSpy picked(encryption()->filePicker(), &FilePickerService::picked);
    goTo(dialog, dir);
    clickFiles(dialog, {"alpha.txt"});
    switch (close) {
      case Close::cancelButton:
        QTest::mouseClick(button(dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
        break;
      case Close::escape:
        QTest::keyClick(shownView(dialog), Qt::Key_Escape);
        break;
      case Close::closedWindow:
        QVERIFY(dialog->close());
        break;
    }
    QTRY_COMPARE(picked.count(), 1);
    QCOMPARE(picked.first().first().toStringList(), QStringList());
    QCoreApplication::processEvents();
    QCOMPARE(encryption()->fileList(), QStringList{pathOf("kept.txt")});
    QCOMPARE(TransientMessages::instance()->serial(), messages);
  }

  // The dialog does not lock the window: its fields take typing while the dialog is open.
  void theWindowStaysUsableWhileTheDialogIsOpen() {
    page->showSection("encryption");
    QFileDialog* dialog = openDialog("encryptionFileArea", &TestFileDialog::encryptionPicker);
    QVERIFY(dialog != nullptr);
    QVERIFY(!dialog->isModal());
    QCOMPARE(QGuiApplication::modalWindow(), nullptr);
    // It stays above the window it was opened from.
    QCOMPARE(dialog->windowHandle()->transientParent(), window);
    window->requestActivate();
    type("passwordFieldInput", "typed");
    QTRY_COMPARE(encryption()->password(), QString("typed"));
    QVERIFY(dialog->isVisible());
    QMetaObject::invokeMethod(dialog, "reject");
    QTRY_VERIFY(!encryption()->filePicker()->isOpen());
  }

  // Opened and closed again and again, accepted or cancelled: no thread of the dialog stays.
  void noThreadOfTheDialogOutlivesIt() {
    makeFile("alpha.txt");
    page->showSection("encryption");
    const int before = fileInfoThreads();
    for (int round = 0; round < 5; ++round) {
      QFileDialog* dialog = openDialog("encryptionFileArea", &TestFileDialog::encryptionPicker);
      QVERIFY(dialog != nullptr);
      QPointer<QFileDialog> opened = dialog;
      // Its file model reads the folder on a thread of its own, counted here while it is open.
      QTRY_COMPARE(fileInfoThreads(), before + 1);
      if (round % 2 == 0) {
        typeName(dialog, "\"" + pathOf("alpha.txt") + "\"");
      } else {
        QTest::mouseClick(button(dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
      }
      QTRY_VERIFY(opened.isNull());
      QTRY_COMPARE(fileInfoThreads(), before);
    }
    QTRY_COMPARE(encryption()->fileCount(), 3);
  }

  // What the dialog records of its use (folders, history) is not kept for the program's next
  // run: the user's configuration folder holds nothing afterwards.
  void theDialogKeepsNothingForTheNextRun() {
    makeFile("alpha.txt");
    page->showSection("encryption");
    QFileDialog* dialog = openDialog("encryptionFileArea", &TestFileDialog::encryptionPicker);
    QVERIFY(dialog != nullptr);
    QPointer<QFileDialog> opened = dialog;
    goTo(dialog, dir);
    typeName(dialog, "alpha.txt");
    QTRY_VERIFY(opened.isNull());
    QTRY_COMPARE(encryption()->fileList(), QStringList{pathOf("alpha.txt")});
    const QStringList left =
        QDir(config.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
  }

  // In the window's language, the dialog lies wholly on the screen with room for its controls,
  // and the names and details of the files (size, common types, date) are shown in full.
  void theDialogFitsAndShowsTheDetailsInFull_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("openText");
    QTest::newRow("en") << "en"
                        << "Open";
    QTest::newRow("de") << "de" << QString::fromUtf8("\u00d6ffnen");
  }
  void theDialogFitsAndShowsTheDetailsInFull() {
    QFETCH(QString, language);
    QFETCH(QString, openText);
    for (const char* name : {"holiday photos.zip", "report.pdf", "notes.txt"}) makeFile(name);
    engine->singletonInstance<AppLanguage*>(qmlTypeId("ZelkSuite", 1, 0, "AppLanguage"))
        ->changeLanguage(language);
    page->showSection("encryption");
    QFileDialog* dialog = openDialog("encryptionFileArea", &TestFileDialog::encryptionPicker);
    QVERIFY(dialog != nullptr);
    // Qt's own texts, in the window's language (the letter after & is the key that presses it).
    QCOMPARE(button(dialog, QDialogButtonBox::Open)->text().remove('&'), openText);
    QVERIFY(dialog->screen()->availableGeometry().contains(dialog->frameGeometry()));
    QVERIFY(dialog->width() >= dialog->minimumSizeHint().width());
    QVERIFY(dialog->height() >= dialog->minimumSizeHint().height());
    goTo(dialog, dir);
    auto* details = dialog->findChild<QTreeView*>("treeView");
    QVERIFY(details != nullptr && details->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(details->model()->rowCount(details->rootIndex()), 3, 20000);
    // The width each column's shown texts need, as the view measures it.
    const QAbstractItemView* view = details;
    for (int column = 0; column < details->header()->count(); ++column) {
      QTRY_VERIFY2(details->header()->sectionSize(column) >= view->sizeHintForColumn(column),
                   qPrintable(details->model()->headerData(column, Qt::Horizontal).toString()));
    }
    QMetaObject::invokeMethod(dialog, "reject");
  }

  // The dialog is drawn in the window's dark colours, its texts readable on them (4.5:1).
  void theDialogsTextsReadOnItsColours_data() {
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("text");
    QTest::addColumn<int>("background");
    const auto add = [](const char* row, QPalette::ColorGroup group, QPalette::ColorRole text,
                        QPalette::ColorRole background) {
      QTest::newRow(row) << int(group) << int(text) << int(background);
    };
    add("labels", QPalette::Active, QPalette::WindowText, QPalette::Window);
    add("names in the view", QPalette::Active, QPalette::Text, QPalette::Base);
    add("chosen names", QPalette::Active, QPalette::HighlightedText, QPalette::Highlight);
    add("buttons", QPalette::Active, QPalette::ButtonText, QPalette::Button);
    add("the window inactive", QPalette::Inactive, QPalette::Text, QPalette::Base);
    add("a button that cannot be used", QPalette::Disabled, QPalette::ButtonText, QPalette::Button);
    add("a label that cannot be used", QPalette::Disabled, QPalette::WindowText, QPalette::Window);
  }
  void theDialogsTextsReadOnItsColours() {
    QFETCH(int, group);
    QFETCH(int, text);
    QFETCH(int, background);
    page->showSection("encryption");
    QFileDialog* dialog = openDialog("encryptionFileArea", &TestFileDialog::encryptionPicker);
    QVERIFY(dialog != nullptr);
    const QPalette palette = dialog->palette();
    const auto colour = [&](int role) {
      return palette.color(QPalette::ColorGroup(group), QPalette::ColorRole(role));
    };
    // Dark, as the window is.
    QVERIFY(test::relativeLuminance(palette.color(QPalette::Window)) < 0.05);
    const double ratio = test::contrastRatio(colour(text), colour(background));
    QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
    QMetaObject::invokeMethod(dialog, "reject");
  }

  // A screen left while its dialog is open takes the dialog with it; nothing comes of it later.
  void aScreenLeftClosesItsDialog() {
    page->showSection("encryption");
    const int before = fileInfoThreads();
    QFileDialog* dialog = openDialog("encryptionFileArea", &TestFileDialog::encryptionPicker);
    QVERIFY(dialog != nullptr);
    QPointer<QFileDialog> opened = dialog;
    QPointer<FilePickerService> service = encryption()->filePicker();
    page->showSection("decryption");
    QTRY_VERIFY(service.isNull());
    QVERIFY(opened.isNull());
    QTRY_COMPARE(fileInfoThreads(), before);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      QVERIFY2(!widget->isVisible(), qPrintable(widget->metaObject()->className()));
    }
  }

  // Closing the window with the dialog open ends the program, as its event loop runs it: the
  // dialog does not keep it running on its own. (Last: the program's loop ends here.)
  void closingTheWindowEndsTheProgramWithTheDialogOpen() {
    page->showSection("encryption");
    QFileDialog* dialog = openDialog("encryptionFileArea", &TestFileDialog::encryptionPicker);
    QVERIFY(dialog != nullptr);
    bool endedByItself = true;
    QTimer::singleShot(0, window, [this] { window->close(); });
    // Only where the dialog would keep the program running: a failure, not a wait.
    QTimer::singleShot(60000, dialog, [&endedByItself] {
      endedByItself = false;
      QCoreApplication::quit();
    });
    QCoreApplication::exec();
    QVERIFY(endedByItself);
  }
};

QTEST_MAIN(TestFileDialog)
#include "tst_file_dialog.moc"
