/*
 * Opens the dialog that builds a six-joint robot, fills in its fields and inspects what confirming
 * adds to the document. Values are typed in the current display units and end up in the tree in
 * millimetres and radians. The units are global and are read when the dialog opens, so tests set
 * them before calling open. Confirming appends one chain of links and joints to the world as a
 * single undo step, and the helpers find it there as the last child.
 */
#include "editor/document/document_fixture.h"

#include "constants/editor_resources.h"
#include "dialogs/create_robot_dialog.h"
#include "cell/tree_queries.h"

#include "units/units.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <numbers>

namespace editor::testing {
namespace {

using std::numbers::pi;

// An empty cell with the dialog over it; display units millimetre and degree
// unless a test changes them before opening.
class CreateRobotDialogTest : public ::testing::Test
{
protected:
    // The comma expression makes sure that the application exists before the project and the
    // document are created.
    CreateRobotDialogTest() : document((rw::test::qtApplication(), emptyProject()))
    {
        tamsor::setLengthUnit(tamsor::LengthUnit::Millimetre);
        tamsor::setAngleUnit(tamsor::AngleUnit::Degree);
    }
    ~CreateRobotDialogTest() override
    {
        // Units outlive the fixture, so a test that switched them would otherwise pass its choice
        // on to whatever runs next.
        tamsor::setLengthUnit(tamsor::LengthUnit::Millimetre);
        tamsor::setAngleUnit(tamsor::AngleUnit::Degree);
    }

    CreateRobotDialog& open()
    {
        dialog = std::make_unique<CreateRobotDialog>(&document, nullptr);
        return *dialog;
    }
    template <typename T>
    T* child(const char* name) const
    {
        // Looks the widget up by type and object name. A miss is recorded but not fatal, so the
        // null pointer still reaches the caller.
        T* widget = dialog->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Column 0 label, 1 minimum, 2 maximum, 3 velocity of joint row 1 to 6.
    template <typename T>
    T* jointCell(int row, int column) const
    {
        // The cells are reached by their place in the grid of the group box.
        auto* grid = qobject_cast<QGridLayout*>(child<QGroupBox>("jointsGroup")->layout());
        return qobject_cast<T*>(grid->itemAtPosition(row, column)->widget());
    }
    QString jointLabel(int row) const { return jointCell<QLabel>(row, 0)->text(); }
    void confirm() { child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok)->click(); }

    urdf::World* world() const { return document.project()->world(); }
    // The names from the added root down the one chain, joined by ",".
    std::string chain() const
    {
        std::string text;
        // The new robot is the last child of the world. From there the loop takes the first child
        // each time and stops at an element without children; side branches would not show up.
        for (const urdf::Element* element = world()->child(world()->childCount() - 1); element;
             element = element->childCount() ? element->child(0) : nullptr)
            text += (text.empty() ? "" : ",") + element->name();
        return text;
    }
    urdf::Joint* joint(const std::string& name) const { return urdf::findJointByName(world(), name); }

