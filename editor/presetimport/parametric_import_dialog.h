#pragma once

#include "persistence/preset_package.h"
#include "persistence/save_options.h"
#include "presets/preset_remote_sync.h"

#include <QDialog>
#include <QFuture>
#include <QPromise>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace tamsor {
enum class BackgroundType : int;
}

namespace editor {

namespace Ui {
class ParametricImportDialog;
}

class BodyDisplay;
class PresetRemoteSync;
struct ParametricExpansion;

namespace urdf {
class Preset;
}

// Where the user chooses the values of a parametric preset before it is
// imported: one row per parameter, a 3D preview and the expanded
// "model.urdf" of the current values, and a line that says what is wrong
// with them. Expansion and loading run on the thread pool; a change restarts
// them after a short pause, and only the newest result is shown. OK is
// offered once a preset has loaded. Deletes itself when closed.
class ParametricImportDialog : public QDialog, public ParametricImportSession
{
    Q_OBJECT

public:
    // How long changes of the values are gathered before the preset is expanded again.
    static constexpr int settleMilliseconds = 250;

    explicit ParametricImportDialog(QWidget* parent = nullptr);
    ~ParametricImportDialog() override;

    // A copy of the package; its parameter rows show their defaults. Reloads.
    void setPackage(const PresetPackage& package);
    const std::optional<PresetPackage>& package() const { return package_; }
    // The background type of the preview (the user's preference).
    void setBackgroundType(tamsor::BackgroundType type);
    // How presets are unpacked and their templates run.
    void setLoadOptions(const urdf::SaveOptions& options) { options_ = options; }

    // The last preset that loaded (null before one has), still the dialog's.
    const urdf::Preset* preset() const { return preset_.get(); }
    std::unique_ptr<urdf::Preset> takePreset();
    // Whether an expansion is running or waiting to run.
    bool isBusy() const;
    // The preview's presentations, one per body of the current preset.
    std::size_t previewSize() const { return preview_.size(); }

    // The import's side (see ParametricImportSession).
    QObject* sessionContext() override { return this; }
    // Keeps the values the user chose for parameters that the new package still declares.
    void refreshPackage(const PresetPackage& package) override;
    QFuture<std::shared_ptr<urdf::Preset>> outcome() override { return outcome_.future(); }

public slots:
    // Expands and loads the preset with the current values now.
    void update();
    // Takes the rows' values and reloads after the settling pause.
    void valuesChanged();
    void done(int result) override;

signals:
    // A result of update() was shown (for observers that wait for the preview).
    void reloaded();

private:
    void showExpansion(std::shared_ptr<ParametricExpansion> result);
    void showText(const QString& text);
    void markLine(int offset);
    void clearPreview();
    void buildPreview();
    void setBusy(bool busy);

    std::unique_ptr<Ui::ParametricImportDialog> form_;
    std::optional<PresetPackage> package_;
    std::unique_ptr<urdf::Preset> preset_;
    std::vector<std::unique_ptr<BodyDisplay>> preview_;
    urdf::SaveOptions options_;
    QTimer* settle_;
    // The running expansion: its number, its stop flag; newer numbers win.
    unsigned generation_ = 0;
    bool running_ = false;
    std::shared_ptr<std::atomic_bool> cancelRunning_;
    QPromise<std::shared_ptr<urdf::Preset>> outcome_;
};

// Lets the synchroniser open the dialog for parametric presets: each import
// gets a dialog on the window parentWindow names (may be null), with the
// synchroniser's load options and the given preview background.
void installParametricImportDialog(PresetRemoteSync& sync, std::function<QWidget*()> parentWindow,
                                   tamsor::BackgroundType background);

} // namespace editor
