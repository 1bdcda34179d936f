#include "properties/joint_editors.h"

#include "units/units.h"
#include "widgets/flow_layout.h"
#include "widgets/slider_spin_sync.h"
#include "widgets/spin_box_width.h"
#include "widgets/vector_widget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace editor {

namespace {

constexpr double jointEditorEpsilon = std::numeric_limits<double>::epsilon();

tamsor::Quantity positionQuantity(const urdf::JointLimits& limits)
{
    return static_cast<tamsor::Quantity>(limits.quantity);
}

tamsor::Quantity speedQuantity(const urdf::JointLimits& limits)
{
    return limits.quantity == 2 ? tamsor::Quantity::AngularSpeed : tamsor::Quantity::LinearSpeed;
}

// Suffix, decimals and step of the quantity's display unit, then the range in
// display units. Two decimals would round a finger's 15 mm shown in metres to
// 0.02 m and write that back.
void setUpJointBox(QDoubleSpinBox* box, tamsor::Quantity quantity, double displayMinimum, double displayMaximum)
{
    tamsor::configureSpinBox(box, quantity, 0.0, 0.0);
    box->setRange(displayMinimum, displayMaximum);
}

// A box as wide as a limit of a real joint needs, not as wide as the largest number it takes: the
// text of that range would leave no room for the labels beside it on a narrow page.
void fitTypicalLimits(QDoubleSpinBox* box)
{
    tamsor::fitTypicalValue(box, -99999.999);
}

// The tint of an inverted limit: the field's own base colour drawn towards red, so that the box
// keeps the style's frame and arrows (a style sheet border would replace them) in every theme.
QPalette invertedPalette(const QWidget* box)
{
    QPalette palette = box->palette();
    const QColor base = palette.color(QPalette::Base);
    const QColor red(0xc6, 0x28, 0x28);
    const auto mix = [](int a, int b) { return (a * 3 + b * 2) / 5; };
    palette.setColor(QPalette::Base,
                     QColor(mix(base.red(), red.red()), mix(base.green(), red.green()), mix(base.blue(), red.blue())));
    return palette;
}

// What the box shows, a value being typed included: with keyboard tracking off its value follows
// only once the edit is finished.
double shownValue(const QDoubleSpinBox* box)
{
    QString text = box->text();
    int position = 0;
    if (box->validate(text, position) == QValidator::Acceptable)
        return box->valueFromText(text);
    return box->value();
}

} // namespace

