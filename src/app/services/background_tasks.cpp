#include "services/background_tasks.h"

#include <QByteArray>
#include <QPromise>
#include <QThread>
#include <cmath>
#include <memory>

#include "crypto/secure_memory.h"
#include "services/file_decryption_service.h"
#include "services/file_encryption_service.h"
#include "services/job_control.h"

namespace zelk {

namespace {

std::string name(const QString& key) {
  return "'" + key.toStdString() + "'";
}

bool isNone(const QVariant& v) {
  return !v.isValid() || v.isNull();
}

std::optional<std::string> optionalText(const QVariantMap& map, const QString& key) {
  const QVariant v = map.value(key);
  if (isNone(v)) return std::nullopt;
  if (v.typeId() != QMetaType::QString) throw TypeError(name(key) + " must be a text");
  return v.toString().toStdString();
}

std::string requireText(const QVariantMap& map, const QString& key) {
  std::optional<std::string> text = optionalText(map, key);
  if (!text) throw TypeError(name(key) + " is required");
  return *text;
}

std::string textOr(const QVariantMap& map, const QString& key, const char* fallback) {
  return optionalText(map, key).value_or(fallback);
}

bool boolOr(const QVariantMap& map, const QString& key, bool fallback) {
  const QVariant v = map.value(key);
  if (isNone(v)) return fallback;
  if (v.typeId() != QMetaType::Bool) throw TypeError(name(key) + " must be a boolean");
  return v.toBool();
}

std::optional<std::int64_t> optionalInteger(const QVariantMap& map, const QString& key) {
  const QVariant v = map.value(key);
  if (isNone(v)) return std::nullopt;
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
      return v.toLongLong();
    case QMetaType::ULongLong: {
      const qulonglong u = v.toULongLong();
      if (u > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max())) break;
      return static_cast<std::int64_t>(u);
    }
    case QMetaType::Double: {
      // Numbers from QML arrive as doubles; whole ones are integers.
      const double d = v.toDouble();
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) {
        return static_cast<std::int64_t>(d);
      }
      break;
    }
    default:
      break;
  }
  throw TypeError(name(key) + " must be an integer or none");
}

// The password's UTF-8 bytes go straight into wiped memory; the intermediate copy is wiped too.
Secret requireSecret(const QVariantMap& map, const QString& key) {
  const QVariant v = map.value(key);
  if (isNone(v)) throw TypeError(name(key) + " is required");
  if (v.typeId() != QMetaType::QString) throw TypeError(name(key) + " must be a text");
  QByteArray utf8 = v.toString().toUtf8();
  Secret secret(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  wipeMemory(utf8.data(), static_cast<std::size_t>(utf8.size()));
  return secret;
}

std::vector<std::string> requireTextList(const QVariantMap& map, const QString& key) {
  const QVariant v = map.value(key);
  if (isNone(v)) throw TypeError(name(key) + " is required");
  std::vector<std::string> out;
  if (v.typeId() == QMetaType::QStringList) {
    for (const QString& s : v.toStringList()) out.push_back(s.toStdString());
    return out;
  }
  if (v.typeId() == QMetaType::QVariantList) {
    for (const QVariant& item : v.toList()) {
      if (item.typeId() != QMetaType::QString)
        throw TypeError(name(key) + " must be a list of texts");
      out.push_back(item.toString().toStdString());
    }
    return out;
  }
  throw TypeError(name(key) + " must be a list of texts");
}

}  // namespace

ParameterTable encryptionParameterTable(const QStringList& paths, const QString& password,
                                        const QVariant& algorithm, const QVariant& argon2Iterations,
                                        const QVariant& argon2Memory,
                                        const QVariant& argon2Parallelism,
                                        const QVariant& customChunkSize,
                                        const QVariant& customIterations,
                                        const QVariant& enableZeroize,
                                        const QVariant& keyDerivation) {
  return {{"paths", paths},
          {"password", password},
          {"algorithm", algorithm},
          {"customIterations", customIterations},
          {"customChunkSize", customChunkSize},
          {"enableZeroize", enableZeroize},
          {"keyDerivation", keyDerivation},
          {"argon2Iterations", argon2Iterations},
          {"argon2Memory", argon2Memory},
          {"argon2Parallelism", argon2Parallelism}};
}

