#pragma once

#include "validation/collision_analysis.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QPointer>
#include <QString>
#include <QTableWidgetItem>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QCloseEvent;
class QLabel;
class QTimer;

namespace rm {
class TerminationCondition;
}

namespace editor {

namespace Ui {
class AnalyseCollisionDialog;
}

class Document;

// A table cell that shows a percentage ("37.50%") and sorts by its number.
class PercentageTableItem : public QTableWidgetItem
{
public:
    explicit PercentageTableItem(const QString& text, int type = Type);
    ~PercentageTableItem() override;

    bool operator<(const QTableWidgetItem& other) const override;
};

// "Analyse Collisions": runs the self-collision analysis of the document's
// cell in the background, lists the proposed pairs and, on OK, disables the
// pairs left ticked as one undo step. Modeless; deletes itself when closed.
//
// The analysis works on a copy of the cell taken when Go is pressed, so the
// cell stays editable meanwhile; rows name their links by UUID and find them
// again in the document when used.
class AnalyseCollisionDialog : public QDialog
{
    Q_OBJECT

public:
    // The analysis the dialog runs; replaceable for tests.
    using Analysis = std::function<std::vector<DisableCollisionResult>(
        const urdf::World&, const CollisionAnalysisOptions&, const rm::TerminationCondition*,
        std::atomic<std::uint64_t>*)>;

    // disableBetweenFixed: the user's preference that pairs of links joined by
    // fixed joints are never checked anyway.
    AnalyseCollisionDialog(Document* document, QWidget* parent = nullptr, bool disableBetweenFixed = false);
    ~AnalyseCollisionDialog() override;

    Ui::AnalyseCollisionDialog* form() const { return ui_.get(); }
    QLabel* statusLabel() const { return status_; }
    bool isRunning() const { return run_ != nullptr; }
    void setAnalysis(Analysis analysis) { analysis_ = std::move(analysis); }

    // The options as the controls show them.
    CollisionAnalysisOptions options() const;

public slots:
    void analyse();
    void cellDblClick(int row, int column);
    void onSubmit();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Run;
    struct Outcome;

    void finishRun();
    void showOutcome(const Outcome& outcome);
    void stopRun();
    void setRunning(bool running);
    void updateProgress();
    void storeGeometry();
    // The document's link with that UUID text, or null.
    urdf::Link* linkOf(const QVariant& id) const;

    QPointer<Document> document_;
    std::unique_ptr<Ui::AnalyseCollisionDialog> ui_;
    QFutureWatcher<std::shared_ptr<Outcome>>* watcher_;
    QLabel* status_;
    QTimer* progressTimer_;
    bool disableBetweenFixed_;
    Analysis analysis_;
    // The run the watcher follows; null while idle.
    std::shared_ptr<Run> run_;
};

} // namespace editor
