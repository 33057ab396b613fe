#pragma once
// What a screen asks a job to do, by name and type. A request crosses into its worker as a
// parameter map (a plain map from text keys to values); it is turned into one here, and read
// back from one here, and nowhere else, so that a new option is one field, one key and one read.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace zelk {

// A parameter map value of the wrong type, or a required one missing.
class TypeError : public std::runtime_error {
 public:
  explicit TypeError(const std::string& message) : std::runtime_error("TypeError: " + message) {}
};

// What the worker uses for a value the map leaves out or gives as none.
inline constexpr const char* kDefaultAlgorithm = "AES";  // AES-256 in counter mode
inline constexpr const char* kDefaultKeyDerivation = "PBKDF2";
inline constexpr bool kDefaultZeroize = false;

// An encryption. A field left as none goes into the map as none, and the worker then uses the
// default named beside it.
struct EncryptionRequest {
  QStringList paths;  // in the user's order
  QString password;
  std::optional<QString> algorithm;         // "ChaCha20", or AES (kDefaultAlgorithm)
  std::optional<qint64> customIterations;   // PBKDF2 iterations; none: 100000
  std::optional<qint64> customChunkSize;    // MB per piece read; none: the engine's own
  std::optional<bool> enableZeroize;        // none: kDefaultZeroize
  std::optional<QString> keyDerivation;     // "Argon2", or PBKDF2 (kDefaultKeyDerivation)
  std::optional<qint64> argon2Iterations;   // passes; none: 3
  std::optional<qint64> argon2Memory;       // KiB; none: 4096
  std::optional<qint64> argon2Parallelism;  // lanes; none: 1

  bool operator==(const EncryptionRequest&) const = default;
};

// A decryption: the job decrypts in the engine's slices and never zeroes, whatever it is given.
struct DecryptionRequest {
  QString path;
  QString password;
  std::optional<qint64> customChunkSize;  // none: slices of 1,048,576 bytes
  bool enableZeroize = kDefaultZeroize;

  bool operator==(const DecryptionRequest&) const = default;
};

// A job's parameters: each key with its value, in the documented order. The map a worker gets
// is built from this table (QVariantMap itself sorts its keys).
using ParameterTable = QList<std::pair<QString, QVariant>>;
ParameterTable parameterTable(const EncryptionRequest& request);
ParameterTable parameterTable(const DecryptionRequest& request);
QVariantMap parameterMap(const ParameterTable& table);
QVariantMap parameterMap(const EncryptionRequest& request);
QVariantMap parameterMap(const DecryptionRequest& request);

// The worker's side: the map read with the documented types. A value of another type, or a
// missing `paths`, `path` or `password`, raises TypeError naming the key.
EncryptionRequest encryptionRequestFrom(const QVariantMap& map);
DecryptionRequest decryptionRequestFrom(const QVariantMap& map);

// A request from loosely typed values (as the positional job functions take them), each read
// as the worker would read it under its key; TypeError as above.
EncryptionRequest encryptionRequestOf(const QStringList& paths, const QString& password,
                                      const QVariant& algorithm, const QVariant& argon2Iterations,
                                      const QVariant& argon2Memory,
                                      const QVariant& argon2Parallelism,
                                      const QVariant& customChunkSize,
                                      const QVariant& customIterations,
                                      const QVariant& enableZeroize, const QVariant& keyDerivation);

}  // namespace zelk