    EditorResources resources;
    Document document;
    std::unique_ptr<CreateRobotDialog> dialog;
};

TEST_F(CreateRobotDialogTest, opensWithTheFormDefaultsInDisplayUnits)
{
    open();
    EXPECT_EQ(dialog->objectName(), "editor__CreateRobotDialog");
    EXPECT_EQ(dialog->windowTitle(), "Create Robot");
    EXPECT_EQ(child<QLineEdit>("name")->text(), "Robot");
    EXPECT_EQ(child<QLineEdit>("prefix")->text(), "robot_");
    EXPECT_FALSE(child<QLabel>("diagram")->pixmap().isNull());
    for (const char* name : {"d1", "a1", "a2", "a3", "d4", "d6"}) {
        auto* box = child<QDoubleSpinBox>(name);
        EXPECT_EQ(box->value(), 0) << name;
        EXPECT_EQ(box->minimum(), -999999) << name;
        EXPECT_EQ(box->maximum(), 999999) << name;
        EXPECT_EQ(box->suffix(), "mm") << name;
    }
    for (int row = 1; row <= 6; ++row) {
        EXPECT_EQ(jointLabel(row), QString("robot_joint_%1").arg(row));
        auto* minimum = jointCell<QDoubleSpinBox>(row, 1);
        EXPECT_EQ(minimum->value(), -180);
        // U+00B0 is the degree sign.
        EXPECT_EQ(minimum->suffix(), QString(QChar(0x00B0)));
        EXPECT_EQ(minimum->decimals(), 2);
        EXPECT_EQ(jointCell<QDoubleSpinBox>(row, 2)->value(), 180);
        auto* velocity = jointCell<QDoubleSpinBox>(row, 3);
        EXPECT_EQ(velocity->value(), 180);
        EXPECT_EQ(velocity->minimum(), 0);
        EXPECT_EQ(velocity->suffix(), QString(QChar(0x00B0)) + "/s");
    }

    tamsor::setAngleUnit(tamsor::AngleUnit::Radian);
    // The open dialog is replaced, so that the new one is built with the changed unit.
    open();
    // -180 degrees is -3.14159 radians, and the box keeps two decimals.
    EXPECT_DOUBLE_EQ(jointCell<QDoubleSpinBox>(1, 1)->value(), -3.14);
    EXPECT_EQ(jointCell<QDoubleSpinBox>(1, 3)->suffix(), "rad/s");
}

TEST_F(CreateRobotDialogTest, theDiagramIsInvertedOnADarkBackground)
{
    // A point inside the drawn base: light grey, partly transparent.
    const QPoint inside(150, 400);
    open();
    const QImage light = child<QLabel>("diagram")->pixmap().toImage();
    // Has to hold before the pixel is read, as the point must lie inside the image.
    ASSERT_EQ(light.size(), QSize(512, 512));
    const QColor original = light.pixelColor(inside);
    ASSERT_GT(original.alpha(), 0);

    // The palette belongs to the whole application, so it is kept here and put back right after
    // the dialog is built. The diagram is expected to stay inverted from then on.
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QApplication::setPalette(dark);
    open();
    QApplication::setPalette(saved);
    const QColor inverted = child<QLabel>("diagram")->pixmap().toImage().pixelColor(inside);
    // Premultiplied storage may round a step either way.
    EXPECT_NEAR(inverted.red(), 255 - original.red(), 2);
    EXPECT_EQ(inverted.alpha(), original.alpha());
}

TEST_F(CreateRobotDialogTest, editingThePrefixRelabelsEveryJointRow)
{
    open();
    child<QLineEdit>("prefix")->setText("left_");
    for (int row = 1; row <= 6; ++row)
        EXPECT_EQ(jointLabel(row), QString("left_joint_%1").arg(row));
    child<QLineEdit>("prefix")->clear();
    // The underscore is part of the prefix "robot_", so an empty prefix leaves no underscore at
    // the front.
    EXPECT_EQ(jointLabel(3), "joint_3");
}

TEST_F(CreateRobotDialogTest, okAddsNineLinksAndEightJointsAsOneUndoStep)
{
    open();
    confirm();
    // Links and joints alternate down one chain. The world link and the flange link at its ends
    // are attached by fixed joints, the six moving joints lie between them.
    EXPECT_EQ(chain(),
              "robot_base_world_link,robot_base_joint,robot_base_link,robot_joint_1,robot_link_1,robot_joint_2,"
              "robot_link_2,robot_joint_3,robot_link_3,robot_joint_4,robot_link_4,robot_joint_5,robot_link_5,"
              "robot_joint_6,robot_link_6,robot_flange_joint,robot_flange_link");
    urdf::Element* root = world()->child(world()->childCount() - 1);
    EXPECT_EQ(urdf::subtreeOfType<urdf::Link>(root).size(), 9u);
    EXPECT_EQ(urdf::subtreeOfType<urdf::Joint>(root).size(), 8u);
    EXPECT_EQ(joint("robot_base_joint")->jointType(), urdf::JointType::Fixed);
    EXPECT_EQ(joint("robot_flange_joint")->jointType(), urdf::JointType::Fixed);

    // Entry i - 1 belongs to joint i: the first turns about z, the second, third and fifth about
    // y, the fourth and sixth about x.
    const Eigen::Vector3d axes[] = {Eigen::Vector3d::UnitZ(), Eigen::Vector3d::UnitY(), Eigen::Vector3d::UnitY(),
                                    Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitY(), Eigen::Vector3d::UnitX()};
    for (int i = 1; i <= 6; ++i) {
        const urdf::Joint* j = joint("robot_joint_" + std::to_string(i));
        ASSERT_NE(j, nullptr) << i;
        EXPECT_EQ(j->jointType(), urdf::JointType::Revolute) << i;
        EXPECT_TRUE(j->axis().isApprox(axes[i - 1])) << i;
        // All dimensions 0: every joint sits at its parent link's origin.
        EXPECT_TRUE(j->origin().isApprox(Eigen::Isometry3d::Identity())) << i;
        // The default of -180 degrees arrives as -pi; the tolerance leaves room for rounding in
        // the conversion.
        EXPECT_NEAR(j->limits().lower, -pi, 1e-4) << i;
        EXPECT_NEAR(j->limits().upper, pi, 1e-4) << i;
        EXPECT_EQ(j->limits().quantity, 2) << i;
    }
    // The flange's z axis points along link_6's x axis.
    const Eigen::Isometry3d flange = joint("robot_flange_joint")->origin();
    // Rotating the flange's z direction into the parent frame has to give x. The dimensions are 0,
    // so the flange is turned but not moved.
    EXPECT_TRUE((flange.linear() * Eigen::Vector3d::UnitZ()).isApprox(Eigen::Vector3d::UnitX()));
    EXPECT_TRUE(flange.translation().isZero());

    ASSERT_EQ(document.undoStack()->count(), 1);
    EXPECT_EQ(document.undoStack()->text(0), "Create Robot");
    const std::size_t before = world()->childCount();
    document.undoStack()->undo();
    // One child fewer, because undo takes away the root with everything below it.
    EXPECT_EQ(world()->childCount(), before - 1);
    EXPECT_EQ(joint("robot_joint_1"), nullptr);
    document.undoStack()->redo();
    EXPECT_EQ(world()->child(world()->childCount() - 1)->name(), "robot_base_world_link");
}

TEST_F(CreateRobotDialogTest, typedValuesAreStoredInInternalUnits)
{
    // The first values are typed in the units of the case; lower, upper and speed are what the
    // joint should then hold.
    struct Case
    {
        tamsor::LengthUnit length;
        tamsor::AngleUnit angle;
        double d1, minimum, maximum, velocity;
        // Radians and radians per second.
        double lower, upper, speed;
    };
    // In the first case 170 degrees is 2.96706 radians and 90 degrees per second is 1.570796. In
    // the second the typed 2.967 is already rounded to 2.97 by the box.
    const Case cases[] = {
        {tamsor::LengthUnit::Metre, tamsor::AngleUnit::Degree, 0.5, -170, 170, 90, -2.96706, 2.96706, 1.570796},
        // The boxes keep two decimals of what is typed.
        {tamsor::LengthUnit::Millimetre, tamsor::AngleUnit::Radian, 500, -2.967, 2.967, 1.5708, -2.97, 2.97, 1.57},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.length));
        tamsor::setLengthUnit(c.length);
        tamsor::setAngleUnit(c.angle);
        open();
        child<QDoubleSpinBox>("d1")->setValue(c.d1);
        // The dimensions are listed in metres and multiplied by 1000 for the millimetre case, so
        // both cases describe the same robot and share the expected positions.
        for (const auto& [name, value] : {std::pair{"a1", 0.1}, {"a2", 0.2}, {"a3", 0.03}, {"d4", 0.4}, {"d6", 0.06}})
            child<QDoubleSpinBox>(name)->setValue(c.length == tamsor::LengthUnit::Metre ? value : value * 1000);
        jointCell<QDoubleSpinBox>(3, 1)->setValue(c.minimum);
        jointCell<QDoubleSpinBox>(3, 2)->setValue(c.maximum);
        jointCell<QDoubleSpinBox>(3, 3)->setValue(c.velocity);
        confirm();

