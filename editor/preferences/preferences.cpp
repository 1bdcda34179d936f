/*
 * Maps typed getters and setters to single entries of the settings store, with each default
 * supplied where the entry is read. Ordinary reads and writes go through value() and setValue(),
 * which open a QSettings object per call, so no setting is held in a member. Some setters compare
 * the effective value before and after and signal only a change, others signal on each call or not
 * at all. The passphrase goes to the credential store instead, under credentialsMutex_, and the
 * constructor first moves an old clear-text entry there.
 */
#include "preferences/preferences.h"

#include "constants/editor_settings_keys.h"
#include "preferences/credential_store.h"
#include "preferences/tool_discovery.h"

#include "viewer/view/background.h"
#include "viewer/view/multisampling.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace editor {

namespace {

// The limits apply when a path is added; a longer list already stored is returned whole until
// then.
constexpr int maxRecentProjects = 10;
constexpr int maxRecentRobots = 5;

// Earlier installations kept the passphrase here in clear.
const QString legacyPassphraseKey = QStringLiteral("Rigwright/privateKeyPassphrase");

// Puts path first and keeps it once, so opening a known entry again pushes no other out. With a
// limit of 3, A B C and path C give C A B, while path D gives D A B. Paths are compared as exact
// strings, so two spellings of one folder are two entries.
QStringList withRecent(QStringList list, const QString& path, int limit)
{
    list.removeAll(path);
    list.prepend(path);
    // A loop, because a stored list may exceed the limit by more than one.
    while (list.size() > limit)
        list.removeLast();
    return list;
}

} // namespace

Preferences& Preferences::instance()
{
    // The initialiser runs once even when several threads make the first call together. The object
    // is never deleted, so it stays usable for code that runs during shutdown.
    static Preferences* const store = [] {
        auto* created = new Preferences(makePlatformCredentialStore());
        // Qt lets an object be moved only from the thread it lives in, which holds here because it
        // was created just above. Without an application object it stays on the calling thread.
        if (const QCoreApplication* app = QCoreApplication::instance(); app && app->thread() != created->thread())
            created->moveToThread(app->thread());
        return created;
    }();
    return *store;
}

Preferences::Preferences(std::unique_ptr<CredentialStore> credentials, QObject* parent)
    : QObject(parent), credentials_(std::move(credentials))
{
    // Done in the constructor, so that no reader can ask for the passphrase before an old one has
    // been carried over. This can block for as long as the credential store takes to answer.
    migratePassphrase();
}

// Defined here because destroying the unique_ptr needs the complete CredentialStore, which the
// header only declares.
Preferences::~Preferences() = default;

QVariant Preferences::value(const QString& key, const QVariant& fallback) const
{
    // A default-made QSettings takes its location from the application's organisation and name, so
    // these must be set before the first access. The fallback stands in for a missing entry only:
    // a stored text that is no number becomes 0 in toInt(), not the default.
    return QSettings().value(key, fallback);
}

void Preferences::setValue(const QString& key, const QVariant& value)
{
    QSettings().setValue(key, value);
}

int Preferences::angleUnit() const
{
    return value(settings::angleUnit, 1).toInt();
}

void Preferences::setAngleUnit(int unit)
{
    setValue(settings::angleUnit, unit);
    // Both units share this signal, and it comes even when the value is the same, so a listener
    // should read both again.
    emit unitsChanged();
}

int Preferences::distanceUnit() const
{
    return value(settings::distanceUnit, 1).toInt();
}

void Preferences::setDistanceUnit(int unit)
{
    setValue(settings::distanceUnit, unit);
    emit unitsChanged();
}

QString Preferences::defaultAuthor()
{
    QString login = qEnvironmentVariable("USER");
    if (login.isEmpty())
        login = qEnvironmentVariable("USERNAME");
    if (login.isEmpty())
        login = QStringLiteral("Example");
    // Both arguments go in with one arg() call, so a login that itself contains "%2" is not
    // replaced a second time.
    return QStringLiteral("%1 <%2>").arg(login, QStringLiteral("name@example.com"));
}

QString Preferences::author() const
{
    return value(settings::author, defaultAuthor()).toString();
}

