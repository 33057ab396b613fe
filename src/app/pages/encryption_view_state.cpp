/*
 * Collects the encryption screen's inputs, checks them and starts the worker jobs. Files come by
 * picker or drop, are measured off the interface thread and enter through _setFiles, which
 * replaces the list together with its totals. startEncryption checks passwords and numbers, then
 * follows one job for all files or starts a batch with one request per file; both take their
 * settings from jobRequest. Finished files leave the list by path, since others may have joined
 * meanwhile. Iteration and chunk errors are stored when their text changes, while Argon2 errors
 * are computed on each read.
 */
#include "pages/encryption_view_state.h"

#include <QFileInfo>
#include <QQmlEngine>
#include <QRegularExpression>

#include "crypto/kdf.h"
#include "logger.h"
#include "services/background_tasks.h"
#include "services/file_picker_service.h"
#include "services/job_control.h"
#include "services/off_thread.h"
#include "services/transient_messages.h"

namespace zelk {

namespace {

constexpr double kBytesPerMB = 1048576.0;
struct Range {
  qint64 min;
  qint64 max;
};
// The Performance template's 50000 lies exactly on the lower bound and passes because both ends
// count as inside.
constexpr Range kIterations{50000, 200000};
constexpr Range kChunkSizes{1, 50};
// What the Argon2 derivation takes, field by field; the limits across fields (memory against the
// lanes, passes times memory) stay the derivation's own check.
constexpr Range kArgon2Passes{1, kArgon2MaxPasses};
// 8 KiB is the least Argon2 allows for a single lane; more lanes need more, which is one of the
// limits across fields.
constexpr Range kArgon2MemoryKiB{8, kArgon2MaxMemoryKiB};
constexpr Range kArgon2Lanes{1, kArgon2MaxLanes};

// Whether `text` is an integer within `range`, both ends included.
bool inRange(const QString& text, Range range) {
  // An empty text or one that is no number yields no value and so counts as outside every range.
  const std::optional<qint64> value = parseInteger(text);
  return value && *value >= range.min && *value <= range.max;
}

// One preset. An empty number means the preset does not set it, and applyTemplate() then writes
// its own fallback text into the field.
struct Template {
  const char* name;
  const char* algorithm;  // nullptr: missing
  const char* kdf;
  std::optional<int> iterations;
  std::optional<int> argon2Iterations;
  std::optional<int> argon2Memory;
  std::optional<int> argon2Parallelism;
  std::optional<int> chunkSizeMB;
};

const Template kTemplates[] = {
    {"Performance", "AES-256", "PBKDF2", 50000, {}, {}, {}, 1},
    {"High", "AES-256", "PBKDF2", 100000, {}, {}, {}, 1},
    {"Advanced", "ChaCha20", "Argon2", {}, 5, 8192, {}, 1},
};

QString numberOr(const std::optional<int>& value, const char* fallback) {
  return value ? QString::number(*value) : QString::fromLatin1(fallback);
}

// The worker's whole answer, handed over as one value. Index i means the same path in both lists
// and in the list that was asked about; counted includes files only, not folders or missing paths.
struct Sizes {
  QList<qint64> bytes;               // one per path, 0 for what is not a file
  QList<FileListModel::Kind> kinds;  // one per path
  int counted = 0;
};

// QFileInfo follows links, so a link to a file is a file and a link to a folder is a folder. What
// exists but is neither, such as a device or a pipe on Unix, ends as other.
FileListModel::Kind kindOf(const QFileInfo& info) {
  if (info.isFile()) return FileListModel::Kind::file;
  if (info.isDir()) return FileListModel::Kind::folder;
  // A link to nothing is as missing as nothing at all: the job finds no file there either.
  if (!info.exists()) return FileListModel::Kind::missing;
  return FileListModel::Kind::other;
}

}  // namespace

EncryptionViewState::EncryptionViewState(QObject* parent)
    : QObject(parent), _runJob([](const QVariantMap& map, std::shared_ptr<JobControl> control) {
        // Used for the one job over all files; _startEach() gives the wrapper to the batch itself.
        return runInWorker(&_encryptFilesWrapper, map, std::move(control));
      }) {}

void EncryptionViewState::setProMode(bool proMode) {
  if (proMode == _isProMode) return;
  _isProMode = proMode;
  emit changed();
}

QString EncryptionViewState::summary() const {
  if (_fileList.isEmpty()) return {};
  // The count takes in every listed path, folders and missing ones too, though these add 0 bytes
  // to the size.
  return QString::number(_fileCount) + " Dateien, " + FileListModel::megabytesText(_totalSize);
}

void EncryptionViewState::setPassword(const QString& text) {
  if (text == _password) return;
  _password = text;
  emit changed();
}

void EncryptionViewState::setConfirmation(const QString& text) {
  if (text == _confirmation) return;
  _confirmation = text;
  emit changed();
}

void EncryptionViewState::setHover(bool hover) {
  if (hover == _hover) return;
  _hover = hover;
  emit changed();
}

void EncryptionViewState::setIterationsText(const QString& text) {
  if (text == _iterationsText) return;
  _iterationsText = text;
  // Runs before the signal, so whoever reads the error key on changed() gets the one for the new
  // text.
  validateIterationField();
  emit changed();
}

void EncryptionViewState::setChunkSizeText(const QString& text) {
  if (text == _chunkSizeText) return;
  _chunkSizeText = text;
  validateChunkField();
  emit changed();
}

void EncryptionViewState::setArgon2IterationsText(const QString& text) {
  if (text == _argon2IterationsText) return;
  // No validator is called for the three Argon2 fields: their error keys are worked out from the
  // text whenever they are read.
  _argon2IterationsText = text;
  emit changed();
}

void EncryptionViewState::setArgon2MemoryText(const QString& text) {
  if (text == _argon2MemoryText) return;
  _argon2MemoryText = text;
  emit changed();
}

void EncryptionViewState::setArgon2ParallelismText(const QString& text) {
  if (text == _argon2ParallelismText) return;
  _argon2ParallelismText = text;
  emit changed();
}

void EncryptionViewState::setEachFileOwnContainer(bool each) {
  if (each == _eachFileOwnContainer) return;
  _eachFileOwnContainer = each;
  emit changed();
}

void EncryptionViewState::setZeroize(bool zeroize) {
  if (zeroize == _zeroize) return;
  _zeroize = zeroize;
  emit changed();
}

QString EncryptionViewState::strengthFrom(int score, const QString& keyText) {
  // Every "{SCORE}" is replaced, and a text without one comes back unchanged: score 3 turns
  // "{SCORE}/5" into "3/5".
  return QString(keyText).replace("{SCORE}", QString::number(score));
}

// One point each for 6 characters, 10 characters, a digit, a capital and a listed special
// character. "Abcdef12" scores 3: it has 8 characters, a digit and a capital. The patterns are
// ASCII ranges, so a capital such as "Ä" earns nothing, nor does a hyphen or an underscore.
int EncryptionViewState::calculatePasswordStrength(const QString& text) {
  static const QRegularExpression digit("[0-9]");
  static const QRegularExpression upper("[A-Z]");
  static const QRegularExpression special(R"([!@#$%^&*(),.?":{}|<>])");
  int score = 0;
  if (text.size() >= 6) ++score;
  if (text.size() >= 10) ++score;
  if (text.contains(digit)) ++score;
  if (text.contains(upper)) ++score;
  if (text.contains(special)) ++score;
  return std::clamp(score, 0, 5);
}

