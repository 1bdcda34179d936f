/*
 * Answers both size hints from the current page alone, so a large page that is out of view does
 * not hold the stack open.
 */
#include "widgets/shrinking_stacked_widget.h"

namespace tamsor {

ShrinkingStackedWidget::ShrinkingStackedWidget(QWidget* parent) : QStackedWidget(parent) {}

QSize ShrinkingStackedWidget::sizeHint() const
{
    const QWidget* page = currentWidget();
    return page ? page->sizeHint() : QSize();
}

QSize ShrinkingStackedWidget::minimumSizeHint() const
{
    const QWidget* page = currentWidget();
    return page ? page->minimumSizeHint() : QSize(0, 0);
}

} // namespace tamsor

#include "moc_shrinking_stacked_widget.cpp"
