#pragma once

#include "properties/named_element_widget.h"

class QDialog;
class QPushButton;

namespace editor {

namespace urdf {
class Calibration;
}

// The page of a calibration: a button that opens the table of its
// measurements (names, poses, recorded joint values) in a window of its own.
class CalibrationWidget : public NamedElementWidget
{
    Q_OBJECT

public:
    explicit CalibrationWidget(QWidget* parent = nullptr);

    QPushButton* tableButton() const { return tableButton_; }
    // What the button does: a new dialog each time, deleted when it closes.
    QDialog* openMeasurements();

private:
    QPushButton* tableButton_;
};

// The dialog over a calibration's measurements. It deletes itself when it
// closes, and closes when the document, the calibration or an ancestor of it
// goes away.
QDialog* createMeasurementsDialog(Document* document, urdf::Calibration* calibration, QWidget* parent);

} // namespace editor
