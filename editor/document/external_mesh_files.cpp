#include "document/external_mesh_files.h"

#include "concurrent/user_file_pool.h"

#include <boost/json.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>

#include <sys/types.h>
#include <unistd.h>

namespace editor {

namespace json = boost::json;

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Actions", text);
}

[[noreturn]] void refuse(const QString& name, const QString& problem)
{
    throw SideFileError(tr("The side file \"%1\" cannot be used: %2").arg(name, problem).toStdString());
}

// Elements 0 to count - 1 of the member, which must be floating-point numbers.
template <int count>
Eigen::Matrix<double, count, 1> numbers(const json::object& root, const char* member, const QString& name)
{
    const json::value* value = root.if_contains(member);
    if (!value || !value->is_array())
        refuse(name, tr("\"%1\" is not an array.").arg(QLatin1String(member)));
    const json::array& array = value->get_array();
    if (array.size() < count)
        refuse(name, tr("\"%1\" holds fewer than %2 numbers.").arg(QLatin1String(member)).arg(count));
    Eigen::Matrix<double, count, 1> result;
    for (int i = 0; i < count; ++i) {
        const json::value& element = array[static_cast<std::size_t>(i)];
        if (!element.is_double() || !std::isfinite(element.get_double()))
            refuse(name,
                   tr("\"%1\" holds something other than finite floating-point numbers.").arg(QLatin1String(member)));
        result[i] = element.get_double();
    }
    return result;
}

} // namespace

QString uuidText(const tamsor::Uuid& uuid)
{
    return QString::fromStdString(boost::uuids::to_string(uuid));
}

std::optional<tamsor::Uuid> parseUuidText(QStringView text)
{
    if (text.size() >= 2 && text.front() == u'{' && text.back() == u'}')
        text = text.mid(1, text.size() - 2);
    // Characters outside Latin-1 become '?', which the parser refuses.
    std::string canonical = text.toLatin1().toStdString();
    if (canonical.size() == 32) {
        for (const std::size_t at : {20, 16, 12, 8})
            canonical.insert(at, 1, '-');
    } else if (canonical.size() != 36) {
        return std::nullopt;
    }
    try {
        return tamsor::parseUuid(canonical);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

std::string sideFileText(const Eigen::Isometry3d& pose)
{
    const Eigen::Vector3d t = pose.translation();
    const Eigen::Quaterniond q(pose.linear());
    json::object root;
    root["origin"] = json::array{t.x(), t.y(), t.z()};
    root["rotation"] = json::array{q.w(), q.x(), q.y(), q.z()};
    return json::serialize(root);
}

bool writeSideFile(const QString& path, const Eigen::Isometry3d& pose, QString& error)
{
    QSaveFile file(path);
    const std::string text = sideFileText(pose);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())
        || !file.commit()) {
        error = tr("Could not write \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

Eigen::Isometry3d parseSideFile(const std::string& text, const QString& name)
{
    boost::system::error_code ec;
    const json::value root = json::parse(text, ec);
    if (ec)
        refuse(name, tr("it is not valid JSON (%1).").arg(QString::fromStdString(ec.message())));
    if (!root.is_object())
        refuse(name, tr("it does not hold a JSON object."));
    const Eigen::Vector3d origin = numbers<3>(root.get_object(), "origin", name);
    const Eigen::Vector4d wxyz = numbers<4>(root.get_object(), "rotation", name);
    Eigen::Quaterniond rotation(wxyz[0], wxyz[1], wxyz[2], wxyz[3]);
    const double norm = rotation.norm();
    // A zero quaternion has no rotation; a slightly unnormalised one from a
    // float-precision exporter would shear the body if taken as it is.
    if (!(norm > 0.0) || !std::isfinite(norm))
        refuse(name, tr("\"rotation\" is not a rotation."));
    rotation.coeffs() /= norm;
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    pose.linear() = rotation.toRotationMatrix();
    pose.translation() = origin;
    return pose;
}

Eigen::Isometry3d readSideFile(const QString& path)
{
    const QString name = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(name, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        refuse(name, file.errorString());
    return parseSideFile(bytes.toStdString(), name);
}

QStringList expandPlaceholders(const QStringList& entries, const QString& app, const QString& dir, const QString& rwDir)
{
    QStringList expanded;
    expanded.reserve(entries.size());
    for (QString entry : entries) {
        entry.replace(QLatin1String("%APP%"), app);
        entry.replace(QLatin1String("%DIR%"), dir);
        entry.replace(QLatin1String("%RW_DIR%"), rwDir);
        expanded.append(entry);
    }
    return expanded;
}

QString scriptsHome(const QString& appDir, const QStringList& dataDirs)
{
    QStringList candidates{appDir, QDir::cleanPath(appDir + QStringLiteral("/../share/rigwright"))};
    for (const QString& dataDir : dataDirs)
        candidates.append(dataDir + QStringLiteral("/rigwright"));
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate + QStringLiteral("/scripts")).isDir())
            return candidate;
    }
    return appDir;
}

QString scriptsHome()
{
    return scriptsHome(QCoreApplication::applicationDirPath(),
                       QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation));
}