void Preferences::setAuthor(const QString& author)
{
    setValue(settings::author, author);
}

bool Preferences::autosaveEnabled() const
{
    return value(settings::autosaveEnabled, true).toBool();
}

void Preferences::setAutosaveEnabled(bool enabled)
{
    // Read through the getter so that the default counts as the old value: setting true while
    // nothing is stored writes the entry but emits nothing.
    const bool before = autosaveEnabled();
    setValue(settings::autosaveEnabled, enabled);
    if (before != enabled)
        emit autosaveChanged();
}

int Preferences::autosaveInterval() const
{
    return value(settings::autosaveInterval, 2).toInt();
}

void Preferences::setAutosaveInterval(int minutes)
{
    const int before = autosaveInterval();
    setValue(settings::autosaveInterval, minutes);
    if (before != minutes)
        emit autosaveChanged();
}

std::optional<QColor> Preferences::backgroundColour() const
{
    const QVariant stored = value(settings::backgroundColour);
    if (!stored.isValid() || stored.isNull())
        return std::nullopt;
    return stored.value<QColor>();
}

void Preferences::setBackgroundColour(const std::optional<QColor>& colour)
{
    const std::optional<QColor> before = backgroundColour();
    // No colour is expressed by a missing entry, which the getter reads as nullopt, so clearing
    // removes the key instead of storing a value.
    if (colour)
        setValue(settings::backgroundColour, *colour);
    else
        QSettings().remove(settings::backgroundColour);
    if (before != colour)
        emit backgroundChanged();
}

tamsor::BackgroundType Preferences::backgroundType() const
{
    // The enum has int as its fixed underlying type, so any stored int survives the cast,
    // including one without an enumerator. Users of the result must cope with that.
    return static_cast<tamsor::BackgroundType>(value(settings::backgroundType, 1).toInt());
}

void Preferences::setBackgroundType(tamsor::BackgroundType type)
{
    const tamsor::BackgroundType before = backgroundType();
    setValue(settings::backgroundType, static_cast<int>(type));
    if (before != type)
        emit backgroundChanged();
}

tamsor::Multisampling Preferences::multisampling() const
{
    // A value without a meaning is kept as it is (the dialog keeps it too); the view treats it as
    // the automatic choice.
    return static_cast<tamsor::Multisampling>(value(settings::multisampling, 0).toInt());
}

void Preferences::setMultisampling(tamsor::Multisampling choice)
{
    const tamsor::Multisampling before = multisampling();
    setValue(settings::multisampling, static_cast<int>(choice));
    if (before != choice)
        emit multisamplingChanged();
}

QStringList Preferences::catkinPaths() const
{
    return value(settings::catkinPath).toStringList();
}

// Keeps the order and the first of equal folders: "a::b:a" splits into a, empty, b, a and is
// stored as a, b. An empty text splits into one empty piece and so stores an empty list.
void Preferences::setCatkinPaths(const QString& paths)
{
    QStringList folders = paths.split(QLatin1Char(':'));
    folders.removeDuplicates();
    folders.removeAll(QString());
    setValue(settings::catkinPath, folders);
}

bool Preferences::disableBetweenFixed() const
{
    return value(settings::disableBetweenFixed, true).toBool();
}

void Preferences::setDisableBetweenFixed(bool disable)
{
    const bool before = disableBetweenFixed();
    setValue(settings::disableBetweenFixed, disable);
    if (before != disable)
        emit disableBetweenFixedChanged();
}

int Preferences::maxDecompositions() const
{
    // Bounded on reading as well as on writing, since the entry can also come from outside the
    // setter; 0 or a text that is no number gives 1.
    return std::max(1, value(settings::maxDecompositions, 2).toInt());
}

void Preferences::setMaxDecompositions(int count)
{
    setValue(settings::maxDecompositions, std::max(1, count));
}

quint64 Preferences::maxExtractedSize() const
{
    // Widened before the shift: 4 << 30 is 4294967296, which does not fit a 32-bit int.
    return value(settings::maxExtractedSize, quint64(4) << 30).toULongLong();
}

