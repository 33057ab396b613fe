// The range query of a password, in the process: the white space taken from its ends as the window
// takes it, and no copy of the password left behind in this process's memory once it has been
// asked about (against a real HTTPS server on 127.0.0.1 with its own authority).
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <optional>

#include "crypto/secure_memory.h"
#include "https_client.h"
#include "https_test_server.h"
#include "pwned_passwords.h"
#include "tools/breach_range.h"

using namespace zelk;
using namespace zelk::test;

namespace {

// Long enough that a freed copy keeps most of its bytes (the allocator writes its own links over
// the first 16 of a freed block). Only the read-only copies of the program hold it: the literals
// below, which are never copied into writable memory but by the code under test.
constexpr char kPasswordLine[] = " \t correct-horse-battery-staple-with-a-long-tail-0123456789 \n";
constexpr char kPassword[] = "correct-horse-battery-staple-with-a-long-tail-0123456789";
constexpr char16_t kPasswordUtf16[] = u"correct-horse-battery-staple-with-a-long-tail-0123456789";
// The part looked for: everything after the first 24 characters.
constexpr std::size_t kSkipped = 24;

std::string utf8Of(char32_t c) {
  return QString::fromUcs4(&c, 1).toStdString();
}

// Where in this process's writable memory the `length` bytes at `needle` stand, as "address in
// mapping" lines. Read through /proc/self/mem, which passes over what cannot be read.
QStringList placesHolding(const void* needle, std::size_t length) {
  QFile maps("/proc/self/maps");
  if (!maps.open(QIODevice::ReadOnly)) return {"cannot read /proc/self/maps"};
  const QList<QByteArray> lines = maps.readAll().split('\n');
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) return {"cannot open /proc/self/mem"};
  // Each piece is read with as much of the next one as a match can reach into.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::vector<char> buffer(kPiece + length - 1);
  QStringList places;
  for (const QByteArray& line : lines) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 2 || !fields[1].startsWith("rw")) continue;
    const QList<QByteArray> range = fields[0].split('-');
    const std::uint64_t first = range.value(0).toULongLong(nullptr, 16);
    const std::uint64_t last = range.value(1).toULongLong(nullptr, 16);
    for (std::uint64_t at = first; at < last; at += kPiece) {
      // Emptied first: where the buffer reads itself, it must not find what it read before.
      std::fill(buffer.begin(), buffer.end(), 0);
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(last - at, buffer.size()));
      const ssize_t got = ::pread(mem, buffer.data(), want, static_cast<off_t>(at));
      if (got <= 0) continue;
      const char* from = buffer.data();
      const char* end = buffer.data() + got;
      while (const void* found =
                 ::memmem(from, static_cast<std::size_t>(end - from), needle, length)) {
        const auto offset =
            static_cast<std::size_t>(static_cast<const char*>(found) - buffer.data());
        if (offset >= kPiece) break;  // the next piece's own
        places << QString("0x%1 in %2").arg(at + offset, 0, 16).arg(QString::fromUtf8(line));
        from = static_cast<const char*>(found) + 1;
      }
    }
  }
  ::close(mem);
  std::fill(buffer.begin(), buffer.end(), 0);
  return places;
}

}  // namespace

class TestPwnedPasswords : public QObject {
  Q_OBJECT

  QTemporaryDir _dir;
  TestCertificates _certificates;

 private slots:
  void initTestCase() {
    QVERIFY(_dir.isValid());
    _certificates = TestCertificates::make(_dir.path());
    QVERIFY2(_certificates.error.isEmpty(), qPrintable(_certificates.error));
  }

