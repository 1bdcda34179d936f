/*
 * Turns the selected bodies into bounding boxes, meshes or cylinders, shows them as coloured
 * previews and puts them into the document on request. An input change reaches refresh(), which
 * cancels the running job, saves the settings and calls perform(); that starts one pool job
 * through startJob(), or waits until the stale one has wound down. finishJob() takes the results
 * back on the dialog's thread and fills the list of pending bodies, which addToDocument() empties
 * into the document. The job serial, the cancel token and the shared progress tie the pool threads
 * to the dialog, and two flags keep the dialog's own changes from starting jobs.
 */
#include "boundstools/bounding_box_dialog.h"

#include "ui_bounding_box_dialog.h"

#include "boundstools/bounds_jobs.h"

#include "cell/body.h"
#include "cell/link.h"
#include "constants/hull_presets.h"
#include "document/document.h"
#include "models/view_state.h"
#include "view/body_display.h"
#include "view/simulation_widget.h"

#include "concurrent/computation_pool.h"
#include "icons/icons.h"
#include "log/log.h"
#include "units/units.h"
#include "viewer/view/open_cascade_view.h"
#include "widgets/dialog_geometry_saver.h"
#include "widgets/finished_values.h"

#include "rm/util/profiler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStringList>
#include <QTimer>
#include <QThreadPool>
#include <QUndoStack>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <type_traits>
#include <sstream>

namespace editor {

namespace {

const QString settingsGroup = QStringLiteral("BoundBoxDialog");
const QString geometryKey = QStringLiteral("BoundingBoxDialog");
// begin() in startJob() and end() in finishJob() must be given the same name, hence one constant
// for both.
const std::string cylinderProfileScope = "BoundingBoxDialog::performCylinder";

const Eigen::Vector4d previewColour(0.16, 0.98, 0.38, 1.0);
const Eigen::Vector4d plainColour(0.5, 0.5, 0.5, 1.0);

// The widgets hold lengths in the display unit, while settings and jobs hold them in the internal
// one. A length crosses that border through this function on its way into a widget and through
// lengthFromDisplay() on its way out.
double lengthToDisplay(double millimetres)
{
    return tamsor::toDisplay(tamsor::Quantity::Length, millimetres);
}

double lengthFromDisplay(double shown)
{
    return tamsor::fromDisplay(tamsor::Quantity::Length, shown);
}

} // namespace

// Progress of the running job's units, written on the pool threads, read by the dialog's timer.
struct BoundingBoxDialog::JobProgress
{
    // The vectors get their full size here and are never resized, since atomics can be neither
    // copied nor moved.
    JobProgress(std::size_t units, int lines) : permille(units), names(units), lines(lines) {}