void EncryptionViewState::pickFilesForEncryption() {
  if (_busy) return;
  if (_picker == nullptr) {
    // Made on first use, when QML has given this object its engine, then reused, so picked is
    // connected once.
    _picker = new FilePickerService(qmlEngine(this), this);
    connect(_picker, &FilePickerService::picked, this, [this](const QStringList& paths) {
      if (!paths.isEmpty()) _addEncryptionFiles(paths);
    });
  }
  _picker->pickFiles(true);
}

void EncryptionViewState::_onDropEncryption(const QList<QUrl>& urls) {
  if (_busy) return;
  const QStringList paths = FilePickerService::pathsOf(urls);
  if (!paths.isEmpty()) _addEncryptionFiles(paths);
}

void EncryptionViewState::_addEncryptionFiles(const QStringList& paths) {
  if (_busy) return;
  // Existence and size are asked off the interface thread (a slow or remote disk must not
  // freeze the window); the list changes once, when all are answered, and only if the screen
  // is still there.
  // Followed by this state: if the screen is gone first, nothing is changed.
  runOffThread<Sizes>(
      this,
      [paths](QPromise<Sizes>& promise) {
        // This part captures the paths by value and not `this`, so it touches no screen state from
        // the other thread.
        Sizes sizes;
        for (const QString& path : paths) {
          const QFileInfo info(path);
          // A folder's own size is left out, so the total holds the bytes of listed files only.
          sizes.bytes.append(info.isFile() ? info.size() : 0);
          sizes.kinds.append(kindOf(info));
          if (info.isFile()) ++sizes.counted;
        }
        promise.addResult(sizes);
      },
      [this, paths](const QFuture<Sizes>& done) {
        const Sizes sizes = done.result();
        // Sizes asked before a job started may come while it runs: the files join the list,
        // which the job's end leaves them on.
        QList<FileEntry> files = _files;
        // Appends to the list as it is now, not as it was when the question was asked, so two
        // overlapping additions both arrive. Duplicates are kept: a path dropped twice is listed
        // twice.
        for (qsizetype i = 0; i < paths.size(); ++i) {
          files.append({paths[i], sizes.bytes[i], sizes.kinds[i]});
        }
        _setFiles(std::move(files));
        // The two numbers differ in scope: the count is of this addition, the size is of the whole
        // list.
        logger().info(
            "Added " + std::to_string(sizes.counted) +
            " encryption files. totalSizeMB: " + QString::number(_totalSize, 'f', 2).toStdString());
        // Comes after _setFiles(), so a listener already finds the new entries in the list.
        emit filesAdded();
      });
}

