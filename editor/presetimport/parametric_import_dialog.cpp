/*
 * Expands a parametric preset away from the dialog's own thread, shows the resulting URDF, its
 * error and a 3D preview, and delivers the loaded preset through a future. New values or a new
 * package lead to update(), which queues expandParametricPreset() on the computation pool; the
 * result comes back to showExpansion(). generation_ links the two: a result with an outdated
 * number is dropped, and a shared flag asks the older run to stop. The displays in preview_ are
 * made from bodies that preset_ owns, so they are cleared before the preset is replaced or handed
 * over. done() finishes the future, or else the destructor does.
 */
#include "presetimport/parametric_import_dialog.h"

#include "ui_parametric_import_dialog.h"

#include "cell/body.h"
#include "cell/group.h"
#include "cell/preset.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "dialogs/code_dialog.h"
#include "persistence/preset_serialiser.h"
#include "presets/preset_exception.h"
#include "view/body_display.h"

#include "concurrent/computation_pool.h"
#include "icons/icons.h"
#include "viewer/view/background.h"
#include "viewer/view/open_cascade_view.h"
#include "widgets/parameter_editor.h"

#include "rm/io/urdf_reader.h"
#include "rm/model/state.h"
#include "concurrent/continuation.h"

#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace editor {

// What one expansion of the preset gave; made on the thread pool.
struct ParametricExpansion
{
    // Copied from the request, so that showExpansion() can compare it with the dialog's current
    // number.
    unsigned generation = 0;
    // The expanded "model.urdf"; none when it could not be read.
    std::optional<QString> text;
    // Null when loading failed, even if the text could be read.
    std::unique_ptr<urdf::Preset> preset;
    // Shown as HTML: exception texts are escaped before they are stored here, while the translated
    // texts carry their own markup.
    QString error;
    // Where a URDF error lies in the text (-1: nowhere in particular).
    std::optional<int> errorOffset;
};

namespace {

// Takes package and options by value because it runs on a pool thread while the dialog may change
// its own copies or be destroyed. Failures while unpacking, reading or loading become error text
// in the result instead of leaving as exceptions.
std::shared_ptr<ParametricExpansion> expandParametricPreset(PresetPackage package, urdf::SaveOptions options,
                                                            unsigned generation)
{
    // Shared because the struct is move-only through its preset, while a future's result gets
    // passed around by copy.
    auto result = std::make_shared<ParametricExpansion>();
    result->generation = generation;
    try {
        urdf::PresetSerialiser serialiser(std::move(package), std::move(options));
        serialiser.extract();
        QFile file(QString::fromStdString(serialiser.path("model.urdf")));
        if (!file.open(QIODevice::ReadOnly)) {
            result->error = ParametricImportDialog::tr("The preset has no <em>model.urdf</em>");
            return result;
        }
        // Read before loading, so that a URDF that fails to load can still be displayed with its
        // faulty line marked.
        result->text = QString::fromUtf8(file.readAll());
        try {
            result->preset = urdf::Preset::load(serialiser);
        } catch (const rm::UrdfLoadError& e) {
            // Handled apart from the other exceptions because only this one knows an offset; the
            // text stays set beside it.
            result->error = QString::fromUtf8(e.what()).toHtmlEscaped();
            result->errorOffset = e.offset;
        }
    } catch (const std::exception& e) {
        // Unpacking, expanding or loading: the user sees why.
        result->error = QString::fromUtf8(e.what()).toHtmlEscaped();
    } catch (...) {
        result->error = ParametricImportDialog::tr("The preset could not be loaded");
    }
    return result;
}

} // namespace

ParametricImportDialog::ParametricImportDialog(QWidget* parent)
    : QDialog(parent), form_(std::make_unique<Ui::ParametricImportDialog>()), settle_(new QTimer(this))
{
    form_->setupUi(this);
    form_->splitter->setStretchFactor(0, 1);
    form_->splitter->setStretchFactor(1, 0);
    setAttribute(Qt::WA_DeleteOnClose);

    setBackgroundType(tamsor::BackgroundType::SolidColour);
    form_->view->setShowViewCube(false);
    form_->view->setShowGrid(false);

    form_->errorWidget->hide();
    form_->errorIcon->setPixmap(tamsor::icon(tamsor::Icon::Error).pixmap(16, 16));
    form_->busy->hide();
    // Nothing to hand over until a preset has loaded.
    form_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);

    settle_->setSingleShot(true);
    settle_->setInterval(settleMilliseconds);
    connect(settle_, &QTimer::timeout, this, &ParametricImportDialog::update);
    // A result can arrive before the view has its window. showExpansion() then skips the fit, and
    // this connection makes up for it.
    connect(form_->view, &tamsor::OpenCascadeView::initialised, this, [this] {
        form_->view->invalidate();
        form_->view->fitAll();
    });
    connect(form_->parameters, &tamsor::ParameterEditor::changed, this, &ParametricImportDialog::valuesChanged);

    setCodeFont(form_->urdf);
    new UrdfHighlighter(form_->urdf->document());

    // Marks the promise as started before anyone can ask for outcome(), so that the future reads
    // as running until an answer is given.
    outcome_.start();
}