    // 0 means that a unit has reported nothing yet, 1 to 999 that it is running, 1000 that it is
    // done. The closure in startJob() keeps reports within the middle range, so the two ends stay
    // unambiguous.
    std::vector<std::atomic<int>> permille;
    // Filled on the dialog's thread before the job starts and unchanged afterwards, so plain
    // strings do without a lock.
    std::vector<QString> names;
    // The most units that report at once (those decomposing in the program's slots), and so the
    // lines kept for them under the bar.
    int lines;
};

BoundingBoxDialog::BoundingBoxDialog(SimulationWidget* simulationWidget, Document* document, QWidget* parent)
    : QDialog(parent, Qt::Tool), ui(std::make_unique<Ui::BoundingBoxDialog>()), document(document),
      settings(new QSettings(this)), simulationWidget(simulationWidget), watcher(new QFutureWatcher<void>(this))
{
    ui->setupUi(this);
    // Closing also deletes the dialog, so a plain pointer from openBoundingBoxDialog() must not be
    // used after that.
    setAttribute(Qt::WA_DeleteOnClose);

    connect(document, &QObject::destroyed, this, &QDialog::close);

    ui->shape->setItemIcon(0, tamsor::icon(tamsor::Icon::GeometryCube));
    ui->shape->setItemIcon(1, tamsor::icon(tamsor::Icon::GeometryMesh));
    ui->shape->setItemIcon(2, tamsor::icon(tamsor::Icon::GeometryCylinder));

    auto* saver = new tamsor::DialogGeometrySaver(this, geometryKey);

    QPushButton* add = ui->buttonBox->button(QDialogButtonBox::Apply);
    add->setText(tr("&Add"));
    add->setIcon(tamsor::icon(tamsor::Icon::AddBody));
    add->setDefault(true);

    ui->hullProgress->hide();
    // The bar counts in thousandths, the scale of JobProgress::permille.
    ui->hullProgress->setRange(0, 1000);
    ui->cancelJob->hide();
    ui->unitProgress->hide();
    ui->errorLabel->hide();
    preview = ui->buttonBox->addButton(tr("&Preview"), QDialogButtonBox::ActionRole);
    // An auto-default button takes over as the default once it has the focus; without this, Enter
    // could start a preview instead of adding.
    preview->setAutoDefault(false);
    progressTimer = new QTimer(this);
    progressTimer->setInterval(100);
    ui->margin->setSuffix(tamsor::unitSuffix(tamsor::Quantity::Length));
    ui->detail->setSuffix(tamsor::unitSuffix(tamsor::Quantity::Length));

    for (std::size_t row = 0; row < hullPresets.size(); ++row)
        ui->preset->addItem(QCoreApplication::translate("HullPreset", hullPresets[row].name), static_cast<int>(row));

    // The saved values are loaded before the widgets are connected below, so loading them triggers
    // no refresh and writes nothing back.
    settings->beginGroup(settingsGroup);
    (settings->value(QStringLiteral("merge"), false).toBool() ? ui->mergeBtn : ui->separateBtn)->setChecked(true);
    ui->shape->setCurrentIndex(settings->value(QStringLiteral("type"), 0).toInt());
    ui->margin->setValue(lengthToDisplay(settings->value(QStringLiteral("margin"), 0.0).toDouble()));
    ui->decompose->setChecked(settings->value(QStringLiteral("decompose"), false).toBool());
    ui->preset->setCurrentIndex(ui->preset->findData(settings->value(QStringLiteral("preset"), 0).toInt()));
    ui->shrinkWrap->setChecked(settings->value(QStringLiteral("shrinkWrap"), true).toBool());
    ui->orient->setChecked(settings->value(QStringLiteral("orient"), true).toBool());
    ui->boxDecompose->setChecked(settings->value(QStringLiteral("boxDecompose"), false).toBool());
    ui->boxCount->setValue(settings->value(QStringLiteral("boxCount"), 3).toInt());
    ui->cylindrify->setChecked(settings->value(QStringLiteral("cylindrify"), false).toBool());
    ui->cylMaxError->setValue(settings->value(QStringLiteral("cylError"), 1000.0).toDouble());
    ui->cylIterations->setValue(settings->value(QStringLiteral("cylDepth"), 5).toInt());
    ui->cylSingleAxis->setChecked(settings->value(QStringLiteral("cylSingleAxis"), false).toBool());
    settings->endGroup();
    // findData() gives -1 for a saved preset that no row carries, which leaves the combo box
    // without a selection; the first row stands in for it.
    if (ui->preset->currentIndex() < 0)
        ui->preset->setCurrentIndex(0);

    connect(add, &QPushButton::clicked, this, &BoundingBoxDialog::addToDocument);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &BoundingBoxDialog::addToDocumentAndConfirm);
    connect(ui->separate, &QButtonGroup::idToggled, this, &BoundingBoxDialog::refresh);
    connect(ui->preset, &QComboBox::currentIndexChanged, this,
            [this](int row) { presetChanged(ui->preset->itemData(row).toInt()); });
    // A typed number starts one preview once it is finished, not one per keystroke.
    tamsor::reportFinishedValues(this);
    // The searches by type reach each such widget of the form, so one added later restarts the
    // preview without further wiring. Its value still has to be saved in refresh() and loaded
    // above by hand.
    for (QSpinBox* box : findChildren<QSpinBox*>())
        connect(box, &QSpinBox::valueChanged, this, &BoundingBoxDialog::refresh);
    for (QDoubleSpinBox* box : findChildren<QDoubleSpinBox*>())
        connect(box, &QDoubleSpinBox::valueChanged, this, &BoundingBoxDialog::refresh);
    for (QComboBox* box : findChildren<QComboBox*>())
        connect(box, &QComboBox::currentIndexChanged, this, &BoundingBoxDialog::refresh);
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::stateChanged, this, &BoundingBoxDialog::refresh);
    for (QGroupBox* box : findChildren<QGroupBox*>())
        connect(box, &QGroupBox::toggled, this, &BoundingBoxDialog::refresh);
    connect(&document->viewState(), &ViewState::selectionChanged, this, &BoundingBoxDialog::refresh);
    // Results of a unit name its link: once elements leave the cell they are gathered anew.
    connect(document, &Document::itemsRemoved, this, &BoundingBoxDialog::refresh);
    connect(preview, &QPushButton::clicked, this, &BoundingBoxDialog::refresh);
    connect(ui->cancelJob, &QPushButton::clicked, this, &BoundingBoxDialog::cancelComputation);
    connect(progressTimer, &QTimer::timeout, this, &BoundingBoxDialog::updateProgress);
    // The unit lines get their room together with the bar: a line that took it later would push
    // Cancel away from under the pointer.
    ui->unitProgress->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // startJob() sets jobProgress before it hands the future to the watcher, so the line count
    // read here belongs to the job that is starting. With 3 lines, a line spacing of 16 and
    // margins of 2 above and below, the label gets a fixed height of 52.
    connect(watcher, &QFutureWatcher<void>::started, this, [this] {
        ui->hullProgress->show();
        ui->cancelJob->show();
        const int lines = jobProgress ? jobProgress->lines : 0;
        if (lines > 0) {
            const QMargins margins = ui->unitProgress->contentsMargins();
            ui->unitProgress->setFixedHeight(lines * ui->unitProgress->fontMetrics().lineSpacing() + margins.top()
                                             + margins.bottom());
            ui->unitProgress->show();
        }
    });
    // This signal also comes for a cancelled job, once its running units have ended. Slots run in
    // the order they were connected, so the widgets are hidden before startPending() below may
    // start the next job.
    connect(watcher, &QFutureWatcher<void>::finished, this, [this] {
        progressTimer->stop();
        ui->hullProgress->hide();
        ui->cancelJob->hide();
        ui->unitProgress->clear();
        ui->unitProgress->hide();
    });
    connect(watcher, &QFutureWatcher<void>::finished, this, &BoundingBoxDialog::startPending);

    saver->restore();
    presetChanged(ui->preset->currentData().toInt());
    ui->stackedWidget->setCurrentIndex(ui->shape->currentIndex());
    // refresh() returns at once while this flag is set. presetChanged() above ends in a call to
    // it, so clearing the flag any earlier would start a job as part of opening the dialog.
    opening = false;
    updateButtons();
}

