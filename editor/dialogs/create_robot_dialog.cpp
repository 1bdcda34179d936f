/*
 * Collects dimensions and limits in a form and turns them into a tree of links and joints when the
 * dialog is accepted. The constructor adds one row of boxes per joint and keeps them in parallel
 * vectors, where index i belongs to joint i + 1. Accepting converts the values to internal units,
 * chains each joint to the link before it, places the joints and hands the finished tree to the
 * document.
 */
#include "dialogs/create_robot_dialog.h"

#include "ui_create_robot_dialog.h"

#include "document/document.h"
#include "document/undo_macro.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/world.h"

#include "units/units.h"

#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QUndoStack>

#include <limits>
#include <numbers>

namespace editor {

namespace {

constexpr double pi = std::numbers::pi;
constexpr int jointCount = 6;

// The range is taken in display units, but value is internal and gets converted, so callers can
// pass pi for an angle. The range must be set first: a new spin box runs from 0 to 99.99 and would
// clamp -pi to 0.
QDoubleSpinBox* quantityBox(QWidget* parent, tamsor::Quantity quantity, double minimum, double maximum, double value)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setValue(tamsor::toDisplay(quantity, value));
    box->setSuffix(tamsor::unitSuffix(quantity));
    return box;
}

// The reverse of the conversion in quantityBox; values read from a box go through here before they
// reach the model.
double internal(const QDoubleSpinBox* box, tamsor::Quantity quantity)
{
    return tamsor::fromDisplay(quantity, box->value());
}

Eigen::Isometry3d translation(double x, double y, double z)
{
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    pose.translation() = Eigen::Vector3d(x, y, z);
    return pose;
}

} // namespace

CreateRobotDialog::CreateRobotDialog(Document* document, QWidget* parent)
    : QDialog(parent), form_(std::make_unique<Ui::CreateRobotDialog>()), document_(document)
{
    form_->setupUi(this);
    const QString lengthSuffix = tamsor::unitSuffix(tamsor::Quantity::Length);
    // Only the suffix is set here. The numbers the form starts with stay as they are and count as
    // display units when they are read back.
    for (QDoubleSpinBox* box : {form_->d1, form_->a1, form_->a2, form_->a3, form_->d4, form_->d6})
        box->setSuffix(lengthSuffix);

    // The angle boxes are in effect unbounded, so limits beyond one turn can be typed; only the
    // velocity has a lower bound, 0.
    constexpr double lowest = std::numeric_limits<double>::lowest();
    constexpr double highest = std::numeric_limits<double>::max();
    // Grid rows start at 1; row 0 is not touched here.
    for (int row = 1; row <= jointCount; ++row) {
        auto* label = new QLabel(form_->jointsGroup);
        QDoubleSpinBox* minimum = quantityBox(form_->jointsGroup, tamsor::Quantity::Angle, lowest, highest, -pi);
        QDoubleSpinBox* maximum = quantityBox(form_->jointsGroup, tamsor::Quantity::Angle, lowest, highest, pi);
        QDoubleSpinBox* velocity = quantityBox(form_->jointsGroup, tamsor::Quantity::AngularSpeed, 0, highest, pi);
        form_->gridLayout_2->addWidget(label, row, 0);
        form_->gridLayout_2->addWidget(minimum, row, 1);
        form_->gridLayout_2->addWidget(maximum, row, 2);
        form_->gridLayout_2->addWidget(velocity, row, 3);
        jointLabels_.push_back(label);
        minimumBoxes_.push_back(minimum);
        maximumBoxes_.push_back(maximum);
        velocityBoxes_.push_back(velocity);
    }

    QImage diagram(QStringLiteral(":/diagrams/6-dof.png"));
    // The line art is dark; on a dark background it is shown inverted.
    if (palette().color(backgroundRole()).lightnessF() < 0.25)
        diagram.invertPixels(QImage::InvertRgb);
    form_->diagram->setPixmap(QPixmap::fromImage(diagram));

    // The new labels have no text yet, and the signal comes only when the prefix changes, so the
    // slot is called once by hand.
    on_prefix_textChanged(form_->prefix->text());
}

CreateRobotDialog::~CreateRobotDialog() = default;

