#include "widgets/aggregate_progress_dialog.h"

#include "widgets/progress_widgets.h"

#include "rm/util/progress_reporter.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tamsor {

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

    subscriptions.push_back(attachProgressBar(*reporter, bar));
    const auto* steps = dynamic_cast<const rm::AggregateProgressReporter*>(reporter);
    pages->setVisible(steps != nullptr);
    if (!steps)
        return;

    const std::vector<rm::ProgressReporter*>& children = steps->reporters();
    const int count = static_cast<int>(children.size());
    auto showStep = LatestProgress<int>::create(pages, [this](int& step) { pages->setCurrentIndex(step); });
    for (int i = 0; i < count; ++i) {
        pages->addWidget(ProgressWidget::create(
            tr("%1 (Step %2 of %3)").arg(QString::fromStdString(children[i]->name())).arg(i + 1).arg(count),
            *children[i]));
        // The step is the child that reported last. Its own report says so at
        // once; the aggregate announces a report before it records the step.
        subscriptions.emplace_back(children[i]->addCallback([showStep, i](std::string, int) { showStep->post(i); }),
                                   showStep);
    }
}

} // namespace tamsor
