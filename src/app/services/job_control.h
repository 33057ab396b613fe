#pragma once
// What the window can do to a job that runs in a worker: ask it to stop, and answer the questions
// it asks about taken names. Shared by the worker and the window; either may end first.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "io/stop_request.h"
#include "io/taken_names.h"
#include "services/job_output.h"

class QQmlEngine;
class QJSEngine;

namespace zelk {

class JobControl : public std::enable_shared_from_this<JobControl> {
 public:
  static std::shared_ptr<JobControl> create() {
    return std::shared_ptr<JobControl>(new JobControl);
  }

  const StopRequest* stopRequest() const { return &_stop; }
  // Told each point where the run looks at its stop, on the worker; set before the run starts.
  void setStopWatcher(std::function<void(StopPoint)> watcher) {
    _stop.setWatcher(std::move(watcher));
  }
  // The engine's last progress report in bytes, written on the worker, read on the interface
  // thread when the future tells that the share moved: the speed is reckoned from the bytes.
  void reportBytes(std::uint64_t done, std::uint64_t total) {
    _total.store(total, std::memory_order_relaxed);
    _done.store(done, std::memory_order_relaxed);
    _reported.store(true, std::memory_order_release);
  }
  // Whether the engine has reported at all: the future tells its progress once as it starts.
  bool reported() const { return _reported.load(std::memory_order_acquire); }
  std::uint64_t bytesDone() const { return _done.load(std::memory_order_relaxed); }
  std::uint64_t bytesTotal() const { return _total.load(std::memory_order_relaxed); }
  // For the engine, on the worker: hands the question to the interface thread and waits for the
  // answer, which is cancel when the job is stopped or nobody there can answer.
  WhenTaken whenTaken();

  // On the interface thread. Who shows the questions (none: each is answered with cancel).
  void setAsker(std::function<void(const QStringList& names)> asker);
  void answer(TakenChoice choice);
  // A batch's control holds its files' controls: stopping it stops each of them. Added on the
  // interface thread before the batch starts.
  void addPart(std::shared_ptr<JobControl> part) { _parts.push_back(std::move(part)); }
  // Asks the job to stop and answers cancel to the question it waits on, and to any later one.
  void stop();
  bool stopped() const { return _stop.requested(); }

  // What the run wrote, recorded on the worker as it ends well and read on the interface thread
  // once the job's future has finished; empty before, and for a run that writes nothing.
  void recordOutput(JobOutput output);
  JobOutput output() const;
  // recordOutput() as a function that keeps the control alive, for the worker's hooks.
  std::function<void(JobOutput)> outputRecorder();

 private:
  JobControl() = default;
  TakenChoice _ask(const std::vector<std::filesystem::path>& taken);
  StopRequest _stop;
  std::atomic<std::uint64_t> _done{0};
  std::atomic<std::uint64_t> _total{0};
  std::atomic<bool> _reported{false};
  std::mutex _mutex;
  std::condition_variable _answered;
  std::optional<TakenChoice> _answer;
  std::function<void(const QStringList&)> _asker;   // touched on the interface thread only
  std::vector<std::shared_ptr<JobControl>> _parts;  // likewise
  mutable std::mutex _outputMutex;
  JobOutput _output;
};

// The jobs that run, whichever screen started them, so that closing the window can stop them
// first: the window asks before it closes while one runs.
class RunningJobs : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool running READ running NOTIFY changed)

 public:
  static RunningJobs* instance();
  static RunningJobs* create(QQmlEngine*, QJSEngine*);

  bool running() const { return !_jobs.empty(); }
  void add(const std::shared_ptr<JobControl>& job);
  void remove(const std::shared_ptr<JobControl>& job);
  // Stops every job; readyToQuit() comes once none runs any more (at once when none runs).
  Q_INVOKABLE void stopAllAndQuit();

 signals:
  void changed();
  void readyToQuit();

 private:
  RunningJobs() = default;
  std::vector<std::shared_ptr<JobControl>> _jobs;
  bool _quitting = false;
};

}  // namespace zelk
