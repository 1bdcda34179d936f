#pragma once

#include "widgets/progress_delivery.h"

#include <QList>
#include <QMetaType>
#include <QProgressBar>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace rm {
class ProgressReporter;
}

class QScrollArea;

namespace tamsor {

// One row of an aggregate display.
struct ProgressInfo
{
    QString name;
    int maximum = 0;
    QString status;
    int value = 0;
};

// A progress bar that shows a status text in front of the percentage.
class FormatProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    using QProgressBar::QProgressBar;
    ~FormatProgressBar() override;

public slots:
    // Reads "status (42%)".
    void setTextStatus(const QString& status);
};

// Ranges the bar to the reporter's maximum and drives it from its reports.
// `alsoOnReport`, when given, runs on the reporting thread after each report
// has been handed to the bar: one subscription serving two displays, where
// every subscriber costs the worker time.
ProgressSubscription attachProgressBar(const rm::ProgressReporter& reporter, FormatProgressBar* bar,
                                       const std::function<void()>& alsoOnReport = {});

// Paints one labelled bar per row.
class AggregateProgressWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int rowHeight = 32;
    static constexpr int preferredWidth = 128;
    static constexpr int margin = 6;

    explicit AggregateProgressWidget(QWidget* parent = nullptr);
    ~AggregateProgressWidget() override;

    QSize sizeHint() const override;
    const QList<ProgressInfo>& rows() const { return rows_; }

public slots:
    void setStatus(const QList<tamsor::ProgressInfo>& rows);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<ProgressInfo> rows_;
};

// The page of one step: a label over a bar, or over one bar per child when the
// step is itself an aggregate.
class ProgressWidget : public QWidget
{
    Q_OBJECT

public:
    ~ProgressWidget() override;

    // A new page without parent. `alsoOnReport` as for attachProgressBar.
    static ProgressWidget* create(const QString& label, const rm::ProgressReporter& reporter,
                                  const std::function<void()>& alsoOnReport = {});

    AggregateProgressWidget* aggregateWidget() const { return aggregate; }

private:
    ProgressWidget() = default;

    QScrollArea* scrollArea = nullptr;
    AggregateProgressWidget* aggregate = nullptr;
    std::vector<ProgressSubscription> subscriptions;
};

// Widget updates of the progress widgets: queued and not delivered yet, now
// and the most at any time since the last reset (each widget holds at most
// one); and widgets that are not idle yet (an update queued, or resting after
// one with reports possibly waiting).
struct ProgressUpdateCounts
{
    int pending = 0;
    int peak = 0;
    int busy = 0;
};
ProgressUpdateCounts progressUpdateCounts();
void resetProgressUpdatePeak();

} // namespace tamsor

Q_DECLARE_METATYPE(tamsor::ProgressInfo)