        // A copy: the origin is a temporary.
        const auto at = [&](const char* name) -> Eigen::Vector3d { return joint(name)->origin().translation(); };
        // Joint 2 sits at a1 along x and d1 along z: 0.1 m and 0.5 m become 100 and 500. The later
        // joints follow with a2 and a3 along z, then d4 and d6 along x.
        EXPECT_TRUE(at("robot_joint_2").isApprox(Eigen::Vector3d(100, 0, 500))) << at("robot_joint_2").transpose();
        EXPECT_TRUE(at("robot_joint_3").isApprox(Eigen::Vector3d(0, 0, 200)));
        EXPECT_TRUE(at("robot_joint_4").isApprox(Eigen::Vector3d(0, 0, 30)));
        EXPECT_TRUE(at("robot_joint_5").isApprox(Eigen::Vector3d(400, 0, 0)));
        EXPECT_TRUE(at("robot_joint_6").isApprox(Eigen::Vector3d(60, 0, 0)));
        const urdf::JointLimits limits = joint("robot_joint_3")->limits();
        EXPECT_NEAR(limits.lower, c.lower, 1e-5);
        EXPECT_NEAR(limits.upper, c.upper, 1e-5);
        EXPECT_NEAR(limits.velocity, c.speed, 1e-5);

        // Takes the robot out again. If it stayed, the next one would get numbered names and the
        // lookups could find the joints of the old one.
        document.undoStack()->undo();
        document.undoStack()->clear();
    }
}

TEST_F(CreateRobotDialogTest, aSecondRobotIsRenamedByTheCellAndCancelAddsNothing)
{
    open();
    confirm();
    open();
    child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    // Still the one step from the first robot: Cancel pushes nothing.
    EXPECT_EQ(document.undoStack()->count(), 1);
    open();
    confirm();
    EXPECT_EQ(document.undoStack()->count(), 2);
    // The world gives clashing names a number; every name stays unique.
    const std::vector<std::string> names = urdf::sortedNames(world());
    // Two robots with 17 elements each, 9 links and 8 joints.
    EXPECT_EQ(names.size(), 34u);
    // adjacent_find compares neighbours only, so this relies on the names being sorted; reaching
    // the end means no duplicates.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    EXPECT_EQ(world()->child(world()->childCount() - 1)->name(), "robot_base_world_link_2");
}

} // namespace
} // namespace editor::testing
