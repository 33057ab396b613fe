/*
 * Answers HTTPS requests on loopback for tests, with certificates generated on the spot by running
 * openssl. The server object is used from the test's thread, while its worker, created inside the
 * server's own thread, owns the listening socket and does the network work. A complete request
 * head is parsed, recorded under the mutex and passed to the test's handler, whose response is
 * written before the connection is closed or, if so asked, withheld. The test reads the recorded
 * requests and the connection count through the same mutex. A table of malformed replies supplies
 * ready-made responses for failure tests.
 */
#include "https_test_server.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QProcess>
#include <QSemaphore>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>

namespace zelk::test {

// Names match without regard to case, as HTTP wants. Of repeated headers the first wins, and a
// missing one looks the same as one sent empty.
QByteArray SeenRequest::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

namespace {

// An empty string means success; otherwise the text holds the command line and what openssl wrote
// to stderr. A tool that cannot be started ends here too, since waitForFinished() then returns
// false.
QString runOpenssl(const QStringList& arguments) {
  QProcess openssl;
  openssl.start("openssl", arguments);
  if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
    return "openssl " + arguments.join(' ') + ": " + openssl.readAllStandardError();
  return {};
}

// A file that cannot be opened reads as empty, which make() then notices as a null certificate or
// key.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

// The files have fixed names inside `dir`, which must already exist; a second call with the same
// folder overwrites the first set.
TestCertificates TestCertificates::make(const QString& dir) {
  auto failed = [](const QString& why) {
    TestCertificates none;
    none.error = why;
    return none;
  };
  TestCertificates made;
  const QDir d(dir);
  const QString ca = d.filePath("ca.pem"), caKey = d.filePath("ca.key");
  const QString csr = d.filePath("server.csr"), cert = d.filePath("server.pem");
  const QString key = d.filePath("server.key"), ext = d.filePath("server.ext");
  QFile extFile(ext);
  if (!extFile.open(QIODevice::WriteOnly)) return failed("cannot write " + ext);
  extFile.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
  // Closing flushes the text to disk before openssl opens the file.
  extFile.close();
  // The order matters: first the self-signed authority, then the server's key and signing request,
  // then the signature made with the authority's key. -nodes leaves the keys without a passphrase,
  // so QSslKey can load them as they are.
  const QList<QStringList> steps = {
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
       caKey, "-out", ca, "-subj", "/CN=ZELK test authority", "-days", "2", "-addext",
       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
      {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key,
       "-out", csr, "-subj", "/CN=127.0.0.1"},
      {"x509", "-req", "-in", csr, "-CA", ca, "-CAkey", caKey, "-CAcreateserial", "-out", cert,
       "-days", "2", "-extfile", ext},
  };
  for (const QStringList& step : steps) {
    if (const QString error = runOpenssl(step); !error.isEmpty()) return failed(error);
  }
  made.authority = QSslCertificate(readAll(ca), QSsl::Pem);
  made.server = QSslCertificate(readAll(cert), QSsl::Pem);
  made.key = QSslKey(readAll(key), QSsl::Ec, QSsl::Pem);
  if (made.authority.isNull() || made.server.isNull() || made.key.isNull())
    made.error = "the certificates made by openssl could not be read";
  return made;
}

// Lives in the server's thread: accepts, reads one request per connection, answers.
class ServerWorker : public QObject {
 public:
  ServerWorker(HttpsTestServer* owner, const TestCertificates& certificates) : _owner(owner) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificates.server);
    tls.setPrivateKey(certificates.key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    _server.setSslConfiguration(tls);
    // QSslServer queues a connection once its TLS handshake is done, so a client that rejects the
    // certificate during the handshake is not counted.
    connect(&_server, &QSslServer::pendingConnectionAvailable, this, &ServerWorker::accept);
  }
  // Port 0 lets the system pick a free one, so servers can run side by side; a result of 0 means
  // that listening failed.
  quint16 listen() { return _server.listen(QHostAddress::LocalHost, 0) ? _server.serverPort() : 0; }

 private:
  void accept() {
    // One signal may stand for several waiting connections, hence the loop.
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
      _owner->countConnection();
      auto* tls = static_cast<QSslSocket*>(socket);
      connect(tls, &QSslSocket::readyRead, tls, [this, tls] { read(tls); });
      connect(tls, &QSslSocket::disconnected, tls, &QObject::deleteLater);
      // Bytes that came in before readyRead was connected raise no signal of their own, so they
      // are read here.
      if (tls->bytesAvailable() > 0) read(tls);
    }
  }
  void read(QSslSocket* socket) {
    // A head may arrive in pieces, so what has come so far is kept per socket until the blank line
    // is seen. A request body is not read.
    QByteArray& buffer = _buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    SeenRequest request;
    // Splitting at LF leaves a CR at each line's end, which trimmed() takes off. "GET /range/21BD1
    // HTTP/1.1" gives method "GET" and path "/range/21BD1".
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0)
        request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    // This ends the life of what `buffer` refers to; `request` holds its own copies by now.
    _buffers.remove(socket);
    // Recorded before the handler runs, so a test can see a request that is never answered.
    _owner->record(request);
    // The handler runs in the server's thread without the lock; whatever it captures must outlive
    // the server.
    const TestResponse response = _owner->_handler(request);
    if (response.neverAnswer) return;
    if (!response.raw.isEmpty()) {
      socket->write(response.raw);
      // disconnectFromHost() sends what is still queued before it closes, so the bytes just
      // written are not lost.
      socket->disconnectFromHost();
      return;
    }
    QByteArray answer =
        "HTTP/1.1 " + QByteArray::number(response.status) + " " + reason(response.status) + "\r\n";
    answer += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    answer += "Connection: close\r\n";
    for (const auto& [key, value] : response.headers) answer += key + ": " + value + "\r\n";
    answer += "\r\n" + response.body;
    socket->write(answer);
    socket->disconnectFromHost();
  }

  HttpsTestServer* _owner;
  QSslServer _server;
  QHash<QSslSocket*, QByteArray> _buffers;
};

