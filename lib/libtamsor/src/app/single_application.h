#pragma once

#include <QApplication>
#include <QByteArray>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace tamsor {
class FileLock;
}

// One primary instance per user. The primary holds a lock file in the per-user
// runtime folder (a kernel lock on it, which a dead primary cannot keep, so a
// left-over or empty file is taken over) and listens on a local socket beside
// it that only its owner may reach; later starts are secondaries that hand it a message and exit. A
// message is one length-prefixed frame of at most 64 KiB of UTF-8 and means
// only "open this"; anything else is dropped and its connection closed.
class SingleApplication : public QApplication
{
    Q_OBJECT

public:
    enum class Role
    {
        // Take the primary role when it is free, else become a secondary.
        Claim,
        // Neither claim nor listen (a headless job that must not stand in
        // for a window).
        Bystander
    };

    static constexpr qsizetype maxMessageSize = 64 * 1024;

    // `key` names the instance group (the product name); lock and socket are
    // named after it.
    SingleApplication(int& argc, char** argv, const QString& key, Role role = Role::Claim);
    ~SingleApplication() override;

    bool isPrimary() const;
    bool isSecondary() const;

    // Sends one message to the primary. True when the primary acknowledged it
    // within `timeoutMs`; the bytes may still arrive when it did not.
    bool sendMessage(const QByteArray& message, int timeoutMs = 100);

    // The lock and socket paths, in QStandardPaths::RuntimeLocation.
    QString lockFilePath() const;
    QString serverPath() const;

signals:
    // On the GUI thread, once for every whole, valid message.
    void receivedMessage(quint32 instanceId, QByteArray message);

private:
    void startServer();
    void acceptConnections();
    void readFrame(QLocalSocket* socket);

    QString key_;
    std::unique_ptr<tamsor::FileLock> lock_;
    QLocalServer* server_ = nullptr;
    bool primary_ = false;
    bool secondary_ = false;
    quint32 nextInstanceId_ = 1;
};
