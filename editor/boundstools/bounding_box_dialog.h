#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class QProgressBar;
class QPushButton;
class QSettings;
class QTimer;
template <typename T>
class QFutureWatcher;

namespace editor {

class BodyDisplay;
class Document;
class SimulationWidget;

namespace Ui {
class BoundingBoxDialog;
}

namespace bounds {
class CancelToken;
}

namespace urdf {
class Body;
class Link;
} // namespace urdf

// The "Create Bounds" tool window: boxes, convex meshes or cylinders around the selected bodies,
// computed in the background on every option and selection change, previewed in the 3D view and
// added as new collision bodies in one undo step. The selected bodies stay as they are. Options
// persist in the settings group "BoundBoxDialog", the window geometry under "BoundingBoxDialog".
//
// At most one job runs per dialog: a change cancels the running job (units not yet started never
// start, a running decomposition is stopped) and the next job starts once the stale one is gone.
// Only the newest job is previewed; a failed unit shows its error under the form instead.
//
// Opening the dialog shows the last options without computing them (a fine decomposition takes a
// minute and gigabytes): the first job starts on "&Preview", an option change or a selection
// change. While a job runs, the bar shows its progress over all units (a decomposition's from
// the library's own reports), a line per running unit shows that unit's, and Cancel stops it.
class BoundingBoxDialog : public QDialog
{
    Q_OBJECT

public:
    // The simulation widget (may be null, then nothing is drawn) shows the previews; the parent is
    // the main window.
    BoundingBoxDialog(SimulationWidget* simulationWidget, Document* document, QWidget* parent = nullptr);
    ~BoundingBoxDialog() override;

    // Takes the body; it is drawn under the link in the document's current state.
    void addPreview(std::unique_ptr<urdf::Body> body, urdf::Link* link);
    void clearPreviews();

    // What waits for "&Add", in preview order, and its presentations (none without a view).
    const std::vector<std::pair<std::unique_ptr<urdf::Body>, urdf::Link*>>& pending() const { return pendingBodies; }
    const std::vector<std::unique_ptr<BodyDisplay>>& previewDisplays() const { return previews; }
    QFutureWatcher<void>* jobWatcher() const { return watcher; }
    // Jobs whose results (or error) reached the dialog; stale jobs do not count.
    std::uint64_t completedJobs() const { return completed; }
    // True while a job is running or waiting for a stale one to end.
    bool isComputing() const;
    QString errorText() const;
    QPushButton* previewButton() const { return preview; }
    QPushButton* cancelButton() const;
    QProgressBar* progressBar() const;
    // The per-unit progress lines under the bar.
    QString unitProgressText() const;

public slots:
    void refresh();
    void presetChanged(int value);
    void addToDocument();
    void addToDocumentAndConfirm();
    // Stops the running job; nothing of it is previewed.
    void cancelComputation();

private:
    struct JobProgress;
    void updateProgress();
    void perform();
    void performBox();
    void performCylinder();
    void performMesh();
    void startPending();
    void cancelJob();
    // With `decomposes`, the units with triangles report the library's progress, a line each.
    template <typename Result, typename Item>
    void startJob(Item item, double margin, bool profile, bool decomposes);
    template <typename Result>
    void finishJob(std::uint64_t job, const QList<Result>& results, double margin, bool profile);
    void showError(const QString& message);
    // Shows and logs "Could not compute bounds: " and the error.
    void reportError(const QString& error);
    void updateButtons();

    std::vector<std::pair<std::unique_ptr<urdf::Body>, urdf::Link*>> pendingBodies;
    std::unique_ptr<Ui::BoundingBoxDialog> ui;
    QPointer<Document> document;
    QSettings* settings;
    QPointer<SimulationWidget> simulationWidget;
    std::vector<std::unique_ptr<BodyDisplay>> previews;
    QFutureWatcher<void>* watcher;
    bool updating = false;
    // Set while the dialog is built: the options are shown, nothing is computed.
    bool opening = true;
    QPushButton* preview = nullptr;
    QTimer* progressTimer = nullptr;
    std::shared_ptr<JobProgress> jobProgress;
    // The job the watcher follows: its number and the flag that stops its decompositions.
    std::uint64_t jobSerial = 0;
    std::shared_ptr<bounds::CancelToken> cancelToken;
    // A job asked for while a cancelled one still runs starts when that one ends.
    bool startWaiting = false;
    std::uint64_t completed = 0;
};

// Opens a bounds dialog on the document, previews in the window's 3D view; parent is the window.
BoundingBoxDialog* openBoundingBoxDialog(QWidget* parent, Document* document);

} // namespace editor
