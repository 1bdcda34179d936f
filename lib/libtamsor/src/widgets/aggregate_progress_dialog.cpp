#include "widgets/aggregate_progress_dialog.h"

#include "widgets/progress_widgets.h"

#include "rm/util/progress_reporter.h"

#include <QDialogButtonBox>
#include <QStringList>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <atomic>
#include <cstdint>
#include <memory>

namespace tamsor {

namespace {

struct StepReport
{
    int step = -1;
    int value = 0;
};

} // namespace

AggregateProgressDialog::AggregateProgressDialog(QWidget* parent)
    : QDialog(parent), label(new QLabel(this)), bar(new FormatProgressBar(this)), pages(new QStackedWidget(this)),
      buttons(new QDialogButtonBox(QDialogButtonBox::Cancel, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(bar);
    layout->addWidget(pages);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &AggregateProgressDialog::canceled);
    resize(400, 300);
}

AggregateProgressDialog::~AggregateProgressDialog()
{
    attachTo(nullptr);
}

void AggregateProgressDialog::reject()
{
    emit canceled();
}

void AggregateProgressDialog::setLabelText(const QString& text)
{
    label->setText(text);
}

void AggregateProgressDialog::attachTo(const rm::ProgressReporter* reporter)
{
    subscriptions.clear();
    // Pages of an earlier reporter have nothing left to show.
    while (pages->count() > 0) {
        QWidget* page = pages->widget(0);
        pages->removeWidget(page);
        delete page;
    }
    if (!reporter)
        return;

    const auto* steps = dynamic_cast<const rm::AggregateProgressReporter*>(reporter);
    pages->setVisible(steps != nullptr);
    if (!steps) {
        subscriptions.push_back(attachProgressBar(*reporter, bar));
        return;
    }

    // Every subscriber costs the reporting thread time on every report, and
    // the aggregate tells its subscribers three times per report of a step,
    // before it has recorded which step reported. So the dialog listens to
    // the steps alone, through their pages' subscriptions: a step's report
    // names the step and, the aggregate having taken it in first, carries the
    // aggregate's new value. The aggregate's message names that step.
    const std::vector<rm::ProgressReporter*>& children = steps->reporters();
    const int count = static_cast<int>(children.size());
    QStringList names;
    for (const rm::ProgressReporter* child : children)
        names.append(QString::fromStdString(child->name()));
    bar->setRange(0, steps->maximum());
    auto overall = LatestProgress<StepReport>::create(this, [this, names](StepReport& report) {
        if (report.step < 0 || report.step >= names.size())
            return;
        bar->setTextStatus(names[report.step]);
        bar->setValue(report.value);
        pages->setCurrentIndex(report.step);
    });
    // The step and the aggregate's whole percent change a few hundred times
    // per job, however often the steps report: a report that would change
    // neither leaves the dialog alone. The last key sent is written under the
    // sink's lock, so it always matches what the dialog will show.
    auto sent = std::make_shared<std::atomic<std::uint64_t>>(~std::uint64_t(0));
    for (int i = 0; i < count; ++i) {
        auto alsoOnReport = [overall, sent, steps, i] {
            const int value = steps->value();
            const std::uint64_t key = (std::uint64_t(std::uint32_t(i)) << 32) | std::uint32_t(value);
            if (sent->load(std::memory_order_relaxed) == key)
                return;
            overall->update([&](StepReport& latest) {
                latest = {i, value};
                sent->store(key, std::memory_order_relaxed);
            });
        };
        pages->addWidget(ProgressWidget::create(tr("%1 (Step %2 of %3)").arg(names[i]).arg(i + 1).arg(count),
                                                *children[i], alsoOnReport));
    }
    subscriptions.emplace_back(nullptr, overall);
}

} // namespace tamsor

#include "moc_aggregate_progress_dialog.cpp"
