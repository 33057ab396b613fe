// Language and settings state, the text lookup with its fallbacks, and the catalogue itself.
#include <QSignalSpy>
#include <QtTest>

#include "app_language.h"
#include "app_settings.h"
#include "l10n/app_localizations.h"
#include "l10n/localized_values.h"

using namespace zelk;

// Checks the language choice, the settings flag, the text lookup and the table behind it from two
// sides: through the classes as callers use them, and by walking the raw table. The slots share no
// members and build their own objects, so none relies on another having run. A slot whose name
// ends in _data fills the rows for the slot it is named after, which Qt Test then runs once per
// row. The catalogue tests compare against lists and counts written out here, so adding, moving or
// removing a key means editing those as well.
class TestLocalization : public QObject {
  Q_OBJECT

 private slots:
  // Each row pairs an ordered list of system languages with the code expected from it. A supported
  // language further down the list is not picked up: nl-NL followed by de-DE gives en, not de. The
  // region is ignored, as de-AT gives de, and an empty list or the C locale ends in en.
  void systemLocaleMapsToTheSixLanguages_data() {
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<QString>("expected");
    QTest::newRow("de-AT") << QStringList{"de-AT", "en-US"} << "de";
    QTest::newRow("pt-BR") << QStringList{"pt-BR"} << "pt";
    QTest::newRow("en-US") << QStringList{"en-US"} << "en";
    QTest::newRow("fr-CA") << QStringList{"fr-CA"} << "fr";
    QTest::newRow("it-CH") << QStringList{"it-CH"} << "it";
    QTest::newRow("es") << QStringList{"es"} << "es";
    QTest::newRow("nl-NL") << QStringList{"nl-NL", "de-DE"} << "en";
    QTest::newRow("ja-JP") << QStringList{"ja-JP"} << "en";
    QTest::newRow("zh-Hans-CN") << QStringList{"zh-Hans-CN"} << "en";
    QTest::newRow("C (LANG=C.UTF-8)") << QStringList{"C"} << "en";
    QTest::newRow("none") << QStringList{} << "en";
  }
  // Sends each row through the static mapping and through the constructor, so the two cannot drift
  // apart: a new object has to start with the code that _getSystemLocale() returns for the same
  // list.
  void systemLocaleMapsToTheSixLanguages() {
    QFETCH(QStringList, uiLanguages);
    QFETCH(QString, expected);
    QCOMPARE(AppLanguage::_getSystemLocale(uiLanguages), expected);
    QCOMPARE(AppLanguage(uiLanguages, nullptr).locale(), expected);
  }

  // A spy records one entry per emission, so its count tells whether a setter stayed silent. Both
  // classes are held to the same rule: a signal for a real change, none for a repeated value.
  void changesNotifyOnlyWhenTheValueChanges() {
    AppLanguage language(QStringList{"de-DE"}, nullptr);
    QSignalSpy languageSpy(&language, &AppLanguage::localeChanged);
    // The constructor has already turned de-DE into de, so this sets the current value again.
    language.changeLanguage("de");
    QCOMPARE(languageSpy.count(), 0);
    language.changeLanguage("it");
    QCOMPARE(languageSpy.count(), 1);
    QCOMPARE(language.locale(), QString("it"));
    language.changeLanguage("nl");  // not one of the six: ignored
    // The count runs over the whole life of the spy, so it stays at 1 when the rejected code adds
    // no emission to the one from "it".
    QCOMPARE(languageSpy.count(), 1);

    AppSettings settings;
    QSignalSpy settingsSpy(&settings, &AppSettings::useOnScreenKeyboardChanged);
    // The flag starts as false, which makes the first setter call below a repeat. Of the two calls
    // with true only the first is a change, hence the final count of 1.
    QCOMPARE(settings.useOnScreenKeyboard(), false);
    settings.setUseOnScreenKeyboard(false);
    QCOMPARE(settingsSpy.count(), 0);
    settings.setUseOnScreenKeyboard(true);
    settings.setUseOnScreenKeyboard(true);
    QCOMPARE(settingsSpy.count(), 1);
    QCOMPARE(settings.useOnScreenKeyboard(), true);
  }

