#pragma once

#include "domain/snap_settings.h"

#include <QWidget>

class QPushButton;

namespace tamsor {

class PresetNumericInput;

// A compact row editing one snapping record: a checkable "Snap" button, then a
// distance and an angle input with preset steps, shown only while the button
// is checked.
class SnapSettingsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SnapSettingsWidget(QWidget* parent = nullptr);
    ~SnapSettingsWidget() override;

    SnapSettings snapSettings() const;
    // Reports once, however many controls change.
    void setSnapSettings(const SnapSettings& settings);

signals:
    void valuesChanged();

private slots:
    void snapChanged();

private:
    QPushButton* snapButton;
    PresetNumericInput* distanceInput;
    PresetNumericInput* angleInput;
};

} // namespace tamsor
