/*
 * Requests for encryption, decryption and checking reach their services here: a request becomes a
 * parameter map, the map crosses to a worker thread, and a wrapper there turns it back into a
 * request and then into the service's arguments. A single run reports through its own future. A
 * batch has a runner thread that starts the runs, averages their progress and gathers their
 * failures. Hooks link a run to its JobControl, which the worker keeps alive by sharing it.
 */
#include "services/background_tasks.h"

#include <QByteArray>
#include <QDir>
#include <QPromise>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "crypto/secure_memory.h"
#include "services/file_decryption_service.h"
#include "services/file_encryption_service.h"
#include "services/job_control.h"
#include "services/off_thread.h"

namespace zelk {

namespace {

// The password's UTF-8 bytes go straight into wiped memory; the intermediate copy is wiped too.
Secret secretOf(const QString& password) {
  QByteArray utf8 = password.toUtf8();
  Secret secret(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  wipeMemory(utf8.data(), static_cast<std::size_t>(utf8.size()));
  return secret;
}

// A job whose values could not be read fails as its worker would have failed.
QFuture<void> failedJob(std::exception_ptr failure) {
  // The exception has to be set before finish(), since a finished promise accepts none. Whoever
  // waits on the future gets it thrown there, just as from a worker.
  QPromise<void> promise;
  QFuture<void> future = promise.future();
  promise.start();
  promise.setException(std::move(failure));
  promise.finish();
  return future;
}

// An absolute path in the system's own form, as the user reads it.
QString shownPath(const std::filesystem::path& path) {
  std::error_code ec;
  // A bare name such as "a.bin" has an empty parent path, which means the current folder; "." says
  // so in a form that absolute() can resolve.
  const std::filesystem::path given = path.empty() ? std::filesystem::path(".") : path;
  const std::filesystem::path absolute = std::filesystem::absolute(given, ec);
  // When absolute() fails, the path is shown as it was given instead of failing the job.
  // Normalising works on the text alone: "/home/u/../v" becomes "/home/v" without looking at the
  // disk or following links.
  std::filesystem::path normal = (ec ? given : absolute).lexically_normal();
  // "/home/u/." becomes "/home/u/": the folder is named without its trailing separator.
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return QDir::toNativeSeparators(QString::fromStdString(normal.string()));
}

}  // namespace

JobOutput outputOfFile(const std::filesystem::path& file) {
  const QString shown = shownPath(file);
  return JobOutput{
      shown, {shown}, shownPath(std::filesystem::path(shown.toStdString()).parent_path())};
}

JobOutput outputOfGroup(const std::filesystem::path& folder,
                        const std::vector<std::filesystem::path>& extracted) {
  JobOutput output{shownPath(folder), {}, {}};
  output.folder = output.path;
  const std::filesystem::path base = std::filesystem::path(output.path.toStdString());
  for (const std::filesystem::path& entry : extracted) {
    // A member in a subfolder is shown as that subfolder, where the file manager finds it.
    const std::filesystem::path inside =
        std::filesystem::path(shownPath(entry).toStdString()).lexically_relative(base);
    // With base "/home/u", "/home/u/docs/a.txt" gives "docs/a.txt" and is listed as
    // "/home/u/docs"; "/home/x/b.txt" gives "../x/b.txt" and is left out. An empty result means
    // that no relative path could be formed.
    if (inside.empty() || *inside.begin() == "..") continue;
    const QString top = shownPath(base / *inside.begin());
    if (!output.items.contains(top)) output.items << top;
  }
  if (output.items.isEmpty()) output.items << output.path;
  return output;
}

ParameterTable encryptionParameterTable(const QStringList& paths, const QString& password,
                                        const QVariant& algorithm, const QVariant& argon2Iterations,
                                        const QVariant& argon2Memory,
                                        const QVariant& argon2Parallelism,
                                        const QVariant& customChunkSize,
                                        const QVariant& customIterations,
                                        const QVariant& enableZeroize,
                                        const QVariant& keyDerivation) {
  return parameterTable(encryptionRequestOf(paths, password, algorithm, argon2Iterations,
                                            argon2Memory, argon2Parallelism, customChunkSize,
                                            customIterations, enableZeroize, keyDerivation));
}

ParameterTable decryptionParameterTable(const QString& path, const QString& password) {
  return parameterTable(DecryptionRequest{path, password, std::nullopt, false});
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
  const EncryptionRequest request = encryptionRequestFrom(map);
  EncryptFilesArgs args;
  for (const QString& path : request.paths) args.paths.push_back(path.toStdString());
  args.password = secretOf(request.password);
  args.algorithm = request.algorithm.value_or(kDefaultAlgorithm).toStdString();
  args.customIterations = request.customIterations;
  args.customChunkSize = request.customChunkSize;
  args.enableZeroize = request.enableZeroize.value_or(kDefaultZeroize);
  args.keyDerivation = request.keyDerivation.value_or(kDefaultKeyDerivation).toStdString();
  args.argon2Iterations = request.argon2Iterations;
  args.argon2Memory = request.argon2Memory;
  args.argon2Parallelism = request.argon2Parallelism;
  args.progress = hooks.progress;
  args.whenTaken = hooks.whenTaken;
  args.stop = hooks.stop;
  args.memory = hooks.memory;
  const std::filesystem::path container = FileEncryptionService::instance().encryptFiles(args);
  // Reached only if encryptFiles returned; an exception leaves the wrapper first, so a failed run
  // records no output. The hook is optional, and calling an empty function would throw, hence the
  // test.
  if (hooks.produced) hooks.produced(outputOfFile(container));
}

void _decryptFileWrapper(const QVariantMap& map, const JobHooks& hooks) {
  const DecryptionRequest request = decryptionRequestFrom(map);
  DecryptFileArgs args;
  args.path = request.path.toStdString();
  args.password = secretOf(request.password);
  args.customChunkSize = request.customChunkSize;
  args.enableZeroize = request.enableZeroize;
  args.progress = hooks.progress;
  args.whenTaken = hooks.whenTaken;
  args.stop = hooks.stop;
  args.memory = hooks.memory;
  const DecryptResult result = FileDecryptionService::instance().decryptFile(args);
  if (!hooks.produced) return;
  // A group's members went into the container's folder; its archive is gone.
  hooks.produced(result.unpacked ? outputOfGroup(std::filesystem::path(args.path).parent_path(),
                                                 result.extracted)
                                 : outputOfFile(result.output));
}

void _verifyFileWrapper(const QVariantMap& map, const JobHooks& hooks) {
  const DecryptionRequest request = decryptionRequestFrom(map);
  // verifyFile gets a view into this Secret, so it has to stay alive until the call returns. A
  // check produces no output, so the hooks for taken names and output are not used.
  const Secret password = secretOf(request.password);
  FileDecryptionService::instance().verifyFile(request.path.toStdString(), password.view(),
                                               hooks.progress, hooks.memory, hooks.stop);
}

namespace {

// A job's hooks as its control steers it: its questions, its stop, and the record of what it
// wrote.
JobHooks steeredBy(JobControl& control) {
  // progress and memory stay empty for the caller to fill in. stop points to the StopRequest that
  // the control hands out, so the control has to outlive the run; both callers hold it by
  // shared_ptr meanwhile.
  JobHooks hooks;
  hooks.whenTaken = control.whenTaken();
  hooks.stop = control.stopRequest();
  hooks.produced = control.outputRecorder();
  return hooks;
}

}  // namespace

QFuture<void> runInWorker(Wrapper wrapper, QVariantMap map, std::shared_ptr<JobControl> control) {
  // A thread of its own: the services keep one instance per thread, one per job.
  return startOffThread<void>(
      OffThread::ownThread, [wrapper, map = std::move(map), control](QPromise<void>& promise) {
        promise.setProgressRange(0, kJobProgressSteps);
        // The engine tells the bytes done; the future carries the share of kJobProgressSteps,
        // which whoever follows it gets on the interface thread.
        JobHooks hooks = control ? steeredBy(*control) : JobHooks{};
        // The promise is captured by reference, which holds because the wrapper is called inside
        // this function and the promise outlives that call. 256 of 1024 bytes gives 250 steps,
        // while the control, where there is one, gets the raw byte counts.
        hooks.progress = [&promise, control](std::uint64_t done, std::uint64_t total) {
          if (control) control->reportBytes(done, total);
          promise.setProgressValue(jobProgressSteps(done, total));
        };
        wrapper(map, hooks);
      });
}

QFuture<QList<std::exception_ptr>> runBatchInWorkers(Wrapper wrapper, QList<BatchFile> files,
                                                     std::shared_ptr<JobControl> batch,
                                                     BatchFileEnded fileEnded, BatchLimits limits) {
  using Failures = QList<std::exception_ptr>;
  // The runner waits for its files, so it waits in a thread of its own; each file's run gets
  // another from runBatch.
  return startOffThread<Failures>(
      OffThread::ownThread,
      [wrapper, files = std::move(files), batch, fileEnded, limits](QPromise<Failures>& promise) {
        promise.setProgressRange(0, kJobProgressSteps);
        const auto count = static_cast<std::size_t>(files.size());
        // Each file's share in steps; the batch's is their mean, told only as it grows.
        std::vector<std::atomic<int>> steps(count);
        // Atomics can be neither copied nor moved, so both vectors get their full size at once and
        // must not grow later.
        std::vector<std::atomic<bool>> counted(count);
        // Files report from several threads at once. The lock covers both told and the call that
        // passes it on, so two reports cannot overtake each other.
        std::mutex telling;
        int told = 0;
        auto tell = [&] {
          // Four files at 1000, 500, 0 and 0 steps make 1500 / 4 = 375. The sum is taken without
          // the lock, so it may already be old once the lock is obtained; the test against told
          // drops such a late, smaller share.
          long total = 0;
          for (const std::atomic<int>& s : steps) total += s.load(std::memory_order_relaxed);
          const int share = count == 0 ? kJobProgressSteps : static_cast<int>(total / long(count));
          const std::lock_guard<std::mutex> lock(telling);
          if (share <= told) return;
          told = share;
          promise.setProgressValue(share);
        };
        auto ended = [&](std::size_t i) {
          // Called when a run leaves and again for each file after the batch; exchange lets just
          // the first call through, so fileEnded hears of a file once.
          if (counted[i].exchange(true)) return;
          steps[i].store(kJobProgressSteps, std::memory_order_relaxed);
          tell();
          if (fileEnded) fileEnded(static_cast<qsizetype>(i));
        };
        std::vector<BatchTask> tasks;
        tasks.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
          // i is captured by value because the loop changes it. The rest is held by reference to
          // locals of the runner, which is why runBatch has to wait for its files before it
          // returns.
          tasks.push_back([&, i](MemoryBudget& memory) {
            const BatchFile& file = files[static_cast<qsizetype>(i)];
            JobHooks hooks = steeredBy(*file.control);
            hooks.progress = [&, i](std::uint64_t done, std::uint64_t total) {
              file.control->reportBytes(done, total);
              steps[i].store(jobProgressSteps(done, total), std::memory_order_relaxed);
              tell();
            };
            hooks.memory = &memory;
            // Told as ended however the run leaves, before the next file may start in its place.
            struct Ended {
              std::function<void()> tell;
              ~Ended() { tell(); }
            } atEnd{[&ended, i] { ended(i); }};
            // An exception passes atEnd on its way out, which reports the end, and then becomes
            // this file's failure in its outcome, so the other files carry on.
            wrapper(file.map, hooks);
          });
        }
        const std::vector<BatchOutcome> outcomes = runBatch(tasks, limits, batch->stopRequest());
        // The list keeps the files' order, with a null exception_ptr for a success, so index 2
        // belongs to the third file. These failures are the future's result; they do not make the
        // future itself fail.
        Failures failures;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
          ended(i);  // the files that never started have not been counted yet
          failures << outcomes[i].failure;
        }
        promise.addResult(failures);
      });
}

