/*
 * Drives a RotationCalculatorDialog through its combo box and spin boxes and checks the result
 * against matrices built from rx, ry and rz. A test hands over a rotation with setRotation() or
 * enters one with type(), picks a method with select(), then reads the fields with shown() or the
 * matrix with dialog.rotation(). The tests hold the dialog to one rule: the matrix is the master
 * copy, so showing it in another method or unit may round the fields but must leave the matrix
 * alone.
 */
#include "widgets/rotation_calculator_dialog.h"

#include "tamsor/widgets/widget_test_support.h"

#include <Eigen/Geometry>

#include <QComboBox>
#include <QDoubleSpinBox>

#include <gtest/gtest.h>

#include <array>
#include <numbers>
#include <vector>

namespace tamsor {
namespace {

using std::numbers::pi;
using test::deg;

Eigen::Matrix3d rx(double a)
{
    return Eigen::AngleAxisd(a, Eigen::Vector3d::UnitX()).toRotationMatrix();
}
Eigen::Matrix3d ry(double a)
{
    return Eigen::AngleAxisd(a, Eigen::Vector3d::UnitY()).toRotationMatrix();
}
Eigen::Matrix3d rz(double a)
{
    return Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ()).toRotationMatrix();
}

class RotationCalculatorTest : public ::testing::Test
{
protected:
    // Runs before the first fixture object is built. That order matters because the dialog is a
    // member, and a widget cannot be constructed without a QApplication.
    static void SetUpTestSuite() { test::qtApplicationInCLocale(); }

    QComboBox* method() const { return dialog.findChild<QComboBox*>("method"); }
    QDoubleSpinBox* field(int i) const
    {
        // The object names count from 1, so field(0) is "double1" and field(3), the one only the
        // quaternion method shows, is "double4".
        return dialog.findChild<QDoubleSpinBox*>(QStringLiteral("double%1").arg(i + 1));
    }
    // As the combo box does when the user picks an entry.
    void select(int index)
    {
        method()->setCurrentIndex(index);
        // setCurrentIndex() called from code does not emit activated, so it is sent by hand. This
        // also makes picking the current entry again reach the dialog, although the index does not
        // change.
        emit method()->activated(index);
    }
    std::vector<double> shown() const
    {
        std::vector<double> values;
        for (int i = 0; i < 4; ++i) {
            // isHidden() rather than isVisible(): the dialog is never shown here, so isVisible()
            // would be false for every field.
            if (!field(i)->isHidden())
                values.push_back(field(i)->value());
        }
        return values;
    }
    void type(const std::vector<double>& values)
    {
        // The fields change one after another, so the dialog also sees each half-entered state. A
        // field that already holds its value emits nothing.
        for (std::size_t i = 0; i < values.size(); ++i)
            field(int(i))->setValue(values[i]);
    }

