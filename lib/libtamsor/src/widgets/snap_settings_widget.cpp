/*
 * Edits a snapping record through a toggle and two numeric inputs. A change in any of the three
 * controls lands in snapChanged, which matches the inputs' visibility to the button and reports
 * the change. Setting a record from code takes the same path with this widget's own signal held
 * back until the end.
 */
#include "widgets/snap_settings_widget.h"

#include "widgets/preset_numeric_input.h"

#include "icons/icons.h"
#include "domain/snap_steps.h"

#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QPushButton>

namespace tamsor {

SnapSettingsWidget::SnapSettingsWidget(QWidget* parent)
    : QWidget(parent), snapButton(new QPushButton(tr("Snap"), this)), distanceInput(new PresetNumericInput(this)),
      angleInput(new PresetNumericInput(this))
{
    snapButton->setIcon(icon(Icon::Magnet));
    distanceInput->setQuantity(Quantity::Length);
    // Negative steps are ruled out here and for the angle below; zero stays valid.
    distanceInput->doubleValidator()->setBottom(0);
    angleInput->setQuantity(Quantity::Angle);
    angleInput->doubleValidator()->setBottom(0);
    snapButton->setCheckable(true);
    distanceInput->setPresets(QList<double>(snapDistanceSteps.begin(), snapDistanceSteps.end()));
    angleInput->setPresets(QList<double>(snapAngleSteps.begin(), snapAngleSteps.end()));

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(snapButton);
    layout->addWidget(distanceInput);
    layout->addWidget(angleInput);

    connect(snapButton, &QPushButton::toggled, this, &SnapSettingsWidget::snapChanged);
    connect(distanceInput, &PresetNumericInput::valueChanged, this, &SnapSettingsWidget::snapChanged);
    connect(angleInput, &PresetNumericInput::valueChanged, this, &SnapSettingsWidget::snapChanged);

    // Hidden with the unchecked button from the start, whether or not the
    // defaults below move an input.
    distanceInput->hide();
    angleInput->hide();
    setSnapSettings(SnapSettings());
}

SnapSettingsWidget::~SnapSettingsWidget() = default;

SnapSettings SnapSettingsWidget::snapSettings() const
{
    // The hidden inputs are read too, so distance and angle survive while snapping is off.
    return {snapButton->isChecked(), distanceInput->value(), angleInput->value()};
}

void SnapSettingsWidget::setSnapSettings(const SnapSettings& settings)
{
    // Blocks this widget's signals, not the controls': snapChanged must still run to show or hide
    // the inputs. Restoring the former state, rather than unblocking, keeps the report below
    // silent for a caller who had blocked the widget.
    const bool wasBlocked = blockSignals(true);
    snapButton->setChecked(settings.enabled);
    distanceInput->setValue(settings.distance);
    angleInput->setValue(settings.angle);
    blockSignals(wasBlocked);
    emit valuesChanged();
}

void SnapSettingsWidget::snapChanged()
{
    const bool snapping = snapButton->isChecked();
    distanceInput->setVisible(snapping);
    angleInput->setVisible(snapping);
    emit valuesChanged();
}

} // namespace tamsor

#include "moc_snap_settings_widget.cpp"
