#pragma once

#include <QWidget>

#include <StdSelect_BRepOwner.hxx>
#include <gp_Trsf.hxx>

class QDoubleSpinBox;
class QStackedWidget;

namespace tamsor {

// One pick of the measurement dialog: whether it is a point, a line or a
// face, with the position of a point in the dialog's reference frame or the
// length of an edge, in display units.
class MeasureSelectionWidget : public QWidget
{
public:
    explicit MeasureSelectionWidget(QWidget* parent = nullptr);
    ~MeasureSelectionWidget() override;

    // The page follows the picked sub-shape; null keeps what is shown.
    void setSelection(const opencascade::handle<StdSelect_BRepOwner>& selection);
    // Re-expresses a picked vertex in the frame; anything else stays.
    void setReferenceFrame(const gp_Trsf& reference);

    QStackedWidget* stack() const { return stack_; }
    QDoubleSpinBox* pointX() const { return pointX_; }
    QDoubleSpinBox* pointY() const { return pointY_; }
    QDoubleSpinBox* pointZ() const { return pointZ_; }
    QDoubleSpinBox* lineLength() const { return lineLength_; }

private:
    opencascade::handle<StdSelect_BRepOwner> selection_;
    QStackedWidget* stack_;
    QDoubleSpinBox* pointX_;
    QDoubleSpinBox* pointY_;
    QDoubleSpinBox* pointZ_;
    QDoubleSpinBox* lineLength_;
};

} // namespace tamsor