  // Follows the lookup chain step by step: the language's own text, then the English one, then the
  // key. An unknown key therefore comes back as itself, not as an empty string.
  void lookupFallsBackToEnglishThenToTheKey() {
    AppLocalizations german("de");
    QCOMPARE(german.translate("error"), QString("Fehler"));
    QCOMPARE(german.translate("no_such_key"), QString("no_such_key"));
    AppLocalizations swissItalian("it-CH");  // the region plays no part
    QCOMPARE(swissItalian.translate("error"), QString("Errore"));
    // clear_cache is one of the keys Italian lacks, so English steps in for this single text
    // although the language itself is supported.
    QCOMPARE(swissItalian.translate("clear_cache"), QString("Clear Cache"));
    AppLocalizations dutch("nl");
    // Constructing with an unsupported code is allowed; the lookup then answers in English.
    QCOMPARE(dutch.translate("error"), QString("Error"));
    // translate() hands the {COUNT} marker back as it stands, so putting in a number is up to the
    // caller.
    QCOMPARE(AppLocalizations("de").translate("password_checker_leaked_count"),
             QString::fromUtf8("⚠ Ihr Passwort ist bereits {COUNT} mal geleakt!"));

    AppLocalizationsDelegate delegate;
    // Only the language part counts here too, so de-AT passes. nl is turned down, although
    // AppLocalizations can be constructed with it.
    QVERIFY(delegate.isSupported("de-AT"));
    QVERIFY(delegate.isSupported("pt"));
    QVERIFY(!delegate.isSupported("nl"));
    QVERIFY(!delegate.shouldReload(delegate));
    // The unique_ptr deletes the loaded object at the end, also when a failed comparison leaves
    // the function early.
    std::unique_ptr<AppLocalizations> loaded(delegate.load("fr"));
    QCOMPARE(loaded->locale(), QString("fr"));
  }