// Rebuilds everything derived from the entries, so paths, count, total and shown lines cannot
// drift apart. Bytes are summed as integers and divided once: files of 1048576 and 524288 bytes
// give a total of 1.5.
void EncryptionViewState::_setFiles(QList<FileEntry> files) {
  _files = std::move(files);
  _fileList.clear();
  qint64 bytes = 0;
  for (const FileEntry& file : _files) {
    _fileList << file.path;
    bytes += file.bytes;
  }
  _fileCount = static_cast<int>(_fileList.size());
  _totalSize = static_cast<double>(bytes) / kBytesPerMB;
  _fileLines->setLines(_files);
  emit changed();
}

// Takes out one entry per given path, the first that matches, and passes over paths no longer
// listed. If a job took a and b and a was added again meanwhile, the list a, b, a is left with one
// a.
void EncryptionViewState::_removeJobFiles(const QStringList& paths) {
  QList<FileEntry> left = _files;
  for (const QString& path : paths) {
    for (qsizetype i = 0; i < left.size(); ++i) {
      if (left[i].path == path) {
        left.removeAt(i);
        break;
      }
    }
  }
  _setFiles(std::move(left));
}

void EncryptionViewState::clearEncryptionFiles() {
  if (_busy) return;
  _setFiles({});
}

void EncryptionViewState::removeEncryptionFile(int index) {
  // Goes by position, so of two entries with the same path exactly the chosen one is removed.
  if (_busy || index < 0 || index >= _files.size()) return;
  QList<FileEntry> left = _files;
  left.removeAt(index);
  _setFiles(std::move(left));
}

void EncryptionViewState::togglePasswordHidden() {
  _passwordHidden = !_passwordHidden;
  emit changed();
}

QString EncryptionViewState::_translate(const QString& key) const {
  return translateIn(qmlEngine(this), key);
}

void EncryptionViewState::_message(const QString& text) {
  TransientMessages::instance()->show(text);
}

