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

QByteArray SeenRequest::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

namespace {

QString runOpenssl(const QStringList& arguments) {
  QProcess openssl;
  openssl.start("openssl", arguments);
  if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
    return "openssl " + arguments.join(' ') + ": " + openssl.readAllStandardError();
  return {};
}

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
  extFile.close();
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
    connect(&_server, &QSslServer::pendingConnectionAvailable, this, &ServerWorker::accept);
  }
  quint16 listen() { return _server.listen(QHostAddress::LocalHost, 0) ? _server.serverPort() : 0; }

 private:
  void accept() {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
      _owner->countConnection();
      auto* tls = static_cast<QSslSocket*>(socket);
      connect(tls, &QSslSocket::readyRead, tls, [this, tls] { read(tls); });
      connect(tls, &QSslSocket::disconnected, tls, &QObject::deleteLater);
      if (tls->bytesAvailable() > 0) read(tls);
    }
  }
  void read(QSslSocket* socket) {
    QByteArray& buffer = _buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    SeenRequest request;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0)
        request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    _buffers.remove(socket);
    _owner->record(request);
    const TestResponse response = _owner->_handler(request);
    if (response.neverAnswer) return;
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

HttpsTestServer::HttpsTestServer(const TestCertificates& certificates, Handler handler)
    : _handler(std::move(handler)) {
  QSemaphore ready;
  ServerWorker* worker = nullptr;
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

HttpsTestServer::~HttpsTestServer() {
  _thread.quit();
  _thread.wait();
}

QString HttpsTestServer::base() const {
  return QString("https://127.0.0.1:%1").arg(_port);
}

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