ParameterTable decryptionParameterTable(const QString& path, const QString& password) {
  return {{"path", path},
          {"password", password},
          {"customChunkSize", QVariant()},
          {"enableZeroize", false}};
}

QVariantMap parameterMap(const ParameterTable& table) {
  QVariantMap map;
  for (const auto& [key, value] : table) map.insert(key, value);
  return map;
}

QVariantMap encryptionParameterMap(const QStringList& paths, const QString& password,
                                   const QVariant& algorithm, const QVariant& argon2Iterations,
                                   const QVariant& argon2Memory, const QVariant& argon2Parallelism,
                                   const QVariant& customChunkSize,
                                   const QVariant& customIterations, const QVariant& enableZeroize,
                                   const QVariant& keyDerivation) {
  return parameterMap(encryptionParameterTable(paths, password, algorithm, argon2Iterations,
                                               argon2Memory, argon2Parallelism, customChunkSize,
                                               customIterations, enableZeroize, keyDerivation));
}

QVariantMap decryptionParameterMap(const QString& path, const QString& password) {
  return parameterMap(decryptionParameterTable(path, password));
}

void _encryptFilesWrapper(const QVariantMap& map, const JobHooks& hooks) {
  EncryptFilesArgs args;
  args.paths = requireTextList(map, "paths");
  args.password = requireSecret(map, "password");
  args.algorithm = textOr(map, "algorithm", "AES");
  args.customIterations = optionalInteger(map, "customIterations");
  args.customChunkSize = optionalInteger(map, "customChunkSize");
  args.enableZeroize = boolOr(map, "enableZeroize", false);
  args.keyDerivation = textOr(map, "keyDerivation", "PBKDF2");
  args.argon2Iterations = optionalInteger(map, "argon2Iterations");
  args.argon2Memory = optionalInteger(map, "argon2Memory");
  args.argon2Parallelism = optionalInteger(map, "argon2Parallelism");
  args.progress = hooks.progress;
  args.whenTaken = hooks.whenTaken;
  args.stop = hooks.stop;
  FileEncryptionService::instance().encryptFiles(args);
}

void _decryptFileWrapper(const QVariantMap& map, const JobHooks& hooks) {
  DecryptFileArgs args;
  args.path = requireText(map, "path");
  args.password = requireSecret(map, "password");
  args.customChunkSize = optionalInteger(map, "customChunkSize");
  args.enableZeroize = boolOr(map, "enableZeroize", false);
  args.progress = hooks.progress;
  args.whenTaken = hooks.whenTaken;
  args.stop = hooks.stop;
  FileDecryptionService::instance().decryptFile(args);
}

QFuture<void> runInWorker(Wrapper wrapper, QVariantMap map, std::shared_ptr<JobControl> control) {
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> future = promise->future();
  promise->setProgressRange(0, kJobProgressSteps);
  promise->start();
  QThread* worker = QThread::create([promise, wrapper, map = std::move(map), control] {
    // The engine tells the bytes done; the future carries the share of kJobProgressSteps, which
    // a QFutureWatcher hands to the interface thread.
    JobHooks hooks;
    hooks.progress = [&promise](std::uint64_t done, std::uint64_t total) {
      promise->setProgressValue(jobProgressSteps(done, total));
    };
    if (control) {
      hooks.whenTaken = control->whenTaken();
      hooks.stop = control->stopRequest();
    }
    try {
      wrapper(map, hooks);
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
  return future;
}

QFuture<void> encryptFilesInBackground(const QStringList& paths, const QString& password,
                                       const QVariant& algorithm, const QVariant& argon2Iterations,
                                       const QVariant& argon2Memory,
                                       const QVariant& argon2Parallelism,
                                       const QVariant& customChunkSize,
                                       const QVariant& customIterations,
                                       const QVariant& enableZeroize,
                                       const QVariant& keyDerivation) {
  return runInWorker(&_encryptFilesWrapper,
                     encryptionParameterMap(paths, password, algorithm, argon2Iterations,
                                            argon2Memory, argon2Parallelism, customChunkSize,
                                            customIterations, enableZeroize, keyDerivation));
}

QFuture<void> decryptFileInBackground(const QString& path, const QString& password) {
  return runInWorker(&_decryptFileWrapper, decryptionParameterMap(path, password));
}

}  // namespace zelk
