#include "https_client.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTimer>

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

// An error that Qt raises for the status code alone: the server did answer.
bool isStatusError(QNetworkReply::NetworkError error) {
  const int code = static_cast<int>(error);
  return error == QNetworkReply::NoError || (code >= 201 && code <= 299) ||
         (code >= 401 && code <= 499) || error == QNetworkReply::ProtocolInvalidOperationError;
}

}  // namespace

// One GET and its redirects. Each hop has a manager of its own, so that no connection is kept
// between hops or queries; each redirect is followed here rather than by Qt, so that every target
// is checked (never plain HTTP elsewhere, never a file) and counted.
struct HttpsClient::Request {
  HttpsClient* client = nullptr;
  QByteArray userAgent;
  QNetworkAccessManager* manager = nullptr;
  QNetworkReply* reply = nullptr;
  QTimer* timer = nullptr;  // may be firing when the request ends: deleted later
  int hops = 0;
  QByteArray body;
  QString failure;
  std::function<void(const HttpsResult&)> done;

  ~Request() {
    if (reply != nullptr) {
      QObject::disconnect(reply, nullptr, nullptr, nullptr);
      reply->abort();
    }
    delete manager;  // deletes the reply with it
    delete timer;
  }

  // Ends the request with `why` (the first reason given stays).
  void fail(const QString& why) {
    if (failure.isEmpty()) failure = why;
    if (reply != nullptr) reply->abort();
  }

  void send(const QUrl& url) {
    const HttpsSettings& settings = client->_settings;
    manager = new QNetworkAccessManager;
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest get(url);
    // Without one of the caller's, Qt's own default goes.
    if (!userAgent.isEmpty()) get.setRawHeader("User-Agent", userAgent);
    get.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!settings.trustedAuthorities.isEmpty()) tls.setCaCertificates(settings.trustedAuthorities);
    get.setSslConfiguration(tls);
    body.clear();
    reply = manager->get(get);
    const qint64 cap = settings.maxBodyBytes;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, cap] {
      const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
      if (length.isValid() && length.toLongLong() > cap)
        fail(QString("the answer is larger than %1 bytes").arg(cap));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, cap] {
      body += reply->read(cap + 1 - body.size());
      if (body.size() > cap) fail(QString("the answer is larger than %1 bytes").arg(cap));
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this] { answered(); });
  }

  void answered() {
    QNetworkReply* finished = reply;
    if (failure.isEmpty()) body += finished->read(client->_settings.maxBodyBytes + 1 - body.size());
    QObject::disconnect(finished, nullptr, nullptr, nullptr);
    finished->deleteLater();
    manager->deleteLater();
    reply = nullptr;
    manager = nullptr;

    HttpsResult result;
    const QNetworkReply::NetworkError error = finished->error();
    const QVariant status = finished->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!failure.isEmpty()) {
      result.failure = failure;
    } else if (!status.isValid() || !isStatusError(error)) {
      result.failure = finished->errorString();
    } else if (body.size() > client->_settings.maxBodyBytes) {
      result.failure =
          QString("the answer is larger than %1 bytes").arg(client->_settings.maxBodyBytes);
    } else {
      result.status = status.toInt();
      const QUrl location =
          finished->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
      if (isRedirect(result.status) && !location.isEmpty()) {
        const QUrl next = finished->url().resolved(location);
        if (++hops > client->_settings.maxRedirects) {
          result.failure = QString("more than %1 redirects").arg(client->_settings.maxRedirects);
        } else if (!isAllowedAddress(next)) {
          result.failure = QString("redirected to \"%1\", which is refused").arg(next.toString());
        } else {
          send(next);
          return;
        }
      } else if (result.status == 200) {
        const QByteArray charset =
            declaredCharset(finished->header(QNetworkRequest::ContentTypeHeader).toByteArray());
        const std::optional<QStringConverter::Encoding> encoding =
            charset.isEmpty() ? std::nullopt : QStringConverter::encodingForName(charset);
        QStringDecoder decoder(encoding.value_or(QStringConverter::Latin1));
        result.body = decoder.decode(body);
        if (decoder.hasError())
          result.failure = QString("the answer is not valid %1").arg(QString::fromLatin1(charset));
      }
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
