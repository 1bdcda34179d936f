/*
 * Keeps a rigid pose and shows it in six spin boxes, which hold rounded numbers in display units.
 * An edit in a field rebuilds the pose from all six and emits transformChanged. A pose from
 * outside or from the calculator goes the other way: it is stored as given and written to the
 * fields with their signals blocked, so that it does not come back rounded. Around these reports,
 * typing tells whether a number is unfinished, and run tells one edit from the next.
 */
#include "widgets/transform_widget.h"

#include "ui_transform_widget.h"

#include "widgets/axis_tint.h"
#include "widgets/finished_values.h"
#include "widgets/rotation_calculator_dialog.h"
#include "widgets/undo_eater.h"

#include "icons/icons.h"
#include "units/units.h"

#include "rm/util/rotation.h"

#include <QEvent>
#include <QLineEdit>
#include <QSignalBlocker>

#include <array>
#include <cmath>
#include <limits>

namespace tamsor {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double posePrecision = 1e-12;

// The order must match fieldValuesFor, since setFieldValues and shows pair the two arrays by
// index.
std::array<QDoubleSpinBox*, 6> allFields(const Ui::TransformWidget& form)
{
    return {form.tx, form.ty, form.tz, form.rx, form.ry, form.rz};
}

// The six numbers that show a pose, in the order of allFields.
std::array<double, 6> fieldValuesFor(const Eigen::Isometry3d& transform)
{
    // The angles are in radians until toDisplay converts them.
    const Eigen::Vector3d angles = rm::eulerXyzFromRotation(transform.linear());
    return {toDisplay(Quantity::Length, transform.translation().x()),
            toDisplay(Quantity::Length, transform.translation().y()),
            toDisplay(Quantity::Length, transform.translation().z()),
            toDisplay(Quantity::Angle, angles[0]),
            toDisplay(Quantity::Angle, angles[1]),
            toDisplay(Quantity::Angle, angles[2])};
}

// A field's text the user has changed and the spin box has not written over since: a value
// being typed. A step or a value set from outside replaces the text.
bool holdsTypedText(const QDoubleSpinBox* field)
{
    const auto* edit = field->findChild<QLineEdit*>();
    return edit && edit->isModified();
}

} // namespace

TransformWidget::TransformWidget(QWidget* parent) : QWidget(parent), form(std::make_unique<Ui::TransformWidget>())
{
    // setupUi also connects the on_..._clicked slots by name, so a button and its slot must be
    // renamed together.
    form->setupUi(this);
    // Ranges and first values are set before the fields are connected below, so setting them does
    // not run updateFromFields.
    updateUnits();

    for (QToolButton* button : {form->rx90, form->ry90, form->rz90})
        button->setIcon(icon(Icon::Rotate90));
    form->tZero->setIcon(icon(Icon::ZeroExact));
    form->rZero->setIcon(icon(Icon::ZeroExact));
    form->calculateRotation->setIcon(icon(Icon::RotateMaths));

    auto* eater = new UndoEater(this);
    // Escape takes a typed number back, and the owner's preview of it with it.
    restoreTypedValuesOnEscape(this);
    for (QDoubleSpinBox* field : findChildren<QDoubleSpinBox*>()) {
        field->installEventFilter(eater);
        // The filter installed last runs first, so this widget sees an event before the eater
        // does.
        field->installEventFilter(this);
        connect(field, &QDoubleSpinBox::valueChanged, this, [this, field] { fieldValueChanged(field); });
        connect(field, &QDoubleSpinBox::editingFinished, this, &TransformWidget::fieldEditingFinished);
    }

    updateTheme();
    adjustLayout();
}

TransformWidget::~TransformWidget() = default;

void TransformWidget::setTransform(const Eigen::Isometry3d& transform)
{
    // isApprox scales the tolerance by the smaller norm of the two matrices: for a translation of
    // about 1000, differences up to about 1e-9 count as equal.
    if (!transform.matrix().isApprox(pose.matrix(), posePrecision)) {
        setFieldValues(transform);
        // Stored before the signal, so a slot that calls transform() gets the new pose.
        pose = transform;
        emit transformChanged();
    }
    pose = transform;
}

