#pragma once

#include <Eigen/Geometry>

#include <QWidget>

#include <cstdint>
#include <memory>

class QDoubleSpinBox;

namespace tamsor {

namespace Ui {
class TransformWidget;
}

// Edits one rigid pose as a translation X, Y, Z in the display length unit and
// fixed-axis angles R, P, Y (rotation Rx * Ry * Rz) in the display angle unit,
// with buttons that zero either group, turn one angle by a quarter turn or
// open the rotation calculator. Undo and Redo typed in a field reach the
// application's actions rather than the field; Escape takes a number being
// typed back (and reports the pose it held before).
class TransformWidget : public QWidget
{
    Q_OBJECT

public:
    // Bits of visibleParts.
    enum Part
    {
        Translation = 1,
        Rotation = 2,
    };

    explicit TransformWidget(QWidget* parent = nullptr);
    ~TransformWidget() override;

    // A pose equal to the held one within 1e-12 (relative) changes no field and
    // reports nothing, but is still stored exactly; any other reports once.
    void setTransform(const Eigen::Isometry3d& transform);
    const Eigen::Isometry3d& transform() const { return pose; }

    int visibleParts() const;
    void setVisibleParts(int parts);
    bool hasFieldFocus() const;
    bool isReadOnly() const { return readOnly; }

    // True while transformChanged reports a value that is still being typed (a keystroke). Return,
    // leaving the field, an arrow key, the wheel, the buttons and setTransform report complete values.
    bool isTyping() const { return typing; }
    // The same number for the changes of one field while it keeps the focus; a new one when a field
    // gains the focus or a button changes the pose. Tells one edit from the next.
    std::uint64_t editRun() const { return run; }
    // Whether the fields show the pose, to their decimals in the display units.
    bool shows(const Eigen::Isometry3d& transform) const;

signals:
    void transformChanged();

public slots:
    void setReadOnly(bool readOnly);
    void on_rx90_clicked();
    void on_ry90_clicked();
    void on_rz90_clicked();
    void on_tZero_clicked();
    void on_rZero_clicked();
    void on_calculateRotation_clicked();
    void updateUnits();
    void adjustLayout();

private slots:
    void updateTheme();
    void updateFromFields();
    void setFieldValues(const Eigen::Isometry3d& transform);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void quarterTurn(QDoubleSpinBox* field);
    void fieldValueChanged(QDoubleSpinBox* field);
    void fieldEditingFinished();

    std::unique_ptr<Ui::TransformWidget> form;
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    bool readOnly = false;
    bool typing = false;
    std::uint64_t run = 0;
};

} // namespace tamsor
