/*
 * Converts a stored rotation matrix to and from the numbers of seven orientation conventions.
 * Picking a convention sets up the fields' ranges, decimals and prefixes and then fills them from
 * the matrix. An edit runs the opposite way and rebuilds the matrix from all the fields, without
 * writing to them. Each case in setFromRotation has its inverse in setFromUi, and the two must be
 * changed together.
 */
#include "widgets/rotation_calculator_dialog.h"

#include "ui_rotation_calculator_dialog.h"

#include "units/units.h"

#include "rm/util/rotation.h"

#include <Eigen/Geometry>

#include <array>

namespace tamsor {

namespace {

constexpr double twoPi = 6.283185307179586;

// Index of the method in the combo box.
enum Method
{
    Rpy = 0,
    AbbWxyz = 1,
    FanucWpr = 2,
    KukaAbc = 3,
    YaskawaRxRyRz = 4,
    KawasakiOat = 5,
    UrRotationVector = 6,
};

struct Prefixes
{
    const char* first;
    const char* second;
    const char* third;
    const char* fourth;
};

// Indexed by Method, so the rows must keep the order of the enum. The fourth prefix is empty where
// the convention has three numbers and the fourth field is hidden.
constexpr std::array<Prefixes, 7> prefixes = {{
    {"R", "P", "Y", ""},
    {"W", "X", "Y", "Z"},
    {"W", "P", "R", ""},
    {"A", "B", "C", ""},
    {"Rx", "Ry", "Rz", ""},
    {"O", "A", "T", ""},
    {"RX", "RY", "RZ", ""},
}};

double toAngle(double radians)
{
    return toDisplay(Quantity::Angle, radians);
}

double fromAngle(double shown)
{
    return fromDisplay(Quantity::Angle, shown);
}

} // namespace

RotationCalculatorDialog::RotationCalculatorDialog(QWidget* parent)
    : QDialog(parent), form(std::make_unique<Ui::RotationCalculatorDialog>())
{
    form->setupUi(this);
    updating = false;
    // Called by hand because filling the combo box in setupUi does not count as the user
    // activating it. The fields are connected only afterwards, so this first fill is not taken for
    // an edit.
    on_method_activated(form->method->currentIndex());
    for (QDoubleSpinBox* box : {form->double1, form->double2, form->double3, form->double4})
        connect(box, &QDoubleSpinBox::valueChanged, this, &RotationCalculatorDialog::setFromUi);
}

RotationCalculatorDialog::~RotationCalculatorDialog() = default;

void RotationCalculatorDialog::setRotation(const Eigen::Matrix3d& rotation)
{
    rotation_ = rotation;
    setFromRotation();
}

void RotationCalculatorDialog::on_method_activated(int index)
{
    // Needed before the ranges change, not just while values are written: a field holding 90 is
    // clamped to 1 when the quaternion range is set, and the resulting signal would overwrite the
    // stored rotation.
    updating = true;
    const std::array<QDoubleSpinBox*, 3> angles = {form->double1, form->double2, form->double3};
    switch (index) {
    case AbbWxyz:
        for (QDoubleSpinBox* box : {form->double1, form->double2, form->double3, form->double4}) {
            // No component of a unit quaternion lies outside this range.
            box->setRange(-1, 1);
            box->setDecimals(9);
        }
        for (QDoubleSpinBox* box : angles)
            box->setSuffix(QString());
        break;
    case UrRotationVector:
        // Radians whatever the display unit: controllers take the vector so.
        for (QDoubleSpinBox* box : angles) {
            box->setRange(-twoPi, twoPi);
            box->setDecimals(4);
            box->setSuffix(QString());
        }
        break;
    default:
        for (QDoubleSpinBox* box : angles) {
            configureSpinBox(box, Quantity::Angle, -twoPi, twoPi);
            // Comes after configureSpinBox so that these decimals are the ones that hold.
            box->setDecimals(3);
        }
        break;
    }
    if (index >= 0 && index < static_cast<int>(prefixes.size())) {
        form->double1->setPrefix(QString::fromLatin1(prefixes[index].first));
        form->double2->setPrefix(QString::fromLatin1(prefixes[index].second));
        form->double3->setPrefix(QString::fromLatin1(prefixes[index].third));
        form->double4->setPrefix(QString::fromLatin1(prefixes[index].fourth));
    }
    form->double4->setVisible(index == AbbWxyz);
    // Must be last, since setValue rounds and clamps to the decimals and range in force. It also
    // clears updating.
    setFromRotation();
}

void RotationCalculatorDialog::setFromRotation()
{
    // Each setValue emits a signal. Unguarded, the first one would rebuild the matrix from one new
    // field and two old ones.
    updating = true;
    const Eigen::Matrix3d& r = rotation_;
    auto show = [this](double first, double second, double third) {
        form->double1->setValue(first);
        form->double2->setValue(second);
        form->double3->setValue(third);
    };
    switch (form->method->currentIndex()) {
    case Rpy: {
        // eulerAngles(0, 1, 2) splits the matrix into turns about X, Y and Z, multiplied in that
        // order.
        const Eigen::Vector3d e = r.eulerAngles(0, 1, 2);
        show(toAngle(e[0]), toAngle(e[1]), toAngle(e[2]));
        break;
    }
    case AbbWxyz: {
        const Eigen::Quaterniond q(r);
        show(q.w(), q.x(), q.y());
        form->double4->setValue(q.z());
        break;
    }
    case FanucWpr:
    case YaskawaRxRyRz: {
        // The split is Z, Y, X, but the fields show the X angle first, hence the reversed order. A
        // quarter turn about Z reads 0, 0, 90 in degrees here and 90, 0, 0 in the KukaAbc case,
        // which uses the same split unreversed.
        const Eigen::Vector3d e = r.eulerAngles(2, 1, 0);
        show(toAngle(e[2]), toAngle(e[1]), toAngle(e[0]));
        break;
    }
    case KukaAbc: {
        const Eigen::Vector3d e = r.eulerAngles(2, 1, 0);
        show(toAngle(e[0]), toAngle(e[1]), toAngle(e[2]));
        break;
    }
    case KawasakiOat: {
        // Turns about Z, then Y, then Z again; the third angle is not about X.
        const Eigen::Vector3d e = r.eulerAngles(2, 1, 2);
        show(toAngle(e[0]), toAngle(e[1]), toAngle(e[2]));
        break;
    }
    case UrRotationVector: {
        const Eigen::AngleAxisd angleAxis{Eigen::Quaterniond(r)};
        // The vector's direction is the axis and its length the angle in radians, so no rotation
        // gives three zeros.
        const Eigen::Vector3d v = angleAxis.angle() * angleAxis.axis();
        show(v[0], v[1], v[2]);
        break;
    }
    default:
        break;
    }
    updating = false;
}

void RotationCalculatorDialog::setFromUi()
{
    if (updating)
        return;
    // Converted from the display unit for the angle conventions. The quaternion and rotation
    // vector cases read the fields again, since their numbers carry no display unit.
    const double d1 = fromAngle(form->double1->value());
    const double d2 = fromAngle(form->double2->value());
    const double d3 = fromAngle(form->double3->value());
    switch (form->method->currentIndex()) {
    case Rpy:
        rotation_ = rm::rotationFromEulerXyz(d1, d2, d3);
        break;
    case AbbWxyz: {
        Eigen::Quaterniond q(form->double1->value(), form->double2->value(), form->double3->value(),
                             form->double4->value());
        const double squaredNorm = q.squaredNorm();
        // All zeros name no rotation; keep the last one rather than invent one.
        if (squaredNorm == 0.0)
            return;
        // A unit quaternion goes in untouched, so that it gives exactly its matrix.
        if (squaredNorm != 1.0)
            q.normalize();
        rotation_ = q.toRotationMatrix();
        break;
    }
    case FanucWpr:
    case YaskawaRxRyRz:
        // Takes the fields back to front, undoing the reversal in setFromRotation.
        rotation_ = rm::rotationFromEulerZyx(d3, d2, d1);
        break;
    case KukaAbc:
        rotation_ = rm::rotationFromEulerZyx(d1, d2, d3);
        break;
    case KawasakiOat: {
        // The product Z, Y, Z matches the split made by eulerAngles(2, 1, 2).
        const Eigen::Quaterniond q = Eigen::Quaterniond(Eigen::AngleAxisd(d1, Eigen::Vector3d::UnitZ()))
                                     * Eigen::Quaterniond(Eigen::AngleAxisd(d2, Eigen::Vector3d::UnitY()))
                                     * Eigen::Quaterniond(Eigen::AngleAxisd(d3, Eigen::Vector3d::UnitZ()));
        rotation_ = q.toRotationMatrix();
        break;
    }
    case UrRotationVector: {
        const Eigen::Vector3d v(form->double1->value(), form->double2->value(), form->double3->value());
        const double angle = v.norm();
        // A zero vector has no direction, and dividing by its length would give NaN. With angle 0
        // the zero axis yields the identity. A vector of 0, 0, 1.5708 gives a quarter turn about
        // Z.
        const Eigen::Vector3d axis = v.squaredNorm() > 0 ? Eigen::Vector3d(v / angle) : Eigen::Vector3d::Zero();
        rotation_ = Eigen::AngleAxisd(angle, axis).toRotationMatrix();
        break;
    }
    default:
        break;
    }
}

} // namespace tamsor

#include "moc_rotation_calculator_dialog.cpp"