  // Pins the shape of the table: six languages in a fixed order, with the same keys in the same
  // order, apart from the known Italian gaps. The English keys serve as the reference for the
  // other languages, so they are checked first by number, landmarks and tail.
  void catalogueHasEveryKeyInOrder() {
    const auto& table = localizedValuesTable();
    // A failed QCOMPARE returns at once, so the indexing of table and codes below is reached only
    // with six entries.
    QCOMPARE(int(table.size()), 6);
    const QStringList codes = {"en", "de", "it", "fr", "es", "pt"};
    QStringList english;
    // Position 0 is taken to be English; the loop further down confirms it by its code.
    for (const auto& [key, text] : table[0].texts) english << key;
    // The catalogue, then the program's own texts, in every language.
    const QStringList own = {"containers_on_their_own",
                             "replace_dialog_title",
                             "replace_dialog_title_many",
                             "replace_exists_one",
                             "replace_exists_many",
                             "replace",
                             "replace_all",
                             "keep_both",
                             "cancel",
                             "cancelled",
                             "wrong_password_hint",
                             "files_locked_during_job",
                             "quit_dialog_title",
                             "quit_while_running",
                             "stop_and_quit",
                             "keep_running",
                             "show_password",
                             "hide_password",
                             "collapse_menu",
                             "expand_menu",
                             "copy",
                             "close",
                             "backspace",
                             "keyboard_opener",
                             "password_strength",
                             "deriving_key",
                             "verify",
                             "verification_started",
                             "verification_intact",
                             "argon2_iterations_full",
                             "argon2_memory_full",
                             "argon2_parallelism_full",
                             "show_in_folder",
                             "folder_not_encrypted",
                             "path_missing",
                             "remove_file",
                             "each_file_own_container",
                             "batch_progress",
                             "batch_file_done",
                             "batch_summary",
                             "batch_summary_all",
                             "batch_cancelled_summary",
                             "batch_outcomes_title",
                             "update_no_address"};
    // 114 catalogue keys and the 44 in own make 158. The size is compared before the indexing
    // below, since a short list would put english[113] past its end.
    QCOMPARE(english.size(), 114 + own.size());
    QCOMPARE(english.first(), QString("app_title"));
    QCOMPARE(english[113], QString("home_view_decrypt_description"));
    // Everything from index 114 on must equal own, order included, so a new program text goes to
    // the same place in the table and in that list.
    QCOMPARE(english.mid(114), own);
    // These 11 gaps are listed by name; the filter in the loop adds the keys of three tools by
    // their prefixes.
    const QStringList italianGaps = {"clear_cache",
                                     "clear_cache_confirm_title",
                                     "clear_cache_confirm_message",
                                     "clear_cache_success",
                                     "clear_cache_error",
                                     "standard_encryption_title",
                                     "standard_encryption_description",
                                     "pro_encryption_title",
                                     "pro_encryption_description",
                                     "decryption_title",
                                     "decryption_description"};
    for (std::size_t i = 0; i < table.size(); ++i) {
      QCOMPARE(QString(table[i].code), codes[int(i)]);
      QStringList keys;
      for (const auto& [key, text] : table[i].texts) {
        keys << key;
        // No text may hold a line break. The key is the failure message, so the offending entry is
        // named.
        QVERIFY2(!QString::fromUtf8(text).contains('\n'), key);
      }
      QStringList expected = english;
      if (codes[int(i)] == "it") {
        // Removing keys from the English list keeps the order of the rest, which the comparison
        // below needs. password_strength stays in, as it begins with none of the three prefixes.
        expected.removeIf([&](const QString& k) {
          return italianGaps.contains(k) || k.startsWith("password_checker_") ||
                 k.startsWith("password_generator_") || k.startsWith("checksum_generator_");
        });
        // Italian has 72 of the 114 catalogue keys, so the filter must have dropped 42: 11 by name
        // and 31 by prefix. A prefix that catches more than that shows up here, before the table
        // is compared.
        QCOMPARE(expected.size(), 72 + own.size());
      }
      // For i = 0 this compares English with itself; the checks ahead of the loop are what pin
      // that list.
      QCOMPARE(keys, expected);
    }
    // Every key resolves in Italian; the missing ones in English.
    AppLocalizations italian("it");
    // One key dropped by prefix and one listed by name, so both kinds of gap are seen to reach the
    // English text.
    QCOMPARE(italian.translate("checksum_generator_title"), QString("Checksum Generator"));
    QCOMPARE(italian.translate("decryption_description"),
             QString("Decrypt your .zelk files here."));
  }

