/*
 * Checks where an item delegate puts a subtitle and when it draws one, by painting rows into
 * images and comparing pixels. Each painting uses the same rectangle, decoration size and font, so
 * a difference between two images comes from the title or the subtitle. The rows to compare are
 * worked out from subtitlePosition(), which a separate test pins by its formula.
 */
#include "widgets/subtitle_delegate.h"

#include "support/qt_application.h"

#include <QImage>
#include <QPainter>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace editor::testing {
namespace {

class SubtitleDelegateTest : public ::testing::Test
{
protected:
    // Paints row 0 of the model into a white image of the item's size.
    QImage paintRow(const QString& title, const QString& subtitle)
    {
        auto* item = new QStandardItem(title);
        // A null subtitle leaves the role unset, while an empty one stores an empty string; both
        // cases have to paint alike.
        if (!subtitle.isNull())
            item->setData(subtitle, Qt::UserRole);
        model.clear();
        // The model takes ownership of the item, and the clear() of the next call deletes it.
        model.appendRow(item);

        QImage image(240, 48, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // Red serves as a marker to show that the delegate puts the pen back.
        painter.setPen(Qt::red);
        delegate.paint(&painter, option(), model.index(0, 0));
        // The delegate restores the painter it was given.
        EXPECT_EQ(painter.pen().color(), QColor(Qt::red));
        return image;
    }

    QStyleOptionViewItem option() const
    {
        QStyleOptionViewItem result;
        result.rect = QRect(0, 0, 240, 48);
        result.decorationSize = QSize(16, 16);
        result.fontMetrics = QFontMetrics(QApplication::font());
        return result;
    }

    // Rows from the subtitle's top (ascent above its baseline) to the image's bottom.
    static bool differBelowTitle(const QImage& a, const QImage& b, int fromRow)
    {
        // Both images must have the same size, as the bounds come from the first one. A start row
        // of 0 compares them whole.
        for (int y = fromRow; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y))
                    return true;
        return false;
    }

    // Comes first so that the application exists before the model and the delegate are built.
    QApplication& app = rw::test::qtApplication();
    QStandardItemModel model;
    SubtitleDelegate delegate;
};

TEST_F(SubtitleDelegateTest, subtitleSitsBelowTheMiddleAfterTheDecoration)
{
    QStyleOptionViewItem o = option();
    o.rect = QRect(5, 10, 200, 41);
    o.decorationSize = QSize(32, 32);
    const QPoint p = SubtitleDelegate::subtitlePosition(o);
    EXPECT_EQ(p.x(), 5 + 9 + 32);
    // The height of 41 is halved to 20 and the sum is cut to a whole number: a font height of 17
    // gives 10 + 20 + 25.5, so 55.
    EXPECT_EQ(p.y(), static_cast<int>(10 + 20 + 1.5 * o.fontMetrics.height()));
}

TEST_F(SubtitleDelegateTest, drawsTheUserRoleTextOnlyWhenThereIsOne)
{
    const QImage plain = paintRow("Panda", QString());
    const QImage empty = paintRow("Panda", QString(""));
    const QImage withSubtitle = paintRow("Panda", "Seven-axis arm");

    const QPoint baseline = SubtitleDelegate::subtitlePosition(option());
    // The position is a baseline, so the text starts one ascent higher.
    const int subtitleTop = baseline.y() - option().fontMetrics.ascent();
    EXPECT_EQ(plain, empty);
    EXPECT_TRUE(differBelowTitle(plain, withSubtitle, subtitleTop));
    // The title line itself is drawn alike.
    EXPECT_FALSE(differBelowTitle(plain.copy(0, 0, 240, subtitleTop), withSubtitle.copy(0, 0, 240, subtitleTop), 0));
}

} // namespace
} // namespace editor::testing
