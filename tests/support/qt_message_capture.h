#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace rw::test {

// Collects the Qt debug and warning messages sent while it lives (one at a
// time, on the thread that sends them), and restores the previous handler.
class QtMessageCapture
{
public:
    QtMessageCapture() { previous_ = qInstallMessageHandler(&QtMessageCapture::handle); }
    ~QtMessageCapture()
    {
        qInstallMessageHandler(previous_);
        messages().clear();
    }
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    const QStringList& all() const { return messages(); }
    // How many messages contain the text.
    qsizetype count(const QString& text) const { return messages().filter(text).size(); }

private:
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) { messages().append(message); }

    QtMessageHandler previous_ = nullptr;
};

} // namespace rw::test
