/*
 * Takes cells through a whole edit with the delegate: create the editor, fill it from the model,
 * place it over the cell and write the value back. Each step works on the box left by the step
 * before, so the order of the calls matters. At the end a changed range is shown to reach an
 * editor created afterwards.
 */
#include "widgets/spin_box_delegate.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QDoubleSpinBox>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include <memory>

namespace tamsor {
namespace {

TEST(SpinBoxDelegateTest, editsCellsWithinItsRange)
{
    test::qtApplicationInCLocale();
    QStandardItemModel model(1, 3);
    model.setData(model.index(0, 0), 150.0);
    model.setData(model.index(0, 1), QStringLiteral("abc"));
    model.setData(model.index(0, 2), 42.5);
    SpinBoxDelegate delegate;
    QWidget parent;
    QStyleOptionViewItem option;
    option.rect = QRect(3, 4, 80, 20);

    // Each row gives the column, the value shown and the value written back. The 150 is clamped to
    // 100 in the box, so writing back changes the cell; "abc" shows as 0 and its cell then holds a
    // double instead of a string.
    const std::tuple<int, double, double> cases[] = {
        {0, 100, 100},  // above the default maximum
        {1, 0, 0},      // not a number
        {2, 42.5, 42.5} // inside the range
    };
    for (const auto& [column, shown, stored] : cases) {
        const QModelIndex index = model.index(0, column);
        // The editor is a child of `parent` but is deleted here first, which also takes it off the
        // parent's list of children.
        std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, option, index));
        auto* box = qobject_cast<QDoubleSpinBox*>(editor.get());
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->hasFrame());
        EXPECT_EQ(box->minimum(), 0);
        EXPECT_EQ(box->maximum(), 100);
        delegate.setEditorData(box, index);
        EXPECT_DOUBLE_EQ(box->value(), shown) << column;
        delegate.updateEditorGeometry(box, option, index);
        EXPECT_EQ(box->geometry(), option.rect);
        delegate.setModelData(box, &model, index);
        EXPECT_EQ(model.data(index).typeId(), QMetaType::Double);
        EXPECT_DOUBLE_EQ(model.data(index).toDouble(), stored) << column;
    }

    delegate.setMinimum(-10);
    delegate.setMaximum(5);
    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, option, model.index(0, 2)));
    auto* box = static_cast<QDoubleSpinBox*>(editor.get());
    EXPECT_EQ(box->minimum(), -10);
    EXPECT_EQ(box->maximum(), 5);
}

} // namespace
} // namespace tamsor
