#pragma once

#include <QLayout>

#include <vector>

namespace tamsor {

// Lays its items out left to right at their size hints and starts a new row where the next one
// would not fit, so that a row of buttons on a narrow panel wraps instead of cutting its texts.
// It asks for the width of its widest item and for the height of the rows it took at the width it
// was given last (a first pass at a new width may find it one row short; the next one has it).
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    // The height the rows take at width.
    int heightForWidth(int width) const override;
    // All items in one row.
    QSize sizeHint() const override;
    // The widest item (and the tallest).
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int horizontalGap() const;
    int verticalGap() const;
    // Places the items (when apply) and answers the height they take in rect's width.
    int arrange(const QRect& rect, bool apply) const;

    std::vector<QLayoutItem*> items_;
    // The height the items took when last laid out.
    int arrangedHeight_ = 0;
};

} // namespace tamsor
