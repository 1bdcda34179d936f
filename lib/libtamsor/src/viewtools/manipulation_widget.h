#pragma once

#include <Eigen/Geometry>

#include <QWidget>

#include <cstdint>

class QButtonGroup;
class QComboBox;
class QLabel;
class QRadioButton;

namespace tamsor {

class ManipulatorHelper;
class TransformWidget;

// The pose of what is being manipulated as numbers: typed poses are applied through the
// manipulator helper, in the local or the global frame, to the chosen frame of the manipulation.
// A value being typed is only previewed; Return, leaving the field or a step applies it, Escape
// takes it back with its preview, and the numbers then show where the manipulated frame is (also
// after every other change of it).
class ManipulationWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ManipulationWidget(ManipulatorHelper* helper, QWidget* parent = nullptr);

    TransformWidget* transformWidget() const { return transform; }
    QComboBox* frameChoice() const { return frames; }
    QRadioButton* localButton() const { return local; }
    QRadioButton* globalButton() const { return global; }
    // Says "No solution for this pose" while the last pose applied could not be reached.
    QLabel* unreachableLabel() const { return unreachable; }
    // The helper's word on the selection (why it cannot be moved here), hidden while there is none.
    QLabel* noticeLabel() const { return notice; }

public slots:
    void changeUnits();
    void setGlobalTransform(const Eigen::Isometry3d& tf);

private slots:
    void transformFrameChanged();
    void transformTypeChanged(int index);
    void transformChanged();
    void manipulatorTransformChanged();

private:
    void apply(const Eigen::Isometry3d& pose, std::uint64_t editRun);
    void showNotice(const QString& text);

    ManipulatorHelper* helper;
    TransformWidget* transform;
    QComboBox* frames;
    QRadioButton* local;
    QRadioButton* global;
    QButtonGroup* frameGroup;
    QLabel* unreachable;
    QLabel* notice;
    // A typed value is being previewed: the manipulated things may not stand where they are.
    bool previewShown = false;
};

} // namespace tamsor
