#pragma once

#include <QScrollArea>

namespace tamsor {

// A scroll area that asks for the whole size of its content, without the
// upper bound QScrollArea puts on its hint; the layout decides how much it gets.
class HintedScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit HintedScrollArea(QWidget* parent = nullptr);
    ~HintedScrollArea() override;

    QSize sizeHint() const override;
};

} // namespace tamsor