ParametricImportDialog::~ParametricImportDialog()
{
    // The pool task may outlive the dialog. It shares ownership of the flag, so the flag stays
    // valid for it.
    if (cancelRunning_)
        cancelRunning_->store(true);
    // Drops the displays while the view and the bodies they were made from still exist.
    clearPreview();
    // Gone without an answer: the import ends canceled.
    if (!outcome_.future().isFinished()) {
        outcome_.future().cancel();
        outcome_.finish();
    }
}

void ParametricImportDialog::setPackage(const PresetPackage& package)
{
    package_ = package;
    {
        // Keeps the rows from triggering valuesChanged() while they are rebuilt; update() below
        // reloads without the pause.
        const QSignalBlocker blocker(form_->parameters);
        form_->parameters->setParameters(package.metadata.parameters);
    }
    update();
}

void ParametricImportDialog::refreshPackage(const PresetPackage& package)
{
    // Must be read before setParameters() replaces the rows. If width and depth were chosen and
    // the new package declares width and height, only width is carried over.
    const boost::json::object chosen = form_->parameters->values();
    package_ = package;
    {
        const QSignalBlocker blocker(form_->parameters);
        form_->parameters->setParameters(package.metadata.parameters);
        boost::json::object kept;
        for (const tamsor::jsp::Parameter& parameter : package.metadata.parameters) {
            if (const boost::json::value* value = chosen.if_contains(parameter.id))
                kept[parameter.id] = *value;
        }
        form_->parameters->setValues(kept);
    }
    // Read back from the rows instead of using the kept values, so that parameters new to this
    // package are covered by what the editor reports.
    package_->parameterValues = form_->parameters->values();
    update();
}

void ParametricImportDialog::setBackgroundType(tamsor::BackgroundType type)
{
    form_->view->setBackground(palette().color(QPalette::Window), type);
}

// Gives up ownership: afterwards preset() is null and OK stays disabled until another expansion
// loads.
std::unique_ptr<urdf::Preset> ParametricImportDialog::takePreset()
{
    clearPreview();
    form_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    return std::move(preset_);
}

bool ParametricImportDialog::isBusy() const
{
    // Both tests are needed, because valuesChanged() clears running_ while the timer is still
    // waiting.
    return running_ || settle_->isActive();
}

void ParametricImportDialog::update()
{
    // This run already uses the current values, so a pending pause would only repeat it.
    settle_->stop();
    if (!package_) {
        clearPreview();
        return;
    }
    // A newer expansion replaces the running one.
    if (cancelRunning_)
        cancelRunning_->store(true);
    // Each run gets its own flag. Resetting the old one to false could let the superseded run
    // carry on.
    cancelRunning_ = std::make_shared<std::atomic_bool>(false);
    urdf::SaveOptions options = options_;
    options.templates.cancelled = cancelRunning_;
    const unsigned generation = ++generation_;
    setBusy(true);
    running_ = true;
    // The arguments are copied into the task, so later edits of package_ don't reach a run in
    // progress.
    tamsor::thenIn(this,
                   QtConcurrent::run(tamsor::computationPool(), expandParametricPreset, *package_, options, generation),
                   [this](std::shared_ptr<ParametricExpansion> result) { showExpansion(std::move(result)); });
}

void ParametricImportDialog::valuesChanged()
{
    if (!package_)
        return;
    package_->parameterValues = form_->parameters->values();
    // What runs now is for values that are gone.
    ++generation_;
    if (cancelRunning_)
        cancelRunning_->store(true);
    // The abandoned run's result will be dropped by its number, so showExpansion() would not clear
    // this for it.
    running_ = false;
    setBusy(true);
    // Starting an active timer restarts it: changes at 0, 100 and 200 ms lead to one update() at
    // 450 ms.
    settle_->start();
}

// Answers the import once. Accepting with a loaded preset delivers it, accepting without one
// reports ImportDownloadFailed, and any other result reports ImportCancelled. The future is
// finished before the base class closes the dialog, so the destructor finds nothing left to
// cancel.
void ParametricImportDialog::done(int result)
{
    settle_->stop();
    if (cancelRunning_)
        cancelRunning_->store(true);
    if (!outcome_.future().isFinished()) {
        if (result == QDialog::Accepted && preset_)
            outcome_.addResult(std::shared_ptr<urdf::Preset>(takePreset()));
        else if (result == QDialog::Accepted)
            outcome_.setException(PresetException(PresetException::ImportDownloadFailed));
        else
            outcome_.setException(PresetException(PresetException::ImportCancelled));
        outcome_.finish();
    }
    QDialog::done(result);
}

