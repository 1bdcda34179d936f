#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace editor::testing {

// Points the per-user settings store and the per-user data folder into a
// temporary folder for the fixture's lifetime, so that no test reads or writes
// the user's own settings.
class IsolatedSettings
{
public:
    IsolatedSettings()
    {
        EXPECT_TRUE(dir_.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
        QCoreApplication::setApplicationName(QStringLiteral("Rigwright"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path(QStringLiteral("config")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path(QStringLiteral("config")));
        setEnvironment("XDG_CONFIG_HOME", path(QStringLiteral("config")));
        setEnvironment("XDG_DATA_HOME", path(QStringLiteral("data")));
    }

    ~IsolatedSettings()
    {
        for (auto it = savedEnvironment_.rbegin(); it != savedEnvironment_.rend(); ++it) {
            const auto& [name, value] = *it;
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    IsolatedSettings(const IsolatedSettings&) = delete;
    IsolatedSettings& operator=(const IsolatedSettings&) = delete;

    QString path(const QString& relative = QString()) const
    {
        return relative.isEmpty() ? dir_.path() : dir_.path() + QLatin1Char('/') + relative;
    }

    // Sets an environment variable until the fixture ends.
    void setEnvironment(const char* name, const QString& value)
    {
        savedEnvironment_.emplace_back(name, qgetenv(name));
        qputenv(name, value.toLocal8Bit());
    }

private:
    QTemporaryDir dir_;
    std::vector<std::pair<const char*, QByteArray>> savedEnvironment_;
};

} // namespace editor::testing
