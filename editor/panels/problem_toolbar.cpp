#include "panels/problem_toolbar.h"

#include "panels/problems_dialog.h"

#include "cell/project.h"
#include "document/document.h"

#include "concurrent/computation_pool.h"
#include "icons/icons.h"

#include <QAction>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>

namespace editor {

ProblemToolbar::ProblemToolbar(QWidget* parent)
    : QToolBar(tr("Problems"), parent), watcher_(new QFutureWatcher<std::vector<validation::Failure>>(this))
{
    action_ = addAction(tr("No Document"));
    action_->setEnabled(false);
    idleToolTip_ = action_->toolTip();
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(watcher_, &QFutureWatcherBase::finished, this, &ProblemToolbar::showResults);
    connect(action_, &QAction::triggered, this, [this]() {
        if (!dialog_)
            return;
        dialog_->show();
        dialog_->raise();
        dialog_->activateWindow();
    });
}

ProblemToolbar::~ProblemToolbar()
{
    // A run still in flight finishes on its own copy; nothing of it is shown.
    watcher_->disconnect(this);
}

ProblemsDialog* ProblemToolbar::dialog() const
{
    return dialog_;
}

void ProblemToolbar::setDocument(Document* document)
{
    if (document_)
        disconnect(modifiedConnection_);
    document_ = document;
    ++generation_;
    // Whatever runs now belongs to the previous document: its findings are dropped.
    pending_ = false;
    if (dialog_)
        dialog_->deleteLater();
    dialog_ = nullptr;
    if (!document) {
        showIdle();
        return;
    }
    action_->setEnabled(true);
    dialog_ = new ProblemsDialog(document, this);
    modifiedConnection_ = connect(document, &Document::modified, this, &ProblemToolbar::update);
    connect(document, &QObject::destroyed, this, [this, document]() {
        if (document_ == document)
            setDocument(nullptr);
    });
    update();
}

void ProblemToolbar::showIdle()
{
    action_->setEnabled(false);
    action_->setText(tr("No Document"));
    action_->setIcon(QIcon());
    action_->setToolTip(idleToolTip_);
}

void ProblemToolbar::update()
{
    if (!document_)
        return;
    if (running_) {
        // One waiting request stands for any number of edits: it copies the
        // newest state when it starts.
        pending_ = true;
        return;
    }
    startRun();
}

void ProblemToolbar::startRun()
{
    pending_ = false;
    running_ = true;
    ++runsStarted_;
    // Remembered so that a run finishing after a detach or a new document is dropped.
    runGeneration_ = generation_;
    action_->setToolTip(tr("Checking the cell…"));
    // The copy is taken here, on the GUI thread; the task owns it from then on.
    std::shared_ptr<urdf::Project> copy(document_->project()->clone());
    const validation::ValidationOptions options =
        optionsProvider_ ? optionsProvider_() : validation::ValidationOptions();
    watcher_->setFuture(QtConcurrent::run(tamsor::computationPool(), [copy = std::move(copy), options]() mutable {
        std::vector<validation::Failure> failures = validation::validateCell(*copy, options);
        copy.reset();
        return failures;
    }));
}

QString ProblemToolbar::summaryText(const std::vector<validation::Failure>& failures)
{
    int problems = 0;
    int suggestions = 0;
    for (const validation::Failure& failure : failures) {
        if (failure.severity > 0)
            ++problems;
        else
            ++suggestions;
    }
    QStringList parts;
    if (problems > 0)
        parts << (problems == 1 ? tr("%1 Problem") : tr("%1 Problems")).arg(problems);
    else
        parts << tr("No Problems");
    if (suggestions > 0)
        parts << (suggestions == 1 ? tr("%1 Suggestion") : tr("%1 Suggestions")).arg(suggestions);
    return parts.join(QStringLiteral(", "));
}

void ProblemToolbar::showResults()
{
    running_ = false;
    const bool current = document_ && runGeneration_ == generation_;
    if (!current) {
        // A run of a detached or replaced document: its findings go nowhere.
        if (document_)
            startRun();
        return;
    }
    const std::vector<validation::Failure> failures = watcher_->future().result();
    const bool problems = std::any_of(failures.begin(), failures.end(),
                                      [](const validation::Failure& failure) { return failure.severity > 0; });
    action_->setIcon(tamsor::icon(problems ? tamsor::Icon::Warning : tamsor::Icon::Tick));
    action_->setText(summaryText(failures));
    action_->setToolTip(action_->text());
    if (dialog_)
        dialog_->setFailures(failures);
    if (pending_)
        startRun();
}

} // namespace editor

#include "moc_problem_toolbar.cpp"
