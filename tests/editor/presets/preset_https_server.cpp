/*
 * Serves canned HTTPS replies on the loopback address with a certificate generated in the
 * constructor. Each accepted socket collects its request until the blank line after the headers;
 * the path then goes to the responder, whose answer is written at once or byte by byte before the
 * connection closes. The same certificate goes into the server's TLS settings and into the client
 * settings handed to tests, so a client must use those settings for its handshake to succeed.
 */
#include "editor/presets/preset_https_server.h"

#include <QSslKey>
#include <QTcpSocket>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace rw::test {

namespace {

// The pointer refers to the BIO's own memory, so the bytes are copied into the QByteArray before
// the caller's BIO is freed.
QByteArray presetServerBioBytes(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

// Parses value in OpenSSL's configuration syntax and appends the extension. X509_add_ext stores a
// copy, so the parsed one is freed here. Call it before signing, since the signature covers the
// extensions.
void presetServerAddExtension(X509* certificate, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are the same certificate because it is self-signed.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        throw std::runtime_error("certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A P-256 key and a certificate for 127.0.0.1 signed by that key, as PEM.
std::pair<QByteArray, QByteArray> presetServerMakeCertificate()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Valid from one hour ago, which tolerates small clock differences, until 24 * 3600 = 86400
    // seconds from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key.get());
    // Points into the certificate, so it is not freed, and the entry added below changes the
    // subject in place. The issuer is set afterwards because it takes a copy of the finished name.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(certificate.get(), name);
    presetServerAddExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
    presetServerAddExtension(certificate.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    // Clients match the host against these entries; an address in the URL needs the IP form, a
    // name the DNS form.
    presetServerAddExtension(certificate.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    if (!X509_sign(certificate.get(), key.get(), EVP_sha256()))
        throw std::runtime_error("certificate signing");

    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::unique_ptr<BIO, decltype(&BIO_free)> certificateBio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(certificateBio.get(), certificate.get());
    return {presetServerBioBytes(keyBio.get()), presetServerBioBytes(certificateBio.get())};
}

} // namespace

PresetHttpsServer::PresetHttpsServer(Responder responder) : responder_(std::move(responder))
{
    const auto [keyPem, certificatePem] = presetServerMakeCertificate();
    certificate_ = QSslCertificate(certificatePem, QSsl::Pem);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate_);
    configuration.setPrivateKey(QSslKey(keyPem, QSsl::Ec, QSsl::Pem));
    // Clients are not asked for a certificate of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(configuration);
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Bytes that came before readyRead was connected raise no new signal and are read now.
            if (socket->bytesAvailable() > 0)
                read(socket);
        }
    });
    // No port is given, so the system picks a free one, which origin() reports.
    if (!server_.listen(QHostAddress::LocalHost))
        throw std::runtime_error("the test server cannot listen");
}

QString PresetHttpsServer::origin() const
{
    return QStringLiteral("https://127.0.0.1:%1/").arg(server_.serverPort());
}

QSslConfiguration PresetHttpsServer::clientConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the default authorities, so this certificate is the only one accepted.
    configuration.setCaCertificates({certificate_});
    return configuration;
}

void PresetHttpsServer::read(QTcpSocket* socket)
{
    // A request may arrive in pieces; the part received so far is kept on the socket itself,
    // separate for each connection.
    QByteArray buffer = socket->property("presetRequest").toByteArray() + socket->readAll();
    socket->setProperty("presetRequest", buffer);
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    // From "GET /p.png HTTP/1.1" the second word, "/p.png", is taken; a line without one gives an
    // empty path.
    const QByteArray path = buffer.left(buffer.indexOf('\n')).trimmed().split(' ').value(1);
    // Recorded before the responder is asked, so unanswered requests are listed too.
    paths_.append(path);
    const std::optional<PresetHttpsResponse> response =
        responder_ ? responder_(path) : std::optional<PresetHttpsResponse>(PresetHttpsResponse{404});
    if (!response)
        return;
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response->status) + " Status\r\n";
    if (!response->contentType.isEmpty())
        reply += "Content-Type: " + response->contentType + "\r\n";
    if (!response->location.isEmpty())
        reply += "Location: " + response->location + "\r\n";
    if (response->announceSize)
        reply += "Content-Length: " + QByteArray::number(response->body.size()) + "\r\n";
    reply += "Connection: close\r\n\r\n";
    if (response->trickleMs <= 0) {
        reply += response->body;
        socket->write(reply);
        // Closes only after the pending bytes have been written.
        socket->disconnectFromHost();
        return;
    }
    socket->write(reply);
    // Owned by the socket, so a client that hangs up early ends the timer as well.
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = response->body] {
        // The close takes one extra tick: a body of 3 bytes is sent on ticks 1 to 3, and tick 4
        // disconnects.
        if (*sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        socket->write(body.mid((*sent)++, 1));
    });
    timer->start(response->trickleMs);
}

} // namespace rw::test
