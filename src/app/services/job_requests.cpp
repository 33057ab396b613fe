/*
 * Turns encryption and decryption requests into ordered tables and maps of keyed values, and reads
 * them back with strict type checks. Going out, an unset option becomes an invalid QVariant under
 * its key; coming back, an invalid or null value becomes an empty optional, so unset options
 * survive the round trip. Both ways of building an encryption request, from a map or from loose
 * values, share one template that fetches values by key, so they accept and refuse the same input.
 * Nothing here checks ranges or known algorithm names: only types and presence matter.
 */
#include "services/job_requests.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace zelk {

namespace {

// Quotes the key for messages, so a missing list reads "TypeError: 'paths' is required".
std::string name(const QString& key) {
  return "'" + key.toStdString() + "'";
}

// A key absent from the map (invalid QVariant) and an explicit null count alike as not given.
bool isNone(const QVariant& v) {
  return !v.isValid() || v.isNull();
}

std::optional<QString> optionalText(const QVariant& v, const QString& key) {
  if (isNone(v)) return std::nullopt;
  if (v.typeId() != QMetaType::QString) throw TypeError(name(key) + " must be a text");
  return v.toString();
}

// Only a missing or null value is refused: an empty text passes.
QString requireText(const QVariant& v, const QString& key) {
  std::optional<QString> text = optionalText(v, key);
  if (!text) throw TypeError(name(key) + " is required");
  return *text;
}

std::optional<bool> optionalBool(const QVariant& v, const QString& key) {
  if (isNone(v)) return std::nullopt;
  // No conversion is tried: the number 1 or the text "true" throws, though toBool() would take
  // either.
  if (v.typeId() != QMetaType::Bool) throw TypeError(name(key) + " must be a boolean");
  return v.toBool();
}

std::optional<qint64> optionalInteger(const QVariant& v, const QString& key) {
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
      // A value above the signed 64-bit maximum would turn negative in the cast, so it leaves the
      // switch for the throw below.
      if (u > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max())) break;
      return static_cast<qint64>(u);
    }
    case QMetaType::Double: {
      // Numbers from QML arrive as doubles; whole ones are integers.
      const double d = v.toDouble();
      // The bound lies just under 2^53 (about 9.007e15), up to which a double holds each whole
      // number exactly. So 3.0 gives 3, while 2.5, infinity, NaN and 1e16 throw.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) {
        return static_cast<qint64>(d);
      }
      break;
    }
    default:
      break;
  }
  throw TypeError(name(key) + " must be an integer or none");
}

// Takes a QStringList as it is, or a QVariantList whose items are all texts; a null item throws
// like one of another type. An empty list passes.
QStringList requireTextList(const QVariant& v, const QString& key) {
  if (isNone(v)) throw TypeError(name(key) + " is required");
  if (v.typeId() == QMetaType::QStringList) return v.toStringList();
  if (v.typeId() == QMetaType::QVariantList) {
    QStringList out;
    for (const QVariant& item : v.toList()) {
      if (item.typeId() != QMetaType::QString)
        throw TypeError(name(key) + " must be a list of texts");
      out << item.toString();
    }
    return out;
  }
  throw TypeError(name(key) + " must be a list of texts");
}

template <typename T>
QVariant valueOrNone(const std::optional<T>& value) {
  // The invalid QVariant is what isNone() recognises when the value is read back.
  return value ? QVariant::fromValue(*value) : QVariant();
}

// Reads every value of an encryption under its key, in the documented order, so that the first
// wrong one is the one named.
template <typename ValueOf>
EncryptionRequest readEncryption(const ValueOf& valueOf) {
  // A failed read throws at once, so no partly filled request gets out. With a bad algorithm and a
  // bad argon2Memory, the error names algorithm.
  EncryptionRequest r;
  r.paths = requireTextList(valueOf("paths"), "paths");
  r.password = requireText(valueOf("password"), "password");
  r.algorithm = optionalText(valueOf("algorithm"), "algorithm");
  r.customIterations = optionalInteger(valueOf("customIterations"), "customIterations");
  r.customChunkSize = optionalInteger(valueOf("customChunkSize"), "customChunkSize");
  r.enableZeroize = optionalBool(valueOf("enableZeroize"), "enableZeroize");
  r.keyDerivation = optionalText(valueOf("keyDerivation"), "keyDerivation");
  r.argon2Iterations = optionalInteger(valueOf("argon2Iterations"), "argon2Iterations");
  r.argon2Memory = optionalInteger(valueOf("argon2Memory"), "argon2Memory");
  r.argon2Parallelism = optionalInteger(valueOf("argon2Parallelism"), "argon2Parallelism");
  return r;
}

}  // namespace

