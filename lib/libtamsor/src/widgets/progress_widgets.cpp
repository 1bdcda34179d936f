/*
 * Shows progress made on worker threads in widgets, either as a single bar or as a painted list of
 * bars. A reporter's callback writes into a LatestProgress sink on the reporting thread, and the
 * sink later applies the newest report on the widget's thread. ProgressWidget::create picks the
 * display by the reporter's type and keeps the subscription, which cuts the connection when the
 * page goes. The sinks also drive the shared atomic counters behind progressUpdateCounts.
 */
#include "widgets/progress_widgets.h"

#include "rm/util/progress_reporter.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <string>

namespace tamsor {

namespace {

std::atomic<int> pendingUpdates{0};
std::atomic<int> peakUpdates{0};
std::atomic<int> busyWidgets{0};

struct BarReport
{
    std::string message;
    int value = 0;
};

} // namespace

namespace progress_delivery {

void queued()
{
    const int now = ++pendingUpdates;
    int peak = peakUpdates.load();
    // Raises the peak without a lock. With now at 3 and a peak of 2 the exchange stores 3; if
    // another thread has stored 4 meanwhile, the failed exchange reloads 4 into peak and the loop
    // ends.
    while (now > peak && !peakUpdates.compare_exchange_weak(peak, now)) {}
}

void delivered()
{
    --pendingUpdates;
}

void scheduled()
{
    // Counted once when a sink leaves Idle and taken back when it returns there, so a resting
    // widget stays busy although its update is no longer pending.
    ++busyWidgets;
}

void idle()
{
    --busyWidgets;
}

} // namespace progress_delivery

ProgressUpdateCounts progressUpdateCounts()
{
    // Three separate loads: while workers report, the numbers need not belong to the same instant.
    return {pendingUpdates.load(), peakUpdates.load(), busyWidgets.load()};
}

void resetProgressUpdatePeak()
{
    // Starts from the updates still queued, not from zero, as these count towards the new peak
    // too.
    peakUpdates.store(pendingUpdates.load());
}

FormatProgressBar::~FormatProgressBar() = default;

void FormatProgressBar::setTextStatus(const QString& status)
{
    // Only %1 is filled in here; %p stays in the format for QProgressBar to replace with the
    // percentage at each value.
    setFormat(tr("%1 (%p%)").arg(status));
}

ProgressSubscription attachProgressBar(const rm::ProgressReporter& reporter, FormatProgressBar* bar,
                                       const std::function<void()>& alsoOnReport)
{
    bar->setRange(0, reporter.maximum());
    // The bare bar pointer is enough: the sink detaches when the bar is destroyed and applies
    // reports only on the bar's thread.
    auto sink = LatestProgress<BarReport>::create(bar, [bar](BarReport& report) {
        bar->setTextStatus(QString::fromStdString(report.message));
        bar->setValue(report.value);
    });
    auto handle = reporter.addCallback([sink, alsoOnReport](std::string message, int value) {
        sink->update([&](BarReport& latest) {
            // Swapping keeps the time under the spin lock short; the replaced text is freed with
            // the callback's parameter, after the lock is released.
            latest.message.swap(message);
            latest.value = value;
        });
        if (alsoOnReport)
            alsoOnReport();
    });
    return {std::move(handle), std::move(sink)};
}

AggregateProgressWidget::AggregateProgressWidget(QWidget* parent) : QWidget(parent) {}

AggregateProgressWidget::~AggregateProgressWidget() = default;

QSize AggregateProgressWidget::sizeHint() const
{
    return {preferredWidth, rowHeight * static_cast<int>(rows_.size())};
}

void AggregateProgressWidget::setStatus(const QList<ProgressInfo>& rows)
{
    rows_ = rows;
    update();
    // Inside the resizable scroll area this makes a long list scroll instead of being squeezed:
    // four rows ask for 128 pixels.
    setMinimumHeight(rowHeight * static_cast<int>(rows_.size()));
}

void AggregateProgressWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect content = rect().adjusted(margin, margin, -margin, -margin);
    const QFontMetrics metrics(QApplication::font());
    int labelWidth = 0;
    for (const ProgressInfo& row : rows_)
        labelWidth = std::max(labelWidth, metrics.boundingRect(row.name).width());
    labelWidth += margin;

    for (int j = 0; j < static_cast<int>(rows_.size()); ++j) {
        const ProgressInfo& row = rows_[j];
        style()->drawItemText(&painter, QRect(margin, margin + j * rowHeight, labelWidth, rowHeight), Qt::AlignCenter,
                              palette(), true, row.name);
        QStyleOptionProgressBar bar;
        bar.initFrom(this);
        // Bars start right of the widest name and end at the right margin. In a widget 300 wide
        // with a widest name of 80, labelWidth is 86, so the bar runs from 92 over 202 pixels to
        // 294.
        bar.rect = QRect(labelWidth + margin, j * rowHeight + margin, content.width() - labelWidth, rowHeight);
        bar.minimum = 0;
        bar.maximum = row.maximum;
        bar.progress = row.value;
        bar.text = row.status;
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        bar.state |= QStyle::State_Enabled;
        bar.direction = QApplication::layoutDirection();
        style()->drawControl(QStyle::CE_ProgressBar, &bar, &painter, this);
    }
}

ProgressWidget::~ProgressWidget()
{
    // Ends the reports first, since the aggregate taken out below lives on until the event loop
    // deletes it.
    subscriptions.clear();
    // Out of the scroll area, which would delete it at once with the page.
    if (scrollArea && scrollArea->widget() == aggregate)
        scrollArea->takeWidget()->deleteLater();
}

ProgressWidget* ProgressWidget::create(const QString& label, const rm::ProgressReporter& reporter,
                                       const std::function<void()>& alsoOnReport)
{
    auto* page = new ProgressWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(label, page));

    if (const auto* steps = dynamic_cast<const rm::AggregateProgressReporter*>(&reporter)) {
        page->scrollArea = new QScrollArea(page);
        page->scrollArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        page->scrollArea->setWidgetResizable(true);
        page->aggregate = new AggregateProgressWidget;
        // The aggregate was made without a parent; from here the scroll area owns it.
        page->scrollArea->setWidget(page->aggregate);
        layout->addWidget(page->scrollArea);

        AggregateProgressWidget* rows = page->aggregate;
        auto sink = LatestProgress<QList<ProgressInfo>>::create(
            rows, [rows](QList<ProgressInfo>& report) { rows->setStatus(report); });
        // The rows are read when the report is made; the reporters may be gone
        // by the time the widget shows them.
        auto handle = steps->addCallback([sink, steps, alsoOnReport](std::string, int) {
            // Each report carries the complete list of rows, so a sink that keeps only the latest
            // one loses no child's state. It is built before post takes the lock.
            QList<ProgressInfo> report;
            for (const rm::ProgressReporter* child : steps->reporters())
                report.append({QString::fromStdString(child->name()), child->maximum(),
                               QString::fromStdString(child->message()), child->value()});
            sink->post(std::move(report));
            if (alsoOnReport)
                alsoOnReport();
        });
        page->subscriptions.emplace_back(std::move(handle), std::move(sink));
    } else {
        auto* bar = new FormatProgressBar(page);
        page->subscriptions.push_back(attachProgressBar(reporter, bar, alsoOnReport));
        layout->addWidget(bar);
        layout->addStretch();
    }
    return page;
}

} // namespace tamsor

#include "moc_progress_widgets.cpp"