// Running units are told to stop but not waited for: their closure owns its units, token and
// progress and does not refer to the dialog. The displays go before the bodies they were built
// from.
BoundingBoxDialog::~BoundingBoxDialog()
{
    cancelJob();
    previews.clear();
    pendingBodies.clear();
}

bool BoundingBoxDialog::isComputing() const
{
    // A preview that waits for the stale job to end counts as computing too, although its own
    // units have not started.
    return startWaiting || watcher->isRunning();
}

QString BoundingBoxDialog::errorText() const
{
    // isHidden() asks whether the label itself was hidden, so the text is also returned while the
    // dialog is not on screen.
    return ui->errorLabel->isHidden() ? QString() : ui->errorLabel->text();
}

QPushButton* BoundingBoxDialog::cancelButton() const
{
    return ui->cancelJob;
}

QProgressBar* BoundingBoxDialog::progressBar() const
{
    return ui->hullProgress;
}

QString BoundingBoxDialog::unitProgressText() const
{
    return ui->unitProgress->text();
}

void BoundingBoxDialog::cancelComputation()
{
    cancelJob();
    // cancelJob() leaves this flag alone. If it stayed set, the end of the cancelled job would
    // make startPending() begin the preview that was waiting.
    startWaiting = false;
}

void BoundingBoxDialog::updateProgress()
{
    // A job without units has nothing to average, and the division by the count below needs at
    // least one.
    if (!jobProgress || jobProgress->permille.empty())
        return;
    const int count = static_cast<int>(jobProgress->permille.size());
    const QFontMetrics metrics = ui->unitProgress->fontMetrics();
    const int width = ui->unitProgress->contentsRect().width();
    int total = 0;
    QStringList running;
    for (int i = 0; i < count; ++i) {
        // Each unit weighs the same in the bar, whatever its size: four units at 1000, 500, 0 and
        // 0 add up to 1500 and show as 375, a little over a third.
        const int done = std::clamp(jobProgress->permille[static_cast<std::size_t>(i)].load(), 0, 1000);
        total += done;
        // A unit between its slot and its end can overlap the next one's start for a moment: the
        // kept lines are all there is room for.
        if (done <= 0 || done >= 1000 || running.size() >= jobProgress->lines)
            continue;
        const QString line = tr("%1 (%2 of %3): %4%");
        // The line is first built with an empty name to measure what the figures need; the name is
        // then cut to the width that remains, or to a width of 0 when the figures alone fill the
        // label.
        const QString rest = line.arg(QString()).arg(i + 1).arg(count).arg(done / 10);
        // One line a unit, whatever the name's length: a long name gives way, the figures stay.
        const QString name = metrics.elidedText(jobProgress->names[static_cast<std::size_t>(i)], Qt::ElideRight,
                                                std::max(0, width - metrics.horizontalAdvance(rest)));
        running.append(line.arg(name).arg(i + 1).arg(count).arg(done / 10));
    }
    ui->hullProgress->setValue(total / count);
    ui->unitProgress->setText(running.join(QLatin1Char('\n')));
}

