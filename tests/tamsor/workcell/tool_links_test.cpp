/*
 * Checks the helpers that name a tool's links, insert an adjustable frame above a link, and choose
 * which of two TCP links sits higher in the chain. Tests that need links build a fresh welding
 * cell model, so changes to its chain do not reach other tests.
 */
#include "workcell/tool_links.h"

#include "tamsor/workcell/welding_cell.h"

#include "rm/model/state.h"

#include <gtest/gtest.h>

namespace tamsor {
namespace {

using namespace test;

TEST(ToolLinkName, isTheLowerCaseUuidBetweenAnUnderscoreAndTheSuffix)
{
    // The upper-case digits come out in lower case and the hyphens stay.
    EXPECT_EQ(toolLinkName(parseUuid("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"), toolLinkSuffix::wireLink),
              "_0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9_wire_link");
}

TEST(InsertFrameAbove, keepsEveryPoseUntilItsJointMoves)
{
    WeldingCellModel m;
    rm::Joint* mount = m.tcp->parentJoint;
    const rm::State before(m.world.get());
    std::string error = "untouched";
    rm::Joint* frame = insertFrameAbove(*m.world, *m.tcp, "frame_link", "frame_joint", "TCP", error);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(error, "untouched");

    // The chain reads mount, the new link, the new joint, the TCP.
    ASSERT_NE(mount->childLink, nullptr);
    EXPECT_EQ(mount->childLink->name, "frame_link");
    EXPECT_EQ(mount->childLink->parentJoint, mount);
    EXPECT_EQ(frame->parentLink, mount->childLink);
    EXPECT_EQ(frame->childLink, m.tcp);
    EXPECT_EQ(m.tcp->parentJoint, frame);
    // The new joint adds no variable, so position vectors sized before the insertion still fit.
    EXPECT_EQ(m.world->variableCount, static_cast<std::size_t>(before.positions.size()));

    rm::State after(m.world.get());
    EXPECT_TRUE(after.linkTransform(m.tcp).isApprox(before.linkTransform(m.tcp)));
    // The offset applies in the TCP's own frame, hence the multiplication on the right: 7 along
    // its z axis. The state shows it only after update().
    frame->origin = rm::test::at(0, 0, 7);
    after.update();
    EXPECT_TRUE(after.linkTransform(m.tcp).isApprox(before.linkTransform(m.tcp) * rm::test::at(0, 0, 7)));
}

TEST(InsertFrameAbove, refusesALinkWithoutParentJointInsteadOfFollowingNull)
{
    WeldingCellModel m;
    // The unchanged link count shows that the refusal comes before anything is added to the world.
    const std::size_t links = m.world->links.size();
    std::string error;
    EXPECT_EQ(insertFrameAbove(*m.world, *m.world->rootLink, "frame_link", "frame_joint", "laser TCP", error), nullptr);
    EXPECT_EQ(error, "Could not add the laser TCP offset frame above link 'world': it has no parent joint");
    EXPECT_EQ(m.world->links.size(), links);
}

struct UpperLinkCase
{
    const char* name;
    const char* tcp;
    const char* outputTcp;
    const char* upper;
    std::string error;
};

void PrintTo(const UpperLinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class TcpOffsetUpperLink : public testing::TestWithParam<UpperLinkCase>
{};

// Links on separate branches still give a non-null result, the TCP, together with an error text. A
// caller has to look at the text, as the pointer alone does not reveal the problem.
TEST_P(TcpOffsetUpperLink, isTheHigherOfTcpAndOutputTcpInOneChain)
{
    const UpperLinkCase& c = GetParam();
    WeldingCellModel m;
    WorkcellTool tool;
    tool.tcp = m.world->linkByName(c.tcp);
    tool.outputTcp = m.world->linkByName(c.outputTcp);
    std::string error;
    const rm::Link* upper = tcpOffsetUpperLink(tool, error);
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->name, c.upper);
    EXPECT_EQ(error, c.error);
}

// In the model, tcp and laser_tcp both hang from torch_link, so neither is above the other.
INSTANTIATE_TEST_SUITE_P(Cases, TcpOffsetUpperLink,
                         testing::Values(UpperLinkCase{"same", "tcp", "tcp", "tcp", ""},
                                         UpperLinkCase{"outputAbove", "tcp", "torch_link", "torch_link", ""},
                                         UpperLinkCase{"outputBelow", "torch_link", "tcp", "torch_link", ""},
                                         UpperLinkCase{"otherBranch", "tcp", "laser_tcp", "tcp",
                                                       "The output TCP and TCP are not in the same kinematic chain"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tamsor