// The checks run in order and the first that fails shows its message and ends the call; until all
// have passed, no state is changed.
void EncryptionViewState::startEncryption() {
  if (_fileList.isEmpty()) return _message(_translate("select_files"));
  if (_password.isEmpty() || _confirmation.isEmpty()) {
    return _message(_translate("password") + " " + _translate("confirm_password"));
  }
  if (_password != _confirmation) return _message(_translate("passwords_do_not_match"));
  // Tests the text afresh instead of reading _iterationsErrorKey, which may date from before a
  // change of derivation or mode.
  if (_isProMode && _keyDerivation == "pbkdf2" && !inRange(_iterationsText, kIterations)) {
    return _message(_translate("pbkdf2_iterations_full"));
  }
  // A text that is no number the derivation takes is refused, never quietly made the default.
  for (const QString& error :
       {argon2IterationsErrorKey(), argon2MemoryErrorKey(), argon2ParallelismErrorKey()}) {
    // All three keys are empty outside pro mode and under PBKDF2, so this loop stops a start only
    // when Argon2 is in use.
    if (!error.isEmpty()) return _message(_translate(error));
  }
  // A start refused above leaves the outcomes of the previous batch on show.
  _batch->closeOutcomes();
  // One file is the same job either way.
  if (_eachFileOwnContainer && _fileList.size() > 1) return _startEach();
  _busy = true;
  _statusKey = "encryption_started";
  _progress.start();
  emit changed();

  // Files may join the list while the job runs; this copy makes sure that only those it was given
  // are removed at the end.
  const QStringList jobFiles = _fileList;
  const std::shared_ptr<JobControl> control = jobAskingThrough(_replaceQuestion);
  // Kept so that cancelJob() can reach the control that the worker and the progress callback
  // share.
  _job = control;
  // The parameters are built once, here, so fields edited while the job runs do not affect it.
  followJob(
      _runJob(jobParameters(), control), control, this, qmlEngine(this), "encryption_completed",
      [this, control](int steps) {
        if (!control->reported()) return;  // the key is still being derived
        _progress.update(steps, control->bytesDone());
        emit changed();
      },
      [this, jobFiles](bool succeeded) {
        _replaceQuestion->withdraw();
        // Cleared before the files are removed, so the changed() from _removeJobFiles() already
        // shows an idle screen. After a failure the files and both password fields stay for
        // another try.
        _busy = false;
        if (succeeded) {
          _password.clear();
          _confirmation.clear();
          _removeJobFiles(jobFiles);  // emits changed()
        }
        emit changed();
      });
}

void EncryptionViewState::_startEach() {
  _busy = true;
  _statusKey = "encryption_started";
  _progress.start();
  emit changed();
  const QStringList jobFiles = _fileList;
  // Settings are read once for the whole batch, so the requests differ only in their path.
  const EncryptionRequest shared = jobRequest();
  QList<QVariantMap> maps;
  for (const QString& path : jobFiles) {
    EncryptionRequest request = shared;
    request.paths = {path};
    // Appended in the order of jobFiles, which the callback relies on when it matches done[i] to a
    // file.
    maps << parameterMap(request);
  }
  _batch->start(&_encryptFilesWrapper, maps, jobFiles, [this, jobFiles](const QList<bool>& done) {
    _busy = false;
    // The files that made their containers leave the list; the others stay for another try,
    // and so does the password while any is left.
    QStringList made;
    for (qsizetype i = 0; i < jobFiles.size(); ++i) {
      if (done[i]) made << jobFiles[i];
    }
    // Looks at this batch alone: with two of three done the password stays, while a file added
    // during the run does not keep it.
    if (made.size() == jobFiles.size()) {
      _password.clear();
      _confirmation.clear();
    }
    _removeJobFiles(made);  // emits changed()
  });
}

EncryptionRequest EncryptionViewState::jobRequest() const {
  EncryptionRequest request;
  request.paths = _fileList;
  request.password = _password;
  // Set before the modes part, so the choice holds in both.
  request.enableZeroize = _zeroize;
  // Simple mode sends a fixed algorithm and derivation and leaves the numbers unset; whatever was
  // typed in pro mode is ignored here.
  if (!_isProMode) {
    request.algorithm = "AES-256";
    request.keyDerivation = "PBKDF2";
    return request;
  }
  // A typed number the job does not take as one goes as none, and the worker's default holds.
  const bool pbkdf2 = _keyDerivation != "argon2";
  request.algorithm = _algorithm;
  request.keyDerivation = pbkdf2 ? "PBKDF2" : "Argon2";
  // Iterations go along only under PBKDF2, whereas the chunk size and the Argon2 numbers below are
  // filled in under either derivation.
  if (pbkdf2) request.customIterations = parseInteger(_iterationsText);
  request.customChunkSize = parseInteger(_chunkSizeText);
  request.argon2Iterations = parseInteger(_argon2IterationsText);
  request.argon2Memory = parseInteger(_argon2MemoryText);
  request.argon2Parallelism = parseInteger(_argon2ParallelismText);
  return request;
}

QVariantMap EncryptionViewState::jobParameters() const {
  return parameterMap(jobRequest());
}

