/*
 * Runs the collision analysis on a worker over a cloned project and turns its results into table
 * rows whose ticked pairs are then disabled in the document. analyse() replaces any earlier run,
 * hands the worker a clone and the shared Run, and returns; a timer polls the Run's counter. When
 * the future finishes, finishRun() takes the Outcome, ignores it if stopped, and showOutcome()
 * fills the table. Rows carry link UUIDs as bytes, so linkOf() has to find the live link again for
 * each double click and for onSubmit(). run_ marks which state the dialog is in: null means idle.
 */
#include "panels/collision_analysis_dialog.h"

#include "ui_collision_analysis_dialog.h"

#include "cell/link.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "document/document.h"
#include "models/view_state.h"

#include "concurrent/computation_pool.h"
#include "icons/icons.h"
#include "log/log.h"

#include "rm/util/profiler.h"
#include "rm/util/termination_condition.h"

#include <QCloseEvent>
#include <QException>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionHeader>
#include <QSettings>
#include <QStatusBar>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <sstream>

namespace editor {

namespace {

const char* const analyseProfilerScope = "AnalyseCollisionDialog::analyse";
const char* const analyseGeometryKey = "AnalyzeCollisionsDialog/Geometry";

// A deep copy of the raw id bytes, so the result does not depend on the lifetime of the id.
// linkOf() compares this same form.
QByteArray analysisUuidBytes(const tamsor::Uuid& id)
{
    return QByteArray(reinterpret_cast<const char*>(id.data), static_cast<int>(id.size()));
}

// The message of an error that left the analysis, also through Qt's wrapper
// for errors raised on a worker of QtConcurrent.
QString analysisErrorText(const std::exception_ptr& error)
{
    // Must be given a non-null pointer, since rethrowing a null one is undefined; the worker
    // passes current_exception() from inside a handler. The QUnhandledException handler has to
    // come first, because that class is itself a std::exception and the next handler would report
    // the wrapper's text instead of the cause.
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException& wrapped) {
        // Unwraps by recursion, so an error wrapped more than once still ends at the innermost
        // message.
        if (wrapped.exception())
            return analysisErrorText(wrapped.exception());
        return QStringLiteral("unknown error");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Qt's own styles draw a header's sort arrow pointing up for rows sorted largest first; the
// program follows the Windows header instead, whose arrow points the way the values fall.
class FallingSortArrowStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        // Everything except a visible sort arrow passes through unchanged. The cast gives null
        // when the option is of another kind, which also covers an arrow element drawn without
        // header data.
        if (element != PE_IndicatorHeaderArrow || !header || header->sortIndicator == QStyleOptionHeader::None) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // The option is const and belongs to the caller, so the direction is swapped on a copy.
        QStyleOptionHeader turned = *header;
        turned.sortIndicator = header->sortIndicator == QStyleOptionHeader::SortUp ? QStyleOptionHeader::SortDown
                                                                                   : QStyleOptionHeader::SortUp;
        QProxyStyle::drawPrimitive(element, &turned, painter, widget);
    }
};

// Column positions in the form's table. The link and partner cells also hold their UUID bytes
// under Qt::UserRole, and the check state of the last column decides whether onSubmit() takes the
// row.
enum AnalysisColumn
{
    LinkColumn = 0,
    PercentColumn = 1,
    PartnerColumn = 2,
    ReasonColumn = 3,
    DisableColumn = 4,
};

} // namespace

PercentageTableItem::PercentageTableItem(const QString& text, int type) : QTableWidgetItem(text, type) {}

PercentageTableItem::~PercentageTableItem() = default;

// Compares numbers where the base class would compare text: "9.50%" sorts below "10.00%" because
// 9.5 < 10, while as strings the "1" would come first. The percent sign is removed from local
// copies, so the cells keep their text.
bool PercentageTableItem::operator<(const QTableWidgetItem& other) const
{
    QString mine = text();
    QString theirs = other.text();
    // A text that is no number counts as 0 (toDouble's answer then).
    return mine.remove(QLatin1Char('%')).toDouble() < theirs.remove(QLatin1Char('%')).toDouble();
}

// One analysis: its stop switch and progress, shared with the worker.
struct AnalyseCollisionDialog::Run
{
    // Set from the GUI thread by stopRun() and read by the worker.
    rm::TerminationCondition termination;
    // Samples done so far. Atomic because the worker's analysis receives its address while the GUI
    // timer reads it.
    std::atomic<std::uint64_t> progress{0};
    // The number of samples asked for, the divisor of the progress share; 0 means that no share
    // can be shown.
    std::uint64_t samples = 0;
    bool startFromScratch = false;
};