void ParametricImportDialog::showExpansion(std::shared_ptr<ParametricExpansion> result)
{
    if (result->generation != generation_)
        return; // a newer expansion is on its way
    running_ = false;
    setBusy(settle_->isActive());
    // Comes before preset_ is replaced below, since the displays were made from the old preset's
    // bodies.
    clearPreview();
    if (result->text)
        showText(*result->text);
    QString message = result->error;
    if (result->errorOffset)
        markLine(*result->errorOffset);
    if (result->preset) {
        preset_ = std::move(result->preset);
        urdf::World* world = preset_->world.get();
        // These two messages are only hints: the preset is kept and can still be accepted.
        if (!world || world->children().empty())
            message = tr("There's nothing in this preset! (Check <em>model.urdf</em>)");
        else if (descendantsOfType<urdf::Group>(world).empty())
            message = tr("This preset has no JointGroups. (Add some in <em>model.srdf</em>)");
        // A failure to display costs only the preview; preset_ remains available for import.
        try {
            buildPreview();
        } catch (const std::exception& e) {
            clearPreview();
            message = QString::fromUtf8(e.what()).toHtmlEscaped();
        }
    }
    form_->error->setText(message);
    form_->errorWidget->setVisible(!message.isEmpty());
    // A failed expansion leaves preset_ untouched, so OK stays enabled if an earlier one had
    // loaded.
    form_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(preset_ != nullptr);
    // A view without its window yet fits once it has one.
    if (form_->view->isInitialised()) {
        form_->view->invalidate();
        form_->view->fitAll();
    }
    emit reloaded();
}

void ParametricImportDialog::showText(const QString& text)
{
    QScrollBar* bar = form_->urdf->verticalScrollBar();
    // Keeps the reader's place across reloads, clamped to the new length: position 400 with a new
    // maximum of 250 becomes 250.
    const int position = bar->value();
    form_->urdf->setPlainText(text);
    // The old mark would fall on the first line of the new text.
    form_->urdf->setExtraSelections({});
    bar->setValue(std::min(position, bar->maximum()));
}

void ParametricImportDialog::markLine(int offset)
{
    QTextDocument* document = form_->urdf->document();
    QTextCursor cursor(document);
    // An offset outside the document, such as -1, leaves the cursor at the start, so the first
    // line is marked. In "ab\ncd", offset 4 selects positions 3 to 5, the whole second line.
    if (offset >= 0 && offset < document->characterCount())
        cursor.setPosition(offset);
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextEdit::ExtraSelection mark;
    mark.cursor = cursor;
    mark.format.setBackground(QColor(252, 109, 109));
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    form_->urdf->setExtraSelections({mark});
}

void ParametricImportDialog::clearPreview()
{
    preview_.clear();
}

// Needs preset_ to be set and preview_ to be empty, as it appends. If a body throws, the displays
// made so far stay in preview_ for the caller to clear.
void ParametricImportDialog::buildPreview()
{
    const urdf::World* world = preset_->world.get();
    if (!world)
        return;
    const rm::State state(&world->robot());
    for (const urdf::Body* body : descendantsOfType<urdf::Body>(world)) {
        auto display = std::make_unique<BodyDisplay>(form_->view->context(), body);
        display->updateState(state);
        preview_.push_back(std::move(display));
    }
}

void ParametricImportDialog::setBusy(bool busy)
{
    form_->busy->setVisible(busy);
}

void installParametricImportDialog(PresetRemoteSync& sync, std::function<QWidget*()> parentWindow,
                                   tamsor::BackgroundType background)
{
    PresetRemoteSync* owner = &sync;
    sync.setParametricImportFactory(
        [owner, parentWindow = std::move(parentWindow), background](const PresetPackage& package) {
            auto* dialog = new ParametricImportDialog(parentWindow ? parentWindow() : nullptr);
            dialog->setBackgroundType(background);
            // Must precede setPackage(), which starts the first expansion with a copy of these
            // options. They are asked of the synchroniser at each import, not once at
            // installation.
            dialog->setLoadOptions(owner->loadOptions());
            dialog->setPackage(package);
            dialog->show();
            dialog->raise();
            return static_cast<ParametricImportSession*>(dialog);
        });
}

} // namespace editor

#include "moc_parametric_import_dialog.cpp"
