#include "pwned.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <iostream>
#include <stdexcept>

#include "https_client.h"
#include "pwned_passwords.h"

namespace zelk::cli {

int printBreachCount(const Secret& password, const std::optional<std::string>& authorities) {
  // The network needs an event loop; zelk has one only for this.
  int argc = 1;
  char name[] = "zelk";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  HttpsSettings settings = defaultHttpsSettings();
  if (authorities) {
    settings.trustedAuthorities =
        QSslCertificate::fromPath(QString::fromStdString(*authorities), QSsl::Pem,
                                  QSslCertificate::PatternSyntax::FixedString);
    if (settings.trustedAuthorities.isEmpty())
      throw std::runtime_error("no certificate in " + *authorities);
  }
  const QString text =
      QString::fromUtf8(password.data(), static_cast<qsizetype>(password.size())).trimmed();
  if (text.isEmpty()) throw std::runtime_error("the password is empty");

  HttpsClient client(nullptr, settings);
  std::optional<BreachAnswer> answer;
  checkPassword(client, text, [&](const BreachAnswer& a) {
    answer = a;
    QCoreApplication::quit();
  });
  if (!answer) QCoreApplication::exec();
  switch (answer->kind) {
    case BreachAnswer::Kind::counted:
      if (answer->count == 0)
        std::cout << "not found\n";
      else
        std::cout << answer->count << "\n";
      return 0;
    case BreachAnswer::Kind::refused:
      throw std::runtime_error("the service answered HTTP " + std::to_string(answer->status));
    case BreachAnswer::Kind::failed:
      break;
  }
  throw std::runtime_error(answer->failure.toStdString());
}

}  // namespace zelk::cli
