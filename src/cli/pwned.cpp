// `zelk pwned`'s network part, built as the module zelk loads for that command only.
#include <QCoreApplication>
#include <QSslCertificate>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "crypto/secure_memory.h"
#include "https_client.h"
#include "l10n.h"
#include "pwned_module.h"
#include "pwned_passwords.h"

namespace zelk::cli {
namespace {

// `password`: the bytes as the module was given them, never copied but into wiped memory.
int printBreachCount(std::string_view password, const std::optional<std::string>& authorities) {
  // The network needs an event loop; zelk has one only for this.
  int argc = 1;
  // QCoreApplication keeps referring to argc and argv for as long as it lives, so these locals are
  // declared before it and outlive it.
  char name[] = "zelk";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  HttpsSettings settings = defaultHttpsSettings();
  if (authorities) {
    settings.trustedAuthorities =
        QSslCertificate::fromPath(QString::fromStdString(*authorities), QSsl::Pem,
                                  QSslCertificate::PatternSyntax::FixedString);
    // fromPath tells of an unreadable file or one without certificates only by an empty list, so
    // the query ends here, before any client is made.
    if (settings.trustedAuthorities.isEmpty())
      throw std::runtime_error(format(tr("no certificate in %s"), *authorities));
  }
  const Secret text = trimmedPassword(password);
  // Tested after trimming, so a password of nothing but white space is refused as well.
  if (text.empty()) throw std::runtime_error(tr("the password is empty"));

  HttpsClient client(nullptr, settings);
  std::optional<BreachAnswer> answer;
  checkPassword(client, text, [&](const BreachAnswer& a) {
    answer = a;
    QCoreApplication::quit();
  });
  // The callback may already have run inside checkPassword; its quit() would then have come before
  // the loop began and would not end it, so exec() is entered only while the answer is
  // outstanding.
  if (!answer) QCoreApplication::exec();
  switch (answer->kind) {
    case BreachAnswer::Kind::counted:
      if (answer->count == 0)
        std::cout << "not found\n";
      else
        std::cout << answer->count << "\n";
      return 0;
    case BreachAnswer::Kind::refused:
      throw std::runtime_error(
          format(tr("the service answered HTTP %s"), std::to_string(answer->status)));
    case BreachAnswer::Kind::failed:
      break;
  }
  throw std::runtime_error(
      format(tr("the Pwned Passwords service cannot be asked: %s"), answer->failure.toStdString()));
}

}  // namespace
}  // namespace zelk::cli

extern "C" __attribute__((visibility("default"))) int zelk_pwned_print_breach_count(
    const char* password, std::size_t length, const char* authorities, char* failure,
    std::size_t capacity) {
  // A std::exception ends here as status 1 and a text, since the interface to the caller is plain
  // C.
  try {
    return zelk::cli::printBreachCount(
        std::string_view(password, length),
        authorities ? std::optional<std::string>(authorities) : std::nullopt);
  } catch (const std::exception& e) {
    // With no capacity nothing is written, and capacity - 1 cannot wrap round. A capacity of 1024
    // takes at most 1023 bytes of text and the final zero; longer text is cut.
    if (capacity > 0) {
      const std::size_t n = std::min(capacity - 1, std::strlen(e.what()));
      std::memcpy(failure, e.what(), n);
      failure[n] = '\0';
    }
    return 1;
  }
}
