#pragma once

// The application object of the shell's tests and a small HTTP server on the
// loopback address that records what it is sent.

#include "app/kestrune_application.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <optional>

class QTcpSocket;

namespace rw::test {

class TestApplication : public KestruneApplication
{
    Q_OBJECT
public:
    using KestruneApplication::KestruneApplication;
    QString productId() const override { return QStringLiteral("rigwright"); }
};

// The running test application.
TestApplication& testApplication();

// The private folder the test program's XDG folders live in.
QString testHome();

struct HttpRequest
{
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct HttpResponse
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
};

// Answers each request with what the responder gives; no answer leaves the
// connection hanging (a reply that never comes).
class HttpTestServer : public QObject
{
    Q_OBJECT
public:
    using Responder = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

    explicit HttpTestServer(Responder responder = {});
    QString baseUrl() const;
    void setResponder(Responder responder) { responder_ = std::move(responder); }
    const QList<HttpRequest>& requests() const { return requests_; }

private:
    void read(QTcpSocket* socket);

    QTcpServer server_;
    Responder responder_;
    QList<HttpRequest> requests_;
    QMap<QTcpSocket*, QByteArray> buffers_;
};

// Records the addresses handed to the desktop (QDesktopServices::setUrlHandler).
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// A modal box or dialog as the test finds it: title, text, detailed text.
struct SeenBox
{
    QString title;
    QString text;
    QString detailedText;
};

// Answers the next modal message box that opens, within `timeoutMs`, by
// pressing the given standard button (or the escape button when 0). The
// returned record is filled in when it does.
std::shared_ptr<std::optional<SeenBox>> answerNextMessageBox(int standardButton = 0, int timeoutMs = 5000);

// Multipart form-data parts: name, filename, content type, body.
struct FormPart
{
    QByteArray name;
    QByteArray filename;
    QByteArray contentType;
    QByteArray body;
};
QList<FormPart> parseMultipart(const HttpRequest& request);

QByteArray gunzip(const QByteArray& data);

} // namespace rw::test