void BoundingBoxDialog::refresh()
{
    // The flags mark changes made by the dialog itself: the constructor, presetChanged() and
    // addToDocument() set values or the selection without wanting a job for each.
    if (updating || opening)
        return;
    // The running job was started from the old inputs, so it is given up before anything else
    // happens.
    cancelJob();
    if (!document)
        return;

    settings->beginGroup(settingsGroup);
    settings->setValue(QStringLiteral("type"), ui->shape->currentIndex());
    settings->setValue(QStringLiteral("margin"), lengthFromDisplay(ui->margin->value()));
    settings->setValue(QStringLiteral("merge"), ui->mergeBtn->isChecked());
    const int preset = ui->preset->currentData().toInt();
    settings->setValue(QStringLiteral("preset"), preset);
    settings->setValue(QStringLiteral("decompose"), ui->decompose->isChecked());
    settings->setValue(QStringLiteral("shrinkWrap"), ui->shrinkWrap->isChecked());
    settings->setValue(QStringLiteral("orient"), ui->orient->isChecked());
    settings->setValue(QStringLiteral("boxDecompose"), ui->boxDecompose->isChecked());
    settings->setValue(QStringLiteral("boxCount"), ui->boxCount->value());
    settings->setValue(QStringLiteral("cylindrify"), ui->cylindrify->isChecked());
    settings->setValue(QStringLiteral("cylError"), ui->cylMaxError->value());
    settings->setValue(QStringLiteral("cylDepth"), ui->cylIterations->value());
    settings->setValue(QStringLiteral("cylSingleAxis"), ui->cylSingleAxis->isChecked());
    // The named presets write their numbers into these same four boxes. Saving them for such a row
    // would overwrite the user's own values, which presetChanged() loads again for the custom row.
    if (preset == customHullPresetRow) {
        settings->setValue(QStringLiteral("maxHulls"), ui->maxHulls->value());
        settings->setValue(QStringLiteral("detail"), lengthFromDisplay(ui->detail->value()));
        settings->setValue(QStringLiteral("errorAllowed"), ui->errorAllowed->value());
        settings->setValue(QStringLiteral("maxVertices"), ui->maxVertices->value());
    }
    settings->endGroup();

    // While the mesh selection holds something, these three choices are locked.
    const bool noVertices = document->viewState().meshSelection().empty();
    ui->cylindrify->setEnabled(noVertices);
    ui->decompose->setEnabled(noVertices);
    ui->separateBtn->setEnabled(noVertices);

    perform();
}