void Preferences::setMaxExtractedSize(quint64 bytes)
{
    setValue(settings::maxExtractedSize, bytes);
}

quint64 Preferences::templateMemoryLimit() const
{
    return value(settings::templateMemoryLimit, quint64(1) << 30).toULongLong();
}

void Preferences::setTemplateMemoryLimit(quint64 bytes)
{
    setValue(settings::templateMemoryLimit, bytes);
}

quint64 Preferences::importMemoryLimit() const
{
    return value(settings::importMemoryLimit, quint64(2) << 30).toULongLong();
}

void Preferences::setImportMemoryLimit(quint64 bytes)
{
    setValue(settings::importMemoryLimit, bytes);
}

int Preferences::importDeadline() const
{
    return value(settings::importDeadline, 60).toInt();
}

void Preferences::setImportDeadline(int seconds)
{
    setValue(settings::importDeadline, seconds);
}

int Preferences::saveLockTimeout() const
{
    // The bound is applied on reading only; -5 is stored as given and read back as 0, meaning no
    // waiting time.
    return std::max(0, value(settings::saveLockTimeout, 30).toInt());
}

void Preferences::setSaveLockTimeout(int seconds)
{
    setValue(settings::saveLockTimeout, seconds);
}

int Preferences::presetServiceDeadline() const
{
    return std::max(1, value(settings::presetServiceDeadline, 120).toInt());
}

void Preferences::setPresetServiceDeadline(int seconds)
{
    setValue(settings::presetServiceDeadline, seconds);
}

std::map<ShortcutAction, QString> Preferences::keybinds() const
{
    return resolveKeybinds(value(settings::keybinds));
}

// The stored form is what storedKeybinds() makes and resolveKeybinds() reads, so the two have to
// change together.
void Preferences::setKeybinds(const std::map<ShortcutAction, QString>& keybinds)
{
    setValue(settings::keybinds, storedKeybinds(keybinds));
    emit keybindsChanged();
}

// The four mesh editor defaults name the same "%DIR%/working.blend": one writes it, one opens it,
// one is watched and one exports from it. Renaming it in one means renaming it in all.
const QStringList& Preferences::defaultMeshEditorCommand()
{
    static const QStringList command = {QStringLiteral("%DIR%/working.blend")};
    return command;
}

const QStringList& Preferences::defaultMeshEditorPostSave()
{
    // Blender handles its arguments in order, so the file has to stand before the script that
    // works on it. What follows "--" is left to the script.
    static const QStringList command = {QStringLiteral("%APP%"),
                                        QStringLiteral("%DIR%/working.blend"),
                                        QStringLiteral("--background"),
                                        QStringLiteral("--python"),
                                        QStringLiteral("%RW_DIR%/scripts/export_objects_to_glb.py"),
                                        QStringLiteral("--"),
                                        QStringLiteral("%DIR%/output")};
    return command;
}

const QStringList& Preferences::defaultMeshEditorPreLaunch()
{
    static const QStringList command = {QStringLiteral("%APP%"),
                                        QStringLiteral("--background"),
                                        QStringLiteral("--python"),
                                        QStringLiteral("%RW_DIR%/scripts/convert_glb_to_blend.py"),
                                        QStringLiteral("--"),
                                        QStringLiteral("%DIR%/input"),
                                        QStringLiteral("%DIR%/working.blend")};
    return command;
}

const QStringList& Preferences::defaultMeshEditorWatchFiles()
{
    static const QStringList files = {QStringLiteral("%DIR%/working.blend")};
    return files;
}

QStringList Preferences::meshEditorCommand() const
{
    return value(settings::meshEditorCommand, defaultMeshEditorCommand()).toStringList();
}

void Preferences::setMeshEditorCommand(const QStringList& command)
{
    setValue(settings::meshEditorCommand, command);
}

QStringList Preferences::meshEditorPostSave() const
{
    return value(settings::meshEditorPostSave, defaultMeshEditorPostSave()).toStringList();
}

void Preferences::setMeshEditorPostSave(const QStringList& command)
{
    setValue(settings::meshEditorPostSave, command);
}

