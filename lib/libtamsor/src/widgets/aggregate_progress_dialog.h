#pragma once

#include "widgets/progress_delivery.h"

#include <QDialog>

#include <vector>

class QDialogButtonBox;
class QLabel;
class QStackedWidget;

namespace rm {
class ProgressReporter;
}

namespace tamsor {

class FormatProgressBar;

// Follows a reporter: its bar shows the overall progress and, for an
// aggregate reporter, one page per step shows the step the work is in.
// Cancel only reports; the owner decides what it stops. Escape and the window's close button report
// the same and leave the dialog up: the owner ends it (hide, done or delete) once the work has stopped.
class AggregateProgressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AggregateProgressDialog(QWidget* parent = nullptr);
    ~AggregateProgressDialog() override;

    // Ends the earlier subscriptions and pages first; null only detaches. The
    // reporter's children must stay the same while it is attached.
    void attachTo(const rm::ProgressReporter* reporter);

    // Reports a cancel, as the Cancel button does; the dialog stays.
    void reject() override;

signals:
    void canceled();

public slots:
    void setLabelText(const QString& text);

private:
    QLabel* label;
    FormatProgressBar* bar;
    QStackedWidget* pages;
    QDialogButtonBox* buttons;
    std::vector<ProgressSubscription> subscriptions;
};

} // namespace tamsor