void BoundingBoxDialog::presetChanged(int value)
{
    // Each setValue() below may signal a change, and up to four boxes change at once. The flag
    // swallows those signals so that the single refresh() at the end sees the complete set.
    updating = true;
    ui->decomposeCustom->setVisible(value == customHullPresetRow);
    if (value == customHullPresetRow) {
        const HullPreset& custom = hullPresets[customHullPresetRow];
        // Values never saved fall back to the ones in the preset table's custom row.
        settings->beginGroup(settingsGroup);
        ui->maxHulls->setValue(settings->value(QStringLiteral("maxHulls"), custom.maxHulls).toInt());
        ui->detail->setValue(lengthToDisplay(settings->value(QStringLiteral("detail"), custom.detail).toDouble()));
        ui->errorAllowed->setValue(settings->value(QStringLiteral("errorAllowed"), custom.errorAllowed).toDouble());
        ui->maxVertices->setValue(settings->value(QStringLiteral("maxVertices"), custom.maxVertices).toInt());
        settings->endGroup();
    } else if (value >= 0 && value < static_cast<int>(hullPresets.size())) {
        const HullPreset& row = hullPresets[static_cast<std::size_t>(value)];
        ui->maxHulls->setValue(static_cast<int>(row.maxHulls));
        ui->detail->setValue(lengthToDisplay(row.detail));
        ui->errorAllowed->setValue(row.errorAllowed);
        ui->maxVertices->setValue(static_cast<int>(row.maxVertices));
    }
    updating = false;
    refresh();
}

void BoundingBoxDialog::addPreview(std::unique_ptr<urdf::Body> body, urdf::Link* link)
{
    if (!document)
        return;
    body->setMaterial(true, previewColour);
    tamsor::OpenCascadeView* view = simulationWidget ? simulationWidget->view() : nullptr;
    if (view) {
        // The display is built on the raw pointer. Moving the owning pointer into the pending list
        // below leaves the body at the same address.
        auto display = std::make_unique<BodyDisplay>(view->context(), body.get());
        display->setTransform(link->transform(document->state()));
        previews.push_back(std::move(display));
    }
    // The body is kept even without a 3D view, so it can still be added to the document.
    pendingBodies.emplace_back(std::move(body), link);
    if (view)
        view->invalidate();
    updateButtons();
}

void BoundingBoxDialog::clearPreviews()
{
    previews.clear();
    pendingBodies.clear();
    if (tamsor::OpenCascadeView* view = simulationWidget ? simulationWidget->view() : nullptr)
        view->invalidate();
    updateButtons();
}

void BoundingBoxDialog::addToDocument()
{
    // Returning before the macro is opened keeps an empty step off the undo stack.
    if (pendingBodies.empty() || !document)
        return;
    // Clearing the selection below signals a change, which would otherwise start a new job while
    // the pending bodies are being handed over.
    updating = true;
    // The presentations go first: the 3D view shows the added bodies itself.
    previews.clear();
    // The macro joins the additions into one undo step.
    document->undoStack()->beginMacro(tr("Create Bounds"));
    // In preview order under each link, ahead of the link's older children.
    std::map<urdf::Link*, int> nextRow;
    for (auto& [body, link] : pendingBodies) {
        body->setMaterial(false, plainColour);
        std::unique_ptr<urdf::Element> element(body.release());
        // A link's first lookup creates row 0, and the row advances only after a successful
        // addition. Two bodies for one link and one for another thus go to rows 0, 1 and 0.
        int& row = nextRow[link];
        if (document->addElement(element, link, row))
            ++row;
        else
            body.reset(static_cast<urdf::Body*>(element.release()));
    }
    document->undoStack()->endMacro();
    document->viewState().setSelection({});
    clearPreviews();
    updating = false;
}

void BoundingBoxDialog::addToDocumentAndConfirm()
{
    addToDocument();
    accept();
}

void BoundingBoxDialog::updateButtons()
{
    const bool any = !pendingBodies.empty();
    ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(any);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(any);
}

void BoundingBoxDialog::showError(const QString& message)
{
    if (message.isEmpty()) {
        ui->errorLabel->clear();
        ui->errorLabel->hide();
    } else {
        ui->errorLabel->setText(message);
        ui->errorLabel->show();
    }
}

void BoundingBoxDialog::reportError(const QString& error)
{
    const QString message = tr("Could not compute bounds: %1").arg(error);
    TAMSOR_LOG(error) << message.toStdString();
    showError(message);
}

void BoundingBoxDialog::cancelJob()
{
    // The serial makes finishJob() drop results of the old job. The token asks units already
    // running to stop, and cancelling the future keeps the remaining ones from starting. Dropping
    // the token here does not destroy it under a running unit, because the job's closure shares
    // it.
    ++jobSerial;
    if (cancelToken)
        cancelToken->cancel();
    cancelToken.reset();
    watcher->cancel();
}

