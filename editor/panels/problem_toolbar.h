#pragma once

#include "document/document_panel.h"
#include "validation/cell_validation.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QToolBar>

#include <functional>
#include <vector>

class QAction;

namespace editor {

class ProblemsDialog;

// The "Problems" toolbar: one action that sums up the newest validation of
// the attached document and brings up its Cell Problems dialog. Every change
// of the document asks for a run over a copy of the project on the global
// thread pool; requests made while a run is in flight are folded into one
// that starts, on the newest state, when that run ends.
class ProblemToolbar : public QToolBar, public DocumentPanel
{
    Q_OBJECT

public:
    explicit ProblemToolbar(QWidget* parent = nullptr);
    ~ProblemToolbar() override;

    void setDocument(Document* document) override;
    Document* document() const { return document_; }

    // Asked on the GUI thread as each run starts (the application reads its
    // preferences there); without one, runs take the default options.
    void setOptionsProvider(std::function<validation::ValidationOptions()> provider)
    {
        optionsProvider_ = std::move(provider);
    }

    QAction* action() const { return action_; }
    ProblemsDialog* dialog() const;
    // Runs started since the toolbar was made; for tests and benchmarks.
    int runsStarted() const { return runsStarted_; }
    bool isRunning() const { return running_; }

    // The action's text for these findings, e.g. "2 Problems, 1 Suggestion".
    static QString summaryText(const std::vector<validation::Failure>& failures);

public slots:
    void update();
    void showResults();

private:
    void startRun();
    void showIdle();

    Document* document_ = nullptr;
    QAction* action_;
    QPointer<ProblemsDialog> dialog_;
    QFutureWatcher<std::vector<validation::Failure>>* watcher_;
    std::function<validation::ValidationOptions()> optionsProvider_;
    QMetaObject::Connection modifiedConnection_;
    bool running_ = false;
    bool pending_ = false;
    int runsStarted_ = 0;
    // Rises with every attach or detach; a run remembers the value it started under.
    int generation_ = 0;
    int runGeneration_ = -1;
    QString idleToolTip_;
};

} // namespace editor
