#pragma once

#include <QLineEdit>

namespace tamsor {

// A line edit that asks for no more width than its text needs; the editable
// label's editor, so that switching to editing does not widen a row.
class ShrinkingLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit ShrinkingLineEdit(QWidget* parent = nullptr);
    ~ShrinkingLineEdit() override;

    QSize sizeHint() const override;
};

} // namespace tamsor
