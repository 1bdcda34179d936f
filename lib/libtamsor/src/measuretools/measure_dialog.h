#pragma once

#include "occ/displayed_object.h"

#include <QDialog>

#include <AIS_InteractiveObject.hxx>
#include <NCollection_List.hxx>
#include <SelectMgr_Filter.hxx>
#include <StdSelect_BRepOwner.hxx>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace tamsor {

class MeasureSelectionWidget;
class OpenCascadeView;
class Simulation;

// Measures between two sub-shapes picked in a 3D view: the minimum distance
// with its components in a chosen reference frame, drawn as a segment, or the
// angle between two planar faces that are not parallel. While it exists it
// takes over the view's picking (sub-shape modes and a shape-type filter) and
// gives exactly that back when it goes. Deletes itself when closed.
class MeasureDialog : public QDialog
{
    Q_OBJECT

public:
    MeasureDialog(OpenCascadeView* view, Simulation* simulation, QWidget* parent = nullptr);
    ~MeasureDialog() override;

    // A reference frame: the world without a link name.
    void addFrame(const QString& text, const std::optional<std::string>& linkName = std::nullopt);

    QComboBox* relativeBox() const { return relative_; }
    QLabel* hintLabel() const { return hint_; }
    QLabel* frameNote() const { return frameNote_; }
    QGroupBox* firstGroup() const { return selection1_; }
    QGroupBox* secondGroup() const { return selection2_; }
    QGroupBox* resultGroup() const { return result_; }
    QStackedWidget* resultStack() const { return resultStack_; }
    QDoubleSpinBox* distanceBox() const { return resultDistance_; }
    QDoubleSpinBox* resultX() const { return resultX_; }
    QDoubleSpinBox* resultY() const { return resultY_; }
    QDoubleSpinBox* resultZ() const { return resultZ_; }
    QDoubleSpinBox* angleBox() const { return resultAngle_; }
    MeasureSelectionWidget* firstSelectionWidget() const { return firstWidget_; }
    MeasureSelectionWidget* secondSelectionWidget() const { return secondWidget_; }
    const opencascade::handle<StdSelect_BRepOwner>& firstSelection() const { return first_; }
    const opencascade::handle<StdSelect_BRepOwner>& secondSelection() const { return second_; }
    std::size_t presentationCount() const { return presentations_.size(); }
    // The last distance computation failed: its box shows a dash.
    bool distanceFailed() const { return distanceFailed_; }

public slots:
    void remeasure();
    void select();
    void on_clear_clicked();
    void on_relative_currentIndexChanged(int index);

private:
    void buildForm();
    void measureDistance(const gp_Trsf& reference);

    OpenCascadeView* view_;
    Simulation* simulation_;
    opencascade::handle<StdSelect_BRepOwner> first_;
    opencascade::handle<StdSelect_BRepOwner> second_;
    MeasureSelectionWidget* firstWidget_;
    MeasureSelectionWidget* secondWidget_;
    std::vector<DisplayedObject> presentations_;
    std::vector<std::pair<opencascade::handle<AIS_InteractiveObject>, NCollection_List<int>>> savedModes_;
    // The filter this dialog added, and only that one is removed again.
    opencascade::handle<SelectMgr_Filter> filter_;
    bool distanceFailed_ = false;

    QComboBox* relative_ = nullptr;
    QToolButton* clear_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* frameNote_ = nullptr;
    QGroupBox* selection1_ = nullptr;
    QGroupBox* selection2_ = nullptr;
    QGroupBox* result_ = nullptr;
    QStackedWidget* resultStack_ = nullptr;
    QDoubleSpinBox* resultDistance_ = nullptr;
    QDoubleSpinBox* resultX_ = nullptr;
    QDoubleSpinBox* resultY_ = nullptr;
    QDoubleSpinBox* resultZ_ = nullptr;
    QDoubleSpinBox* resultAngle_ = nullptr;
};

} // namespace tamsor
