// The HTTPS client against a real HTTPS server on 127.0.0.1 with its own authority.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "https_client.h"
#include "https_test_server.h"

using namespace zelk;
using namespace zelk::test;

class TestHttpsClient : public QObject {
  Q_OBJECT

  QTemporaryDir _dir;
  TestCertificates _certificates;
  TestCertificates _otherAuthority;

  HttpsSettings trusting(const TestCertificates& certificates) {
    HttpsSettings settings;
    settings.trustedAuthorities = {certificates.authority};
    return settings;
  }

  // One GET, waited for.
  HttpsResult fetch(const QUrl& url, const HttpsSettings& settings,
                    const QByteArray& agent = "ZELKSuite/1.0 (Password Checker)") {
    HttpsClient client(nullptr, settings);
    std::optional<HttpsResult> result;
    client.get(url, agent, [&](const HttpsResult& r) { result = r; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 60000))
      return {"test waited in vain", 0, {}};
    return *result;
  }

 private slots:
  void initTestCase() {
    QVERIFY(_dir.isValid());
    QDir(_dir.path()).mkdir("a");
    QDir(_dir.path()).mkdir("b");
    _certificates = TestCertificates::make(_dir.filePath("a"));
    QVERIFY2(_certificates.error.isEmpty(), qPrintable(_certificates.error));
    _otherAuthority = TestCertificates::make(_dir.filePath("b"));
    QVERIFY2(_otherAuthority.error.isEmpty(), qPrintable(_otherAuthority.error));
  }

  // The path as asked, exactly one header of ours, and a connection of its own per request.
  void asksThePathWithTheOneHeaderOnANewConnection() {
    HttpsTestServer server(_certificates, [](const SeenRequest&) {
      return TestResponse{200, "ABC:1\r\n", {{"Content-Type", "text/plain"}}};
    });
    const QUrl url(server.base() + "/range/21BD1");
    for (int i = 0; i < 2; ++i) {
      const HttpsResult result = fetch(url, trusting(_certificates));
      QCOMPARE(result.failure, QString());
      QCOMPARE(result.status, 200);
      QCOMPARE(result.body, QString("ABC:1\r\n"));
    }
    const QList<SeenRequest> seen = server.requests();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(server.connections(), 2);
    for (const SeenRequest& request : seen) {
      QCOMPARE(request.method, QByteArray("GET"));
      QCOMPARE(request.path, QByteArray("/range/21BD1"));
      QCOMPARE(request.header("User-Agent"), QByteArray("ZELKSuite/1.0 (Password Checker)"));
      // Nothing that would identify the user or carry state between queries.
      QCOMPARE(request.header("Cookie"), QByteArray());
      QCOMPARE(request.header("Authorization"), QByteArray());
      QCOMPARE(request.header("Content-Length"), QByteArray());
    }
  }

