#pragma once
// Reads one HTTP/1.x answer from the bytes of a connection, as they arrive, and trusts nothing of
// it: the headers and the body each have a cap that is checked before the bytes are kept, the
// body must come whole (as long as its Content-Length says, or to its last chunk), and it must
// come as it is: an answer with a content coding (gzip, deflate, br, zstd, any other) is refused,
// never decoded, since the request asks for none.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

namespace zelk {

class HttpResponseReader {
 public:
  HttpResponseReader(qint64 maxHeaderBytes, qint64 maxBodyBytes);

  // The next bytes of the connection. Bytes after a complete answer are ignored.
  void take(QByteArrayView bytes);
  // The connection has ended: an answer read to its end is complete now, any other fails.
  void closed();

  bool complete() const { return _phase == Phase::complete; }
  // Empty unless the answer is refused; then why.
  const QString& failure() const { return _failure; }

  // Once complete:
  int status() const { return _status; }
  // The values of every field of that name (case-insensitive), joined by ", "; empty if none.
  QByteArray header(QByteArrayView name) const;
  const QByteArray& body() const { return _body; }

 private:
  enum class Phase {
    head,
    lengthBody,
    closeBody,
    chunkSize,
    chunkData,
    chunkEnd,
    trailer,
    complete
  };
  void fail(const QString& why);
  bool has(QByteArrayView name) const;
  // Reads what the phase can from `_pending` at `_at`; false when it needs more bytes.
  bool step();
  bool takeHeadLine(const QByteArray& line);
  bool startBody();
  void takeBody(QByteArrayView bytes);
  // The next whole line at `_at` (without its CR LF or LF), or false when it has not ended yet.
  bool nextLine(QByteArray& line);

  qint64 _maxHeaderBytes;
  qint64 _maxBodyBytes;
  Phase _phase = Phase::head;
  QString _failure;
  bool _anyBytes = false;
  QByteArray _pending;    // bytes taken and not read yet
  qsizetype _at = 0;      // how far `_pending` is read
  qint64 _headBytes = 0;  // of the heads (interim ones too) and the trailer so far, for the cap
  int _status = 0;        // 0 until the status line of the head being read is
  QList<QPair<QByteArray, QByteArray>> _fields;
  qint64 _length = 0;     // as the Content-Length says
  qint64 _remaining = 0;  // of the body's length, or of the current chunk
  QByteArray _body;
};

}  // namespace zelk