namespace {

// A stopped command gets SIGTERM first, so that it may tidy up, and SIGKILL
// after this.
constexpr std::chrono::milliseconds stopGrace{3000};
// How long background work runs before its busy dialog shows.
constexpr std::chrono::milliseconds busyDialogDelay{1000};
// After SIGKILL the end is the kernel's business; this only bounds the wait
// for a process that cannot die (stuck in a device).
constexpr std::chrono::milliseconds killWait{5000};

// The busy dialog of a command run. Cancel, Escape and the close button ask
// for a stop; only the run closes the dialog, once the program has ended, so
// that nothing else starts from the user while it winds down.
class CommandBusyDialog : public QDialog
{
public:
    CommandBusyDialog(const QString& label, QWidget* parent) : QDialog(parent), label_(new QLabel(label, this))
    {
        setWindowTitle(editor::tr("Mesh Editor"));
        setWindowModality(Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(label_);
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 0);
        layout->addWidget(bar);
        buttons_ = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
        layout->addWidget(buttons_);
        connect(buttons_, &QDialogButtonBox::rejected, this, &CommandBusyDialog::reject);
    }

    std::function<void()> cancelled;

    void reject() override
    {
        if (cancelled)
            cancelled();
    }

    void showStopping(const QString& text)
    {
        label_->setText(text);
        buttons_->setEnabled(false);
    }

private:
    QLabel* label_;
    QDialogButtonBox* buttons_ = nullptr;
};

} // namespace

bool runWhileServingEvents(std::function<void(const std::atomic<bool>& cancelled)> work, const QString& label,
                           QWidget* parent)
{
    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(tamsor::runOnUserFilePool([cancelled, work = std::move(work)] { work(*cancelled); }));
    QTimer moment;
    moment.setSingleShot(true);
    QObject::connect(&moment, &QTimer::timeout, &loop, &QEventLoop::quit);
    moment.start(busyDialogDelay);
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!watcher.isFinished()) {
        CommandBusyDialog dialog(label, parent);
        dialog.cancelled = [&] {
            cancelled->store(true);
            loop.quit();
        };
        dialog.show();
        if (!watcher.isFinished())
            loop.exec();
    }
    if (watcher.isFinished())
        return !cancelled->load();
    // Cancelled, or the application quits: the work learns it and ends on its own.
    cancelled->store(true);
    return false;
}

CommandResult runCommand(const QStringList& command, std::chrono::milliseconds timeout, const QString& label,
                         QWidget* parent)
{
    CommandResult result;
    if (command.isEmpty())
        return result;
    // Held by pointer: a program that outlives even SIGKILL (stuck in a device)
    // is left to end on its own rather than waited for.
    auto owned = std::make_unique<QProcess>();
    QProcess& process = *owned;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // A group of its own, so that a stop reaches whatever the command started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    QEventLoop loop;
    bool started = false;
    bool ended = false;
    QObject::connect(&process, &QProcess::started, &loop, [&] {
        started = true;
        // Nothing is fed to it; a program that reads its input sees the end at once.
        process.closeWriteChannel();
    });
    QObject::connect(&process, &QProcess::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        ended = true;
        loop.quit();
    });
    process.start(command.front(), command.mid(1));
    const auto group = static_cast<pid_t>(process.processId());
    const auto signalGroup = [&process, group](int signal) {
        if (group > 0)
            ::kill(-group, signal);
        // Should the program not have made its group yet.
        if (process.state() != QProcess::NotRunning)
            ::kill(group, signal);
    };

    const QString program = QFileInfo(command.front()).fileName();
    CommandBusyDialog dialog(label, parent);
    QTimer deadline;
    QTimer grace;
    QTimer giveUp;
    for (QTimer* timer : {&deadline, &grace, &giveUp})
        timer->setSingleShot(true);
    // A coarse timer may fire 5 % early, before the time the message names.
    deadline.setTimerType(Qt::PreciseTimer);
    const auto stop = [&](CommandResult::Stop why) {
        if (ended || result.stop != CommandResult::Stop::None)
            return;
        result.stop = why;
        dialog.showStopping(tr("Stopping %1...").arg(program));
        signalGroup(SIGTERM);
        grace.start(stopGrace);
    };
    dialog.cancelled = [&] { stop(CommandResult::Stop::Cancelled); };
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { stop(CommandResult::Stop::TimedOut); });
    QObject::connect(&grace, &QTimer::timeout, &loop, [&] {
        signalGroup(SIGKILL);
        giveUp.start(killWait);
    });
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);

    if (!ended) {
        deadline.start(std::max(timeout, std::chrono::milliseconds(0)));
        dialog.show();
        loop.exec();
    }
    // The loop also ends when the application quits: the command goes with it.
    if (!ended && result.stop == CommandResult::Stop::None)
        result.stop = CommandResult::Stop::Cancelled;
    // What of a stopped command's group outlived its first process.
    if (result.stop != CommandResult::Stop::None)
        signalGroup(SIGKILL);

    if (!started)
        result.exitCode = commandFailedToStart;
    else if (process.state() != QProcess::NotRunning || process.exitStatus() == QProcess::CrashExit)
        result.exitCode = commandCrashed;
    else
        result.exitCode = process.exitCode();
    if (process.state() != QProcess::NotRunning) {
        process.disconnect();
        QObject::connect(&process, &QProcess::finished, &process, &QObject::deleteLater);
        owned.release();
    }
    return result;
}

void recreateFolder(const QString& dir, const QString& name)
{
    const QString path = dir + QLatin1Char('/') + name;
    const QFileInfo info(path);
    bool removed = true;
    // Following a link here would empty whatever folder it points to.
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        removed = QFile::remove(path);
    else if (info.exists())
        removed = QDir(path).removeRecursively();
    if (!removed)
        throw std::runtime_error(tr("Could not remove \"%1\".").arg(QDir::toNativeSeparators(path)).toStdString());
    if (!QDir(dir).mkdir(name))
        throw std::runtime_error(
            tr("Could not create the folder \"%1\".").arg(QDir::toNativeSeparators(path)).toStdString());
}

} // namespace editor