// The keys must match those in readEncryption() letter for letter: a misspelt optional key raises
// no error and reads back as none.
ParameterTable parameterTable(const EncryptionRequest& r) {
  return {{"paths", r.paths},
          {"password", r.password},
          {"algorithm", valueOrNone(r.algorithm)},
          {"customIterations", valueOrNone(r.customIterations)},
          {"customChunkSize", valueOrNone(r.customChunkSize)},
          {"enableZeroize", valueOrNone(r.enableZeroize)},
          {"keyDerivation", valueOrNone(r.keyDerivation)},
          {"argon2Iterations", valueOrNone(r.argon2Iterations)},
          {"argon2Memory", valueOrNone(r.argon2Memory)},
          {"argon2Parallelism", valueOrNone(r.argon2Parallelism)}};
}

ParameterTable parameterTable(const DecryptionRequest& r) {
  return {{"path", r.path},
          {"password", r.password},
          {"customChunkSize", valueOrNone(r.customChunkSize)},
          {"enableZeroize", r.enableZeroize}};
}

QVariantMap parameterMap(const ParameterTable& table) {
  QVariantMap map;
  for (const auto& [key, value] : table) map.insert(key, value);
  return map;
}

QVariantMap parameterMap(const EncryptionRequest& request) {
  return parameterMap(parameterTable(request));
}

QVariantMap parameterMap(const DecryptionRequest& request) {
  return parameterMap(parameterTable(request));
}

EncryptionRequest encryptionRequestFrom(const QVariantMap& map) {
  // QVariantMap::value() gives an invalid QVariant for an absent key, so absence needs no separate
  // test.
  return readEncryption([&map](const QString& key) { return map.value(key); });
}

DecryptionRequest decryptionRequestFrom(const QVariantMap& map) {
  DecryptionRequest r;
  r.path = requireText(map.value("path"), "path");
  r.password = requireText(map.value("password"), "password");
  r.customChunkSize = optionalInteger(map.value("customChunkSize"), "customChunkSize");
  // Only an absent or null value falls back to false; one of the wrong type has already thrown.
  r.enableZeroize = optionalBool(map.value("enableZeroize"), "enableZeroize").value_or(false);
  return r;
}

// The optional parameters are all QVariant and stand in another order than the table, so swapped
// arguments still compile; a mistake shows only when a type check fails, if at all.
EncryptionRequest encryptionRequestOf(const QStringList& paths, const QString& password,
                                      const QVariant& algorithm, const QVariant& argon2Iterations,
                                      const QVariant& argon2Memory,
                                      const QVariant& argon2Parallelism,
                                      const QVariant& customChunkSize,
                                      const QVariant& customIterations,
                                      const QVariant& enableZeroize,
                                      const QVariant& keyDerivation) {
  const QList<std::pair<QString, QVariant>> given = {{"paths", paths},
                                                     {"password", password},
                                                     {"algorithm", algorithm},
                                                     {"customIterations", customIterations},
                                                     {"customChunkSize", customChunkSize},
                                                     {"enableZeroize", enableZeroize},
                                                     {"keyDerivation", keyDerivation},
                                                     {"argon2Iterations", argon2Iterations},
                                                     {"argon2Memory", argon2Memory},
                                                     {"argon2Parallelism", argon2Parallelism}};
  // The lookup goes by key, so the reading order, and with it the error reported first, is that of
  // readEncryption() and not of this list.
  return readEncryption([&given](const QString& key) {
    for (const auto& [name, value] : given) {
      if (name == key) return value;
    }
    // A key not in the list reads as none, just as with a map.
    return QVariant();
  });
}

}  // namespace zelk
