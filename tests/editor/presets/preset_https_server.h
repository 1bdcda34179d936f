#pragma once

// A loopback HTTPS server for the preset library's tests: a key and a
// self-signed certificate made with OpenSSL, and a responder per request path.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslServer>

#include <functional>
#include <optional>

class QTcpSocket;

namespace rw::test {

struct PresetHttpsResponse
{
    int status = 200;
    QByteArray body{};
    QByteArray contentType = "application/json";
    bool announceSize = true; // false: no Content-Length, the end is the closed connection
    QByteArray location{};    // a Location header for redirects
    int trickleMs = 0;        // > 0: the body goes one byte at a time, this far apart
};

class PresetHttpsServer : public QObject
{
    Q_OBJECT
public:
    // nullopt leaves the request unanswered (a reply that never comes).
    using Responder = std::function<std::optional<PresetHttpsResponse>(const QByteArray& path)>;

    explicit PresetHttpsServer(Responder responder = {});
    // "https://127.0.0.1:<port>/"; the certificate is valid for "localhost" too.
    QString origin() const;
    // The client side's TLS settings: trusts this server's certificate only.
    QSslConfiguration clientConfiguration() const;
    void setResponder(Responder responder) { responder_ = std::move(responder); }
    const QList<QByteArray>& paths() const { return paths_; }

private:
    void read(QTcpSocket* socket);

    QSslServer server_;
    QSslCertificate certificate_;
    Responder responder_;
    QList<QByteArray> paths_;
};

} // namespace rw::test
