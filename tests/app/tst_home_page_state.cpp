// The navigation state without a window: sections by name, the side menu's entries in order, and
// the rules by which each is shown, highlighted and activated.
#include <QSignalSpy>
#include <QtTest>

#include "pages/home_page_state.h"

using namespace zelk;

namespace {

// Looks an entry up by its action, such as "pro", which differs from its name, "menuPro". The
// first match wins, and an action that no entry has gives nullptr. The entry belongs to the state,
// so the pointer must not outlive it.
MenuEntry* entryByAction(const HomePageState& state, const QString& action) {
  for (MenuEntry* entry : state.entries()) {
    if (entry->action() == action) return entry;
  }
  return nullptr;
}

}  // namespace

// Each test builds its own HomePageState on the stack, so no section, mode or open group carries
// over from one row to the next. The state is driven in two ways, by showSection() with a name and
// by activate() on an entry, and is then read back through its getters and the entries.
class TestHomePageState : public QObject {
  Q_OBJECT

 private slots:
  void sectionsAreShownByName_data() {
    QTest::addColumn<QString>("before");  // shown first, where given
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("section");
    QTest::addColumn<bool>("pro");
    QTest::newRow("home") << ""
                          << "home" << true << "home" << false;
    QTest::newRow("encryption is standard") << ""
                                            << "encryption" << true << "encryption" << false;
    // "pro" is accepted as a name but is not a section of its own: it shows the encryption section
    // and turns the pro mode on.
    QTest::newRow("pro") << ""
                         << "pro" << true << "encryption" << true;
    QTest::newRow("decryption") << ""
                                << "decryption" << true << "decryption" << false;
    QTest::newRow("settings") << ""
                              << "settings" << true << "settings" << false;
    QTest::newRow("password checker") << ""
                                      << "passwordChecker" << true << "passwordChecker" << false;
    QTest::newRow("password generator")
        << ""
        << "passwordGenerator" << true << "passwordGenerator" << false;
    QTest::newRow("checksum generator")
        << ""
        << "checksumGenerator" << true << "checksumGenerator" << false;
    // Only the name "encryption" is seen to turn the mode off again. The two rows after this one
    // go from "pro" to another section and still expect the pro mode.
    QTest::newRow("standard after pro") << "pro"
                                        << "encryption" << true << "encryption" << false;
    QTest::newRow("decryption keeps the mode") << "pro"
                                               << "decryption" << true << "decryption" << true;
    QTest::newRow("home keeps the mode") << "pro"
                                         << "home" << true << "home" << true;
    QTest::newRow("unknown") << ""
                             << "nothing" << false << "home" << false;
    QTest::newRow("empty") << ""
                           << "" << false << "home" << false;
    QTest::newRow("names are exact") << ""
                                     << "Pro" << false << "home" << false;
    // "tools" is the action of a menu entry, yet showSection() refuses it, as it opens a group and
    // shows no page.
    QTest::newRow("tools is no section") << ""
                                         << "tools" << false << "home" << false;
    // A refused name must leave both parts of the state alone: after "pro", the refused "standard"
    // still leaves encryption shown with the pro mode on.
    QTest::newRow("unknown keeps pro") << "pro"
                                       << "standard" << false << "encryption" << true;
  }
  void sectionsAreShownByName() {
    QFETCH(QString, before);
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QFETCH(QString, section);
    QFETCH(bool, pro);
    HomePageState state;
    if (!before.isEmpty()) QVERIFY(state.showSection(before));
    // Attached after the first section is shown, so that its change is not counted against a
    // refused name below.
    QSignalSpy changes(&state, &HomePageState::changed);
    QCOMPARE(state.showSection(name), accepted);
    QCOMPARE(state.selectedSectionName(), section);
    QCOMPARE(state.isProMode(), pro);
    if (!accepted) QCOMPARE(changes.count(), 0);
    // Showing a tool's section by name does not open the Tools group; that takes the Tools entry.
    QVERIFY(!state.isToolsExpanded());
    // The shown section's name leads back to it.
    HomePageState again;
    QVERIFY(again.showSection(state.shownSectionName()));
    QCOMPARE(again.selectedSectionName(), state.selectedSectionName());
  }

  void sectionNamesRoundTrip() {
    // The list is written by hand, so a section added to the enum is covered only once it is added
    // here too.
    for (ViewSection section : {ViewSection::home, ViewSection::encryption, ViewSection::decryption,
                                ViewSection::settings, ViewSection::passwordChecker,
                                ViewSection::passwordGenerator, ViewSection::checksumGenerator}) {
      QVERIFY(viewSectionFromName(viewSectionName(section)) == section);
      const bool tool = section == ViewSection::passwordChecker ||
                        section == ViewSection::passwordGenerator ||
                        section == ViewSection::checksumGenerator;
      QCOMPARE(isToolSection(section), tool);
    }
    // The pro mode has no ViewSection value, so the plain name lookup gives nothing for "pro"
    // although showSection() takes it.
    QVERIFY(!viewSectionFromName("pro").has_value());
  }

