/*
 * Finds the ".js" templates below a directory, has one helper process run them, and writes each
 * result beside its template. The sources are all read first and sent as a single JSON request on
 * the helper's standard input, which is then closed. The helper answers with one JSON line per
 * template, in request order, so a running count ties each answer to its template. Between answers
 * a polling loop checks for the helper's exit, its memory, cancellation and the deadline. A
 * failure ends the whole run with an exception, and results written before it stay on disk.
 */
#include "persistence/template_expansion.h"

#include "cell/project_errors.h"
#include "rm/util/process_memory.h"
#include "rm/util/sanitizer_build.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSaveFile>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace editor {

namespace {

// Far beyond any real template; a larger file is not read into memory.
constexpr qint64 maxTemplateSize = 16 * 1024 * 1024;
// Beyond a template's own time: for the helper to start and hand the text back.
constexpr std::chrono::milliseconds startAllowance{2000};
// How often the helper's memory is looked at.
constexpr int watchInterval = 20;

std::string text(const QString& string)
{
    return string.toStdString();
}

// The source is held in memory from the directory scan on; the relative path names the template in
// the request and in error messages.
struct Template
{
    QString path;
    QString relative;
    QByteArray source;
};

// An explicit program wins, then an executable beside the running one, then the path compiled in.
// Without that path the bare name is left for QProcess to look up in PATH.
QString workerProgram(const TemplateSandbox& sandbox)
{
    if (!sandbox.program.empty())
        return QString::fromStdString(sandbox.program);
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path here = self.parent_path() / "tamsor_template_worker";
        if (::access(here.c_str(), X_OK) == 0)
            return QString::fromStdString(here.string());
    }
#ifdef TAMSOR_TEMPLATE_WORKER_BUILD_PATH
    return QStringLiteral(TAMSOR_TEMPLATE_WORKER_BUILD_PATH);
#else
    return QStringLiteral("tamsor_template_worker");
#endif
}

// QSaveFile writes to a temporary file and renames it on commit, so a failed or short write leaves
// an existing target as it was.
void writeExpansion(const QDir& root, const Template& source, const boost::json::string& expansion)
{
    const QString target = source.path.chopped(3);
    QSaveFile out(target);
    // A file named just ".js" leaves a path ending in "/" once its last three characters are cut,
    // so there is no file name to write to.
    if (target.endsWith(QLatin1Char('/')) || !out.open(QIODevice::WriteOnly)
        || out.write(expansion.data(), static_cast<qint64>(expansion.size())) != static_cast<qint64>(expansion.size())
        || !out.commit())
        throw urdf::ProjectLoadError("Could not write " + text(root.relativeFilePath(target))
                                     + " expanded from template " + text(source.relative));
}

} // namespace