// What the worker hands back to finishRun(). An empty error means that the analysis returned
// normally, and the link pointers in results are null by then, so only the UUIDs identify the
// links.
struct AnalyseCollisionDialog::Outcome
{
    std::vector<DisableCollisionResult> results;
    QString error;
    bool stopped = false;
};

AnalyseCollisionDialog::AnalyseCollisionDialog(Document* document, QWidget* parent, bool disableBetweenFixed)
    : QDialog(parent), document_(document), ui_(std::make_unique<Ui::AnalyseCollisionDialog>()),
      watcher_(new QFutureWatcher<std::shared_ptr<Outcome>>(this)), status_(new QLabel(this)),
      progressTimer_(new QTimer(this)), disableBetweenFixed_(disableBetweenFixed), analysis_(&analyseCollisions)
{
    // Has to come first: it creates the widgets used below and makes the form's own connections,
    // whose order before ours matters for onSubmit().
    ui_->setupUi(this);
    // The deletion goes through the event loop, so onSubmit(), called right after the form's
    // accept, still finds a living dialog.
    setAttribute(Qt::WA_DeleteOnClose);
    QHeaderView* header = ui_->tableWidget->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    auto* arrows = new FallingSortArrowStyle();
    // setStyle() does not take ownership; with the header as parent the style is deleted along
    // with it.
    arrows->setParent(header);
    header->setStyle(arrows);
    header->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    ui_->goBtn->setIcon(tamsor::icon(tamsor::Icon::Tick));
    status_->setObjectName(QStringLiteral("statusLabel"));
    status_->setWordWrap(true);
    ui_->verticalLayout->insertWidget(1, status_);
    status_->hide();
    connect(ui_->goBtn, &QPushButton::clicked, this, &AnalyseCollisionDialog::analyse);
    connect(ui_->tableWidget, &QTableWidget::cellDoubleClicked, this, &AnalyseCollisionDialog::cellDblClick);
    // After the form's own connection to accept: the rows are applied once the dialog has closed.
    connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &AnalyseCollisionDialog::onSubmit);
    connect(watcher_, &QFutureWatcherBase::finished, this, &AnalyseCollisionDialog::finishRun);
    // In milliseconds. The worker only advances a counter and sends no progress signal, so the bar
    // is refreshed by polling.
    progressTimer_->setInterval(100);
    connect(progressTimer_, &QTimer::timeout, this, &AnalyseCollisionDialog::updateProgress);
    ui_->progressBar->hide();

    // The choices of the last Go, as analyse() stored them, with defaults for a first start: 10000
    // samples, 90 percent and the three boxes ticked.
    QSettings settings;
    ui_->samples->setValue(settings.value(QStringLiteral("samples"), 10000).toInt());
    ui_->collidePct->setValue(settings.value(QStringLiteral("collidePct"), 90).toInt());
    ui_->disableFixed->setChecked(settings.value(QStringLiteral("disableFixed"), true).toBool());
    ui_->disableAdjacent->setChecked(settings.value(QStringLiteral("disableAdjacent"), true).toBool());
    ui_->startFromScratch->setChecked(settings.value(QStringLiteral("startFromScratch"), true).toBool());
    // Never offered: a pair that did not collide in the samples may still collide.
    ui_->neverCollide->hide();
    // Hidden but still read by options(), so it is set explicitly instead of keeping whatever the
    // form holds.
    ui_->neverCollide->setChecked(false);
    // The box is ticked and locked to show the preference, and showOutcome() then leaves out the
    // pairs reported as fixed together, as they need no entry of their own.
    if (disableBetweenFixed_) {
        ui_->disableFixed->setChecked(true);
        ui_->disableFixed->setEnabled(false);
        ui_->disableFixed->setToolTip(tr("Links connected by fixed joints are already disabled automatically by the "
                                         "setting in preferences."));
    }
    restoreGeometry(settings.value(QLatin1String(analyseGeometryKey)).toByteArray());
    // Covers OK and Cancel; closeEvent() covers the window's close button.
    connect(this, &QDialog::finished, this, &AnalyseCollisionDialog::storeGeometry);
    // The rows name links of this document only.
    if (document)
        connect(document, &QObject::destroyed, this, &QWidget::close);
}

// Only asks the worker to stop and does not wait for it. The task holds its own clone, Run and
// analysis function and never touches the dialog, so it may outlive it.
AnalyseCollisionDialog::~AnalyseCollisionDialog()
{
    stopRun();
}

