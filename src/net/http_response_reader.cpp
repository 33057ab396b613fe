#include "http_response_reader.h"

#include <algorithm>
#include <cctype>

namespace zelk {

namespace {

// A chunk's size line is a handful of hexadecimal digits and perhaps an extension; one longer
// than this is no honest chunk.
constexpr qsizetype kMaxChunkSizeLine = 4096;
// More hexadecimal digits than this overflow a qint64.
constexpr qsizetype kMaxChunkSizeDigits = 15;
// Likewise for decimal ones.
constexpr qsizetype kMaxLengthDigits = 18;

bool isToken(QByteArrayView name) {
  static constexpr QByteArrayView kSpecials = "!#$%&'*+-.^_`|~";
  return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSpecials.contains(c);
  });
}

bool isDigits(QByteArrayView text, qsizetype most) {
  return !text.isEmpty() && text.size() <= most &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "HTTP/1.x 123" and then nothing or a blank and the reason: the status, or 0.
int statusOf(QByteArrayView line) {
  if (line.size() < 12 || !line.startsWith("HTTP/1.") || line[7] < '0' || line[7] > '9' ||
      line[8] != ' ' || !isDigits(line.sliced(9, 3), 3) || (line.size() > 12 && line[12] != ' '))
    return 0;
  const int status = line.sliced(9, 3).toInt();
  return status >= 100 && status <= 599 ? status : 0;
}

// The items of a comma-separated field, without blanks, in lower case; empty items left out.
QList<QByteArray> itemsOf(const QByteArray& value) {
  QList<QByteArray> items;
  for (const QByteArray& item : value.split(','))
    if (const QByteArray trimmed = item.trimmed().toLower(); !trimmed.isEmpty()) items << trimmed;
  return items;
}

QString quoted(const QByteArray& value) {
  return '"' + QString::fromLatin1(value) + '"';
}

}  // namespace

HttpResponseReader::HttpResponseReader(qint64 maxHeaderBytes, qint64 maxBodyBytes)
    : _maxHeaderBytes(maxHeaderBytes), _maxBodyBytes(maxBodyBytes) {}

QByteArray HttpResponseReader::header(QByteArrayView name) const {
  QByteArrayList values;
  for (const auto& [key, value] : _fields)
    if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) values << value;
  return values.join(", ");
}

bool HttpResponseReader::has(QByteArrayView name) const {
  return std::any_of(_fields.begin(), _fields.end(), [name](const auto& field) {
    return QByteArrayView(field.first).compare(name, Qt::CaseInsensitive) == 0;
  });
}

void HttpResponseReader::fail(const QString& why) {
  if (_failure.isEmpty()) _failure = why;
  _pending = {};
  _body = {};
}

void HttpResponseReader::take(QByteArrayView bytes) {
  if (complete() || !_failure.isEmpty() || bytes.isEmpty()) return;
  _anyBytes = true;
  _pending.append(bytes);
  _at = 0;
  while (_failure.isEmpty() && !complete() && step()) {
  }
  if (!_failure.isEmpty()) return;
  if (complete()) {
    _pending = {};
    return;
  }
  _pending.remove(0, _at);
  // What is left is the start of a line not yet ended; its end might never come.
  if ((_phase == Phase::head || _phase == Phase::trailer) &&
      _headBytes + _pending.size() > _maxHeaderBytes)
    fail(QString("the answer's headers are larger than %1 bytes").arg(_maxHeaderBytes));
  else if (_phase == Phase::chunkSize && _pending.size() > kMaxChunkSizeLine)
    fail("the answer's chunked body is malformed");
}

bool HttpResponseReader::nextLine(QByteArray& line) {
  const qsizetype end = _pending.indexOf('\n', _at);
  if (end < 0) return false;
  if (_phase == Phase::head || _phase == Phase::trailer) {
    _headBytes += end + 1 - _at;
    if (_headBytes > _maxHeaderBytes) {
      fail(QString("the answer's headers are larger than %1 bytes").arg(_maxHeaderBytes));
      return false;
    }
  }
  line = _pending.sliced(_at, end - _at);
  if (line.endsWith('\r')) line.chop(1);
  _at = end + 1;
  return true;
}