void expandTemplates(const std::string& directory, const boost::json::object& parameterValues,
                     tamsor::ScriptTemplateExpander::Limits limits, const TemplateSandbox& sandbox)
{
    const QDir root(QString::fromStdString(directory));
    std::vector<Template> templates;
    // Hidden files are included, symbolic links are not.
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    // The scan ends before anything is written, so results are not picked up as templates:
    // "a.js.js" yields "a.js", and that new file is not run in turn.
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = root.relativeFilePath(path);
        QFile file(path);
        // Opening comes before the suffix check, so an unreadable file fails the load even when it
        // is not a template.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            throw urdf::ProjectLoadError("Could not open javascript file " + text(relative) + " for expansion");
        if (!path.endsWith(QLatin1String(".js")))
            continue;
        if (file.size() > maxTemplateSize)
            throw urdf::ProjectLoadError("Could not expand template " + text(relative) + ": it is larger than "
                                         + std::to_string(maxTemplateSize) + " bytes");
        templates.push_back({path, relative, file.readAll()});
    }
    if (templates.empty())
        return;

    boost::json::array list;
    for (const Template& source : templates)
        list.push_back(
            boost::json::object{{"name", text(source.relative)},
                                {"source", boost::json::string_view(source.source.constData(),
                                                                    static_cast<std::size_t>(source.source.size()))}});
    const boost::json::object request{{"parameters", parameterValues},
                                      {"timeLimit", static_cast<std::int64_t>(limits.timeLimit.count())},
                                      {"maxOutputLength", static_cast<std::int64_t>(limits.maxOutputLength)},
                                      {"templates", std::move(list)}};

    // Builds the exception without throwing it, so that callers can stop the helper first.
    const auto failure = [&](std::size_t index, const std::string& reason) {
        return urdf::ProjectLoadError("Could not expand template " + text(templates[index].relative) + ": " + reason);
    };

    QProcess helper;
    const std::size_t memoryLimit = sandbox.memoryLimit;
    // Runs in the child between fork and exec, so the limits bind the helper and not this program.
    // The memory limit is captured by value.
    helper.setChildProcessModifier([memoryLimit] {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // A limit of 0 means no cap, here and in the polling loop.
        if (rm::addressSpaceLimitWorks && memoryLimit > 0) {
            const rlimit limit{memoryLimit, memoryLimit};
            ::setrlimit(RLIMIT_AS, &limit);
        }
    });
    helper.setProcessChannelMode(QProcess::SeparateChannels);
    helper.setStandardErrorFile(QProcess::nullDevice());
    helper.setWorkingDirectory(QDir::rootPath());
    const QString program = workerProgram(sandbox);
    helper.start(program, {});
    if (!helper.waitForStarted(10000))
        throw failure(0, "the template helper " + text(program) + " could not be started");
    const std::string input = boost::json::serialize(request);
    helper.write(input.data(), static_cast<qint64>(input.size()));
    // End of input tells the helper that the request is complete.
    helper.closeWriteChannel();

    const auto stop = [&] {
        helper.kill();
        helper.waitForFinished(5000);
    };
    std::size_t done = 0;
    // Applies to one answer, not to the whole run: with a time limit of 1000 ms each answer may
    // take 3000 ms, as the deadline restarts after every result.
    QDeadlineTimer deadline(limits.timeLimit + startAllowance);
    while (done < templates.size()) {
        if (helper.canReadLine()) {
            const QByteArray line = helper.readLine();
            boost::system::error_code error;
            const boost::json::value reply =
                boost::json::parse(std::string_view(line.constData(), static_cast<std::size_t>(line.size())), error);
            const boost::json::object* fields = error ? nullptr : reply.if_object();
            if (!fields) {
                stop();
                throw failure(done, "the template helper answered nonsense");
            }
            // An error is looked for before a text, so a reply holding both counts as failed.
            if (const boost::json::value* reason = fields->if_contains("error"); reason && reason->is_string()) {
                stop();
                throw failure(done, std::string(reason->get_string()));
            }
            const boost::json::value* expansion = fields->if_contains("text");
            if (!expansion || !expansion->is_string()) {
                stop();
                throw failure(done, "the template helper answered nonsense");
            }
            writeExpansion(root, templates[done], expansion->get_string());
            ++done;
            deadline.setRemainingTime(limits.timeLimit + startAllowance);
            continue;
        }
        // A helper may answer and exit at once, so complete lines still waiting are used before
        // its exit counts as a failure.
        if (helper.state() == QProcess::NotRunning) {
            if (helper.bytesAvailable() > 0 && !helper.canReadLine())
                helper.waitForReadyRead(0);
            if (helper.canReadLine())
                continue;
            // A normal exit with code 3 is taken as out of memory; a crash or another code is
            // reported as a stopped engine. The shift turns bytes into megabytes: 1 << 30 reads as
            // 1024.
            const bool outOfMemory = helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 3;
            throw failure(done, outOfMemory ? "it took more than " + std::to_string(memoryLimit >> 20) + " MB of memory"
                                            : "the script engine stopped unexpectedly");
        }
        // Measures resident memory from outside, which also works where the address space limit is
        // not set.
        if (memoryLimit > 0 && rm::residentBytes(helper.processId()) > memoryLimit) {
            stop();
            throw failure(done, "it took more than " + std::to_string(memoryLimit >> 20) + " MB of memory");
        }
        if (sandbox.cancelled && sandbox.cancelled->load()) {
            stop();
            throw failure(done, "the expansion was cancelled");
        }
        if (deadline.hasExpired()) {
            stop();
            throw failure(done,
                          "The template did not finish within " + std::to_string(limits.timeLimit.count()) + " ms");
        }
        // Wakes on output or after 20 ms, sooner if the deadline is nearer, so cancellation and
        // memory are checked often even while a template is silent.
        helper.waitForReadyRead(static_cast<int>(std::min<qint64>(watchInterval, deadline.remainingTime())));
    }
    // All results are written by now, so how the helper exits no longer matters.
    helper.waitForFinished(5000);
}

} // namespace editor