CollisionAnalysisOptions AnalyseCollisionDialog::options() const
{
    CollisionAnalysisOptions options;
    options.samples = static_cast<std::uint64_t>(ui_->samples->value());
    // The control shows percent while the analysis takes a fraction: 90 becomes 0.9.
    options.collideFraction = ui_->collidePct->value() / 100.0;
    options.startFromScratch = ui_->startFromScratch->isChecked();
    options.disableFixed = ui_->disableFixed->isChecked();
    options.disableAdjacent = ui_->disableAdjacent->isChecked();
    options.neverCollide = ui_->neverCollide->isChecked();
    return options;
}

// Starts a run, replacing one still in progress. The old rows go first, so that none from an
// earlier analysis stand beside the new run.
void AnalyseCollisionDialog::analyse()
{
    if (!document_)
        return;
    rm::Profiler::instance().begin(std::string(analyseProfilerScope));
    ui_->tableWidget->setSortingEnabled(false);
    ui_->tableWidget->setRowCount(0);
    status_->clear();
    status_->hide();
    // Read once, so the stored settings, the progress range and the worker agree even if the
    // controls change during the run.
    const CollisionAnalysisOptions options = this->options();

    QSettings settings;
    settings.setValue(QStringLiteral("samples"), ui_->samples->value());
    settings.setValue(QStringLiteral("collidePct"), ui_->collidePct->value());
    settings.setValue(QStringLiteral("startFromScratch"), options.startFromScratch);
    settings.setValue(QStringLiteral("disableFixed"), options.disableFixed);
    settings.setValue(QStringLiteral("disableAdjacent"), options.disableAdjacent);
    settings.setValue(QStringLiteral("neverCollide"), options.neverCollide);

    // The previous run stops within one chunk; its result is never shown.
    stopRun();
    auto run = std::make_shared<Run>();
    run->samples = options.samples;
    run->startFromScratch = options.startFromScratch;
    // Set before setRunning(), which reads the sample count from run_ to choose the bar's range,
    // and after stopRun(), which would clear it again.
    run_ = run;
    setRunning(true);

    // The copy is taken here, on the GUI thread; the task owns it from then on.
    std::shared_ptr<urdf::Project> copy(document_->project()->clone());
    // A local copy for the task, so a later setAnalysis() or the dialog's deletion does not affect
    // a run under way.
    Analysis analysis = analysis_;
    watcher_->setFuture(
        QtConcurrent::run(tamsor::computationPool(), [copy = std::move(copy), options, run, analysis]() mutable {
            auto outcome = std::make_shared<Outcome>();
            try {
                // The two raw pointers stay valid because the lambda holds the Run too, even after
                // the dialog has dropped its own reference.
                outcome->results = analysis(*copy->world(), options, &run->termination, &run->progress);
                // Links of the copy are not to be used past this point: the rows go by UUID.
                for (DisableCollisionResult& result : outcome->results) {
                    result.link = nullptr;
                    result.collidedWith = nullptr;
                }
            } catch (...) {
                // Caught here so that an analysis error arrives as text; otherwise result() would
                // throw it again in finishRun() on the GUI thread.
                outcome->error = analysisErrorText(std::current_exception());
            }
            // Asked after the analysis has returned, so a stop requested late still marks the
            // outcome as stopped, even with a full set of results.
            outcome->stopped = run->termination();
            copy.reset();
            return outcome;
        }));
}

// Requests the stop and forgets the run without waiting. With run_ null, finishRun() drops
// whatever outcome still arrives; while idle this does nothing.
void AnalyseCollisionDialog::stopRun()
{
    if (run_)
        run_->termination.terminate();
    run_.reset();
}