bool HttpResponseReader::step() {
  QByteArray line;
  switch (_phase) {
    case Phase::head:
      if (!nextLine(line)) return false;
      return takeHeadLine(line);
    case Phase::lengthBody:
    case Phase::chunkData: {
      const qsizetype n = std::min<qint64>(_remaining, _pending.size() - _at);
      if (n == 0) return false;
      takeBody(QByteArrayView(_pending).sliced(_at, n));
      _at += n;
      _remaining -= n;
      if (_remaining == 0) _phase = _phase == Phase::lengthBody ? Phase::complete : Phase::chunkEnd;
      return true;
    }
    case Phase::closeBody:
      takeBody(QByteArrayView(_pending).sliced(_at));
      _at = _pending.size();
      return false;
    case Phase::chunkSize: {
      if (!nextLine(line)) return false;
      // A chunk extension after ";" means nothing to us.
      const qsizetype semicolon = line.indexOf(';');
      const QByteArray digits = (semicolon < 0 ? line : line.left(semicolon)).trimmed();
      bool ok = false;
      const qint64 size = digits.size() <= kMaxChunkSizeDigits ? digits.toLongLong(&ok, 16) : 0;
      if (!ok || size < 0 || !std::all_of(digits.begin(), digits.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
          })) {
        fail("the answer's chunked body is malformed");
        return false;
      }
      if (size == 0) {
        _phase = Phase::trailer;
      } else if (size > _maxBodyBytes - _body.size()) {
        fail(QString("the answer is larger than %1 bytes").arg(_maxBodyBytes));
        return false;
      } else {
        _remaining = size;
        _phase = Phase::chunkData;
      }
      return true;
    }
    case Phase::chunkEnd:
      if (!nextLine(line)) return false;
      if (!line.isEmpty()) {
        fail("the answer's chunked body is malformed");
        return false;
      }
      _phase = Phase::chunkSize;
      return true;
    case Phase::trailer:
      // Trailer fields are read past: nothing of the answer depends on them.
      if (!nextLine(line)) return false;
      if (line.isEmpty()) _phase = Phase::complete;
      return true;
    case Phase::complete:
      break;
  }
  return false;
}

bool HttpResponseReader::takeHeadLine(const QByteArray& line) {
  if (_status == 0) {
    // Garbage is told from an answer at its first line, without waiting for more.
    _status = statusOf(line);
    if (_status == 0) {
      fail("the answer does not begin with an HTTP/1 status line");
      return false;
    }
    return true;
  }
  if (!line.isEmpty()) {
    // A line that continues the one before (obsolete folding) is refused as malformed too.
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || !isToken(QByteArrayView(line).first(colon))) {
      fail("the answer has a malformed header line");
      return false;
    }
    _fields.append({line.left(colon), line.mid(colon + 1).trimmed()});
    return true;
  }
  if (_status < 200) {
    // An interim answer (103 Early Hints, say); the real one follows. Its headers count towards
    // the cap as well. A switch of protocols was never asked for.
    if (_status == 101) {
      fail("the server switched to another protocol");
      return false;
    }
    _status = 0;
    _fields.clear();
    return true;
  }
  return startBody();
}

bool HttpResponseReader::startBody() {
  // The request asks for the body as it is; a server that encodes it anyway is not trusted to
  // have encoded it as it says, and no decoder of ours should run on what it sent.
  const QByteArray coding = header("Content-Encoding");
  for (const QByteArray& item : itemsOf(coding))
    if (item != "identity") {
      fail(QString("the answer is encoded as %1, which was not asked for").arg(quoted(coding)));
      return false;
    }
  const bool chunked = has("Transfer-Encoding");
  if (chunked && has("Content-Length")) {
    fail("the answer gives both a Content-Length and a Transfer-Encoding");
    return false;
  }
  if (chunked && itemsOf(header("Transfer-Encoding")) != QList<QByteArray>{"chunked"}) {
    fail(QString("the answer's transfer coding %1 is not supported")
             .arg(quoted(header("Transfer-Encoding"))));
    return false;
  }
  if (_status == 204 || _status == 304) {
    _phase = Phase::complete;
  } else if (chunked) {
    _phase = Phase::chunkSize;
  } else if (has("Content-Length")) {
    // Repeated fields (or a list in one) are accepted only when they all say the same.
    const QByteArray value = header("Content-Length");
    const QList<QByteArray> items = itemsOf(value);
    const bool valid = !items.isEmpty() && std::all_of(items.begin(), items.end(), [&](auto& i) {
      return isDigits(i, kMaxLengthDigits) && i.toLongLong() == items.first().toLongLong();
    });
    if (!valid) {
      fail(QString("the answer's Content-Length %1 is not valid").arg(quoted(value)));
      return false;
    }
    _length = items.first().toLongLong();
    if (_length > _maxBodyBytes) {
      fail(QString("the answer is larger than %1 bytes").arg(_maxBodyBytes));
      return false;
    }
    _remaining = _length;
    _phase = _length == 0 ? Phase::complete : Phase::lengthBody;
  } else {
    // Neither: the body is what comes until the server closes the connection.
    _phase = Phase::closeBody;
  }
  return true;
}

void HttpResponseReader::takeBody(QByteArrayView bytes) {
  if (bytes.size() > _maxBodyBytes - _body.size()) {
    fail(QString("the answer is larger than %1 bytes").arg(_maxBodyBytes));
    return;
  }
  _body.append(bytes);
}

void HttpResponseReader::closed() {
  if (complete() || !_failure.isEmpty()) return;
  switch (_phase) {
    case Phase::closeBody:
      _phase = Phase::complete;
      _pending = {};
      break;
    case Phase::head:
      fail(_anyBytes ? "the connection closed before the answer's headers were complete"
                     : "the connection closed without an answer");
      break;
    case Phase::lengthBody:
      fail(QString("the answer ended after %1 of %2 bytes").arg(_body.size()).arg(_length));
      break;
    case Phase::chunkSize:
    case Phase::chunkData:
    case Phase::chunkEnd:
    case Phase::trailer:
      fail("the answer ended before its last chunk");
      break;
    case Phase::complete:
      break;
  }
}

}  // namespace zelk
