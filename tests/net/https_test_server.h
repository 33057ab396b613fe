#pragma once
// A real HTTPS server on 127.0.0.1 for the tests of the network tools: its own certificate
// authority (made fresh by the openssl tool), its own thread and event loop, one request per
// connection, answers from a handler the test gives.
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QThread>
#include <functional>

namespace zelk::test {

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct SeenRequest {
  QByteArray method;
  QByteArray path;
  Headers headers;  // as sent, in order
  QByteArray header(const QByteArray& name) const;
};

struct TestResponse {
  int status = 200;
  QByteArray body;
  Headers headers;  // besides Content-Length and Connection, which the server sets
  bool neverAnswer = false;
  // When not empty: written as it is in place of the answer made of the fields above, for
  // answers that no well-behaved server gives (cut short, framed wrongly, headers too large).
  QByteArray raw = {};
};

// Answers that a client must take as failures, never as an answer, each with the description
// that the HTTPS client gives for it. Every body holds the range line of "password" with a count
// of 0, so that a client that reads it anyway says "not found".
struct BrokenReply {
  const char* name;
  TestResponse response;
  QString failure;
};
QList<BrokenReply> brokenReplies();

// An authority and a server certificate for 127.0.0.1 signed by it, in `dir`.
struct TestCertificates {
  QSslCertificate authority;
  QSslCertificate server;
  QSslKey key;
  // Empty certificates when the openssl tool failed; `error` says why.
  QString error;
  static TestCertificates make(const QString& dir);
};

class HttpsTestServer {
 public:
  using Handler = std::function<TestResponse(const SeenRequest&)>;
  HttpsTestServer(const TestCertificates& certificates, Handler handler);
  ~HttpsTestServer();

  quint16 port() const { return _port; }
  // "https://127.0.0.1:<port>"
  QString base() const;
  QList<SeenRequest> requests() const;
  int connections() const;

 private:
  friend class ServerWorker;
  void record(const SeenRequest& request);
  void countConnection();
  Handler _handler;
  QThread _thread;
  quint16 _port = 0;
  mutable QMutex _mutex;
  QList<SeenRequest> _requests;
  int _connections = 0;
};

}  // namespace zelk::test
