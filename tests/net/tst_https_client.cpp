// The HTTPS client against a real HTTPS server on 127.0.0.1 with its own authority.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "https_client.h"
#include "https_test_server.h"

using namespace zelk;
using namespace zelk::test;

// Tests that need a server start their own on the stack, with a handler that plays the case, run
// one fetch() or more against it and compare the result with the row's columns. QtTest calls a
// slot's _data() partner first and then the slot once per row. Only the certificates are shared
// between tests, and they do not change after initTestCase().
class TestHttpsClient : public QObject {
  Q_OBJECT

  QTemporaryDir _dir;
  // Presented by the test servers; its authority is what trusting() normally gives the client.
  TestCertificates _certificates;
  // Only its authority is used, as one that did not sign the servers' certificate.
  TestCertificates _otherAuthority;

  // The list holds this one authority; the other settings keep their defaults.
  HttpsSettings trusting(const TestCertificates& certificates) {
    HttpsSettings settings;
    settings.trustedAuthorities = {certificates.authority};
    return settings;
  }

  // One GET, waited for.
  HttpsResult fetch(const QUrl& url, const HttpsSettings& settings,
                    const QByteArray& agent = "ZELKSuite/1.0 (Password Checker)") {
    // A new client per call, so no connection or other state of one fetch can reach the next.
    HttpsClient client(nullptr, settings);
    // Stays empty until the callback runs, which tells "no result yet" from a result that reports
    // a failure.
    std::optional<HttpsResult> result;
    client.get(url, agent, [&](const HttpsResult& r) { result = r; });
    // qWaitFor() keeps this thread's event loop turning while it waits, so the client can work.
    // The 60 seconds only keep a lost callback from hanging the run.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 60000))
      return {"test waited in vain", 0, {}};
    return *result;
  }

 private slots:
  // QtTest runs this before the other slots and skips them if it fails, so they may take the
  // certificates for granted.
  void initTestCase() {
    QVERIFY(_dir.isValid());
    // make() writes the same file names each time and creates no folders, so each set gets a
    // folder of its own beforehand.
    QDir(_dir.path()).mkdir("a");
    QDir(_dir.path()).mkdir("b");
    _certificates = TestCertificates::make(_dir.filePath("a"));
    QVERIFY2(_certificates.error.isEmpty(), qPrintable(_certificates.error));
    // Both authorities bear the same subject name and differ in their keys, so telling them apart
    // takes more than comparing names.
    _otherAuthority = TestCertificates::make(_dir.filePath("b"));
    QVERIFY2(_otherAuthority.error.isEmpty(), qPrintable(_otherAuthority.error));
  }

