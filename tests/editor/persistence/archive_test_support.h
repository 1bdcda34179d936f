#pragma once

#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"
#include "cell/project_errors.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace editor::urdf::testing {

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Archive tests: a Qt application, settings of their own and a work folder.
class ArchiveTest : public ::testing::Test
{
protected:
    // A path in the work folder.
    std::string file(const char* name) const { return work_.filePath(QString::fromLatin1(name)).toStdString(); }

    // The text of the ProjectLoadError that load throws, or "loaded".
    template <typename Load>
    static std::string loadFailure(Load load)
    {
        try {
            load();
        } catch (const ProjectLoadError& e) {
            return e.what();
        }
        return "loaded";
    }

    QApplication& app_ = rw::test::qtApplication();
    editor::testing::IsolatedSettings settings_;
    QTemporaryDir work_;
};

} // namespace editor::urdf::testing
