/*
 * Decides at construction, by trying a file lock once, whether this process is the primary
 * instance, and carries messages from later instances to it over a local socket. The lock guards
 * the socket: the server starts once the lock is held and closes before it is released.
 * sendMessage() writes a length-prefixed frame, readFrame() gathers and checks it on the primary,
 * answers with one byte and queues receivedMessage() for the event loop.
 */
#include "app/single_application.h"

#include "platform/file_lock.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QtEndian>

namespace {

// The header is the message length as a big-endian 32-bit number: a 5-byte message has the header
// 00 00 00 05 and a frame of 9 bytes.
constexpr int headerSize = 4;
// A peer that does not finish its frame in this time is dropped.
constexpr int connectionTimeoutMs = 5000;
constexpr char acknowledgement = '\x06';

// Makes a key fit for a file name: "My Tool-2" becomes "My_Tool_2", and a non-ASCII letter becomes
// an underscore too. Keys that differ just in replaced characters share one lock and socket.
QString safeKey(const QString& key)
{
    QString result;
    for (const QChar c : key)
        result += c.isLetterOrNumber() && c.unicode() < 128 ? c : QChar(u'_');
    return result.isEmpty() ? QStringLiteral("application") : result;
}

bool isUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next chunk. The conversion to QString below is what runs the decoder, so hasError() means
    // something only after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

} // namespace

SingleApplication::SingleApplication(int& argc, char** argv, const QString& key, Role role)
    : QApplication(argc, argv), key_(safeKey(key))
{
    // A bystander is neither primary nor secondary, so both queries return false.
    if (role == Role::Bystander)
        return;
    QDir().mkpath(QFileInfo(lockFilePath()).absolutePath());
    lock_ = std::make_unique<tamsor::FileLock>(QFile::encodeName(lockFilePath()).toStdString());
    switch (lock_->lock(std::chrono::milliseconds(0))) {
    case tamsor::FileLock::Result::Locked:
        primary_ = true;
        startServer();
        break;
    case tamsor::FileLock::Result::Busy:
    case tamsor::FileLock::Result::Cancelled: // one attempt, no flag: never
        lock_.reset();
        secondary_ = true;
        break;
    case tamsor::FileLock::Result::Failed:
        // Without a lock there is no telling whether another window runs: one
        // window too many is better than none, but another's socket stays.
        qWarning("Could not create the single-instance lock %s: %s", qPrintable(lockFilePath()),
                 lock_->error().c_str());
        lock_.reset();
        primary_ = true;
        break;
    }
}

SingleApplication::~SingleApplication()
{
    // The server goes first, while the lock still keeps others out. Closing it after the unlock
    // could remove the socket file of an instance that had just taken over.
    if (server_)
        server_->close();
    if (lock_)
        lock_->unlock();
}

bool SingleApplication::isPrimary() const
{
    return primary_;
}

bool SingleApplication::isSecondary() const
{
    return secondary_;
}

QString SingleApplication::lockFilePath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + u'/' + key_ + QStringLiteral(".lock");
}

QString SingleApplication::serverPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + u'/' + key_ + QStringLiteral(".socket");
}

void SingleApplication::startServer()
{
    // We hold the lock, so a socket file still there belongs to a process that ended.
    QLocalServer::removeServer(serverPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // When listening fails this process stays primary and keeps the lock, but messages from later
    // instances cannot reach it.
    if (!server_->listen(serverPath())) {
        qWarning("Could not listen for other instances on %s: %s", qPrintable(serverPath()),
                 qPrintable(server_->errorString()));
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleApplication::acceptConnections);
}

void SingleApplication::acceptConnections()
{
    // One newConnection signal may stand for several waiting sockets. The id numbers connections,
    // not processes.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setProperty("instanceId", nextInstanceId_++);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrame(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(connectionTimeoutMs, socket, [socket] { socket->abort(); });
        // Bytes may have arrived before readyRead was connected, and no further signal need follow
        // for them.
        readFrame(socket);
    }
}

// Runs again whenever bytes arrive. The header is only peeked at until the whole frame is there,
// so an early return loses nothing, and "done" stops a second pass over a handled connection.
void SingleApplication::readFrame(QLocalSocket* socket)
{
    if (socket->property("done").toBool())
        return;
    if (socket->bytesAvailable() < headerSize)
        return;
    uchar header[headerSize];
    socket->peek(reinterpret_cast<char*>(header), headerSize);
    const quint32 length = qFromBigEndian<quint32>(header);
    // Checked before waiting for the body: 65536 is accepted, 65537 ends the connection at once.
    if (length > maxMessageSize) {
        socket->setProperty("done", true);
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < headerSize + qint64(length))
        return;
    socket->read(headerSize);
    const QByteArray message = socket->read(length);
    socket->setProperty("done", true);
    // One frame per connection: trailing bytes or broken text close it unheard.
    const bool valid = socket->bytesAvailable() == 0 && isUtf8(message);
    const uint instanceId = socket->property("instanceId").toUInt();
    if (valid) {
        // Confirms that the frame was accepted, not that a receiver has acted on it, so the sender
        // need not wait for the receivers.
        socket->write(&acknowledgement, 1);
        socket->flush();
    }
    socket->disconnectFromServer();
    // Heard from the event loop, after this connection is done with: a receiver may run a
    // dialog of its own, during which the other instance goes away and its socket is deleted.
    if (valid)
        QMetaObject::invokeMethod(
            this, [this, instanceId, message] { emit receivedMessage(instanceId, message); }, Qt::QueuedConnection);
}

// Blocks without needing an event loop. Connecting, writing and waiting for the answer each get
// the full timeout, so 100 ms can add up to about 300.
bool SingleApplication::sendMessage(const QByteArray& message, int timeoutMs)
{
    if (message.size() > maxMessageSize || !isUtf8(message))
        return false;
    QLocalSocket socket;
    socket.connectToServer(serverPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    uchar header[headerSize];
    qToBigEndian<quint32>(quint32(message.size()), header);
    socket.write(reinterpret_cast<const char*>(header), headerSize);
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    const bool acknowledged = socket.waitForReadyRead(timeoutMs) && socket.read(1) == QByteArray(1, acknowledgement);
    socket.disconnectFromServer();
    return acknowledged;
}

#include "moc_single_application.cpp"