QFuture<void> encryptInBackground(const EncryptionRequest& request) {
  return runInWorker(&_encryptFilesWrapper, parameterMap(request));
}

QFuture<void> decryptInBackground(const DecryptionRequest& request) {
  return runInWorker(&_decryptFileWrapper, parameterMap(request));
}

QFuture<void> encryptFilesInBackground(const QStringList& paths, const QString& password,
                                       const QVariant& algorithm, const QVariant& argon2Iterations,
                                       const QVariant& argon2Memory,
                                       const QVariant& argon2Parallelism,
                                       const QVariant& customChunkSize,
                                       const QVariant& customIterations,
                                       const QVariant& enableZeroize,
                                       const QVariant& keyDerivation) {
  // The values are read on the caller's thread, before a worker exists. A TypeError from that
  // becomes a failed future, so callers find it in the same place as a service's error; other
  // exceptions pass through.
  try {
    return encryptInBackground(encryptionRequestOf(paths, password, algorithm, argon2Iterations,
                                                   argon2Memory, argon2Parallelism, customChunkSize,
                                                   customIterations, enableZeroize, keyDerivation));
  } catch (const TypeError&) {
    return failedJob(std::current_exception());
  }
}

QFuture<void> decryptFileInBackground(const QString& path, const QString& password) {
  // No custom chunk size and zeroize off: the positional form has no argument for either.
  return decryptInBackground(DecryptionRequest{path, password, std::nullopt, false});
}

}  // namespace zelk
