#pragma once
// Encryption and decryption jobs: each runs its service in a new worker thread that gets a copy
// of the job's parameter map and nothing else. The returned future finishes when the service
// has finished, or fails with the service's exception, its text unchanged.
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "batch/batch_runner.h"
#include "io/progress.h"
#include "io/stop_request.h"
#include "io/taken_names.h"
#include "services/job_output.h"
#include "services/job_requests.h"

namespace zelk {

QFuture<void> encryptFilesInBackground(
    const QStringList& paths, const QString& password, const QVariant& algorithm = {},
    const QVariant& argon2Iterations = {}, const QVariant& argon2Memory = {},
    const QVariant& argon2Parallelism = {}, const QVariant& customChunkSize = {},
    const QVariant& customIterations = {}, const QVariant& enableZeroize = {},
    const QVariant& keyDerivation = {});
QFuture<void> decryptFileInBackground(const QString& path, const QString& password);
// The same from a typed request.
QFuture<void> encryptInBackground(const EncryptionRequest& request);
QFuture<void> decryptInBackground(const DecryptionRequest& request);

// The tables of the positional job functions: those of the request their values make.
ParameterTable encryptionParameterTable(
    const QStringList& paths, const QString& password, const QVariant& algorithm,
    const QVariant& argon2Iterations, const QVariant& argon2Memory,
    const QVariant& argon2Parallelism, const QVariant& customChunkSize,
    const QVariant& customIterations, const QVariant& enableZeroize, const QVariant& keyDerivation);
ParameterTable decryptionParameterTable(const QString& path, const QString& password);

// The maps the job functions build.
QVariantMap encryptionParameterMap(const QStringList& paths, const QString& password,
                                   const QVariant& algorithm, const QVariant& argon2Iterations,
                                   const QVariant& argon2Memory, const QVariant& argon2Parallelism,
                                   const QVariant& customChunkSize,
                                   const QVariant& customIterations, const QVariant& enableZeroize,
                                   const QVariant& keyDerivation);
QVariantMap decryptionParameterMap(const QString& path, const QString& password);

// What a job's worker hands its service besides the map: whom it tells how far it is, who
// decides about taken names (nobody: such a run fails without writing), whether to stop, and
// whom it tells what it wrote once it has ended well.
struct JobHooks {
  ProgressCallback progress = {};
  WhenTaken whenTaken = {};
  const StopRequest* stop = nullptr;
  std::function<void(JobOutput)> produced = {};
  // In a batch, the key-derivation memory shared with the other files that run at the same time.
  MemoryBudget* memory = nullptr;
};

// The output of a run that wrote `file` (a container, a decrypted file).
JobOutput outputOfFile(const std::filesystem::path& file);
// The output of a packed group unpacked into `folder`: the folder, and the top-level entries of
// what it wrote there (`extracted`, each once, in order).
JobOutput outputOfGroup(const std::filesystem::path& folder,
                        const std::vector<std::filesystem::path>& extracted);

// Run inside the worker: read the map into its request (job_requests.h), then call the worker's
// own service instance with the request, the documented defaults and the hooks.
void _encryptFilesWrapper(const QVariantMap& map, const JobHooks& hooks = {});
void _decryptFileWrapper(const QVariantMap& map, const JobHooks& hooks = {});
// Checks the password and the whole payload of the map's container; writes nothing.
void _verifyFileWrapper(const QVariantMap& map, const JobHooks& hooks = {});

// A job's future reports its progress from 0 to this many steps (QFuture::progressValue()).
inline constexpr int kJobProgressSteps = 1000;
// Bytes done of `total` as steps of kJobProgressSteps (all of them for an empty run).
inline int jobProgressSteps(std::uint64_t done, std::uint64_t total) {
  const long double share = total == 0 ? 1.0L : static_cast<long double>(done) / total;
  return static_cast<int>(share * kJobProgressSteps);
}

class JobControl;
// Starts `wrapper(map, hooks)` in a new thread; with `control`, its questions and its stop go
// through it.
using Wrapper = void (*)(const QVariantMap&, const JobHooks&);
QFuture<void> runInWorker(Wrapper wrapper, QVariantMap map,
                          std::shared_ptr<JobControl> control = nullptr);

// One file of a batch: its map, and the control through which its questions and its stop go.
struct BatchFile {
  QVariantMap map;
  std::shared_ptr<JobControl> control;
};
// Runs `wrapper` for every file as runBatch does: each file in a thread of its own (and so with
// its own service instance), as many at once as `limits` allow, their key derivations within
// its memory. Once `batch` is stopped no further file starts. A failing file stops no other.
// The future's progress is the share of the whole batch in steps of kJobProgressSteps (a file
// that has ended counts whole); its one result is each file's failure at its index, none where
// the file succeeded. `ended(index)` is called once for each file as it ends, whichever way, on
// the thread that ran it (the runner's own for a file that never started).
using BatchFileEnded = std::function<void(qsizetype index)>;
QFuture<QList<std::exception_ptr>> runBatchInWorkers(
    Wrapper wrapper, QList<BatchFile> files, std::shared_ptr<JobControl> batch,
    BatchFileEnded ended = {}, BatchLimits limits = BatchLimits::ofThisMachine());

}  // namespace zelk
