#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

class QDoubleSpinBox;
class QLabel;

namespace editor {

class Document;

namespace Ui {
class CreateRobotDialog;
}

// Builds a six-axis serial robot (base, six revolute joints, flange) from its
// dimensions and joint limits and adds it under the world in one undo step.
// Values are typed in display units and stored in internal ones.
class CreateRobotDialog : public QDialog
{
    Q_OBJECT

public:
    CreateRobotDialog(Document* document, QWidget* parent = nullptr);
    ~CreateRobotDialog() override;

public slots:
    // Relabels the six joint rows after the prefix.
    void on_prefix_textChanged(const QString& prefix);
    void on_buttonBox_accepted();

private:
    std::unique_ptr<Ui::CreateRobotDialog> form_;
    Document* document_;
    std::vector<QLabel*> jointLabels_;
    std::vector<QDoubleSpinBox*> minimumBoxes_;
    std::vector<QDoubleSpinBox*> maximumBoxes_;
    std::vector<QDoubleSpinBox*> velocityBoxes_;
};

} // namespace editor