QStringList Preferences::meshEditorPreLaunch() const
{
    return value(settings::meshEditorPreLaunch, defaultMeshEditorPreLaunch()).toStringList();
}

void Preferences::setMeshEditorPreLaunch(const QStringList& command)
{
    setValue(settings::meshEditorPreLaunch, command);
}

QStringList Preferences::meshEditorWatchFiles() const
{
    return value(settings::meshEditorWatchFiles, defaultMeshEditorWatchFiles()).toStringList();
}

void Preferences::setMeshEditorWatchFiles(const QStringList& files)
{
    setValue(settings::meshEditorWatchFiles, files);
}

// The limits apply on reading; the setter stores what it gets, so 100000 comes back as 86400.
int Preferences::meshEditorCommandTimeout() const
{
    // A Blender run that converts a large cell takes minutes; Cancel is always
    // at hand, so the bound only ends a command that nobody watches.
    return std::clamp(value(settings::meshEditorCommandTimeout, 600).toInt(), 1, 24 * 60 * 60);
}

void Preferences::setMeshEditorCommandTimeout(int seconds)
{
    setValue(settings::meshEditorCommandTimeout, seconds);
}

QString Preferences::meshEditorPath() const
{
    // An empty stored path counts as none, so clearing it brings the search back. The search
    // result is not stored: each such call looks through the machine again and notices a newly
    // installed program.
    const QString stored = value(settings::meshEditorPath).toString();
    if (!stored.isEmpty())
        return stored;
    return QString::fromStdString(defaultMeshEditorPath());
}

void Preferences::setMeshEditorPath(const QString& path)
{
    setValue(settings::meshEditorPath, path);
}

QString Preferences::meshFormatAssimpId() const
{
    return value(settings::meshFormatAssimpId, QStringLiteral("glb2")).toString();
}

void Preferences::setMeshFormatAssimpId(const QString& id)
{
    setValue(settings::meshFormatAssimpId, id);
}

QString Preferences::presetsPath() const
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/presets");
    // Made before the stored path is looked at, so the default folder is there even while another
    // one is chosen. A stored folder is returned as it is and not created.
    QDir().mkpath(folder);
    return value(settings::presetsPath, QDir(folder).absolutePath()).toString();
}

void Preferences::setPresetsPath(const QString& path)
{
    const QString before = presetsPath();
    setValue(settings::presetsPath, path);
    // Compares effective paths, so storing the default folder explicitly emits nothing.
    if (presetsPath() != before)
        emit presetsLocationChanged();
}

QString Preferences::privateKeyFile() const
{
    return value(settings::privateKeyFile, QString()).toString();
}

void Preferences::setPrivateKeyFile(const QString& path)
{
    setValue(settings::privateKeyFile, path);
}

QString Preferences::privateKeyPassphrase() const
{
    // Held during the whole read, so other threads that want the passphrase wait too while the
    // store prompts the user.
    const std::lock_guard lock(credentialsMutex_);
    return credentials_->read(credentials::privateKeyPassphrase).value_or(QString());
}

bool Preferences::setPrivateKeyPassphrase(const QString& passphrase)
{
    const std::lock_guard lock(credentialsMutex_);
    // An empty passphrase means none is to be kept. remove() reports no result, so clearing
    // answers true.
    if (passphrase.isEmpty()) {
        credentials_->remove(credentials::privateKeyPassphrase);
        return true;
    }
    return credentials_->write(credentials::privateKeyPassphrase, passphrase);
}

void Preferences::migratePassphrase()
{
    QSettings store;
    // The old entry is gone after the first run, so later starts leave here without touching the
    // credential store.
    if (!store.contains(legacyPassphraseKey))
        return;
    const QString passphrase = store.value(legacyPassphraseKey).toString();
    {
        const std::lock_guard lock(credentialsMutex_);
        // An empty old entry carries no secret and is only dropped below.
        if (!passphrase.isEmpty() && credentials_->available())
            credentials_->write(credentials::privateKeyPassphrase, passphrase);
    }
    // Removed also when no credential store can take it: the user is then
    // asked at the next signature instead of the secret staying in clear.
    store.remove(legacyPassphraseKey);
}

QStringList Preferences::recentProjects() const
{
    return value(settings::recentProjects).toStringList();
}