void BoundingBoxDialog::perform()
{
    clearPreviews();
    showError(QString());
    if (watcher->isRunning()) {
        // The stale job's running units still hold pool threads; the new one waits for them.
        startWaiting = true;
        return;
    }
    startWaiting = false;
    // The numbers are the rows of the shape box, in the order in which the constructor sets their
    // icons.
    switch (ui->shape->currentIndex()) {
    case 0:
        performBox();
        break;
    case 1:
        performMesh();
        break;
    case 2:
        performCylinder();
        break;
    default:
        break;
    }
}

void BoundingBoxDialog::startPending()
{
    // perform() reads the widgets afresh, so several changes made while the stale job wound down
    // end in a single new job with the latest values.
    if (startWaiting && !watcher->isRunning() && document)
        perform();
}

void BoundingBoxDialog::performBox()
{
    const double margin = lengthFromDisplay(ui->margin->value());
    // The options are copied out of the widgets here because the units run on pool threads, where
    // widgets must not be touched.
    const BoxJobOptions options{ui->orient->isChecked(), ui->boxDecompose->isChecked(), ui->boxCount->value()};
    startJob<BoxUnitBounds>(
        [options](const SquashedBodies& unit, bounds::CancelToken* cancel,
                  const bounds::DecompositionProgress& progress) {
            return boxUnitBounds(unit, options, cancel, progress);
        },
        margin, false, options.decompose);
}

void BoundingBoxDialog::performCylinder()
{
    const double margin = lengthFromDisplay(ui->margin->value());
    const CylinderJobOptions options{ui->cylindrify->isChecked(), ui->cylSingleAxis->isChecked(),
                                     ui->cylIterations->value(), ui->cylMaxError->value()};
    // These units take neither the token nor the progress callback: once started, a unit runs to
    // its end even after a cancel, and the bar moves only as whole units finish.
    startJob<CylinderUnitBounds>(
        [options](const SquashedBodies& unit, bounds::CancelToken*, const bounds::DecompositionProgress&) {
            return cylinderUnitBounds(unit, options);
        },
        margin, true, false);
}

void BoundingBoxDialog::performMesh()
{
    const double margin = lengthFromDisplay(ui->margin->value());
    MeshJobOptions options;
    options.parameters.maxHulls = ui->maxHulls->value();
    options.parameters.detail = lengthFromDisplay(ui->detail->value());
    options.parameters.shrinkWrap = ui->shrinkWrap->isChecked();
    options.parameters.errorAllowed = ui->errorAllowed->value();
    options.parameters.fillMode = 0;
    options.parameters.maxVertices = ui->maxVertices->value();
    options.decompose = ui->decompose->isChecked();
    startJob<MeshUnitBounds>(
        [options](const SquashedBodies& unit, bounds::CancelToken* cancel,
                  const bounds::DecompositionProgress& progress) {
            return meshUnitBounds(unit, options, cancel, progress);
        },
        margin, false, options.decompose);
}