  // Code points at both ends and inside give the same bytes as the window's QString::trimmed():
  // every one of the Basic Multilingual Plane, where all white space is, and beyond it every
  // 251st (each trimmed password is a buffer of its own, and those cost a system call or two).
  void trimsTheWhiteSpaceTheWindowTrims() {
    int differing = 0;
    for (char32_t c = 0; c <= 0x10FFFF; c += c < 0x10000 ? 1 : 251) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const std::string one = utf8Of(c);
      const std::string text = one + one + "p" + one + "w" + one;
      const QByteArray expected = QString::fromUtf8(text).trimmed().toUtf8();
      const Secret trimmed = trimmedPassword(text);
      if (trimmed.view() !=
              std::string_view(expected.constData(), static_cast<std::size_t>(expected.size())) &&
          ++differing <= 5)
        qWarning("U+%04X: trimmed differently", static_cast<unsigned>(c));
    }
    QCOMPARE(differing, 0);
  }

  // Bytes that are not UTF-8 are never white space and are kept as they are (QString would have
  // replaced them, and the query would have been about another password).
  void keepsBytesThatAreNotUtf8_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("trimmed");
    QTest::newRow("an overlong space first")
        << QByteArray("\xC0\xA0pw") << QByteArray("\xC0\xA0pw");
    QTest::newRow("a no-break space cut short last")
        << QByteArray(" pw\xC2") << QByteArray("pw\xC2");
    QTest::newRow("an ideographic space cut short last")
        << QByteArray("pw\xE3\x80 ") << QByteArray("pw\xE3\x80");
    QTest::newRow("a lone continuation byte last")
        << QByteArray(" pw \x80") << QByteArray("pw \x80");
    QTest::newRow("an encoded surrogate first")
        << QByteArray("\xED\xA0\x80 pw") << QByteArray("\xED\xA0\x80 pw");
    QTest::newRow("beyond U+10FFFF last")
        << QByteArray("pw\xF4\x90\x80\x80") << QByteArray("pw\xF4\x90\x80\x80");
    QTest::newRow("not UTF-8 inside")
        << QByteArray("\xC2\xA0p\xFFw\xE3\x80\x80") << QByteArray("p\xFFw");
    QTest::newRow("only white space")
        << QByteArray("\t\n\v\f\r \xC2\x85\xC2\xA0\xE2\x80\xA8\xE3\x80\x80") << QByteArray();
  }
  void keepsBytesThatAreNotUtf8() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, trimmed);
    const Secret result =
        trimmedPassword(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    QCOMPARE(QByteArray(result.data(), static_cast<qsizetype>(result.size())), trimmed);
  }

  // The password, trimmed and asked about, is counted right and leaves no copy of itself in this
  // process's writable memory, freed or not, in UTF-8 or UTF-16, once its holders are gone.
  void leavesNoCopyOfThePasswordBehind() {
    const std::string suffix = rangeQueryFor(kPassword).suffix;
    HttpsTestServer server(_certificates, [&](const SeenRequest&) {
      return TestResponse{200, QByteArray::fromStdString(suffix) + ":73\r\n", {}};
    });
    qputenv("ZELK_PWNED_PASSWORDS_URL", server.base().toUtf8());
    std::optional<BreachAnswer> answer;
    {
      HttpsSettings settings;
      settings.trustedAuthorities = {_certificates.authority};
      HttpsClient client(nullptr, settings);
      const Secret line(kPasswordLine);
      const Secret password = trimmedPassword(line.view());
      checkPassword(client, password, [&](const BreachAnswer& a) { answer = a; });
      QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));
      // The search finds the password where it is still held (the line and the trimmed password).
      QVERIFY(placesHolding(kPassword + kSkipped, std::strlen(kPassword) - kSkipped).size() >= 2);
    }
    qunsetenv("ZELK_PWNED_PASSWORDS_URL");
    QCOMPARE(int(answer->kind), int(BreachAnswer::Kind::counted));
    QCOMPARE(answer->count, std::uint64_t{73});
    const QStringList utf8 = placesHolding(kPassword + kSkipped, std::strlen(kPassword) - kSkipped);
    const QStringList utf16 =
        placesHolding(kPasswordUtf16 + kSkipped, (std::size(kPasswordUtf16) - 1 - kSkipped) * 2);
    QVERIFY2(utf8.isEmpty(), qPrintable("UTF-8 copies at " + utf8.join("; ")));
    QVERIFY2(utf16.isEmpty(), qPrintable("UTF-16 copies at " + utf16.join("; ")));
  }
};

QTEST_GUILESS_MAIN(TestPwnedPasswords)
#include "tst_pwned_passwords.moc"
