#pragma once

#include "rm/util/helper_process.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

class QSettings;
class QStringListModel;
class QThread;

namespace editor {

class CADReader;
class Document;
struct ImportStepForm;

// Imports STEP files into the document's world as one link "Imported" (one undo step). The reader
// runs on a thread of its own. Every file that fails is listed with its reason while the run goes
// on; when some files could be read, those are added and a message says which files were skipped
// and what the parser reported of the others. Cancel (or closing the dialog) cancels the reader by a direct call
// and closes the dialog at once; the reader's thread is joined once the reader has finished, which
// a cancelled reader does at its next check. No thread outlives the dialog: its destructor cancels
// and joins what still runs, so a caller that must not wait lets deleteWhenStopped() delete it.
class ImportStepDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ImportStepDialog(Document* document, QWidget* parent = nullptr);
    ~ImportStepDialog() override;

    QStringList files() const;
    // Whether a reader still runs, cancelled or not.
    bool isRunning() const { return !runs_.empty(); }
    // Deletes the dialog (later, from the event loop) once no reader runs any more.
    void deleteWhenStopped();
    // Bounds of the helper process that reads each file, for the next import.
    void setReaderLimits(const rm::HelperLimits& limits) { limits_ = limits; }

public slots:
    void appendFiles(const QStringList& paths);
    void import();
    void cancel();
    void boundsTypeChanged(int index);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

public:
    void accept() override {}
    // Cancels a running import before the dialog closes.
    void reject() override;

private:
    void updateButtons();
    void saveSettings();
    void browse();
    void removeCurrent();
    void readerSucceeded(CADReader* reader);
    void readerFailed(const QString& message);
    void readerWarned(const QString& message);
    void showProblems();
    void setProgress(double fraction);
    void setProgressText(const QString& message);
    // Cancels the current reader and forgets it; its thread is joined when it has finished.
    void cancelReader();
    // Quits and joins the thread of a reader that has finished; the reader is deleted on its thread.
    void readerFinished(CADReader* reader);

    struct Run
    {
        CADReader* reader;
        QThread* thread;
    };

    QPointer<Document> document_;
    QSettings* settings_;
    std::unique_ptr<ImportStepForm> ui_;
    // The reader whose signals the dialog follows; null when none or after a cancel.
    CADReader* reader_ = nullptr;
    // Every reader not yet finished, the current one included.
    std::vector<Run> runs_;
    bool deleteWhenStopped_ = false;
    QStringListModel* model_;
    rm::HelperLimits limits_;
    // The failures and warnings of the current run, in the order they came.
    QStringList problems_;
};

// Whether the path names a STEP file (".step" or ".stp" in any letter case).
bool isStepFile(const QString& path);

} // namespace editor
