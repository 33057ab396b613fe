#include "https_client.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTimer>

#include "http_response_reader.h"

namespace zelk {

HttpsSettings& defaultHttpsSettings() {
  static HttpsSettings settings;
  return settings;
}

bool isAllowedAddress(const QUrl& url) {
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == "https") return true;
  // Plain HTTP only where nothing leaves the machine: a test server on this computer.
  if (scheme != "http") return false;
  if (url.host().compare("localhost", Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(url.host());
  return !address.isNull() && address.isLoopback();
}

ServiceAddress serviceAddress(const QString& base, const QString& path) {
  QString text = base.trimmed();
  while (text.endsWith('/')) text.chop(1);
  const QUrl url(text + path, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.host().isEmpty())
    return {{}, QString("\"%1\" is not an absolute address").arg(base)};
  if (!isAllowedAddress(url))
    return {{},
            QString("\"%1\" is refused: only https: addresses (or http: on this computer) are "
                    "asked")
                .arg(base)};
  return {url, {}};
}

namespace {

// The character set named by a Content-Type value, or empty.
QByteArray declaredCharset(const QByteArray& contentType) {
  static const QRegularExpression charset(R"re(;\s*charset\s*=\s*"?([^";\s]+)"?)re",
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = charset.match(QString::fromLatin1(contentType));
  return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isHttps(const QUrl& url) {
  return url.scheme().compare("https", Qt::CaseInsensitive) == 0;
}

// The request, byte for byte: the path, and besides the caller's User-Agent only what HTTP/1.1
// needs. The body is asked for as it is (no compression a decoder would have to undo), the
// connection is closed after the answer, and nothing tells the user's language or carries state.
QByteArray requestFor(const QUrl& url, const QByteArray& userAgent) {
  QByteArray target =
      url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
  if (!target.startsWith('/')) target.prepend('/');
  // "//host[:port]": the host in its ASCII form, in brackets when it is an IPv6 address.
  const QByteArray host = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveUserInfo |
                                        QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                              .mid(2);
  QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  if (!userAgent.isEmpty()) request += "User-Agent: " + userAgent + "\r\n";
  request += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
  return request;
}

}  // namespace

// One GET and its redirects, each on a connection of its own, with HTTP spoken here rather than
// by QNetworkAccessManager: Qt 6.4 adds headers that cannot be taken out (the system's language
// in Accept-Language, compressions the answer may then come in), decodes such bodies itself and
// reports a failed decoding with status 200, and reads a head of any size into memory before it
// reports anything. Each redirect is followed here, so that every target is checked (never plain
// HTTP elsewhere, never a file) and counted.
struct HttpsClient::Request {
  HttpsClient* client = nullptr;
  QByteArray userAgent;
  QUrl url;
  QSslSocket* socket = nullptr;
  std::optional<HttpResponseReader> reader;
  QTimer* timer = nullptr;  // may be firing when the request ends: deleted later
  int hops = 0;
  std::function<void(const HttpsResult&)> done;

  ~Request() {
    closeConnection();
    delete timer;
  }

  void closeConnection() {
    if (socket == nullptr) return;
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();  // its signal may be the one being handled
    socket = nullptr;
  }

  void fail(const QString& why) { finish({why, 0, {}}); }

  void send(const QUrl& target) {
    const HttpsSettings& settings = client->_settings;
    url = target;
    reader.emplace(settings.maxHeaderBytes, settings.maxBodyBytes);
    socket = new QSslSocket;
    const auto ask = [this] { socket->write(requestFor(url, userAgent)); };
    if (isHttps(url))
      QObject::connect(socket, &QSslSocket::encrypted, socket, ask);
    else
      QObject::connect(socket, &QAbstractSocket::connected, socket, ask);
    QObject::connect(socket, &QIODevice::readyRead, socket, [this] {
      reader->take(socket->readAll());
      read();
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, [this] { closed(); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
                     [this](QAbstractSocket::SocketError error) {
                       if (error == QAbstractSocket::RemoteHostClosedError)
                         closed();
                       else
                         fail(socket->errorString());
                     });
    const auto port = static_cast<quint16>(url.port(isHttps(url) ? 443 : 80));
    if (isHttps(url)) {
      QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
      tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
      if (!settings.trustedAuthorities.isEmpty())
        tls.setCaCertificates(settings.trustedAuthorities);
      socket->setSslConfiguration(tls);
      // Verifies the certificate against this name (or address), and sends it as SNI.
      socket->connectToHostEncrypted(url.host(), port);
    } else {
      socket->connectToHost(url.host(), port);
    }
  }

  void closed() {
    reader->take(socket->readAll());
    reader->closed();
    read();
  }

  void read() {
    if (!reader->failure().isEmpty())
      fail(reader->failure());
    else if (reader->complete())
      answered();
  }

  void answered() {
    closeConnection();
    HttpsResult result;
    result.status = reader->status();
    const QByteArray location = reader->header("Location");
    if (isRedirect(result.status) && !location.isEmpty()) {
      const QUrl next = url.resolved(QUrl::fromEncoded(location));
      if (++hops > client->_settings.maxRedirects) {
        result.failure = QString("more than %1 redirects").arg(client->_settings.maxRedirects);
      } else if (!isAllowedAddress(next)) {
        result.failure = QString("redirected to \"%1\", which is refused").arg(next.toString());
      } else {
        send(next);
        return;
      }
    } else if (result.status == 200) {
      const QByteArray charset = declaredCharset(reader->header("Content-Type"));
      const std::optional<QStringConverter::Encoding> encoding =
          charset.isEmpty() ? std::nullopt : QStringConverter::encodingForName(charset);
      QStringDecoder decoder(encoding.value_or(QStringConverter::Latin1));
      result.body = decoder.decode(reader->body());
      if (decoder.hasError())
        result.failure = QString("the answer is not valid %1").arg(QString::fromLatin1(charset));
    }
    if (!result.failure.isEmpty()) {
      result.status = 0;
      result.body.clear();
    }
    finish(result);
  }

  // Reports and ends: the request is gone before its callback runs, so that the callback may
  // start the next one.
  void finish(const HttpsResult& result) {
    timer->stop();
    timer->deleteLater();
    timer = nullptr;
    auto report = std::move(done);
    if (client->_request == this) client->_request = nullptr;
    delete this;
    report(result);
  }
};

HttpsClient::HttpsClient(QObject* parent, const HttpsSettings& settings)
    : QObject(parent), _settings(settings) {}

HttpsClient::~HttpsClient() {
  delete _request;
}

void HttpsClient::get(const QUrl& url, const QByteArray& userAgent,
                      std::function<void(const HttpsResult&)> done) {
  delete _request;
  _request = nullptr;
  if (!isAllowedAddress(url)) {
    // Reported as every other failure is: after this call returns.
    QTimer::singleShot(0, this, [done, url] {
      done({QString("\"%1\" is refused: only https: addresses are asked").arg(url.toString()),
            0,
            {}});
    });
    return;
  }
  auto* request = new Request;
  _request = request;
  request->client = this;
  request->userAgent = userAgent;
  request->done = std::move(done);
  request->timer = new QTimer;
  request->timer->setSingleShot(true);
  QObject::connect(request->timer, &QTimer::timeout, this, [this, request] {
    request->fail(QString("no answer within %1 s (timed out)").arg(_settings.timeLimitMs / 1000.0));
  });
  request->timer->start(_settings.timeLimitMs);
  request->send(url);
}

}  // namespace zelk
