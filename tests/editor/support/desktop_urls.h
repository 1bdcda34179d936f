#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace editor::testing {

// Takes the place of the desktop for the listed URL schemes while it lives:
// every URL the program asks the desktop to open is kept instead.
class DesktopUrls : public QObject
{
    Q_OBJECT

public:
    explicit DesktopUrls(QStringList schemes = {QStringLiteral("file"), QStringLiteral("https")})
        : schemes_(std::move(schemes))
    {
        for (const QString& scheme : schemes_)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }

    ~DesktopUrls() override
    {
        for (const QString& scheme : schemes_)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }

private:
    QStringList schemes_;
};

} // namespace editor::testing