int TransformWidget::visibleParts() const
{
    // isHidden asks about the part itself. isVisible would also be false while this widget or a
    // parent is not shown, and both bits would then be missing.
    return (form->translation->isHidden() ? 0 : Translation) | (form->rotation->isHidden() ? 0 : Rotation);
}

void TransformWidget::setVisibleParts(int parts)
{
    form->translation->setVisible(parts & Translation);
    form->rotation->setVisible(parts & Rotation);
}

bool TransformWidget::shows(const Eigen::Isometry3d& transform) const
{
    const std::array<double, 6> values = fieldValuesFor(transform);
    const std::array<QDoubleSpinBox*, 6> fields = allFields(*form);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Both through the field's own text, so that both are rounded alike; + 0.0 makes -0 equal 0.
        const auto rounded = [field = fields[i]](double value) {
            return field->valueFromText(field->textFromValue(value)) + 0.0;
        };
        // At two decimals, a pose value of 1.234 and a field at 1.23 both round to 1.23 and count
        // as equal. One differing field settles the answer.
        if (rounded(values[i]) != rounded(fields[i]->value()))
            return false;
    }
    return true;
}

void TransformWidget::fieldValueChanged(QDoubleSpinBox* field)
{
    // Set before the update because transformChanged is emitted inside it, and slots ask isTyping
    // during that call; cleared straight after.
    typing = holdsTypedText(field);
    updateFromFields();
    typing = false;
}

void TransformWidget::fieldEditingFinished()
{
    typing = false;
    updateFromFields();
}

bool TransformWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The filter is installed on the spin boxes only, so the watched object needs no check. The
    // event is just counted and goes on to the field.
    if (event->type() == QEvent::FocusIn)
        ++run;
    return QWidget::eventFilter(watched, event);
}

bool TransformWidget::hasFieldFocus() const
{
    for (const QDoubleSpinBox* field : findChildren<QDoubleSpinBox*>()) {
        if (field->hasFocus())
            return true;
    }
    return false;
}

void TransformWidget::setReadOnly(bool readOnly)
{
    if (readOnly == this->readOnly)
        return;
    this->readOnly = readOnly;
    // The calculator button stays visible, so a read-only pose can still be opened there; its
    // result is then dropped.
    for (QToolButton* button : {form->tZero, form->rZero, form->rx90, form->ry90, form->rz90})
        button->setVisible(!readOnly);
    for (QDoubleSpinBox* field : {form->tx, form->ty, form->tz, form->rx, form->ry, form->rz})
        field->setReadOnly(readOnly);
}

void TransformWidget::quarterTurn(QDoubleSpinBox* field)
{
    // Counted before setValue, which reports the change while it runs, so slots already see the
    // new number.
    ++run;
    // The remainder keeps its sign and the turn is taken in the shown angle,
    // not multiplied onto the matrix: 300 degrees become 30, -100 become -10.
    const double turned = field->value() + toDisplay(Quantity::Angle, pi / 2);
    // In degrees, 270 becomes 360 and wraps to 0. Both the turn and the full circle go through
    // toDisplay, so this holds in any angle unit.
    field->setValue(std::fmod(turned, toDisplay(Quantity::Angle, 2 * pi)));
}

void TransformWidget::on_rx90_clicked()
{
    quarterTurn(form->rx);
}

void TransformWidget::on_ry90_clicked()
{
    quarterTurn(form->ry);
}

void TransformWidget::on_rz90_clicked()
{
    quarterTurn(form->rz);
}

void TransformWidget::on_tZero_clicked()
{
    ++run;
    // Blocks this widget's signal, not the fields': each setValue may still update the pose, but
    // half-zeroed poses go unreported. The call at the end reports the finished one, even if the
    // fields were zero already.
    const bool wasBlocked = blockSignals(true);
    for (QDoubleSpinBox* field : {form->tx, form->ty, form->tz})
        field->setValue(0);
    blockSignals(wasBlocked);
    updateFromFields();
}

void TransformWidget::on_rZero_clicked()
{
    ++run;
    // As in on_tZero_clicked, three field changes make one report.
    const bool wasBlocked = blockSignals(true);
    for (QDoubleSpinBox* field : {form->rx, form->ry, form->rz})
        field->setValue(0);
    blockSignals(wasBlocked);
    updateFromFields();
}