    // Declared before the dialog, so the dialog is built under millimetres and degrees and is
    // destroyed before the units object.
    test::DisplayUnits units{LengthUnit::Millimetre, AngleUnit::Degree};
    RotationCalculatorDialog dialog;
};

void expectShown(const std::vector<double>& actual, const std::vector<double>& expected, const char* what)
{
    // Guards the indexing below. A failure leaves only this helper; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << what << " field " << i;
}

TEST_F(RotationCalculatorTest, offersTheSevenMethodsWithTheirFields)
{
    struct Case
    {
        const char* text;
        std::vector<QString> prefixes;
        double maximum;
        int decimals;
        QString suffix;
    };
    // The position in the array is the combo box index, which the other tests use as a bare
    // number: 1 is the quaternion, 3 is KUKA, 6 is the rotation vector.
    const Case cases[] = {
        {"RPY", {"R", "P", "Y"}, 360, 3, "°"},
        {"ABB WXYZ", {"W", "X", "Y", "Z"}, 1, 9, ""},
        {"FANUC WPR", {"W", "P", "R"}, 360, 3, "°"},
        {"KUKA ABC", {"A", "B", "C"}, 360, 3, "°"},
        {"Yaskawa Motoman / Elite Robots Rx Ry Rz", {"Rx", "Ry", "Rz"}, 360, 3, "°"},
        {"Kawasaki OAT", {"O", "A", "T"}, 360, 3, "°"},
        {"Universal Robots Rotation Vector (rad)", {"RX", "RY", "RZ"}, 6.2832, 4, ""},
    };
    EXPECT_EQ(dialog.windowTitle(), "Rotation Calculator");
    ASSERT_EQ(method()->count(), 7);
    EXPECT_EQ(method()->currentIndex(), 0);
    for (int index = 0; index < 7; ++index) {
        const Case& c = cases[index];
        select(index);
        EXPECT_EQ(method()->itemText(index), c.text);
        EXPECT_EQ(field(3)->isHidden(), index != 1) << index;
        for (std::size_t i = 0; i < c.prefixes.size(); ++i) {
            EXPECT_EQ(field(int(i))->prefix(), c.prefixes[i]) << index;
            EXPECT_EQ(field(int(i))->decimals(), c.decimals) << index;
            EXPECT_NEAR(field(int(i))->maximum(), c.maximum, 1e-9) << index;
            EXPECT_NEAR(field(int(i))->minimum(), -c.maximum, 1e-9) << index;
            EXPECT_EQ(field(int(i))->suffix(), i < 3 ? c.suffix : QString()) << index;
        }
    }
}

TEST_F(RotationCalculatorTest, showsTheIdentityAsZerosInEveryMethod)
{
    // Only the quaternion is not all zeros: no rotation is W = 1.
    const std::vector<double> expected[] = {{0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                                            {0, 0, 0}, {0, 0, 0},    {0, 0, 0}};
    // Before any setRotation the dialog holds the identity.
    EXPECT_EQ(dialog.rotation(), Eigen::Matrix3d::Identity());
    for (int index = 0; index < 7; ++index) {
        select(index);
        expectShown(shown(), expected[index], method()->itemText(index).toUtf8());
    }
    dialog.setRotation(Eigen::Matrix3d::Identity());
    select(2);
    expectShown(shown(), expected[2], "after setRotation");
}

TEST_F(RotationCalculatorTest, showsTheWorkedExamplesWithTheFirstEulerAngleInZeroToHalfATurn)
{
    struct Case
    {
        Eigen::Matrix3d rotation;
        int method;
        std::vector<double> expected;
    };
    // An Euler rotation has two sets of angles. For rz(a) * ry(b) * rx(c) the second is a + 180,
    // 180 - b, c + 180, so -40, 20, 10 becomes 140, 160, -170, whose first angle lies in 0 to 180.
    // For rz * ry * rz the middle angle changes sign instead, which gives 140, -20, -170.
    const Case cases[] = {
        {rz(-40 * deg) * ry(20 * deg) * rx(10 * deg), 3, {140, 160, -170}},
        {rz(-40 * deg) * ry(20 * deg) * rx(10 * deg), 2, {-170, 160, 140}},
        {rz(-40 * deg) * ry(20 * deg) * rx(10 * deg), 4, {-170, 160, 140}},
        {rx(-40 * deg) * ry(20 * deg) * rz(10 * deg), 0, {140, 160, -170}},
        {rz(-40 * deg) * ry(20 * deg) * rz(10 * deg), 5, {140, -20, -170}},
        {ry(90 * deg), 3, {0, 90, 0}},
        {rz(90 * deg), 6, {0, 0, 1.5708}},
        {rz(90 * deg), 1, {0.707106781, 0, 0, 0.707106781}},
    };
    for (const AngleUnit unit : {AngleUnit::Degree, AngleUnit::Radian}) {
        setAngleUnit(unit);
        // deg is the number of radians in a degree, so in radians the upper limit below, 180 *
        // scale, is pi.
        const double scale = unit == AngleUnit::Degree ? 1.0 : deg;
        for (const Case& c : cases) {
            dialog.setRotation(c.rotation);
            select(c.method);
            std::vector<double> expected = c.expected;
            const std::vector<double> values = shown();
            // The quaternion and the rotation vector ignore the display unit, so their expected
            // values stay unscaled in both passes.
            if (c.method != 1 && c.method != 6) {
                for (double& e : expected)
                    e *= scale;
                ASSERT_EQ(values.size(), 3u);
                // FANUC and Yaskawa show the first angle of the decomposition last.
                const double first = (c.method == 2 || c.method == 4) ? values[2] : values[0];
                EXPECT_GE(first, 0.0) << c.method;
                EXPECT_LE(first, 180 * scale + 1e-9) << c.method;
                for (std::size_t i = 0; i < 3; ++i)
                    EXPECT_NEAR(values[i], expected[i], 0.0006) << c.method << " field " << i;
            } else {
                expectShown(values, expected, method()->itemText(c.method).toUtf8());
            }
        }
    }
}

TEST_F(RotationCalculatorTest, aRotationAcceptedWithoutEditsComesBackBitExact)
{
    // W comes first. The squares add up to 0.84, so the quaternion must be normalised before it
    // describes a rotation.
    const Eigen::Matrix3d rotation = Eigen::Quaterniond(0.3, -0.5, 0.7, 0.1).normalized().toRotationMatrix();
    dialog.setRotation(rotation);
    // Near gimbal lock and with a degree unit change in between too: showing
    // never writes back.
    for (int index : {1, 6, 0, 5, 3, 2, 4, 1, 6})
        select(index);
    setAngleUnit(AngleUnit::Radian);
    select(0);
    EXPECT_TRUE((dialog.rotation().array() == rotation.array()).all());

    // With the middle angle at 90 degrees the first and last axes coincide. The extra 1e-9 radians
    // is far below what a degree field with three decimals can show, so a matrix rebuilt from the
    // fields would lose it.
    const Eigen::Matrix3d gimbal = ry(90 * deg) * rz(1e-9);
    dialog.setRotation(gimbal);
    for (int index = 0; index < 7; ++index)
        select(index);
    EXPECT_TRUE((dialog.rotation().array() == gimbal.array()).all());
}

TEST_F(RotationCalculatorTest, typedValuesStoreTheirRotationAndStayUntilTheMethodIsPickedAgain)
{
    select(3);
    type({-40, 20, 10});
    EXPECT_TRUE(dialog.rotation().isApprox(rz(-40 * deg) * ry(20 * deg) * rx(10 * deg), 1e-12));
    expectShown(shown(), {-40, 20, 10}, "typed");
    // Picking the current method again recomputes the fields from the matrix, which replaces the
    // typed angles with the equivalent set that starts in 0 to 180.
    select(3);
    expectShown(shown(), {140, 160, -170}, "picked again");

    // Every shown field enters at the precision it shows.
    dialog.setRotation(rz(10.00012 * deg));
    select(0);
    // Editing the first field makes the third count as its displayed 10.000. The dropped 0.00012
    // degrees is about 2e-6 radians, so keeping it would fail the 1e-12 tolerance.
    field(0)->setValue(1);
    EXPECT_TRUE(dialog.rotation().isApprox(rx(1 * deg) * rz(10 * deg), 1e-12));

    select(6);
    type({0, 0, 0});
    // A zero rotation vector has no axis to turn about. With a tolerance of 0, isApprox() accepts
    // nothing but the exact identity.
    EXPECT_TRUE(dialog.rotation().isApprox(Eigen::Matrix3d::Identity(), 0));
}

TEST_F(RotationCalculatorTest, quaternionsAreNormalisedAndAZeroOneIsIgnored)
{
    select(1);
    // A unit quaternion goes in untouched.
    type({0.5, 0.5, 0.5, 0.5});
    EXPECT_EQ(dialog.rotation(), Eigen::Quaterniond(0.5, 0.5, 0.5, 0.5).toRotationMatrix());

    // Passes through (0, 0.5, 0.5, 0.5) and (0, 0, 0.5, 0.5) before (0, 0, 0, 0.5), which has
    // length 0.5 and is scaled to Z = 1.
    type({0, 0, 0, 0.5});
    EXPECT_EQ(dialog.rotation(), Eigen::Quaterniond(0, 0, 0, 1).toRotationMatrix());

    // W is entered first, so the quaternion is not all zeros at any step while Z is being cleared.
    type({0.2, 0, 0, 0});
    EXPECT_EQ(dialog.rotation(), Eigen::Matrix3d::Identity());

    // A half turn about z shows as (0, 0, 0, 1); clearing Z leaves all zeros.
    const Eigen::Matrix3d halfTurn = rz(pi);
    dialog.setRotation(halfTurn);
    expectShown(shown(), {0, 0, 0, 1}, "half turn");
    field(3)->setValue(0);
    // All zeros has no direction to normalise, so the last valid rotation stays.
    EXPECT_EQ(dialog.rotation(), halfTurn);
    expectShown(shown(), {0, 0, 0, 0}, "zero quaternion kept as typed");
}

TEST_F(RotationCalculatorTest, fieldEchoesWhileAMethodIsConfiguredNeverRewriteTheRotation)
{
    // Large angles are clamped by the quaternion method's range and rounded by
    // its decimals when it is picked; each clamp reports a value change.
    const Eigen::Matrix3d rotation = rx(170 * deg) * ry(-80 * deg) * rz(150 * deg);
    dialog.setRotation(rotation);
    int echoes = 0;
    // Connected after setRotation(), so only changes caused by the method picks below are counted.
    for (int i = 0; i < 3; ++i)
        QObject::connect(field(i), &QDoubleSpinBox::valueChanged, [&echoes] { ++echoes; });
    select(1);
    select(0);
    select(6);
    // Proves that the picks did change field values; without such echoes the comparison below
    // would show nothing.
    EXPECT_GT(echoes, 0);
    EXPECT_EQ(dialog.rotation(), rotation);
}

} // namespace
} // namespace tamsor
