#include "pwned_passwords.h"

#include <QTimer>

#include "tools/breach_range.h"

namespace zelk {

QString pwnedPasswordsBase() {
  const QString configured = qEnvironmentVariable("ZELK_PWNED_PASSWORDS_URL");
  return configured.isEmpty() ? QString(kPwnedPasswordsDefaultBase) : configured;
}

void checkPassword(HttpsClient& client, const QString& password,
                   std::function<void(const BreachAnswer&)> done) {
  const QByteArray utf8 = password.toUtf8();
  const RangeQuery query = rangeQueryFor(utf8.toStdString());
  const ServiceAddress address =
      serviceAddress(pwnedPasswordsBase(), "/range/" + QString::fromStdString(query.prefix));
  if (address.url.isEmpty()) {
    BreachAnswer answer;
    answer.failure = address.refusal;
    // Reported after this call returns, as an answer from the network would be.
    QTimer::singleShot(0, &client, [done, answer] { done(answer); });
    return;
  }
  client.get(address.url, kPasswordCheckerUserAgent,
             [done, suffix = query.suffix](const HttpsResult& result) {
               BreachAnswer answer;
               if (!result.failure.isEmpty()) {
                 answer.failure = result.failure;
               } else if (result.status != 200) {
                 answer.kind = BreachAnswer::Kind::refused;
                 answer.status = result.status;
               } else {
                 answer.kind = BreachAnswer::Kind::counted;
                 const QByteArray body = result.body.toUtf8();
                 answer.count = leakCountIn(body.toStdString(), suffix);
               }
               done(answer);
             });
}

}  // namespace zelk
