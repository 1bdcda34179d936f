#pragma once

#include <Eigen/Geometry>

#include <QWidget>

class QButtonGroup;
class QComboBox;
class QRadioButton;

namespace tamsor {

class ManipulatorHelper;
class TransformWidget;

// The pose of what is being manipulated as numbers: typed poses are applied through the
// manipulator helper, in the local or the global frame, to the chosen frame of the manipulation.
class ManipulationWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ManipulationWidget(ManipulatorHelper* helper, QWidget* parent = nullptr);

    TransformWidget* transformWidget() const { return transform; }
    QComboBox* frameChoice() const { return frames; }
    QRadioButton* localButton() const { return local; }
    QRadioButton* globalButton() const { return global; }

public slots:
    void changeUnits();
    void setGlobalTransform(const Eigen::Isometry3d& tf);

private slots:
    void transformFrameChanged();
    void transformTypeChanged(int index);
    void transformChanged();
    void manipulatorTransformChanged();

private:
    ManipulatorHelper* helper;
    TransformWidget* transform;
    QComboBox* frames;
    QRadioButton* local;
    QRadioButton* global;
    QButtonGroup* frameGroup;
};

} // namespace tamsor