void EncryptionViewState::chooseTemplate(const QString& name) {
  if (name.isEmpty()) return;
  _template = name;
  // "Custom" stores just the name and leaves the fields as they are. A name that matches no
  // template likewise changes no field.
  if (name != "Custom") applyTemplate(name);
  emit changed();
}

void EncryptionViewState::chooseAlgorithm(const QString& name) {
  if (name.isEmpty()) return;
  _algorithm = name;
  emit changed();
}

void EncryptionViewState::chooseKeyDerivation(const QString& value) {
  // The stored values are these lower-case ones, as the validators compare against them;
  // jobRequest() turns them into the names the job takes.
  if (value != "pbkdf2" && value != "argon2") return;
  // The validators do not run again: an error stays stored until its text changes.
  _keyDerivation = value;
  emit changed();
}

// Writes the chunk size and the numbers of the template's own derivation; the fields of the other
// derivation keep their text.
void EncryptionViewState::applyTemplate(const QString& name) {
  const Template* found = nullptr;
  for (const Template& t : kTemplates) {
    if (name == QLatin1String(t.name)) found = &t;
  }
  if (found == nullptr) return;
  if (found->algorithm != nullptr) _algorithm = QString::fromLatin1(found->algorithm);
  if (found->kdf != nullptr && QLatin1String(found->kdf) == QLatin1String("PBKDF2")) {
    _keyDerivation = "pbkdf2";
  } else if (found->kdf != nullptr && QLatin1String(found->kdf) == QLatin1String("Argon2")) {
    _keyDerivation = "argon2";
  }
  // The derivation must be set by now, because the validator run by setIterationsText() checks the
  // range only under "pbkdf2".
  if (_keyDerivation == "pbkdf2") {
    setIterationsText(numberOr(found->iterations, "100000"));
  } else {
    // "Advanced" gives 5 and 8192, and "1" for the lanes from the fallback, since its row names
    // none. Written directly, without the setters, as no stored error depends on them; the
    // changed() at the end announces all three.
    _argon2IterationsText = numberOr(found->argon2Iterations, "3");
    _argon2MemoryText = numberOr(found->argon2Memory, "4096");
    _argon2ParallelismText = numberOr(found->argon2Parallelism, "1");
  }
  // Goes through the setter because the chunk error is stored and has to follow the new text.
  setChunkSizeText(numberOr(found->chunkSizeMB, "1"));
  emit changed();
}

// In pro mode with PBKDF2, "49999" stores the key and "50000" empties it. In any other setting the
// stored error is emptied.
void EncryptionViewState::validateIterationField() {
  QString error;
  if (_isProMode && _keyDerivation == "pbkdf2" && !inRange(_iterationsText, kIterations)) {
    error = "pbkdf2_iterations_full";
  }
  _iterationsErrorKey = error;
}

// Depends on mode, derivation and text at the moment of reading, so switching either choice needs
// no new validation. An empty field is refused too.
QString EncryptionViewState::argon2IterationsErrorKey() const {
  const bool refused =
      _isProMode && _keyDerivation == "argon2" && !inRange(_argon2IterationsText, kArgon2Passes);
  return refused ? "argon2_iterations_full" : "";
}

// Looks at this field alone: "7" is refused and "8" accepted, whatever the number of lanes.
QString EncryptionViewState::argon2MemoryErrorKey() const {
  const bool refused =
      _isProMode && _keyDerivation == "argon2" && !inRange(_argon2MemoryText, kArgon2MemoryKiB);
  return refused ? "argon2_memory_full" : "";
}

QString EncryptionViewState::argon2ParallelismErrorKey() const {
  const bool refused =
      _isProMode && _keyDerivation == "argon2" && !inRange(_argon2ParallelismText, kArgon2Lanes);
  return refused ? "argon2_parallelism_full" : "";
}

// The chunk size applies under both derivations, so only the mode is tested: in pro mode "50"
// passes and "51" stores the key.
void EncryptionViewState::validateChunkField() {
  QString error;
  if (_isProMode && !inRange(_chunkSizeText, kChunkSizes)) error = "chunk_size_full";
  _chunkSizeErrorKey = error;
}

void EncryptionViewState::cancelJob() {
  if (!_busy) return;
  // _startEach() never sets _job, so a running batch has to be stopped through _batch. Neither way
  // clears _busy here; the completion callback does that once the work has ended.
  if (_batch->running()) return _batch->stop();
  stopJob(_job);
}

}  // namespace zelk
