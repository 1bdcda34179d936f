#include "widgets/hinted_scroll_area.h"

#include <QScrollBar>

namespace tamsor {

HintedScrollArea::HintedScrollArea(QWidget* parent) : QScrollArea(parent) {}

HintedScrollArea::~HintedScrollArea() = default;

QSize HintedScrollArea::sizeHint() const
{
    const int frame = 2 * frameWidth();
    QSize hint(frame, frame);
    const int h = fontMetrics().height();
    if (!widget())
        hint += QSize(12 * h, 8 * h);
    else if (widgetResizable())
        hint += widget()->sizeHint();
    else
        hint += widget()->size();
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        hint.rwidth() += verticalScrollBar()->sizeHint().width();
    if (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        hint.rheight() += horizontalScrollBar()->sizeHint().height();
    return hint;
}

} // namespace tamsor

#include "moc_hinted_scroll_area.cpp"