JointAxisWidget::JointAxisWidget(QWidget* parent)
    : QWidget(parent), buttons_(new QButtonGroup(this)), vector_(new tamsor::VectorWidget(this))
{
    buttons_->setExclusive(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // On a narrow panel "Custom" goes below the coordinate axes rather than losing its text.
    auto* row = new tamsor::FlowLayout;
    row->setContentsMargins(2, 0, 2, 0);
    const QString texts[] = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z"), tr("Custom")};
    for (int id = 0; id < 4; ++id) {
        auto* button = new QRadioButton(texts[id], this);
        buttons_->addButton(button, id);
        row->addWidget(button);
    }
    layout->addLayout(row);
    vector_->setNormalised(true);
    vector_->setVisible(false);
    layout->addWidget(vector_);
    connect(buttons_, &QButtonGroup::idClicked, this, &JointAxisWidget::onAxisChanged);
    connect(vector_, &tamsor::VectorWidget::vectorChanged, this, &JointAxisWidget::axisChanged);
}

void JointAxisWidget::setAxis(const Eigen::Vector3d& axis)
{
    Eigen::Index largest = 0;
    const double value = axis.maxCoeff(&largest);
    const bool coordinate =
        std::abs(value - 1.0) < jointEditorEpsilon && std::abs(axis.norm() - 1.0) < jointEditorEpsilon;
    buttons_->button(coordinate ? static_cast<int>(largest) : 3)->setChecked(true);
    vector_->setVector(axis);
    vector_->setVisible(!coordinate);
}

Eigen::Vector3d JointAxisWidget::axis() const
{
    switch (buttons_->checkedId()) {
    case 0:
        return Eigen::Vector3d::UnitX();
    case 1:
        return Eigen::Vector3d::UnitY();
    case 2:
        return Eigen::Vector3d::UnitZ();
    default:
        return vector_->vector();
    }
}

void JointAxisWidget::onAxisChanged(int idx)
{
    vector_->setVisible(idx == 3);
    emit axisChanged();
}

JointLimitsWidget::JointLimitsWidget(QWidget* parent)
    : QWidget(parent), minimum_(new QDoubleSpinBox(this)), maximum_(new QDoubleSpinBox(this)),
      velocity_(new QDoubleSpinBox(this)), unlimited_(new QCheckBox(this)), effort_(new QDoubleSpinBox(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new QGroupBox(tr("Limits"), this);
    layout->addWidget(box);
    form_ = new QFormLayout(box);
    minimum_->setRange(-2147483647, 2147483647);
    maximum_->setRange(-2147483647, 2147483647);
    velocity_->setRange(0, 2147483647);
    velocity_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    unlimited_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    form_->addRow(tr("Minimum"), minimum_);
    form_->addRow(tr("Maximum"), maximum_);
    // The switch has a row of its own below the speed: beside it, on a narrow panel, its text was
    // cut and the speed lost its digits.
    unlimited_->setText(tr("Unlimited"));
    form_->addRow(tr("Velocity"), velocity_);
    form_->addRow(static_cast<QWidget*>(nullptr), unlimited_);
    // A plain number in the unit of the description's <limit>: efforts take no display unit.
    effort_->setRange(0, 2147483647);
    effort_->setDecimals(3);
    form_->addRow(tr("Effort"), effort_);
    for (QDoubleSpinBox* spin : {minimum_, maximum_}) {
        connect(spin, &QDoubleSpinBox::valueChanged, this, &JointLimitsWidget::markInverted);
        // The mark follows the typing too, which the box reports only once it is finished, and a
        // value being typed taken back with Escape.
        if (auto* field = spin->findChild<QLineEdit*>())
            connect(field, &QLineEdit::textChanged, this, &JointLimitsWidget::markInverted);
    }
    for (QDoubleSpinBox* spin : {minimum_, maximum_, velocity_, effort_})
        connect(spin, &QDoubleSpinBox::valueChanged, this, &JointLimitsWidget::limitsChanged);
    connect(velocity_, &QDoubleSpinBox::valueChanged, this, &JointLimitsWidget::showEffort);
    connect(unlimited_, &QCheckBox::toggled, this, [this](bool checked) {
        velocity_->setEnabled(!checked);
        showEffort();
        emit limitsChanged();
    });
    showEffort();
}

void JointLimitsWidget::setLimits(const urdf::JointLimits& limits)
{
    limits_ = limits;
    const tamsor::Quantity q = positionQuantity(limits);
    const tamsor::Quantity v = speedQuantity(limits);
    setUpJointBox(minimum_, q, -2147483647, 2147483647);
    setUpJointBox(maximum_, q, -2147483647, 2147483647);
    setUpJointBox(velocity_, v, 0, 2147483647);
    for (QDoubleSpinBox* box : {minimum_, maximum_, velocity_, effort_})
        fitTypicalLimits(box);
    minimum_->setValue(tamsor::toDisplay(q, limits.lower));
    maximum_->setValue(tamsor::toDisplay(q, limits.upper));
    const bool unlimited = limits.velocity >= unlimitedVelocity;
    const double shown = unlimited ? (limits.quantity == 2 ? 3.141592653589793 : 100.0) : limits.velocity;
    velocity_->setValue(tamsor::toDisplay(v, shown));
    velocity_->setEnabled(!unlimited);
    unlimited_->setChecked(unlimited);
    // Force, or torque about the joint's axis.
    effort_->setSuffix(limits.quantity == 2 ? tr(" N·m") : tr(" N"));
    effort_->setValue(limits.effort);
    shownLower_ = minimum_->value();
    shownUpper_ = maximum_->value();
    shownVelocity_ = velocity_->value();
    shownUnlimited_ = unlimited;
    shownEffort_ = effort_->value();
    markInverted();
    showEffort();
}

void JointLimitsWidget::setLimitOnlyWithVelocity(bool onlyWithVelocity)
{
    limitOnlyWithVelocity_ = onlyWithVelocity;
    showEffort();
}

void JointLimitsWidget::showEffort()
{
    // As the writer decides: a velocity no double exceeds is no limit.
    const bool written = !limitOnlyWithVelocity_ || limits().velocity < std::numeric_limits<double>::max();
    form_->setRowVisible(effort_, written);
}

bool JointLimitsWidget::limitsInverted() const
{
    return shownValue(minimum_) > shownValue(maximum_);
}

void JointLimitsWidget::markInverted()
{
    const bool inverted = limitsInverted();
    if (inverted == markedInverted_)
        return;
    markedInverted_ = inverted;
    for (QDoubleSpinBox* box : {minimum_, maximum_}) {
        // The text field is tinted, the box with its arrows left to the style. An empty palette
        // takes the box's again, also after a change of theme.
        if (auto* field = box->findChild<QLineEdit*>())
            field->setPalette(inverted ? invertedPalette(field) : QPalette());
    }
    // Said in the boxes' tool tips: a note of its own would add a row while the user types.
    const QString tip = inverted ? tr("The minimum is above the maximum: the joint cannot move.") : QString();
    minimum_->setToolTip(tip);
    maximum_->setToolTip(tip);
}

urdf::JointLimits JointLimitsWidget::limits() const
{
    urdf::JointLimits result = limits_;
    const tamsor::Quantity q = positionQuantity(limits_);
    if (minimum_->value() != shownLower_)
        result.lower = tamsor::fromDisplay(q, minimum_->value());
    if (maximum_->value() != shownUpper_)
        result.upper = tamsor::fromDisplay(q, maximum_->value());
    if (effort_->value() != shownEffort_)
        result.effort = effort_->value();
    const bool unlimited = unlimited_->isChecked();
    if (unlimited == shownUnlimited_ && (unlimited || velocity_->value() == shownVelocity_))
        return result; // the velocity as it was given
    result.velocity = unlimited ? unlimitedVelocity : tamsor::fromDisplay(speedQuantity(limits_), velocity_->value());
    return result;
}

JointValueWidget::JointValueWidget(QWidget* parent)
    : QWidget(parent), spinBox_(new QDoubleSpinBox(this)), slider_(new QSlider(Qt::Horizontal, this))
{
    spinBox_->setFixedWidth(75);
    sync_ = new tamsor::SliderSpinSync(slider_, spinBox_, this);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(slider_);
    layout->addWidget(spinBox_);
    auto* zero = new QToolButton(this);
    zero->setText(tr("Zero"));
    layout->addWidget(zero);
    connect(spinBox_, &QDoubleSpinBox::valueChanged, this, &JointValueWidget::changed);
    connect(zero, &QToolButton::clicked, this, [this] {
        spinBox_->setValue(0.0);
        emit changed();
    });
}

void JointValueWidget::setLimits(const urdf::JointLimits& limits)
{
    limits_ = limits;
    const tamsor::Quantity q = positionQuantity(limits);
    setUpJointBox(spinBox_, q, tamsor::toDisplay(q, limits.lower), tamsor::toDisplay(q, limits.upper));
    sync_->sync();
}

void JointValueWidget::setValue(double value)
{
    spinBox_->setValue(tamsor::toDisplay(positionQuantity(limits_), value));
}

double JointValueWidget::value() const
{
    return tamsor::fromDisplay(positionQuantity(limits_), spinBox_->value());
}

} // namespace editor

#include "moc_joint_editors.cpp"