void CreateRobotDialog::on_prefix_textChanged(const QString& prefix)
{
    for (std::size_t i = 0; i < jointLabels_.size(); ++i)
        jointLabels_[i]->setText(QStringLiteral("%1joint_%2").arg(prefix).arg(i + 1));
}

void CreateRobotDialog::on_buttonBox_accepted()
{
    using tamsor::Quantity;
    const std::string prefix = form_->prefix->text().toStdString();
    const double d1 = internal(form_->d1, Quantity::Length);
    const double a1 = internal(form_->a1, Quantity::Length);
    const double a2 = internal(form_->a2, Quantity::Length);
    const double a3 = internal(form_->a3, Quantity::Length);
    const double d4 = internal(form_->d4, Quantity::Length);
    const double d6 = internal(form_->d6, Quantity::Length);

    // Built detached; the world renames whatever clashes when the tree joins it.
    std::unique_ptr<urdf::Element> root = std::make_unique<urdf::Link>(prefix + "base_world_link");
    urdf::Joint* baseJoint = root->addChild(std::make_unique<urdf::Joint>(prefix + "base_joint"));
    urdf::Element* previous = baseJoint->addChild(std::make_unique<urdf::Link>(prefix + "base_link"));

    // Plain pointers into the tree, which root owns; they stay valid while the axes and origins
    // are set below.
    std::vector<urdf::Joint*> joints;
    for (int i = 0; i < jointCount; ++i) {
        urdf::JointLimits limits;
        limits.lower = internal(minimumBoxes_[i], Quantity::Angle);
        limits.upper = internal(maximumBoxes_[i], Quantity::Angle);
        limits.velocity = internal(velocityBoxes_[i], Quantity::AngularSpeed);
        limits.quantity = static_cast<std::int32_t>(Quantity::Angle);
        auto joint = std::make_unique<urdf::Joint>(prefix + "joint_" + std::to_string(i + 1));
        joint->setType(urdf::JointType::Revolute);
        joint->setLimits(limits);
        // The link is hung below the joint before the joint itself is moved into the tree. Moving
        // the unique_ptr does not move the objects, so link can serve as the next parent.
        urdf::Link* link = joint->addChild(std::make_unique<urdf::Link>(prefix + "link_" + std::to_string(i + 1)));
        joints.push_back(previous->addChild(std::move(joint)));
        previous = link;
    }

    const Eigen::Vector3d x = Eigen::Vector3d::UnitX();
    const Eigen::Vector3d y = Eigen::Vector3d::UnitY();
    // No rotation is set on these joints, so at zero angles the offsets simply add up. With d1 =
    // 400, a1 = 25, a2 = 455, a3 = 35, d4 = 420 and d6 = 80, joint_6 sits at x = 25 + 420 + 80 =
    // 525 and z = 400 + 455 + 35 = 890 from joint_1.
    joints[0]->setAxis(Eigen::Vector3d::UnitZ());
    joints[1]->setAxis(y);
    joints[1]->setOrigin(translation(a1, 0, d1));
    joints[2]->setAxis(y);
    joints[2]->setOrigin(translation(0, 0, a2));
    joints[3]->setAxis(x);
    joints[3]->setOrigin(translation(0, 0, a3));
    joints[4]->setAxis(y);
    joints[4]->setOrigin(translation(d4, 0, 0));
    joints[5]->setAxis(x);
    joints[5]->setOrigin(translation(d6, 0, 0));

    // The flange's z axis points along link_6's x axis.
    auto flangeJoint = std::make_unique<urdf::Joint>(prefix + "flange_joint");
    // A quarter turn about y carries the z axis onto x.
    flangeJoint->setOrigin(Eigen::Isometry3d(Eigen::AngleAxisd(pi / 2, y)));
    flangeJoint->addChild(std::make_unique<urdf::Link>(prefix + "flange_link"));
    // After the loop previous is link_6.
    previous->addChild(std::move(flangeJoint));

    UndoMacro macro(*document_->undoStack(), tr("Create Robot"));
    document_->addElement(root, document_->project()->world(), -1);
}

} // namespace editor

#include "moc_create_robot_dialog.cpp"
