#pragma once

#include <QException>
#include <QString>

namespace editor {

// The failure of a preset operation that returns a future; it crosses threads
// inside the future. The user sees message(), except for ImportCancelled.
class PresetException : public QException
{
public:
    enum Code : int
    {
        PresetNotFound = 0,
        NoRemoteEndpoint = 1,
        NoLocalPath = 2,
        NotDownloaded = 3,
        ImportCancelled = 4,
        MakeDirectoryFailed = 5,
        WriteFailed = 6,
        ImportDownloadFailed = 7,
        NetworkError = 8,
    };

    explicit PresetException(int code, QString detail = {}) : code_(code), detail_(std::move(detail)) {}

    int code() const { return code_; }
    // The code's text, translated in "Preset Library".
    QString message() const;
    // What went wrong underneath (a loader's text), or empty.
    const QString& detail() const { return detail_; }

    void raise() const override { throw *this; }
    PresetException* clone() const override { return new PresetException(*this); }

private:
    int code_;
    QString detail_;
};

} // namespace editor