  void quotedTextsAreExact_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("texts");  // en, de, it, fr, es, pt; "-" where absent
    // Names the row after its key, so a failure shows which text is off. Six texts have to be
    // passed each time, because the test indexes the list by language position without looking at
    // its length.
    auto row = [](const char* key, std::initializer_list<const char*> texts) {
      QStringList list;
      for (const char* t : texts) list << QString::fromUtf8(t);
      QTest::newRow(key) << QString(key) << list;
    };
    row("app_title",
        {"ZELK Suite", "ZELK Suite", "ZELK Suite", "ZELK Suite", "ZELK Suite", "ZELK Suite"});
    row("only_zelk_allowed",
        {"Only .zelk files allowed!", "Nur .zelk-Dateien erlaubt!", "Solo file .zelk consentiti!",
         "Seuls les fichiers .zelk sont autorisés!", "¡Solo se permiten archivos .zelk!",
         "Apenas arquivos .zelk são permitidos!"});
    // The "-" agrees with the Italian gaps of the catalogue test; giving Italian this text means
    // changing the list and the count of 72 there as well.
    row("decryption_description",
        {"Decrypt your .zelk files here.", "Entschlüsseln Sie hier Ihre .zelk-Dateien.", "-",
         "Déchiffrez vos fichiers .zelk ici.", "Desencripta tus archivos .zelk aquí.",
         "Descriptografe seus arquivos .zelk aqui."});
    row("start_with_zelk",
        {"Get started with ZELK Encryption Suite", "Starten mit ZELK Encryption Suite",
         "Inizia con ZELK Encryption Suite", "Commencer avec ZELK Encryption Suite",
         "Empezar con ZELK Encryption Suite", "Começar com ZELK Encryption Suite"});
    row("home_view_title",
        {"Get started with ZELK Encryption Suite", "Starten mit ZELK Encryption Suite",
         "Inizia con ZELK Encryption Suite", "Commencer avec ZELK Encryption Suite",
         "Empezar con ZELK Encryption Suite", "Começar com ZELK Encryption Suite"});
    row("standard_mode", {"Standard", "Standard", "Standard", "Standard", "Estándar", "Padrão"});
    row("show_in_folder",
        {"Show in folder", "Im Ordner anzeigen", "Mostra nella cartella",
         "Afficher dans le dossier", "Mostrar en la carpeta", "Mostrar na pasta"});
    row("pro_mode", {"Pro-Modus", "Pro-Modus", "Pro", "Pro", "Pro", "Pro"});
    row("password_checker_leaked_count",
        {"⚠ Your password has appeared {COUNT} times in leaks!",
         "⚠ Ihr Passwort ist bereits {COUNT} mal geleakt!", "-",
         "⚠ Votre mot de passe est apparu {COUNT} fois dans les leaks!",
         "⚠ Tu contraseña ha aparecido {COUNT} veces en filtraciones!",
         "⚠ Sua senha já apareceu {COUNT} vezes em vazamentos!"});
    // The trailing space in this row and the next two is part of the text. The comparison is
    // exact, so a table entry without it fails.
    row("update_info_current_version",
        {"Current Version: ", "Aktuelle Version: ", "Versione corrente: ", "Version actuelle: ",
         "Versión actual: ", "Versão atual: "});
    row("update_info_latest_version",
        {"Latest Version: ", "Neueste Version: ", "Ultima versione: ", "Dernière version: ",
         "Última versión: ", "Última versão: "});
    row("update_info_release_date",
        {"Release Date: ", "Release-Datum: ", "Data di rilascio: ", "Date de sortie: ",
         "Fecha de lanzamiento: ", "Data de lançamento: "});
    row("error", {"Error", "Fehler", "Errore", "Erreur", "Error", "Erro"});
    row("chunk_size",
        {"Chunk (MB)", "Chunk (MB)", "Chunk (MB)", "Chunk (MB)", "Chunk (MB)", "Chunk (MB)"});
    row("algorithm_chacha20",
        {"ChaCha20", "ChaCha20", "ChaCha20", "ChaCha20", "ChaCha20", "ChaCha20"});
    row("pbkdf2_iterations_full", {"PBKDF2 Iterations (50k–200k)", "", "", "", "", ""});
    // What a screen reader says for the controls drawn as icons alone.
    row("show_password", {"Show password", "Passwort anzeigen", "Mostra password",
                          "Afficher le mot de passe", "Mostrar contraseña", "Mostrar senha"});
    row("collapse_menu", {"Collapse menu", "Menü einklappen", "Comprimi menu", "Réduire le menu",
                          "Contraer menú", "Recolher menu"});
  }
  // Reads the catalogue directly and not through translate(), whose English fallback would hide a
  // gap: for decryption_description, Italian would answer with the English sentence.
  void quotedTextsAreExact() {
    QFETCH(QString, key);
    QFETCH(QStringList, texts);
    const auto& catalogue = AppLocalizations::_localizedValues();
    const QStringList codes = {"en", "de", "it", "fr", "es", "pt"};
    for (int i = 0; i < codes.size(); ++i) {
      // This has to come first: an empty cell means "not checked" and would otherwise be compared
      // as if it were the expected text.
      if (texts[i].isEmpty()) continue;  // only the English text is quoted
      const auto& language = catalogue[codes[i]];
      if (texts[i] == "-") {
        QVERIFY2(!language.contains(key), qPrintable(codes[i]));
      } else {
        QCOMPARE(language.value(key), texts[i]);
      }
    }
  }
};

// The guiless main creates a QCoreApplication, which is enough for signals and spies, so these
// tests need no display.
QTEST_GUILESS_MAIN(TestLocalization)
#include "tst_localization.moc"