// Switches the controls between busy and idle. It does not touch run_, so callers set or clear
// that first.
void AnalyseCollisionDialog::setRunning(bool running)
{
    ui_->goBtn->setEnabled(!running);
    ui_->progressBar->setVisible(running);
    // An unfinished run must not be applied: with "start from scratch" it would clear the matrix.
    if (QPushButton* ok = ui_->buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(!running);
    if (running) {
        const std::uint64_t samples = run_ ? run_->samples : 0;
        // No samples: the busy look.
        ui_->progressBar->setRange(0, samples == 0 ? 0 : 1000);
        ui_->progressBar->setValue(0);
        progressTimer_->start();
    } else {
        progressTimer_->stop();
    }
}

void AnalyseCollisionDialog::updateProgress()
{
    // Without a sample count the division below has no meaning, and the bar keeps its busy look.
    if (!run_ || run_->samples == 0)
        return;
    // Relaxed order is enough: the number is only displayed, and no other data is read on the
    // strength of it.
    const double share =
        static_cast<double>(run_->progress.load(std::memory_order_relaxed)) / static_cast<double>(run_->samples);
    // The bar counts in thousandths: 2500 of 10000 samples give 0.25 and the value 250. The cap
    // holds the bar at its end should the counter pass the requested number.
    ui_->progressBar->setValue(static_cast<int>(std::lround(std::min(share, 1.0) * 1000.0)));
}

void AnalyseCollisionDialog::finishRun()
{
    // A signal of a future the watcher no longer follows: never wait for the newer one here.
    if (!watcher_->future().isFinished())
        return;
    const std::shared_ptr<Outcome> outcome = watcher_->future().result();
    // A stopped run (a newer one or the dialog's closing) shows nothing.
    if (!run_ || !outcome || outcome->stopped)
        return;
    // Back to idle before anything is shown, so isRunning() is already false while the table
    // fills. The outcome is held by its own pointer and does not depend on the run.
    run_.reset();
    setRunning(false);
    showOutcome(*outcome);
    rm::Profiler::instance().end(std::string(analyseProfilerScope));
    std::ostringstream report;
    rm::Profiler::instance().report(report);
    TAMSOR_LOG(debug) << report.str();
}

void AnalyseCollisionDialog::showOutcome(const Outcome& outcome)
{
    if (!outcome.error.isEmpty()) {
        status_->setText(tr("Collision analysis failed: %1").arg(outcome.error));
        status_->show();
        return;
    }
    QTableWidget* table = ui_->tableWidget;
    // Must stay off while rows are filled: with sorting on, setting an item in the sort column
    // could move the row, and the next setItem() would write into a different one.
    table->setSortingEnabled(false);
    table->setRowCount(0);
    int gone = 0;
    for (const DisableCollisionResult& result : outcome.results) {
        if (disableBetweenFixed_
            && std::find(result.reasons.begin(), result.reasons.end(), DisableCollisionResult::FixedTogether)
                   != result.reasons.end())
            continue;
        // Names come from the document's present links, not from the clone, so a link renamed
        // during the run appears under its new name.
        urdf::Link* link = linkOf(analysisUuidBytes(result.linkId));
        urdf::Link* partner = linkOf(analysisUuidBytes(result.collidedWithId));
        // Removed from the cell while the analysis ran.
        if (!link || !partner) {
            ++gone;
            continue;
        }
        const int row = table->rowCount();
        table->insertRow(row);

        auto* linkItem = new QTableWidgetItem(QString::fromStdString(link->name()));
        // The id, not the name, is what cellDblClick() and onSubmit() look up.
        linkItem->setData(Qt::UserRole, analysisUuidBytes(result.linkId));
        linkItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        table->setItem(row, LinkColumn, linkItem);

        auto* percent = new PercentageTableItem(QStringLiteral("%1%").arg(result.fraction * 100.0, 0, 'f', 2));
        percent->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // Shades from green to red as the fraction grows: 0 gives red 127 and green 254, 0.5 gives
        // 190 for both, and 1 gives red 254 and green 127. Fractions from 0 to 1 thus stay within
        // the colour range, and the low alpha keeps the text readable.
        const int red = 127 + static_cast<int>(std::floor(127.0 * result.fraction));
        const int green = 127 + static_cast<int>(std::floor(127.0 * (1.0 - result.fraction)));
        percent->setBackground(QBrush(QColor(red, green, 127, 64), Qt::SolidPattern));
        table->setItem(row, PercentColumn, percent);

        auto* partnerItem = new QTableWidgetItem(QString::fromStdString(partner->name()));
        partnerItem->setData(Qt::UserRole, analysisUuidBytes(result.collidedWithId));
        partnerItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        table->setItem(row, PartnerColumn, partnerItem);

        QStringList reasons;
        for (DisableCollisionResult::Reason reason : result.reasons)
            reasons << reasonText(reason);
        table->setItem(row, ReasonColumn, new QTableWidgetItem(reasons.join(QStringLiteral(", "))));

        auto* disable = new QTableWidgetItem(tr("Disable"));
        disable->setFlags(Qt::ItemIsEditable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        // Each proposal starts ticked, so OK applies the whole list except the rows the user
        // unticks.
        disable->setCheckState(Qt::Checked);
        table->setItem(row, DisableColumn, disable);
    }
    table->resizeColumnsToContents();
    // Sorted through the header, so that its arrow shows the order the rows are in.
    table->horizontalHeader()->setSortIndicator(PercentColumn, Qt::DescendingOrder);
    // Turning sorting on sorts at once by the indicator set above, here the highest percentage
    // first.
    table->setSortingEnabled(true);
    if (gone > 0) {
        status_->setText(tr("%n pair(s) left out: their links are no longer in the cell.", nullptr, gone));
        status_->show();
    }
}

// Walks the tree anew on each call rather than keeping pointers, so a link deleted since the run
// is simply not found.
urdf::Link* AnalyseCollisionDialog::linkOf(const QVariant& id) const
{
    if (!document_)
        return nullptr;
    const QByteArray bytes = id.toByteArray();
    // Also turns away a cell without an id, whose variant converts to an empty array.
    if (bytes.size() != 16)
        return nullptr;
    for (urdf::Link* link : urdf::descendantsOfType<urdf::Link>(document_->project()->world())) {
        if (analysisUuidBytes(link->uuid()) == bytes)
            return link;
    }
    return nullptr;
}

void AnalyseCollisionDialog::cellDblClick(int row, int column)
{
    if (!document_ || (column != LinkColumn && column != PartnerColumn))
        return;
    const QTableWidgetItem* item = ui_->tableWidget->item(row, column);
    urdf::Link* link = item ? linkOf(item->data(Qt::UserRole)) : nullptr;
    if (link)
        document_->viewState().setSelection({link});
}

// Applies the ticked rows in two passes: the first collects partners per link without changing the
// document, the second writes each link once inside one undo macro.
void AnalyseCollisionDialog::onSubmit()
{
    if (!document_)
        return;
    // Partners per link, links in order of their first row.
    std::vector<urdf::Link*> order;
    // Ordered by pointer address, which varies between sessions; the separate order list keeps the
    // edits in table order.
    std::map<urdf::Link*, std::vector<urdf::Link*>> partners;
    int gone = 0;
    const QTableWidget* table = ui_->tableWidget;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* disable = table->item(row, DisableColumn);
        if (!disable || disable->checkState() != Qt::Checked)
            continue;
        urdf::Link* link = linkOf(table->item(row, LinkColumn)->data(Qt::UserRole));
        urdf::Link* partner = linkOf(table->item(row, PartnerColumn)->data(Qt::UserRole));
        if (!link || !partner) {
            ++gone;
            continue;
        }
        // Rows (A, B), (C, D), (A, E) give the order A, C with partners B, E for A and D for C, so
        // A is written once.
        auto [entry, fresh] = partners.try_emplace(link);
        if (fresh)
            order.push_back(link);
        entry->second.push_back(partner);
    }

    QUndoStack* stack = document_->undoStack();
    stack->beginMacro(tr("Apply Collision Analysis"));
    // Clearing has to come before the loop below, which extends each link's current list;
    // afterwards it would wipe the pairs just added.
    if (ui_->startFromScratch->isChecked()) {
        for (urdf::Link* link : urdf::descendantsOfType<urdf::Link>(document_->project()->world()))
            document_->setLinkDisabledCollisions(link, {});
    }
    for (urdf::Link* link : order) {
        // The setter takes the complete list, so it starts from the existing entries, and a
        // partner already there is not added twice.
        std::vector<urdf::Link*> disabled = link->disabledCollisions();
        for (urdf::Link* partner : partners[link]) {
            if (std::find(disabled.begin(), disabled.end(), partner) == disabled.end())
                disabled.push_back(partner);
        }
        document_->setLinkDisabledCollisions(link, disabled);
    }
    stack->endMacro();

    // The dialog has closed by now, so the note also goes to the main window's status bar, for ten
    // seconds, if the parent is one.
    if (gone > 0) {
        const QString text = tr("%n pair(s) left out: their links are no longer in the cell.", nullptr, gone);
        status_->setText(text);
        if (auto* window = qobject_cast<QMainWindow*>(parentWidget()))
            window->statusBar()->showMessage(text, 10000);
    }
}

// Ends the run before the window goes; setRunning(false) also halts the polling timer.
void AnalyseCollisionDialog::closeEvent(QCloseEvent* event)
{
    stopRun();
    setRunning(false);
    // Closing the window finishes nothing, so the geometry is kept here too.
    storeGeometry();
    event->accept();
}

void AnalyseCollisionDialog::storeGeometry()
{
    QSettings().setValue(QLatin1String(analyseGeometryKey), QDialog::saveGeometry());
}

} // namespace editor

#include "moc_collision_analysis_dialog.cpp"
