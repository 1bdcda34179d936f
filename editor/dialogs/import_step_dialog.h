#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

class QSettings;
class QStringListModel;
class QThread;

namespace editor {

class CADReader;
class Document;
struct ImportStepForm;

// Imports STEP files into the document's world as one link "Imported" (one undo step). The reader
// runs on a thread of its own; Cancel stops it at once and closes the dialog, and no thread
// outlives the dialog.
class ImportStepDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ImportStepDialog(Document* document, QWidget* parent = nullptr);
    ~ImportStepDialog() override;

    QStringList files() const;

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

private:
    void updateButtons();
    void saveSettings();
    void browse();
    void removeCurrent();
    void readerSucceeded(CADReader* reader);
    void readerFailed(const QString& message);
    void setProgress(double fraction);
    void setProgressText(const QString& message);
    // Cancels the running reader, quits and joins its thread; the reader is deleted on its thread.
    void stopReader();

    Document* document_;
    QSettings* settings_;
    std::unique_ptr<ImportStepForm> ui_;
    CADReader* reader_ = nullptr;
    QThread* thread_ = nullptr;
    QStringListModel* model_;
};

// Whether the path names a STEP file (".step" or ".stp" in any letter case).
bool isStepFile(const QString& path);

} // namespace editor
