/*
 * Lets a running job put a question to the application's thread and wait for the reply, and tracks
 * running jobs so that quitting can wait for them. The job's thread blocks in _ask() until
 * answer() or stop() supplies a choice. RunningJobs signals readyToQuit once its list is empty.
 */
#include "services/job_control.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <algorithm>

namespace zelk {

WhenTaken JobControl::whenTaken() {
  // The callback shares ownership, so the control outlives whoever started the job.
  return [self = shared_from_this()](const std::vector<std::filesystem::path>& taken) {
    return self->_ask(taken);
  };
}

TakenChoice JobControl::_ask(const std::vector<std::filesystem::path>& taken) {
  {
    const std::lock_guard<std::mutex> lock(_mutex);
    // Checked under the same lock as the reset: a stop() arriving later blocks in answer() until
    // the old answer is cleared, so its cancel is not lost.
    if (_stop.requested()) return TakenChoice::cancel;
    _answer.reset();
  }
  QStringList names;
  for (const auto& path : taken) names << QString::fromStdString(path.string());
  // Must not be called on the application's thread: the wait below would keep this queued call
  // from running.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [self = shared_from_this(), names] {
        if (self->_asker && !self->_stop.requested()) {
          self->_asker(names);
        } else {
          self->answer(TakenChoice::cancel);
        }
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(_mutex);
  _answered.wait(lock, [this] { return _answer.has_value(); });
  return *_answer;
}

void JobControl::setAsker(std::function<void(const QStringList&)> asker) {
  _asker = std::move(asker);
}

void JobControl::answer(TakenChoice choice) {
  {
    const std::lock_guard<std::mutex> lock(_mutex);
    // The first answer wins: after stop() has cancelled, a late choice changes nothing.
    if (!_answer) _answer = choice;
  }
  _answered.notify_all();
}

void JobControl::stop() {
  _stop.request();
  answer(TakenChoice::cancel);
  for (const auto& part : _parts) part->stop();
}

void JobControl::recordOutput(JobOutput output) {
  const std::lock_guard<std::mutex> lock(_outputMutex);
  _output = std::move(output);
}

std::function<void(JobOutput)> JobControl::outputRecorder() {
  return [self = shared_from_this()](JobOutput output) { self->recordOutput(std::move(output)); };
}

JobOutput JobControl::output() const {
  const std::lock_guard<std::mutex> lock(_outputMutex);
  return _output;
}

RunningJobs* RunningJobs::instance() {
  static RunningJobs* jobs = new RunningJobs;  // lives as long as the program
  return jobs;
}

RunningJobs* RunningJobs::create(QQmlEngine*, QJSEngine*) {
  // Without this the QML engine could delete the shared instance.
  QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
  return instance();
}

void RunningJobs::add(const std::shared_ptr<JobControl>& job) {
  _jobs.push_back(job);
  // Signals only the change from idle to busy; a second job emits nothing.
  if (_jobs.size() == 1) emit changed();
}

void RunningJobs::remove(const std::shared_ptr<JobControl>& job) {
  const auto at = std::find(_jobs.begin(), _jobs.end(), job);
  if (at == _jobs.end()) return;
  _jobs.erase(at);
  if (!_jobs.empty()) return;
  emit changed();
  if (_quitting) {
    _quitting = false;
    emit readyToQuit();
  }
}

void RunningJobs::stopAllAndQuit() {
  if (_jobs.empty()) {
    emit readyToQuit();
    return;
  }
  // With two jobs, the first remove() returns early and the second emits readyToQuit.
  _quitting = true;
  for (const auto& job : _jobs) job->stop();
}

}  // namespace zelk