  void decodesTheBodyByItsCharacterSet_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fails");
    const QByteArray utf8 = QString("Grüße").toUtf8();
    QTest::newRow("utf-8") << QByteArray("text/plain; charset=utf-8") << utf8 << "Grüße" << false;
    QTest::newRow("quoted, upper case")
        << QByteArray("text/plain; Charset=\"UTF-8\"") << utf8 << "Grüße" << false;
    QTest::newRow("none: Latin-1") << QByteArray("text/plain")
                                   << QByteArray(
                                          "Gr\xfc\xdf"
                                          "e")
                                   << "Grüße" << false;
    QTest::newRow("no content type") << QByteArray()
                                     << QByteArray(
                                            "Gr\xfc\xdf"
                                            "e")
                                     << "Grüße" << false;
    QTest::newRow("no decoder: Latin-1") << QByteArray("text/plain; charset=x-unknown")
                                         << QByteArray(
                                                "Gr\xfc\xdf"
                                                "e")
                                         << "Grüße" << false;
    QTest::newRow("not valid utf-8") << QByteArray("text/plain; charset=utf-8")
                                     << QByteArray(
                                            "Gr\xfc\xdf"
                                            "e")
                                     << QString() << true;
  }
  void decodesTheBodyByItsCharacterSet() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QFETCH(bool, fails);
    HttpsTestServer server(_certificates, [&](const SeenRequest&) {
      TestResponse response{200, body, {}};
      if (!contentType.isEmpty()) response.headers.append({"Content-Type", contentType});
      return response;
    });
    const HttpsResult result = fetch(QUrl(server.base() + "/x"), trusting(_certificates));
    QCOMPARE(!result.failure.isEmpty(), fails);
    QCOMPARE(result.body, text);
  }

  // A refused status is an answer, not a failure; its body is not used.
  void reportsOtherStatusesAsAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("404") << 404;
    QTest::newRow("503") << 503;
  }
  void reportsOtherStatusesAsAnswers() {
    QFETCH(int, status);
    HttpsTestServer server(_certificates, [&](const SeenRequest&) {
      return TestResponse{status, "no", {}};
    });
    const HttpsResult result = fetch(QUrl(server.base() + "/x"), trusting(_certificates));
    QCOMPARE(result.failure, QString());
    QCOMPARE(result.status, status);
  }

  // /hop/N redirects to /hop/N-1, /hop/0 answers.
  void followsFiveRedirectsAndNoMore_data() {
    QTest::addColumn<int>("hops");
    QTest::addColumn<bool>("fails");
    QTest::newRow("5") << 5 << false;
    QTest::newRow("6") << 6 << true;
  }
  void followsFiveRedirectsAndNoMore() {
    QFETCH(int, hops);
    QFETCH(bool, fails);
    quint16 port = 0;
    HttpsTestServer server(_certificates, [&](const SeenRequest& request) {
      const int n = request.path.mid(5).toInt();
      if (n == 0) return TestResponse{200, "arrived", {}};
      const QByteArray next =
          "https://127.0.0.1:" + QByteArray::number(port) + "/hop/" + QByteArray::number(n - 1);
      return TestResponse{302, {}, {{"Location", next}}};
    });
    port = server.port();
    const HttpsResult result =
        fetch(QUrl(server.base() + "/hop/" + QString::number(hops)), trusting(_certificates));
    QVERIFY2(result.failure.isEmpty() != fails, qPrintable(result.failure));
    QCOMPARE(server.requests().size(), fails ? 6 : hops + 1);
    QCOMPARE(result.body, fails ? QString() : QString("arrived"));
  }

  // A redirect never leads to plain HTTP elsewhere or to another kind of address.
  void refusesARedirectToAnUnsafeAddress_data() {
    QTest::addColumn<QByteArray>("location");
    QTest::newRow("http elsewhere") << QByteArray("http://example.invalid/range/00000");
    QTest::newRow("file") << QByteArray("file:///etc/passwd");
  }
  void refusesARedirectToAnUnsafeAddress() {
    QFETCH(QByteArray, location);
    HttpsTestServer server(_certificates, [&](const SeenRequest&) {
      return TestResponse{302, {}, {{"Location", location}}};
    });
    const HttpsResult result = fetch(QUrl(server.base() + "/x"), trusting(_certificates));
    QVERIFY(!result.failure.isEmpty());
    QCOMPARE(server.requests().size(), 1);
  }

  void endsARequestThatGetsNoAnswer() {
    HttpsTestServer server(_certificates, [](const SeenRequest&) {
      TestResponse response;
      response.neverAnswer = true;
      return response;
    });
    HttpsSettings settings = trusting(_certificates);
    settings.timeLimitMs = 300;
    const HttpsResult result = fetch(QUrl(server.base() + "/x"), settings);
    QVERIFY2(result.failure.contains("timed out"), qPrintable(result.failure));
    QCOMPARE(result.status, 0);
  }

  void refusesABodyOverTheCap_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("fails");
    QTest::newRow("at the cap") << (qint64{1} << 20) << false;
    QTest::newRow("one byte over") << (qint64{1} << 20) + 1 << true;
  }
  void refusesABodyOverTheCap() {
    QFETCH(qint64, size);
    QFETCH(bool, fails);
    HttpsTestServer server(_certificates, [&](const SeenRequest&) {
      return TestResponse{200, QByteArray(size, 'x'), {}};
    });
    const HttpsResult result = fetch(QUrl(server.base() + "/x"), trusting(_certificates));
    QCOMPARE(!result.failure.isEmpty(), fails);
    QCOMPARE(result.body.size(), fails ? 0 : size);
  }

  // TLS is always verified: a server of an authority not trusted is a failure, never an answer.
  void refusesAServerOfAnotherAuthority_data() {
    QTest::addColumn<bool>("systemStore");
    QTest::newRow("another authority") << false;
    QTest::newRow("the system's store") << true;
  }
  void refusesAServerOfAnotherAuthority() {
    QFETCH(bool, systemStore);
    HttpsTestServer server(_certificates, [](const SeenRequest&) {
      return TestResponse{200, "secret", {}};
    });
    const HttpsResult result = fetch(QUrl(server.base() + "/x"),
                                     systemStore ? HttpsSettings{} : trusting(_otherAuthority));
    QVERIFY(!result.failure.isEmpty());
    QCOMPARE(result.body, QString());
  }

  void aClientGoneBeforeTheAnswerCallsNothing() {
    HttpsTestServer server(_certificates, [](const SeenRequest&) {
      TestResponse response;
      response.neverAnswer = true;
      return response;
    });
    bool called = false;
    {
      HttpsClient client(nullptr, trusting(_certificates));
      client.get(QUrl(server.base() + "/x"), "agent", [&](const HttpsResult&) { called = true; });
      QTRY_COMPARE(server.requests().size(), 1);
    }
    QTest::qWait(100);
    QVERIFY(!called);
  }

  void acceptsOnlySafeServiceAddresses_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("url");
    QTest::newRow("https") << "https://api.example.org"
                           << "https://api.example.org/range/ABCDE";
    QTest::newRow("https, trailing slash") << "https://api.example.org/"
                                           << "https://api.example.org/range/ABCDE";
    QTest::newRow("https with a path") << "https://example.org/pp"
                                       << "https://example.org/pp/range/ABCDE";
    QTest::newRow("http on loopback") << "http://127.0.0.1:8080"
                                      << "http://127.0.0.1:8080/range/ABCDE";
    QTest::newRow("http on localhost") << "http://localhost:8080"
                                       << "http://localhost:8080/range/ABCDE";
    QTest::newRow("http on ::1") << "http://[::1]:8080"
                                 << "http://[::1]:8080/range/ABCDE";
    QTest::newRow("http elsewhere") << "http://api.example.org" << QString();
    QTest::newRow("file") << "file:///tmp" << QString();
    QTest::newRow("javascript") << "javascript:alert(1)" << QString();
    QTest::newRow("relative") << "api.example.org" << QString();
    QTest::newRow("empty") << "" << QString();
  }
  void acceptsOnlySafeServiceAddresses() {
    QFETCH(QString, base);
    QFETCH(QString, url);
    const ServiceAddress address = serviceAddress(base, "/range/ABCDE");
    QCOMPARE(address.url.toString(), url);
    QCOMPARE(address.refusal.isEmpty(), !url.isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestHttpsClient)
#include "tst_https_client.moc"
