#include "widgets/ignore_mouse_widget.h"

#include "support/qt_application.h"

#include <QStackedLayout>

#include <gtest/gtest.h>

namespace editor {
namespace {

// A view beneath an overlay, both filling the host, as the main window stacks them.
struct IgnoreMouseStack
{
    IgnoreMouseStack()
    {
        auto* layout = new QStackedLayout(&host);
        layout->setStackingMode(QStackedLayout::StackAll);
        layout->addWidget(overlay);
        layout->addWidget(view);
        overlay->raise();
        host.resize(400, 300);
    }

    bool hitsView(QPoint point) const { return host.childAt(point) == view; }

    QWidget host;
    IgnoreMouseWidget* overlay = new IgnoreMouseWidget(&host);
    QWidget* view = new QWidget(&host);
};

TEST(IgnoreMouseWidget, onlyItsChildrenTakeTheMouse)
{
    rw::test::qtApplication();
    IgnoreMouseStack stack;
    auto* tool = new QWidget(stack.overlay);
    tool->setGeometry(10, 10, 50, 20);
    stack.host.show();

    EXPECT_EQ(stack.host.childAt(20, 15), tool);
    EXPECT_TRUE(stack.hitsView(QPoint(200, 150)));
    EXPECT_TRUE(stack.hitsView(QPoint(70, 15)));

    // A child that grows or moves later takes its new area; a hidden one gives its area back.
    tool->setGeometry(10, 10, 100, 20);
    EXPECT_EQ(stack.host.childAt(90, 15), tool);
    tool->move(200, 200);
    EXPECT_TRUE(stack.hitsView(QPoint(20, 15)));
    EXPECT_EQ(stack.host.childAt(210, 210), tool);
    tool->hide();
    EXPECT_TRUE(stack.hitsView(QPoint(210, 210)));
}

TEST(IgnoreMouseWidget, withoutChildrenEveryClickFallsThrough)
{
    rw::test::qtApplication();
    IgnoreMouseStack stack;
    stack.host.show();
    for (const QPoint point : {QPoint(0, 0), QPoint(200, 150), QPoint(399, 299)})
        EXPECT_TRUE(stack.hitsView(point)) << point.x() << "," << point.y();
}

} // namespace
} // namespace editor