  // The path as asked, on a connection of its own per request, with the caller's User-Agent (or
  // none) and nothing else but what HTTP needs: the body uncompressed, the connection closed
  // after the answer, no language, nothing that would identify the user or carry state.
  void asksThePathWithOnlyTheHeadersItNeedsOnANewConnection_data() {
    QTest::addColumn<QByteArray>("agent");
    QTest::addColumn<QByteArrayList>("names");
    QTest::newRow("the breach checker's agent")
        << QByteArray("ZELKSuite/1.0 (Password Checker)")
        << QByteArrayList{"Host", "User-Agent", "Accept-Encoding", "Connection"};
    // An empty agent must leave the header out altogether rather than send it empty.
    QTest::newRow("no agent") << QByteArray()
                              << QByteArrayList{"Host", "Accept-Encoding", "Connection"};
  }
  void asksThePathWithOnlyTheHeadersItNeedsOnANewConnection() {
    QFETCH(QByteArray, agent);
    QFETCH(QByteArrayList, names);
    HttpsTestServer server(_certificates, [](const SeenRequest&) {
      return TestResponse{200, "ABC:1\r\n", {{"Content-Type", "text/plain"}}};
    });
    const QUrl url(server.base() + "/range/21BD1");
    // The same address twice, to show that the second request does not ride on the first one's
    // connection.
    for (int i = 0; i < 2; ++i) {
      const HttpsResult result = fetch(url, trusting(_certificates), agent);
      QCOMPARE(result.failure, QString());
      QCOMPARE(result.status, 200);
      QCOMPARE(result.body, QString("ABC:1\r\n"));
    }
    const QList<SeenRequest> seen = server.requests();
    // Two requests over two connections: one each, with no retry and no extra connection.
    QCOMPARE(seen.size(), 2);
    QCOMPARE(server.connections(), 2);
    for (const SeenRequest& request : seen) {
      QCOMPARE(request.method, QByteArray("GET"));
      QCOMPARE(request.path, QByteArray("/range/21BD1"));
      QByteArrayList sent;
      for (const auto& [name, value] : request.headers) sent << name;
      // Compares the whole list, so an additional header, a missing one or another order fails.
      QCOMPARE(sent, names);
      // The port belongs in Host because it is not the default one for HTTPS.
      QCOMPARE(request.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
      // In the row without an agent both sides are empty, as header() gives an empty value for a
      // missing header; the list of names above is what proves its absence.
      QCOMPARE(request.header("User-Agent"), agent);
      QCOMPARE(request.header("Accept-Encoding"), QByteArray("identity"));
      QCOMPARE(request.header("Connection"), QByteArray("close"));
    }
  }

  // A reply that is broken, or that comes in a form not asked for, is a failure: never an
  // answer, whatever its status says.
  void brokenRepliesAreFailures_data() {
    // The row carries an index, as the reply itself is no type that a test column knows;
    // brokenReplies() gives the same order on each call.
    QTest::addColumn<int>("reply");
    QTest::addColumn<QString>("failure");
    const QList<BrokenReply> replies = brokenReplies();
    for (int i = 0; i < replies.size(); ++i)
      QTest::newRow(replies[i].name) << i << replies[i].failure;
  }
  void brokenRepliesAreFailures() {
    QFETCH(int, reply);
    QFETCH(QString, failure);
    HttpsTestServer server(_certificates,
                           [reply](const SeenRequest&) { return brokenReplies()[reply].response; });
    // 5BAA6 is the start of the SHA-1 of "password", so the line in the broken bodies would be a
    // fitting answer if the client believed it.
    const HttpsResult result = fetch(QUrl(server.base() + "/range/5BAA6"), trusting(_certificates));
    // The exact text is compared, so a reply refused for some other reason fails the test as well.
    QCOMPARE(result.failure, failure);
    // Many of these replies begin with a status of 200; a failure must not pass it on.
    QCOMPARE(result.status, 0);
    QCOMPARE(result.body, QString());
  }

  void decodesTheBodyByItsCharacterSet_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fails");
    // Seven bytes in UTF-8, as the two letters outside ASCII take two each; the Latin-1 rows hold
    // the same word in five.
    const QByteArray utf8 = QString("Grüße").toUtf8();
    QTest::newRow("utf-8") << QByteArray("text/plain; charset=utf-8") << utf8 << "Grüße" << false;
    QTest::newRow("quoted, upper case")
        << QByteArray("text/plain; Charset=\"UTF-8\"") << utf8 << "Grüße" << false;
    // The literal is split before its last letter because a hex escape takes every hex digit that
    // follows: "\xdfe" would be one escape, not \xdf and an "e".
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
    // A character set that is not known does not fail the request; it is read as if none had been
    // named.
    QTest::newRow("no decoder: Latin-1") << QByteArray("text/plain; charset=x-unknown")
                                         << QByteArray(
                                                "Gr\xfc\xdf"
                                                "e")
                                         << "Grüße" << false;
    // The byte 0xFC cannot occur in UTF-8. The client must report that instead of putting
    // replacement characters into the text.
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
      // An empty column means that no Content-Type is sent at all, not one with an empty value.
      if (!contentType.isEmpty()) response.headers.append({"Content-Type", contentType});
      return response;
    });
    const HttpsResult result = fetch(QUrl(server.base() + "/x"), trusting(_certificates));
    QCOMPARE(!result.failure.isEmpty(), fails);
    // For the failing row `text` is null, so this also checks that no half-decoded body comes
    // back.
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
    // An empty failure together with the status lets the caller tell a server that refused from
    // one that could not be reached.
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
    // Declared before the server because the handler refers to it, and set once the server has its
    // port. The handler first reads it when a request comes, which is after that.
    quint16 port = 0;
    HttpsTestServer server(_certificates, [&](const SeenRequest& request) {
      // mid(5) drops "/hop/", so "/hop/5" gives 5; the countdown ends at 0.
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
    // With 5 hops the paths 5 to 0 are asked for, 6 requests in all. With 6 hops the paths 6 to 1
    // are asked for, also 6, and the redirect to /hop/0 is the sixth and is not followed.
    QCOMPARE(server.requests().size(), fails ? 6 : hops + 1);
    QCOMPARE(result.body, fails ? QString() : QString("arrived"));
  }

  // A redirect never leads to plain HTTP elsewhere or to another kind of address.
  void refusesARedirectToAnUnsafeAddress_data() {
    QTest::addColumn<QByteArray>("location");
    // Names under .invalid are reserved and never resolve, so the test reaches no outside host.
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
    // The server saw the first request and nothing after it: the client did not ask again.
    QCOMPARE(server.requests().size(), 1);
  }

  void endsARequestThatGetsNoAnswer() {
    HttpsTestServer server(_certificates, [](const SeenRequest&) {
      TestResponse response;
      response.neverAnswer = true;
      return response;
    });
    HttpsSettings settings = trusting(_certificates);
    // Short, to keep the test quick, and far below the 60 seconds of fetch(), so it is the
    // client's own limit that ends the request.
    settings.timeLimitMs = 300;
    const HttpsResult result = fetch(QUrl(server.base() + "/x"), settings);
    QVERIFY2(result.failure.contains("timed out"), qPrintable(result.failure));
    QCOMPARE(result.status, 0);
  }

  void refusesABodyOverTheCap_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("fails");
    // The cap is 1 MiB and inclusive: 1048576 bytes pass and 1048577 fail.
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
    // Over the cap nothing is handed out, not even the part that would have fitted.
    QCOMPARE(result.body.size(), fails ? 0 : size);
  }

  // Every framing an honest server may use is read to the same body.
  void readsEveryHonestFraming_data() {
    QTest::addColumn<QByteArray>("raw");
    const QByteArray status = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    // The body "ABC:1" with its CRLF is 7 bytes, the length given in these rows.
    QTest::newRow("Content-Length") << status + "Content-Length: 7\r\n\r\nABC:1\r\n";
    // Repeated lengths that agree leave no doubt about where the body ends, so they are accepted.
    QTest::newRow("Content-Length twice, the same")
        << status + "Content-Length: 7\r\nContent-Length: 7\r\n\r\nABC:1\r\n";
    // Chunks of 3 and 4 bytes make up the 7. The CRLF inside the second chunk is data and the one
    // after it is framing, so a reader must count bytes rather than look for line ends. The
    // extension and the trailer must not reach the body.
    QTest::newRow("chunked, with an extension and a trailer")
        << status + "Transfer-Encoding: Chunked\r\n\r\n3;x=y\r\nABC\r\n4\r\n:1\r\n\r\n0\r\n" +
               "X-Trailer: t\r\n\r\n";
    // Without a length or chunks the end of the connection is the end of the body, so closing is
    // no error here.
    QTest::newRow("until the connection closes") << status + "Connection: close\r\n\r\nABC:1\r\n";
    QTest::newRow("Content-Encoding identity")
        << status + "Content-Encoding: identity\r\nContent-Length: 7\r\n\r\nABC:1\r\n";
    // A 1xx answer has no body and the final one follows on the same connection; status 200, not
    // 103, must be reported.
    QTest::newRow("an interim answer first") << "HTTP/1.1 103 Early Hints\r\nLink: </x>\r\n\r\n" +
                                                    status + "Content-Length: 7\r\n\r\nABC:1\r\n";
    // The explicit QByteArray is needed because a bare literal would be stored as a QString, which
    // does not match the column's type.
    QTest::newRow("HTTP/1.0, LF line ends, no reason")
        << QByteArray("HTTP/1.0 200\nContent-Length: 7\n\nABC:1\r\n");
  }
  void readsEveryHonestFraming() {
    QFETCH(QByteArray, raw);
    HttpsTestServer server(_certificates, [&](const SeenRequest&) {
      TestResponse response;
      response.raw = raw;
      return response;
    });
    const HttpsResult result = fetch(QUrl(server.base() + "/x"), trusting(_certificates));
    QCOMPARE(result.failure, QString());
    QCOMPARE(result.status, 200);
    QCOMPARE(result.body, QString("ABC:1\r\n"));
  }

  // The headers' cap counts the status line, every field and the blank line after them.
  void refusesHeadersOverTheCap_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("fails");
    // 64 shifted left by 10 is 65536, the number in the client's message.
    QTest::newRow("at the cap") << (qint64{64} << 10) << false;
    QTest::newRow("one byte over") << (qint64{64} << 10) + 1 << true;
  }
  void refusesHeadersOverTheCap() {
    QFETCH(qint64, size);
    QFETCH(bool, fails);
    // These are 47 bytes, and `end` adds 4, so at the cap the padding is 65536 - 47 - 4 = 65485
    // bytes.
    const QByteArray start = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Padding: ";
    // The first CRLF ends the padding field, the second is the blank line that counts towards the
    // cap.
    const QByteArray end = "\r\n\r\n";
    const QByteArray head = start + QByteArray(size - start.size() - end.size(), 'a') + end;
    // Guards the sum above: if `start` changes and the sizes no longer add up, the test stops here
    // instead of trying the wrong limit.
    QCOMPARE(head.size(), size);
    HttpsTestServer server(_certificates, [&](const SeenRequest&) {
      TestResponse response;
      // The two body bytes come on top of the head and must not count towards its cap.
      response.raw = head + "ok";
      return response;
    });
    const HttpsResult result = fetch(QUrl(server.base() + "/x"), trusting(_certificates));
    QCOMPARE(result.failure,
             fails ? QString("the answer's headers are larger than 65536 bytes") : QString());
    QCOMPARE(result.body, fails ? QString() : QString("ok"));
  }

  // TLS is always verified: a server of an authority not trusted is a failure, never an answer.
  void refusesAServerOfAnotherAuthority_data() {
    QTest::addColumn<bool>("systemStore");
    // The client trusts an authority, only not the one that signed this server's certificate.
    QTest::newRow("another authority") << false;
    // Default settings name no authority, so the fresh test authority is unknown to the client.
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
    // The handler would answer any request that got through, so an empty body shows that nothing
    // of such an answer reached the caller.
    QCOMPARE(result.body, QString());
  }

  void aClientGoneBeforeTheAnswerCallsNothing() {
    HttpsTestServer server(_certificates, [](const SeenRequest&) {
      TestResponse response;
      response.neverAnswer = true;
      return response;
    });
    // Outside the inner block, so a callback that came too late would still write to a living
    // variable and be noticed.
    bool called = false;
    {
      HttpsClient client(nullptr, trusting(_certificates));
      client.get(QUrl(server.base() + "/x"), "agent", [&](const HttpsResult&) { called = true; });
      // Waits until the server has recorded the request. Only then does the block end and destroy
      // the client, so that it goes while an answer is pending and not before it has asked.
      QTRY_COMPARE(server.requests().size(), 1);
    }
    // Runs the event loop a little longer, to give a stray callback the chance to show itself.
    QTest::qWait(100);
    QVERIFY(!called);
  }

  // A null `url` marks a base that must be refused.
  void acceptsOnlySafeServiceAddresses_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("url");
    QTest::newRow("https") << "https://api.example.org"
                           << "https://api.example.org/range/ABCDE";
    // The slash of the base and the one that starts the path must become one.
    QTest::newRow("https, trailing slash") << "https://api.example.org/"
                                           << "https://api.example.org/range/ABCDE";
    // A path in the base is kept and the range path added after it, not put in its place.
    QTest::newRow("https with a path") << "https://example.org/pp"
                                       << "https://example.org/pp/range/ABCDE";
    // Plain HTTP is accepted only for the machine itself: this row and the next two against "http
    // elsewhere".
    QTest::newRow("http on loopback") << "http://127.0.0.1:8080"
                                      << "http://127.0.0.1:8080/range/ABCDE";
    QTest::newRow("http on localhost") << "http://localhost:8080"
                                       << "http://localhost:8080/range/ABCDE";
    QTest::newRow("http on ::1") << "http://[::1]:8080"
                                 << "http://[::1]:8080/range/ABCDE";
    QTest::newRow("http elsewhere") << "http://api.example.org" << QString();
    QTest::newRow("file") << "file:///tmp" << QString();
    QTest::newRow("javascript") << "javascript:alert(1)" << QString();
    // Without a scheme the text is a relative address, and no HTTPS is assumed for it.
    QTest::newRow("relative") << "api.example.org" << QString();
    QTest::newRow("empty") << "" << QString();
  }
  void acceptsOnlySafeServiceAddresses() {
    QFETCH(QString, base);
    QFETCH(QString, url);
    const ServiceAddress address = serviceAddress(base, "/range/ABCDE");
    // A refused address has an empty URL, whose toString() equals the null string of the row.
    QCOMPARE(address.url.toString(), url);
    // Exactly one of the two is set: a URL without a refusal, or a refusal without a URL.
    QCOMPARE(address.refusal.isEmpty(), !url.isEmpty());
  }
};

// Runs the tests under a QCoreApplication, which provides the event loop for the client and needs
// no display.
QTEST_GUILESS_MAIN(TestHttpsClient)
#include "tst_https_client.moc"
