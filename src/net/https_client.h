#pragma once
// The one HTTPS client of the program (the breach checker, the update check, `zelk pwned`): a
// GET of an address with the caller's User-Agent, on a connection of its own, with the limits a
// program facing an outside server needs and Qt does not set by itself. HTTP/1.1 over TLS, with
// no header beyond Host, that User-Agent, "Accept-Encoding: identity" and "Connection: close";
// an answer that is cut short, framed wrongly or encoded anyway is a failure, never an answer.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace zelk {

struct HttpsSettings {
  int maxRedirects = 5;
  // For the whole request, redirects included: a server that never answers ends here.
  int timeLimitMs = 30000;
  // Far above any real answer; a larger body is an error, not read further.
  qint64 maxBodyBytes = qint64{1} << 20;
  // The status line and header fields of an answer (interim ones and a chunked trailer
  // included), in all; likewise far above any real answer, and checked as the bytes arrive.
  qint64 maxHeaderBytes = qint64{64} << 10;
  // Empty: the system's trust store. Otherwise exactly these authorities.
  QList<QSslCertificate> trustedAuthorities;
};

// The settings every client of this process starts from (tests trust their own authority here).
HttpsSettings& defaultHttpsSettings();

struct HttpsResult {
  // Empty when an answer came: then `status` and `body` hold it. Otherwise the description of
  // the failure (no network, TLS, time limit, too many redirects, headers or body too large, an
  // answer cut short, framed wrongly or in a content coding, a body not in its character set).
  QString failure;
  int status = 0;
  // Decoded by the character set the answer declares (Latin-1 when none, or one without a
  // decoder).
  QString body;
};

// `base` + `path` as the address to ask, or why it may not be asked: only absolute https:
// addresses, and http: to a loopback address (a local test server). `path` begins with "/".
struct ServiceAddress {
  QUrl url;
  QString refusal;
};
ServiceAddress serviceAddress(const QString& base, const QString& path);

// One GET at a time per client. The callback runs on the client's thread, once, unless the
// client is destroyed first (then never).
class HttpsClient : public QObject {
  Q_OBJECT
 public:
  explicit HttpsClient(QObject* parent = nullptr,
                       const HttpsSettings& settings = defaultHttpsSettings());
  ~HttpsClient() override;

  // `userAgent` empty: no User-Agent header at all.
  void get(const QUrl& url, const QByteArray& userAgent,
           std::function<void(const HttpsResult&)> done);

 private:
  struct Request;
  HttpsSettings _settings;
  Request* _request = nullptr;
};

// Whether `url` may be asked or redirected to: https:, or http: to a loopback address.
bool isAllowedAddress(const QUrl& url);

}  // namespace zelk
