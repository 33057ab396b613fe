/*
 * Keeps at most one waiting job and hands it the user's choice; a set _job is what makes the
 * question open.
 */
#include "widgets/replace_question_state.h"

#include <QDir>

#include "services/job_control.h"

namespace zelk {

ReplaceQuestionState::~ReplaceQuestionState() {
  // A screen that goes while its job waits for an answer: nothing is replaced.
  if (_job) _job->answer(TakenChoice::cancel);
}

void ReplaceQuestionState::ask(const std::shared_ptr<JobControl>& job, const QStringList& names) {
  // The same job asking again is not cancelled; only its names are replaced.
  if (_job && _job != job) _job->answer(TakenChoice::cancel);
  _job = job;
  _names.clear();
  for (const QString& name : names) _names << QDir::toNativeSeparators(name);
  emit changed();
}

void ReplaceQuestionState::withdraw() {
  if (!_job) return;
  _job.reset();
  _names.clear();
  emit changed();
}

void ReplaceQuestionState::_answer(TakenChoice choice) {
  if (!_job) return;
  // Taken out of the member first, so a handler of changed() already finds the question closed.
  const std::shared_ptr<JobControl> job = std::move(_job);
  _job.reset();
  _names.clear();
  emit changed();
  job->answer(choice);
}

}  // namespace zelk