void TransformWidget::on_calculateRotation_clicked()
{
    RotationCalculatorDialog dialog(this);
    dialog.setRotation(pose.linear());
    // readOnly is tested after the dialog closes, which also covers a change made while it was
    // open.
    if (dialog.exec() != QDialog::Accepted || readOnly)
        return;
    ++run;
    // The dialog's rotation is kept exactly; the fields only show it.
    pose.linear() = dialog.rotation();
    const Eigen::Vector3d angles = rm::eulerXyzFromRotation(pose.linear());
    QDoubleSpinBox* const fields[] = {form->rx, form->ry, form->rz};
    for (int i = 0; i < 3; ++i) {
        // Unblocked, setValue would lead to updateFromFields, which would replace the exact
        // rotation with one built from rounded angles.
        const QSignalBlocker blocker(fields[i]);
        fields[i]->setValue(toDisplay(Quantity::Angle, angles[i]));
    }
    update();
    emit transformChanged();
}

void TransformWidget::updateUnits()
{
    // The widest finite range, so that the fields do not clamp a pose.
    constexpr double largest = std::numeric_limits<double>::max();
    for (QDoubleSpinBox* field : {form->tx, form->ty, form->tz})
        configureSpinBox(field, Quantity::Length, -largest, largest);
    for (QDoubleSpinBox* field : {form->rx, form->ry, form->rz})
        configureSpinBox(field, Quantity::Angle, -largest, largest);
    // Written from the pose, because the numbers in the fields may still be in the former unit.
    setFieldValues(pose);
}

void TransformWidget::adjustLayout()
{
    // A width of exactly 350 still stacks the groups.
    const QBoxLayout::Direction direction = width() > 350 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Both layouts turn together, so checking one is enough; nothing is set again while the
    // direction stays the same.
    if (form->horizontalLayout_6->direction() != direction) {
        form->horizontalLayout_2->setDirection(direction);
        form->horizontalLayout_6->setDirection(direction);
    }
    updateGeometry();
}

void TransformWidget::updateTheme()
{
    QDoubleSpinBox* const translation[] = {form->tx, form->ty, form->tz};
    QDoubleSpinBox* const rotation[] = {form->rx, form->ry, form->rz};
    for (int axis = 0; axis < 3; ++axis) {
        // One palette serves the translation and the rotation field of an axis, so the two carry
        // the same tint.
        const QPalette palette = axisTintedPalette(translation[axis]->palette(), axis);
        translation[axis]->setPalette(palette);
        rotation[axis]->setPalette(palette);
    }
}

void TransformWidget::updateFromFields()
{
    const Eigen::Vector3d translation(fromDisplay(Quantity::Length, form->tx->value()),
                                      fromDisplay(Quantity::Length, form->ty->value()),
                                      fromDisplay(Quantity::Length, form->tz->value()));
    // All six fields are read, whichever one changed. The signal below is emitted without
    // comparing poses, so callers that change several fields must block it until the last.
    pose.linear() = rm::rotationFromEulerXyz(fromDisplay(Quantity::Angle, form->rx->value()),
                                             fromDisplay(Quantity::Angle, form->ry->value()),
                                             fromDisplay(Quantity::Angle, form->rz->value()));
    pose.translation() = translation;
    emit transformChanged();
}

void TransformWidget::setFieldValues(const Eigen::Isometry3d& transform)
{
    // The fields show the pose; their rounded echo must not replace it.
    const std::array<double, 6> values = fieldValuesFor(transform);
    const std::array<QDoubleSpinBox*, 6> fields = allFields(*form);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Without the blocker, the first setValue would rebuild the pose from one new number and
        // five old ones.
        const QSignalBlocker blocker(fields[i]);
        fields[i]->setValue(values[i]);
    }
}

void TransformWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The width decides the direction, so it is checked again after each resize.
    adjustLayout();
}

void TransformWidget::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ThemeChange:
        // Queued, so the tint is applied from the event loop after this change has been handled,
        // not in the middle of it.
        QMetaObject::invokeMethod(this, &TransformWidget::updateTheme, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

} // namespace tamsor

#include "moc_transform_widget.cpp"