QList<BrokenReply> brokenReplies() {
  // SHA-1 of "password": 5BAA61E4C9B93F3F0682250B6CF8331B7EE68FD8.
  static const QByteArray notFound = "1E4C9B93F3F0682250B6CF8331B7EE68FD8:0\r\n";
  // Built once, on first use; initialisation of a local static is thread-safe, which matters
  // because handlers call this from the server's thread.
  static const QList<BrokenReply> replies = [] {
    const auto encoded = [](const QByteArray& coding, const QByteArray& body) {
      return TestResponse{
          200, body, {{"Content-Type", "text/plain"}, {"Content-Encoding", coding}}};
    };
    const auto raw = [](const QByteArray& bytes) {
      TestResponse response;
      response.raw = bytes;
      return response;
    };
    const auto notAskedFor = [](const QString& coding) {
      return QString("the answer is encoded as \"%1\", which was not asked for").arg(coding);
    };
    // A gzip header, then bytes that are no deflate stream.
    const QByteArray brokenGzip = QByteArray::fromHex("1f8b0800000000000003") + "not deflate";
    // 16 MiB of zeros in a zlib stream of some 16 KiB: past the ratio at which Qt's decoder
    // stops, and past any answer the range service gives.
    const QByteArray bomb = qCompress(QByteArray(16 << 20, '\0'), 9).mid(4);
    // One header line of 1 MiB: the headers cap is 64 KiB in all.
    const QByteArray hugeHeader = "X-Padding: " + QByteArray(1 << 20, 'a') + "\r\n";
    // Ends without the blank line, so that a row can add headers or leave the head unfinished.
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n";
    // `notFound` is 39 bytes: 35 hex digits, ":0" and CRLF. So the cut body ends after 39 of 1000
    // bytes, and the cut chunk has 39 of the 256 that hex 100 announces.
    return QList<BrokenReply>{
        {"gzip, a broken stream", encoded("gzip", brokenGzip), notAskedFor("gzip")},
        {"deflate, a bomb", encoded("deflate", bomb), notAskedFor("deflate")},
        {"brotli", encoded("br", notFound), notAskedFor("br")},
        {"an unknown coding", encoded("x-zelk", notFound), notAskedFor("x-zelk")},
        {"gzip after identity", encoded("identity, gzip", notFound), notAskedFor("identity, gzip")},
        {"headers over the cap", raw(ok + hugeHeader + "\r\n" + notFound),
         "the answer's headers are larger than 65536 bytes"},
        {"a body cut short", raw(ok + "Content-Length: 1000\r\n\r\n" + notFound),
         QString("the answer ended after %1 of 1000 bytes").arg(notFound.size())},
        {"a chunked body cut short",
         raw(ok + "Transfer-Encoding: chunked\r\n\r\n100\r\n" + notFound),
         "the answer ended before its last chunk"},
        {"a chunk size that is no number",
         raw(ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + notFound + "\r\n0\r\n\r\n"),
         "the answer's chunked body is malformed"},
        {"Content-Length and chunked",
         raw(ok + "Content-Length: 39\r\nTransfer-Encoding: chunked\r\n\r\n" + notFound),
         "the answer gives both a Content-Length and a Transfer-Encoding"},
        {"headers cut short", raw(ok + "Content-Length: 39\r\n"),
         "the connection closed before the answer's headers were complete"},
        {"not HTTP", raw("SSH-2.0-OpenSSH_9.2\r\n\r\n" + notFound),
         "the answer does not begin with an HTTP/1 status line"},
    };
  }();
  return replies;
}

HttpsTestServer::HttpsTestServer(const TestCertificates& certificates, Handler handler)
    : _handler(std::move(handler)) {
  // The constructor waits on this until the worker listens, so port() and base() hold from the
  // first call on, and the locals captured by reference stay alive while the lambda uses them.
  QSemaphore ready;
  ServerWorker* worker = nullptr;
  // started is emitted from the new thread and the lambda has no receiver object, so the worker
  // and its QSslServer are created in, and belong to, that thread.
  QObject::connect(&_thread, &QThread::started, [&] {
    worker = new ServerWorker(this, certificates);
    _port = worker->listen();
    QObject::connect(&_thread, &QThread::finished, worker, &QObject::deleteLater);
    ready.release();
  });
  _thread.start();
  ready.acquire();
  (void)worker;
}

// The worker uses the handler, the mutex and the list, so its thread must have ended before these
// members are destroyed.
HttpsTestServer::~HttpsTestServer() {
  _thread.quit();
  _thread.wait();
}

QString HttpsTestServer::base() const {
  return QString("https://127.0.0.1:%1").arg(_port);
}

// Returns a snapshot: requests recorded later do not show in a list already taken.
QList<SeenRequest> HttpsTestServer::requests() const {
  QMutexLocker lock(&_mutex);
  return _requests;
}

int HttpsTestServer::connections() const {
  QMutexLocker lock(&_mutex);
  return _connections;
}

void HttpsTestServer::record(const SeenRequest& request) {
  QMutexLocker lock(&_mutex);
  _requests.append(request);
}

void HttpsTestServer::countConnection() {
  QMutexLocker lock(&_mutex);
  ++_connections;
}

}  // namespace zelk::test
