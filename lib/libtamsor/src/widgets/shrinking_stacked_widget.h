#pragma once

#include <QStackedWidget>

namespace tamsor {

// A stacked widget sized after the page in view rather than its largest page. Without a page the
// size hint is invalid and the minimum 0 x 0.
class ShrinkingStackedWidget : public QStackedWidget
{
    Q_OBJECT

public:
    explicit ShrinkingStackedWidget(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace tamsor