// Result carries a unit's error text, link and bounds; Item computes one on a pool thread and must
// therefore hold copies of what it needs. The margin bypasses the units and is applied in
// finishJob().
template <typename Result, typename Item>
void BoundingBoxDialog::startJob(Item item, double margin, bool profile, bool decomposes)
{
    QList<SquashedBodies> units;
    try {
        units = squashSelection(*document, ui->mergeBtn->isChecked());
    } catch (const std::exception& e) {
        reportError(QString::fromStdString(e.what()));
        return;
    }
    // Nothing to compute says why rather than showing nothing: a link, joint or group selected
    // in the tree brings none of its bodies.
    if (units.isEmpty())
        showError(document->viewState().selection().isEmpty()
                      ? tr("Select the bodies to bound.")
                      : tr("No selected body has a shape to bound. Select the bodies themselves: a selected "
                           "link, joint or group brings none of its bodies."));
    // Without units the mesh job starts nothing; the box and cylinder jobs finish at once.
    if (units.isEmpty() && !profile && std::is_same_v<Result, MeshUnitBounds>)
        return;
    if (profile)
        rm::Profiler::instance().begin(cylinderProfileScope);
    auto cancel = std::make_shared<bounds::CancelToken>();
    cancelToken = cancel;
    // The serial as it stands now; any later cancelJob() raises the member and so makes this job
    // stale.
    const std::uint64_t job = jobSerial;
    // Only units with indices count here. With five units, one of them empty, and a limit of 3,
    // min(4, 3) keeps three lines; a job that does not decompose keeps none and shows the bar
    // alone.
    int reporting = 0;
    if (decomposes)
        reporting = static_cast<int>(std::count_if(units.begin(), units.end(),
                                                   [](const SquashedBodies& unit) { return !unit.indices.empty(); }));
    auto progress = std::make_shared<JobProgress>(static_cast<std::size_t>(units.size()),
                                                  std::min(reporting, decompositionLimit()));
    // The job maps over indices rather than units so that each call can find its own progress
    // slot.
    QList<int> indices;
    for (qsizetype i = 0; i < units.size(); ++i) {
        indices.append(static_cast<int>(i));
        const urdf::Link* link = units[i].link;
        progress->names[static_cast<std::size_t>(i)] = link ? QString::fromStdString(link->name()) : tr("Selection");
    }
    jobProgress = progress;
    QFuture<Result> future =
        QtConcurrent::mapped(tamsor::computationPool(), indices,
                             std::function<Result(const int&)>([item, cancel, units, progress](const int& index) {
                                 std::atomic<int>& done = progress->permille[static_cast<std::size_t>(index)];
                                 // The limits keep a running unit apart from the two end states: a
                                 // fraction of 0.4567 is stored as 456, 0.0002 as 1, and 1.0 as
                                 // 999 until the unit has really returned.
                                 const bounds::DecompositionProgress report = [&done](double fraction) {
                                     done.store(std::clamp(static_cast<int>(fraction * 1000.0), 1, 999));
                                 };
                                 Result result = item(units[index], cancel.get(), report);
                                 done.store(1000);
                                 return result;
                             }));
    // The job's own watcher plays the continuation: it hands the results over on this thread once
    // every unit is done, and never for a cancelled job.
    auto* results = new QFutureWatcher<Result>(this);
    // Connected before setFuture(), so that the end of even a very short job is not missed.
    connect(results, &QFutureWatcherBase::finished, this, [this, results, job, margin, profile] {
        results->deleteLater();
        const QFuture<Result> done = results->future();
        if (!done.isCanceled())
            finishJob<Result>(job, done.results(), margin, profile);
    });
    results->setFuture(future);
    // The same computation seen without its result type, so one member can watch all three kinds
    // of job. Cancelling through it cancels the future that the results watcher looks at as well.
    watcher->setFuture(QFuture<void>(future));
    ui->hullProgress->setValue(0);
    progressTimer->start();
}

template <typename Result>
void BoundingBoxDialog::finishJob(std::uint64_t job, const QList<Result>& results, double margin, bool profile)
{
    // Results whose serial has been overtaken by a cancel are dropped, so they cannot mix with the
    // previews of a newer job.
    if (job != jobSerial)
        return;
    ++completed;
    if (profile) {
        rm::Profiler& profiler = rm::Profiler::instance();
        profiler.end(cylinderProfileScope);
        std::ostringstream report;
        profiler.report(report);
        TAMSOR_LOG(debug) << report.str();
    }
    // All units are checked before the first preview is made: one failed unit leaves the whole job
    // without previews, and the first error in unit order is the one shown.
    for (const Result& unit : results) {
        if (!unit.error.empty()) {
            reportError(QString::fromStdString(unit.error));
            return;
        }
    }
    for (const Result& unit : results) {
        for (std::unique_ptr<urdf::Body>& body : boundsBodies(unit.bounds, margin))
            addPreview(std::move(body), unit.link);
    }
}

BoundingBoxDialog* openBoundingBoxDialog(QWidget* parent, Document* document)
{
    if (!document)
        return nullptr;
    // Without a simulation widget below the parent the dialog still computes and adds bounds, but
    // displays no previews.
    SimulationWidget* simulation = parent ? parent->findChild<SimulationWidget*>() : nullptr;
    auto* dialog = new BoundingBoxDialog(simulation, document, parent);
    dialog->show();
    return dialog;
}

} // namespace editor

#include "moc_bounding_box_dialog.cpp"
