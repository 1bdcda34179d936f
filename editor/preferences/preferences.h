#pragma once

#include "constants/reference_updates.h"
#include "constants/shortcuts.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QSettings;

namespace tamsor {
enum class BackgroundType : int;
enum class Multisampling : int;
} // namespace tamsor

namespace editor {

class CredentialStore;

// The user's preferences: entries of the group "Rigwright" of the per-user
// settings store. Getters supply the default while nothing is stored, setters
// write through at once. Nothing is cached, so every reader sees the last
// write; getters may be called from any thread, setters belong to the GUI
// thread. The signing key's passphrase lives in the credential store only.
class Preferences : public QObject
{
    Q_OBJECT

public:
    // The one store of the process. Made on the first call (start-up makes it
    // on the GUI thread); a store first asked for on another thread is moved to
    // the application's thread so that its signals reach their listeners there.
    static Preferences& instance();

    // A store on the current settings location, for tests; the program uses instance().
    explicit Preferences(std::unique_ptr<CredentialStore> credentials, QObject* parent = nullptr);
    ~Preferences() override;

    int angleUnit() const; // tamsor::AngleUnit
    void setAngleUnit(int unit);
    int distanceUnit() const; // tamsor::LengthUnit
    void setDistanceUnit(int unit);

    // Name and e-mail address written into new cells and ROS packages.
    QString author() const;
    void setAuthor(const QString& author);

    bool autosaveEnabled() const;
    void setAutosaveEnabled(bool enabled);
    int autosaveInterval() const; // minutes
    void setAutosaveInterval(int minutes);

    std::optional<QColor> backgroundColour() const;
    void setBackgroundColour(const std::optional<QColor>& colour);
    tamsor::BackgroundType backgroundType() const;
    void setBackgroundType(tamsor::BackgroundType type);

    // Antialiasing of the 3D view; automatic (the default) leaves it off on a software renderer.
    tamsor::Multisampling multisampling() const;
    void setMultisampling(tamsor::Multisampling choice);

    QStringList catkinPaths() const;
    // Folders separated by ':'; duplicates and empty pieces are dropped.
    void setCatkinPaths(const QString& paths);

    bool disableBetweenFixed() const;
    void setDisableBetweenFixed(bool disable);

    // Convex decompositions of the bounds dialog that may run at once (each of
    // a fine one takes gigabytes); 2 by default, at least 1.
    int maxDecompositions() const;
    void setMaxDecompositions(int count);

    // Bytes a cell or preset archive may unpack to; 4 GiB by default.
    quint64 maxExtractedSize() const;
    void setMaxExtractedSize(quint64 bytes);
    // Bytes the expansion of a preset's script templates may take; 1 GiB by default.
    quint64 templateMemoryLimit() const;
    void setTemplateMemoryLimit(quint64 bytes);
    // Bounds of the helper processes that read mesh and STEP files from outside: bytes one may
    // take (2 GiB by default) and seconds it may go without progress (60 by default).
    quint64 importMemoryLimit() const;
    void setImportMemoryLimit(quint64 bytes);
    int importDeadline() const;
    void setImportDeadline(int seconds);
    // Seconds a save, an open or a signing run waits while another live
    // program saves the same cell; 30 by default.
    int saveLockTimeout() const;
    void setSaveLockTimeout(int seconds);
    // Seconds one request to the preset service may take from start to end,
    // however steadily data arrives; 120 by default.
    int presetServiceDeadline() const;
    void setPresetServiceDeadline(int seconds);

    // Every command with a settings identifier, at its stored or default key.
    std::map<ShortcutAction, QString> keybinds() const;
    // Replaces the stored bindings whole: a command left out returns to its default.
    void setKeybinds(const std::map<ShortcutAction, QString>& keybinds);

    // Command lines of the external mesh editing, placeholders ("%APP%",
    // "%DIR%", "%RW_DIR%") unexpanded.
    QStringList meshEditorCommand() const;
    void setMeshEditorCommand(const QStringList& command);
    QStringList meshEditorPostSave() const;
    void setMeshEditorPostSave(const QStringList& command);
    QStringList meshEditorPreLaunch() const;
    void setMeshEditorPreLaunch(const QStringList& command);
    QStringList meshEditorWatchFiles() const;
    void setMeshEditorWatchFiles(const QStringList& files);
    // Seconds the pre-launch or the post-save command may run before it is
    // stopped; 600 by default, at least 1 and at most a day.
    int meshEditorCommandTimeout() const;
    void setMeshEditorCommandTimeout(int seconds);
    // The stored executable, or the one found on the machine while none is stored.
    QString meshEditorPath() const;
    void setMeshEditorPath(const QString& path);

    // The mesh library's export format for written mesh files.
    QString meshFormatAssimpId() const;
    void setMeshFormatAssimpId(const QString& id);

    // The local preset folder; by default "presets" in the per-user data
    // folder, which is created on every call.
    QString presetsPath() const;
    void setPresetsPath(const QString& path);

    QString privateKeyFile() const;
    void setPrivateKeyFile(const QString& path);
    // Held in the credential store; empty when none is held or there is no
    // store (the signing code then asks the user).
    QString privateKeyPassphrase() const;
    // False when the credential store could not keep it.
    bool setPrivateKeyPassphrase(const QString& passphrase);

    // Newest first, at most 10.
    QStringList recentProjects() const;
    void addRecentProject(const QString& path);
    void removeRecentProject(const QString& path);
    // Newest first, at most 5.
    QStringList recentRobots() const;
    void addRecentRobot(const QString& path);

    // The folder of the ROS distributions, by default "/opt/ros" when it exists.
    QString rosLocation() const;
    void setRosLocation(const QString& location);
    QString rosVersion() const;
    void setRosVersion(const QString& version);
    QStringList rosVersions() const;
    // The chosen distribution's folder; empty when it does not exist.
    QString rosDistributionPath() const;

    UpdateModelRefs updateModelReferences() const;
    void setUpdateModelReferences(UpdateModelRefs refs);

    // The folder of the Tamsor executable.
    QString tamsorPath() const;
    void setTamsorPath(const QString& path);

    // The default author: "<login> <e-mail placeholder>".
    static QString defaultAuthor();
    static const QStringList& defaultMeshEditorCommand();
    static const QStringList& defaultMeshEditorPostSave();
    static const QStringList& defaultMeshEditorPreLaunch();
    static const QStringList& defaultMeshEditorWatchFiles();

signals:
    void recentProjectsChanged();
    void recentRobotsChanged();
    void unitsChanged();
    void keybindsChanged();
    void presetsLocationChanged();
    void autosaveChanged();
    void backgroundChanged();
    void multisamplingChanged();
    void disableBetweenFixedChanged();

public slots:
    // Clears the whole per-user settings store (every group, not only the
    // preferences) and the held passphrase.
    void resetToDefaults();

private:
    QVariant value(const QString& key, const QVariant& fallback = QVariant()) const;
    void setValue(const QString& key, const QVariant& value);
    void migratePassphrase();

    std::unique_ptr<CredentialStore> credentials_;
    // Guards the credential store; the settings store is reached through a
    // settings object per access, which Qt keeps coherent within the process.
    mutable std::mutex credentialsMutex_;
};

} // namespace editor
