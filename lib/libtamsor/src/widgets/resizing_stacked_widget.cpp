/*
 * Wraps a stacked layout in a frame and forwards the page calls to it unchanged. The layout
 * answers size queries from the current page alone, and a change of page makes it request a new
 * layout pass, so the surroundings take up the new size. The frame passes the same change on
 * through its own signal.
 */
#include "widgets/resizing_stacked_widget.h"

#include <QStackedLayout>

namespace tamsor {

// A stacked layout that reports the current page's sizes instead of the
// largest page's.
class ResizingStackedLayout : public QStackedLayout
{
    Q_OBJECT

public:
    explicit ResizingStackedLayout(QWidget* parent = nullptr) : QStackedLayout(parent)
    {
        // Connected before the frame adds its own connection, so the cached geometry is dropped
        // before the frame's listeners hear of the new page. update() only posts a layout request,
        // which is handled after both calls.
        connect(this, &QStackedLayout::currentChanged, this, [this] {
            update();
            invalidate();
        });
    }
    ~ResizingStackedLayout() override = default;

    QSize sizeHint() const override
    {
        const QWidget* page = currentWidget();
        return page ? page->sizeHint() : QSize();
    }

    QSize minimumSize() const override
    {
        const QWidget* page = currentWidget();
        return page ? page->minimumSizeHint() : QSize(0, 0);
    }
};

ResizingStackedWidget::ResizingStackedWidget(QWidget* parent) : QFrame(parent), stack(new ResizingStackedLayout)
{
    // The layout was made without a parent; setLayout hands it to the frame, which then deletes
    // it.
    setLayout(stack);
    connect(stack, &QStackedLayout::currentChanged, this, &ResizingStackedWidget::currentChanged);
}

ResizingStackedWidget::~ResizingStackedWidget() = default;

int ResizingStackedWidget::addWidget(QWidget* widget)
{
    return stack->addWidget(widget);
}

int ResizingStackedWidget::insertWidget(int index, QWidget* widget)
{
    return stack->insertWidget(index, widget);
}

void ResizingStackedWidget::removeWidget(QWidget* widget)
{
    // Takes the page out of the layout without deleting it.
    stack->removeWidget(widget);
}

int ResizingStackedWidget::count() const
{
    return stack->count();
}

int ResizingStackedWidget::currentIndex() const
{
    return stack->currentIndex();
}

QWidget* ResizingStackedWidget::currentWidget() const
{
    return stack->currentWidget();
}

QWidget* ResizingStackedWidget::widget(int index) const
{
    return stack->widget(index);
}

void ResizingStackedWidget::setCurrentIndex(int idx)
{
    stack->setCurrentIndex(idx);
}

void ResizingStackedWidget::setCurrentWidget(QWidget* widget)
{
    stack->setCurrentWidget(widget);
}

} // namespace tamsor

#include "resizing_stacked_widget.moc"

#include "moc_resizing_stacked_widget.cpp"