  void theMenuHasItsEntriesInOrder() {
    const struct {
      const char* name;
      const char* icon;
      const char* labelKey;
      bool expandable;
      bool onlyWithTools;
    } expected[] = {
        {"menuHome", "house", "home", false, false},
        {"menuStandard", "lock", "standard_mode", false, false},
        {"menuPro", "shield", "pro_mode", false, false},
        {"menuDecrypt", "lock_open", "decrypt", false, false},
        {"menuSettings", "gear", "settings_menu", false, false},
        {"menuTools", "wrench", "tools", true, false},
        {"menuPasswordChecker", "security", "password_checker", false, true},
        {"menuPasswordGenerator", "key", "password_generator", false, true},
        {"menuChecksumGenerator", "check_box", "checksum_generator", false, true},
    };
    HomePageState state;
    // Compared before the loop, because a failed QCOMPARE returns from the test and so keeps the
    // indexing below within the list.
    QCOMPARE(state.entries().size(), qsizetype(std::size(expected)));
    // entriesFollowThePage() finds an entry's table row by the entry's position, which needs both
    // lists to be of one length.
    QCOMPARE(HomePageState::menuTable().size(), state.entries().size());
    for (std::size_t i = 0; i < std::size(expected); ++i) {
      const MenuEntry* entry = state.entries()[qsizetype(i)];
      QCOMPARE(entry->name(), QString(expected[i].name));
      QCOMPARE(entry->iconName(), QString(expected[i].icon));
      QCOMPARE(entry->labelKey(), QString(expected[i].labelKey));
      QCOMPARE(entry->isExpandable(), expected[i].expandable);
      // In a new state the group is closed, so just the three tools start hidden.
      QCOMPARE(entry->isShown(), !expected[i].onlyWithTools);
      // As children of the state, the entries are destroyed together with it.
      QCOMPARE(entry->parent(), &state);
    }
  }

  // Entries activated one after another; then which are shown, which one is highlighted.
  void entriesFollowThePage_data() {
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("toolsOpen");
    QTest::addColumn<QString>("selected");  // the one highlighted entry, "" for none
    QTest::newRow("start") << QStringList{} << false << "menuHome";
    QTest::newRow("tools open, home stays") << QStringList{"tools"} << true << "menuHome";
    QTest::newRow("standard") << QStringList{"encryption"} << false << "menuStandard";
    QTest::newRow("pro") << QStringList{"pro"} << false << "menuPro";
    QTest::newRow("standard after pro")
        << QStringList{"pro", "encryption"} << false << "menuStandard";
    QTest::newRow("decrypt") << QStringList{"decryption"} << false << "menuDecrypt";
    QTest::newRow("settings") << QStringList{"settings"} << false << "menuSettings";
    QTest::newRow("a tool") << QStringList{"tools", "passwordGenerator"} << true
                            << "menuPasswordGenerator";
    // The group toggles: "tools" opens it, the tool's page is shown, and the second "tools" closes
    // it. The page stays, so menuChecksumGenerator is highlighted while it is itself hidden.
    QTest::newRow("a tool, group closed again")
        << QStringList{"tools", "checksumGenerator", "tools"} << false << "menuChecksumGenerator";
    // Leaving a tool's page for home does not close the group.
    QTest::newRow("home again") << QStringList{"tools", "passwordChecker", "home"} << true
                                << "menuHome";
  }
  void entriesFollowThePage() {
    QFETCH(QStringList, actions);
    QFETCH(bool, toolsOpen);
    QFETCH(QString, selected);
    HomePageState state;
    for (const QString& action : actions) {
      MenuEntry* entry = entryByAction(state, action);
      // Stops the row at a mistyped action, before the null pointer is used.
      QVERIFY2(entry != nullptr, qPrintable(action));
      entry->activate();
    }
    QCOMPARE(state.isToolsExpanded(), toolsOpen);
    QStringList highlighted;
    for (const MenuEntry* entry : state.entries()) {
      if (entry->isSelected()) highlighted << entry->name();
      // The entry's index selects its row in the static table, which tells whether it depends on
      // the group being open.
      const bool tool = HomePageState::menuTable()[state.entries().indexOf(entry)].visibility ==
                        MenuEntry::Visibility::whileToolsOpen;
      QCOMPARE(entry->isShown(), !tool || toolsOpen);
      QCOMPARE(entry->isExpanded(), entry->isExpandable() && toolsOpen);
    }
    // Comparing the whole list fails on a second highlighted entry as well as on a missing one.
    QCOMPARE(highlighted, QStringList{selected});
    // The Tools entry opens and closes its group and is never highlighted.
    QVERIFY(!entryByAction(state, "tools")->isSelected());
  }

  void entriesNotifyWhenThePageChanges() {
    HomePageState state;
    MenuEntry* tools = entryByAction(state, "tools");
    MenuEntry* checker = entryByAction(state, "passwordChecker");
    QSignalSpy toolsChanges(tools, &MenuEntry::changed);
    QSignalSpy checkerChanges(checker, &MenuEntry::changed);
    tools->activate();
    QVERIFY(tools->isExpanded());
    QVERIFY(checker->isShown());
    checker->activate();
    QVERIFY(checker->isSelected());
    // Both entries signal once for each of the two activations. Tools does so the second time too,
    // though the group stays open and Tools is never highlighted, so a signal does not prove that
    // the entry itself looks different.
    QCOMPARE(toolsChanges.count(), 2);
    QCOMPARE(checkerChanges.count(), 2);
  }
};

// Runs with a QCoreApplication, so no display is needed, and nothing that needs a GUI application
// can be used in these tests.
QTEST_GUILESS_MAIN(TestHomePageState)
#include "tst_home_page_state.moc"
