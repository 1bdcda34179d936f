// The effort of a joint's URDF <limit>: what a description gave is kept as it was written while
// the joint holds it, a joint without one carries the default, and an effort set on the joint is
// what the writer writes.
#include "../../rm/io/description_test_support.h"
#include "editor/cell/description_worlds.h"

#include "cell/joint.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "persistence/urdf_writer.h"

#include <gtest/gtest.h>

#include <regex>

namespace editor::urdf {
namespace {

const char* const effortsUrdf = R"(<robot name="efforts">
  <link name="base"/><link name="arm"/><link name="slide"/><link name="wheel"/><link name="spun"/><link name="rough"/>
  <joint name="turn" type="revolute"><parent link="base"/><child link="arm"/>
    <limit lower="-1" upper="1" effort="87" velocity="2"/></joint>
  <joint name="push" type="prismatic"><parent link="base"/><child link="slide"/>
    <limit lower="0" upper="0.2" effort="10." velocity="0.1"/></joint>
  <joint name="free" type="continuous"><parent link="base"/><child link="wheel"/><axis xyz="0 0 1"/></joint>
  <joint name="spin" type="continuous"><parent link="base"/><child link="spun"/><limit effort="2.5" velocity="1"/></joint>
  <joint name="odd" type="revolute"><parent link="base"/><child link="rough"/>
    <limit lower="-1" upper="1" effort="${effort}" velocity="1"/></joint>
</robot>)";

std::unique_ptr<World> readEfforts()
{
    rm::UrdfOptions options;
    options.lengthScale = 1000;
    options.conventions = rm::UrdfConventions::Ros;
    return testing::worldFromTexts(effortsUrdf, "<robot name=\"efforts\"/>", options);
}

// The <limit> of the joint as written, or empty.
std::string limitOf(const std::string& document, const std::string& joint)
{
    const std::regex pattern("<joint name=\"" + joint + "\"[^]*?</joint>");
    std::smatch element;
    if (!std::regex_search(document, element, pattern))
        return {};
    const std::string text = element.str();
    std::smatch limit;
    return std::regex_search(text, limit, std::regex("<limit[^>]*>")) ? limit.str() : std::string();
}

std::string effortOf(const std::string& limit)
{
    std::smatch effort;
    return std::regex_search(limit, effort, std::regex("effort=\"([^\"]*)\"")) ? effort[1].str() : std::string();
}

UrdfWriteOptions asCell()
{
    UrdfWriteOptions options;
    options.lengthScale = 1000;
    options.conventions = rm::UrdfConventions::Ros;
    return options;
}

UrdfWriteOptions asPackage()
{
    UrdfWriteOptions options = asCell();
    options.shortestNumbers = true;
    return options;
}

Joint* joint(World& world, const std::string& name)
{
    return findJointByName(&world, name);
}

// Read as the description wrote them, also under a locale whose decimal mark is a comma.
TEST(JointEffort, aDescriptionsEffortsAreReadAndWrittenAsTheyStand)
{
    rm::test::CommaDecimalLocale comma;
    const std::unique_ptr<World> world = readEfforts();
    const struct
    {
        const char* joint;
        double effort;
        const char* written;
    } cases[] = {{"turn", 87, "87"},
                 {"push", 10, "10."},
                 {"spin", 2.5, "2.5"},
                 // No number: the joint holds the default, which is what is written.
                 {"odd", JointLimits::defaultEffort, "30"}};
    for (const UrdfWriteOptions& options : {asCell(), asPackage()}) {
        const std::string written = urdfToString(*world, options);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.joint);
            EXPECT_EQ(joint(*world, c.joint)->limits().effort, c.effort);
            EXPECT_EQ(effortOf(limitOf(written, c.joint)), c.written);
        }
        EXPECT_TRUE(limitOf(written, "free").empty()) << "a continuous joint without limits gets none";
    }
}

// A continuous joint that the description gave no <limit> writes one once it has a velocity limit,
// with the effort the joint holds: the default until one is set. Only such a joint writes its
// <limit> with its velocity alone.
TEST(JointEffort, aVelocityOnAContinuousJointWithoutALimitWritesTheJointsEffort)
{
    const std::unique_ptr<World> world = readEfforts();
    Joint* free = joint(*world, "free");
    EXPECT_TRUE(limitWrittenOnlyWithVelocity(*free));
    for (const char* other : {"turn", "push", "spin", "odd"})
        EXPECT_FALSE(limitWrittenOnlyWithVelocity(*joint(*world, other))) << other;

    JointLimits limits = free->limits();
    EXPECT_EQ(limits.effort, JointLimits::defaultEffort);
    limits.velocity = 1.5;
    free->setLimits(limits);
    EXPECT_EQ(effortOf(limitOf(urdfToString(*world, asCell()), "free")), "30");
    limits.effort = 0.1;
    free->setLimits(limits);
    EXPECT_EQ(effortOf(limitOf(urdfToString(*world, asCell()), "free")), "0.10000000000000001");
    EXPECT_EQ(effortOf(limitOf(urdfToString(*world, asPackage()), "free")), "0.1");
}

// A changed effort is written as the number the joint holds; set back, the description's text
// returns. Copies and a change of type keep it.
TEST(JointEffort, aChangedEffortIsWrittenAndKeptThroughCopiesAndTypeChanges)
{
    const std::unique_ptr<World> world = readEfforts();
    Joint* turn = joint(*world, "turn");
    JointLimits limits = turn->limits();
    limits.effort = 12.5;
    turn->setLimits(limits);
    EXPECT_EQ(effortOf(limitOf(urdfToString(*world, asCell()), "turn")), "12.5");
    EXPECT_FALSE(describedEffort(*turn).has_value());

    const std::unique_ptr<Element> copy = turn->clone();
    EXPECT_EQ(static_cast<const Joint&>(*copy).limits().effort, 12.5);
    turn->setType(JointType::Fixed);
    turn->setType(JointType::Revolute);
    EXPECT_EQ(turn->limits().effort, 12.5);

    limits.effort = 87;
    turn->setLimits(limits);
    EXPECT_EQ(describedEffort(*turn), std::optional<std::string>("87"));
    EXPECT_EQ(effortOf(limitOf(urdfToString(*world, asCell()), "turn")), "87");
}

} // namespace
} // namespace editor::urdf
