#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace editor {

namespace Ui {
class PreferencesDialog;
}

class Preferences;

// The automatic update check, a setting the application object keeps rather
// than the preferences store.
struct UpdateCheckSetting
{
    std::function<bool()> enabled;
    std::function<void(bool)> setEnabled;
};

// Edits every preference of the store, the key bindings and the update check.
// A working copy: the controls hold the edits and the store is written on OK
// only, except for a confirmed "Restore Defaults", which resets it at once.
// Lists are selected by their entries' data; a stored value without an entry
// is kept unless the user picks one.
class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    // Without an update check (the deployment has none) the "Updates" page is hidden.
    PreferencesDialog(Preferences& store, std::optional<UpdateCheckSetting> updateCheck, QWidget* parent = nullptr);
    ~PreferencesDialog() override;

    // Pages in tab order: 0 General, 1 Viewport, 2 Updates, 3 Keyboard
    // Shortcuts, 4 Mesh Editor, 5 Integrator.
    void setCurrentTab(int index);

public slots:
    // Every control from the store.
    void read();
    // Every control into the store, then closes with the accepted result.
    void save();
    void on_backgroundColourManual_clicked();

private:
    void restoreDefaults();
    void browseTamsor();
    void browsePresets();
    void browseCatkin();
    void browseRos();
    void browseMeshEditor();
    void browsePrivateKey();
    // The distributions, or "(none)" when there are none.
    void fillRosVersions(const QStringList& distributions);
    // The distributions of a new ROS location, with the first entry chosen in place of any kept value.
    void offerRosVersionsOf(const QString& location);
    void setSwatch(const QColor& colour);

    std::unique_ptr<Ui::PreferencesDialog> form_;
    Preferences& store_;
    std::optional<UpdateCheckSetting> updateCheck_;
    // Values read from the store that no entry of their list shows; OK keeps them.
    std::optional<int> keptDistanceUnit_;
    std::optional<int> keptAngleUnit_;
    std::optional<unsigned> keptModelReferences_;
    std::optional<int> keptBackgroundType_;
    std::optional<int> keptMultisampling_;
    std::optional<QString> keptRosVersion_;
};

// Runs the dialog modally on the given page through the asking interface and
// answers whether OK closed it. The application installs this as the opener
// of openPreferencesPage().
bool showPreferencesDialog(Preferences& store, const std::optional<UpdateCheckSetting>& updateCheck, int page,
                           QWidget* parent = nullptr);

} // namespace editor
