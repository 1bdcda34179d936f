#pragma once

// A ROS installation made of stand-ins in a temporary folder whose name holds
// blanks, quotes, ';' and "&&": a distribution whose "setup.bash" puts the
// stub tools first on PATH, and a catkin workspace with "src" and "devel".
// The stubs record their argument vector, NUL-separated, and answer from a
// package table.

#include "ros/ros_environment.h"

#include "editor/support/xacro_standin.h"
#include "support/process_ends.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor::testing {

class FakeRosInstallation
{
public:
    FakeRosInstallation()
    {
        EXPECT_TRUE(dir_.isValid());
        root_ = dir_.path() + QStringLiteral("/it's a \"ros\"; && dir");
        QDir().mkpath(root_);
        const QString bin = root_ + QStringLiteral("/bin");
        QDir().mkpath(bin);
        writeSetup(distribution(),
                   QStringLiteral("export PATH=\"$(cd \"$(dirname \"$BASH_SOURCE\")/../../../bin\" && pwd):$PATH\"\n"));
        writeSetup(workspace() + QStringLiteral("/devel"), QString());
        QDir().mkpath(workspace() + QStringLiteral("/src"));
        writeFile(root_ + QStringLiteral("/packages.tsv"), {});
        const QString record = recordingPrologue();
        writeScript(bin + QStringLiteral("/rospack"),
                    record
                        + QStringLiteral(
                            "[ -e \"$here/slow\" ] && { sleep 30 & echo $! > \"$here/slow.pid\"; wait; }\n"
                            "[ -e \"$here/dies\" ] && { echo 'rospack: killed' >&2; kill -SEGV $$; }\n"
                            "case \"$1\" in\n"
                            "find) while IFS=$'\\t' read -r n f; do [ \"$n\" = \"$2\" ] && { printf '%s\\n' \"$f\"; "
                            "exit 0; }; done < \"$here/packages.tsv\"; exit 1;;\n"
                            "list) while IFS=$'\\t' read -r n f; do printf '%s %s\\n' \"$n\" \"$f\"; done < "
                            "\"$here/packages.tsv\";;\n"
                            "list-names) while IFS=$'\\t' read -r n f; do printf '%s\\n' \"$n\"; done < "
                            "\"$here/packages.tsv\"; printf '\\n\\n';;\n"
                            "profile) ;;\n"
                            "*) exit 2;;\n"
                            "esac\n"));
        writeScript(bin + QStringLiteral("/xacro"),
                    record + QStringLiteral("[ -e \"$here/xacro-fails\" ] && exit 1\ncat \"$1\"\n"));
        writeScript(bin + QStringLiteral("/roslaunch"), record + QStringLiteral("pwd > \"$here/roslaunch.pwd\"\n"));
    }

    // Replaces the xacro stub, which prints its file as it stands, by the
    // stand-in that really expands it; calls are still recorded.
    void useXacroStandIn() const
    {
        testing::installXacroStandIn(root_ + QStringLiteral("/standin"));
        writeScript(root_ + QStringLiteral("/bin/xacro"),
                    recordingPrologue() + QStringLiteral("exec \"$here/standin/xacro\" \"$@\"\n"));
    }

    QString root() const { return root_; }
    QString distribution() const { return root_ + QStringLiteral("/opt/ros/noetic"); }
    QString workspace() const { return root_ + QStringLiteral("/ws"); }
    // Where the editor keeps xacro's expansions, as a user's cache folder would hold them.
    QString expansionFolder() const { return root_ + QStringLiteral("/cache/rigwright/xacro"); }

    RosEnvironment environment() const
    {
        return {
            distribution(), {workspace()}, QStringLiteral("Ada Lovelace <ada@example.com>"), "stl", expansionFolder()};
    }

    // One line of the package table; the folder may hold blanks.
    void addPackage(const QString& name, const QString& folder)
    {
        QFile table(root_ + QStringLiteral("/packages.tsv"));
        ASSERT_TRUE(table.open(QIODevice::Append));
        table.write((name + QLatin1Char('\t') + folder + QLatin1Char('\n')).toUtf8());
    }

    // Every recorded call, each as its argument vector with the tool first.
    std::vector<std::vector<std::string>> calls() const
    {
        QFile log(root_ + QStringLiteral("/calls.log"));
        std::vector<std::vector<std::string>> result;
        if (!log.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray& record : log.readAll().split('\036')) {
            if (record.isEmpty())
                continue;
            std::vector<std::string> arguments;
            QByteArray body = record;
            body.chop(1); // the last NUL
            for (const QByteArray& argument : body.split('\0'))
                arguments.push_back(argument.toStdString());
            result.push_back(arguments);
        }
        return result;
    }

    void clearCalls() const { QFile::remove(root_ + QStringLiteral("/calls.log")); }
    void setFlag(const char* name, bool on) const
    {
        const QString path = root_ + QLatin1Char('/') + QLatin1String(name);
        if (on)
            writeFile(path, {});
        else
            QFile::remove(path);
    }

    static void writeFile(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(content);
    }

private:
    // A folder holding the three scripts of a ROS installation; its
    // "setup.bash" notes that it was sourced and runs extra.
    void writeSetup(const QString& folder, const QString& extra)
    {
        QDir().mkpath(folder);
        writeFile(folder + QStringLiteral("/setup.sh"), {});
        writeFile(folder + QStringLiteral("/local_setup.sh"), {});
        writeFile(folder + QStringLiteral("/setup.bash"),
                  (QStringLiteral("r=\"$(dirname \"$BASH_SOURCE\")\"\n"
                                  "while [ ! -e \"$r/packages.tsv\" ]; do r=\"$r/..\"; done\n"
                                  "printf '%s\\n' \"$BASH_SOURCE\" >> \"$r/sourced.log\"\n")
                   + extra)
                      .toUtf8());
    }

    // The start of every stub: sets "here" to the installation's root and records the call.
    static QString recordingPrologue()
    {
        return QStringLiteral("here=\"$(dirname \"$0\")/..\"\n"
                              "printf '%s\\0' \"$(basename \"$0\")\" \"$@\" >> \"$here/calls.log\"\n"
                              "printf '\\036' >> \"$here/calls.log\"\n");
    }

    static void writeScript(const QString& path, const QString& body)
    {
        writeFile(path, (QStringLiteral("#!/bin/bash\n") + body).toUtf8());
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QTemporaryDir dir_;
    QString root_;
};

using rw::test::processEnds;

} // namespace editor::testing
