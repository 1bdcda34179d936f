#pragma once

#include <Eigen/Core>

#include <QDialog>

#include <memory>

namespace tamsor {

namespace Ui {
class RotationCalculatorDialog;
}

// Shows one rotation in the orientation conventions of common robot
// controllers and takes a rotation typed in any of them. The fields are a view
// of the stored matrix: picking another convention re-expresses the same
// rotation, and only an edited field changes it.
class RotationCalculatorDialog : public QDialog
{
    Q_OBJECT

public:
    explicit RotationCalculatorDialog(QWidget* parent = nullptr);
    ~RotationCalculatorDialog() override;

    // Stored as given, so that accepting without an edit hands back the same bits.
    void setRotation(const Eigen::Matrix3d& rotation);
    // The identity until setRotation.
    const Eigen::Matrix3d& rotation() const { return rotation_; }

public slots:
    void on_method_activated(int index);
    void setFromRotation();
    void setFromUi();

private:
    std::unique_ptr<Ui::RotationCalculatorDialog> form;
    Eigen::Matrix3d rotation_ = Eigen::Matrix3d::Identity();
    // Set while the dialog writes its own fields, whose echoes are no edits.
    bool updating = false;
};

} // namespace tamsor
