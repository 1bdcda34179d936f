/*
 * Runs the test program for the application shell and gives its tests a loopback HTTP server, an
 * answerer for modal message boxes, and decoders for uploaded bodies. The entry point prepares
 * private folders and the environment first, then builds the single application object that the
 * accessors hand out, then starts GoogleTest. The server and the box answerer work through signals
 * and timers, so they make progress only while an event loop runs on their thread. A request
 * travels from the socket through a per-socket buffer into the recorded list, and from there to
 * the responder; tests can then pass a recorded request to the multipart parser.
 */
#include "tamsor/app/app_test_support.h"

#include "log/log.h"

#include <QAbstractButton>
#include <QDir>
#include <QHostAddress>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include <zlib.h>

namespace rw::test {

// Set once by main.
TestApplication* application = nullptr;
QString home;

// Valid only once main has set the pointer, so not from a static initialiser.
TestApplication& testApplication()
{
    return *application;
}

// Empty in the crash child, which makes no folder.
QString testHome()
{
    return home;
}

HttpTestServer::HttpTestServer(Responder responder) : responder_(std::move(responder))
{
    // No port is given, so the system picks a free one and baseUrl() reads it back; test programs
    // running side by side don't collide.
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is drained.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        }
    });
}

QString HttpTestServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

// Runs on every readyRead and starts parsing afresh from the buffered bytes until the request is
// whole. With the blank line at offset 50 and a content-length of 10, it returns until 64 bytes
// are there, then takes bytes 54 to 63 as the body.
void HttpTestServer::read(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    HttpRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    // Without the header the length is 0, so the request is complete at its blank line.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    // Recorded before the responder is asked, so a request that gets no answer still shows in
    // requests().
    requests_.append(request);
    const std::optional<HttpResponse> response = responder_ ? responder_(request) : HttpResponse{204, {}, {}};
    if (!response)
        return;
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response->status) + " Status\r\n";
    if (!response->contentType.isEmpty())
        reply += "Content-Type: " + response->contentType + "\r\n";
    reply += "Content-Length: " + QByteArray::number(response->body.size()) + "\r\nConnection: close\r\n\r\n";
    reply += response->body;
    socket->write(reply);
    // Closes only after the pending reply has been written.
    socket->disconnectFromHost();
}

std::shared_ptr<std::optional<SeenBox>> answerNextMessageBox(int standardButton, int timeoutMs)
{
    auto* timer = new QTimer;
    // The answerer lives as long as the record it fills: a test that no longer
    // holds it leaves the next test's boxes alone.
    const QPointer<QTimer> guard(timer);
    // The deleter ties the timer to the record: dropping the last reference ends the polling. The
    // guard is null if the timer has already gone.
    std::shared_ptr<std::optional<SeenBox>> seen(new std::optional<SeenBox>, [guard](std::optional<SeenBox>* record) {
        if (guard)
            guard->deleteLater();
        delete record;
    });
    // The timer's lambda holds only a weak reference; a shared one would keep the record alive and
    // its deleter would never run.
    const std::weak_ptr<std::optional<SeenBox>> weak = seen;
    auto elapsed = std::make_shared<int>(0);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, weak, standardButton, elapsed, timeoutMs] {
        *elapsed += 20;
        const std::shared_ptr<std::optional<SeenBox>> record = weak.lock();
        if (!record || *elapsed > timeoutMs) {
            timer->stop();
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        *record = SeenBox{box->windowTitle(), box->text(), box->detailedText()};
        // Stopped and recorded before the click, so one call answers one box and the record is
        // filled by the time the box's caller resumes.
        timer->stop();
        if (standardButton != 0 && box->button(QMessageBox::StandardButton(standardButton)))
            box->button(QMessageBox::StandardButton(standardButton))->click();
        else if (box->escapeButton())
            box->escapeButton()->click();
        else
            box->reject();
    });
    timer->start();
    return seen;
}

QList<FormPart> parseMultipart(const HttpRequest& request)
{
    QList<FormPart> parts;
    const QByteArray contentType = request.headers.value("content-type");
    const qsizetype at = contentType.indexOf("boundary=");
    if (at < 0)
        return parts;
    // Skips the 9 characters of "boundary=" and takes the rest of the header, so the boundary must
    // be its last parameter.
    QByteArray boundary = contentType.mid(at + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = request.body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (request.body.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF
        const qsizetype headerEnd = request.body.indexOf("\r\n\r\n", pos);
        // headerEnd may still be -1 here; the check below covers both searches.
        const qsizetype next = request.body.indexOf("\r\n" + delimiter, headerEnd);
        if (headerEnd < 0 || next < 0)
            break;
        FormPart part;
        for (const QByteArray& line : request.body.mid(pos, headerEnd - pos).split('\n')) {
            const QByteArray lower = line.trimmed().toLower();
            if (lower.startsWith("content-type:"))
                part.contentType = line.trimmed().mid(13).trimmed();
            if (lower.startsWith("content-disposition:")) {
                // The word boundary keeps this from matching inside filename="...".
                static const QRegularExpression name(QStringLiteral("\\bname=\"([^\"]*)\""));
                static const QRegularExpression file(QStringLiteral("filename=\"([^\"]*)\""));
                const QString text = QString::fromUtf8(line);
                part.name = name.match(text).captured(1).toUtf8();
                part.filename = file.match(text).captured(1).toUtf8();
            }
        }
        part.body = request.body.mid(headerEnd + 4, next - headerEnd - 4);
        parts.append(part);
        // Steps over the CRLF onto the delimiter, where the loop expects to start.
        pos = next + 2;
    }
    return parts;
}

QByteArray gunzip(const QByteArray& data)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
    inflateInit2(&stream, 16 + MAX_WBITS);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    QByteArray out;
    char buffer[4096];
    int result = Z_OK;
    // Truncated input ends the loop too: inflate then reports a buffer error rather than Z_OK, and
    // the marker text is returned.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray("<not gzip>");
}

} // namespace rw::test

// Each test process gets private XDG folders, so settings, logs, reports and
// the instance lock start empty. "--crash-child" makes the process crash after
// its application object installed the crash handler.
int main(int argc, char** argv)
{
    // The crash child works in its parent's folders and makes none: it ends by a signal, which
    // would leave them behind.
    std::optional<QTemporaryDir> dir;
    const bool crashChild = argc > 1 && qstrcmp(argv[1], "--crash-child") == 0;
    if (!crashChild) {
        // Must happen before the application object is built, so that it finds the private
        // folders; dir is declared earlier and so outlives it.
        rw::test::home = dir.emplace().path();
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString path = rw::test::home + u'/' + QString::fromLatin1(name).toLower();
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv(name, QFile::encodeName(path));
        }
    }
    // Listing the tests happens without the test environment: stay headless then too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A count of 1 shows the application object the program name alone; argc keeps the full count
    // for InitGoogleTest.
    static int appArgc = 1;
    rw::test::TestApplication app(QStringLiteral("Rigwright"), QStringLiteral("0.4.7"), appArgc, argv);
    rw::test::application = &app;
    if (crashChild) {
        // A program crashes after it has logged; the log's writer thread opens the file on its first record.
        TAMSOR_LOG(info) << "About to crash";
        // Gives the writer thread time to get the record out before the signal ends the process.
        QThread::msleep(500);
        std::raise(SIGSEGV);
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
