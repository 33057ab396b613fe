#pragma once
// The question a job asks when its outputs' names are taken: which names, and the user's answer
// (Replace or Replace all, Keep both, Cancel). The job waits until it comes; nothing is replaced
// before. A screen owns one and shows it as a dialog while it is open.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>
#include <memory>

#include "io/taken_names.h"

namespace zelk {

class JobControl;

class ReplaceQuestionState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("a screen's state owns it")
  Q_PROPERTY(bool open READ open NOTIFY changed)
  // The taken names, as paths in the system's form; several when a group's members are asked
  // about together.
  Q_PROPERTY(QStringList names READ names NOTIFY changed)
  Q_PROPERTY(bool several READ several NOTIFY changed)

 public:
  explicit ReplaceQuestionState(QObject* parent = nullptr) : QObject(parent) {}
  ~ReplaceQuestionState() override;

  bool open() const { return _job != nullptr; }
  QStringList names() const { return _names; }
  bool several() const { return _names.size() > 1; }

  // Shows the question of `job` (a new one takes the place of an unanswered one, which is then
  // cancelled).
  void ask(const std::shared_ptr<JobControl>& job, const QStringList& names);
  // The job that asks can no longer be answered (it was stopped): the question goes.
  void withdraw();

  Q_INVOKABLE void replace() { _answer(TakenChoice::replace); }
  Q_INVOKABLE void keepBoth() { _answer(TakenChoice::keepBoth); }
  Q_INVOKABLE void cancel() { _answer(TakenChoice::cancel); }

 signals:
  void changed();

 private:
  void _answer(TakenChoice choice);
  std::shared_ptr<JobControl> _job;
  QStringList _names;
};

}  // namespace zelk