void Preferences::addRecentProject(const QString& path)
{
    if (path.isEmpty())
        return;
    setValue(settings::recentProjects, withRecent(recentProjects(), path, maxRecentProjects));
    emit recentProjectsChanged();
}

void Preferences::removeRecentProject(const QString& path)
{
    if (path.isEmpty())
        return;
    QStringList list = recentProjects();
    // Signals even when the path was not in the list.
    list.removeAll(path);
    setValue(settings::recentProjects, list);
    emit recentProjectsChanged();
}

QStringList Preferences::recentRobots() const
{
    return value(settings::recentRobots).toStringList();
}

void Preferences::addRecentRobot(const QString& path)
{
    setValue(settings::recentRobots, withRecent(recentRobots(), path, maxRecentRobots));
    emit recentRobotsChanged();
}

QString Preferences::rosLocation() const
{
    const QVariant stored = value(settings::rosLocation);
    // Any stored value wins, even an empty one; the search below runs only while the entry is
    // missing.
    if (stored.isValid())
        return stored.toString();
    QDir folder = QDir::root();
    if (folder.cd(QStringLiteral("opt/ros")))
        return folder.absolutePath();
    // ROS as Debian installs it.
    const QString system = QDir::root().absoluteFilePath(QStringLiteral("usr"));
    if (isSystemRosPrefix(system))
        return system;
    // A failed cd() leaves the QDir unchanged, so this is the file system root, for which
    // listRosDistributions() returns an empty list.
    return folder.absolutePath();
}

void Preferences::setRosLocation(const QString& location)
{
    setValue(settings::rosLocation, location);
}

QStringList Preferences::rosVersions() const
{
    return listRosDistributions(rosLocation());
}

QString Preferences::rosVersion() const
{
    const QVariant stored = value(settings::rosVersion);
    if (stored.isValid())
        return stored.toString();
    const QStringList versions = rosVersions();
    // The list is sorted by name with a system installation last, so "humble" comes before
    // "noetic". A stored version is returned unchecked; rosDistributionPath() finds out whether
    // its folder exists.
    return versions.isEmpty() ? QString() : versions.first();
}

void Preferences::setRosVersion(const QString& version)
{
    setValue(settings::rosVersion, version);
}

// With location /opt/ros and version noetic the result is /opt/ros/noetic. With /usr and the
// system distribution's name it is /usr itself, unless a subfolder of that name exists. An empty
// version gives the location.
QString Preferences::rosDistributionPath() const
{
    QDir folder(rosLocation());
    const QString version = rosVersion();
    // A system installation's name stands for its prefix.
    const bool system = !version.isEmpty() && isSystemRosPrefix(folder.absolutePath())
                        && version == systemRosDistributionName() && !folder.exists(version);
    if (!system && !version.isEmpty() && !folder.cd(version))
        return QString();
    // Needed for an empty version, which skips the cd() above and with it the check that the
    // folder exists.
    if (!folder.exists())
        return QString();
    return folder.absolutePath();
}

UpdateModelRefs Preferences::updateModelReferences() const
{
    // Stored as a plain number, so the number behind a choice must keep its meaning once it has
    // been written.
    return UpdateModelRefs::fromInt(value(settings::updateModelReferences, 0u).toUInt());
}

void Preferences::setUpdateModelReferences(UpdateModelRefs refs)
{
    setValue(settings::updateModelReferences, static_cast<unsigned>(refs.toInt()));
}

QString Preferences::tamsorPath() const
{
    return value(settings::tamsorPath, QString()).toString();
}

void Preferences::setTamsorPath(const QString& path)
{
    setValue(settings::tamsorPath, path);
}

void Preferences::resetToDefaults()
{
    QSettings().clear();
    {
        const std::lock_guard lock(credentialsMutex_);
        credentials_->remove(credentials::privateKeyPassphrase);
    }
    // Emitted last, so listeners read the cleared store, and outside the lock, because a slot that
    // asked for the passphrase would otherwise deadlock on the non-recursive mutex.
    emit backgroundChanged();
}

} // namespace editor

#include "moc_preferences.cpp"
