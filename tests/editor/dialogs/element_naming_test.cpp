#include "dialogs/element_naming.h"

#include "cell/element.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor::testing {
namespace {

TEST(CommonNamePrefix, picksTheMostSharedPrefixOfAtLeastTheMinimumLength)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> names;
        std::size_t count;
        std::string expected;
    };
    const Case cases[] = {
        {"two names sharing a word", {"cell_table_link", "cell_fence_link"}, 1, "cell"},
        {"a single name never reaches two", {"robot_base_link"}, 0, ""},
        {"nothing at all", {}, 0, ""},
        {"shared part shorter than four bytes", {"ab_x", "ab_y"}, 1, ""},
        // The prefix grows while two names still share it, not the whole group.
        {"grows while two still share", {"robot_a_link", "robot_b_link", "robot_a_joint"}, 1, "robot_a"},
        {"a count of three keeps the group of three", {"robot_a_link", "robot_b_link", "robot_a_joint"}, 3, "robot"},
        {"only one trailing underscore goes", {"ab__x", "ab__y"}, 1, "ab_"},
        // Three of four names share "arm_"; the fourth stands alone.
        {"the majority wins over the rest", {"arm_1", "tool", "arm_2", "arm_3"}, 2, "arm"},
        // A count of three or more is itself the minimum: two sharers are too few.
        {"high count demands that many sharers", {"arm_1", "arm_2", "base", "cell", "desk", "fork"}, 3, ""},
        // Equal counts: the group of smaller names comes first.
        {"tie goes to the smaller names", {"zeta_1", "zeta_2", "beta_1", "beta_2"}, 2, "beta"},
        // The run is found through an upper bound on prefix + "z": names with a
        // character above 'z' after the prefix are not counted.
        {"characters above z end the run", {"pref_a", "pref{", "pref|"}, 1, ""},
        {"larger group beats earlier smaller one", {"aaaa1", "aaaa2", "bbbb1", "bbbb2", "bbbb3"}, 2, "bbbb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(commonNamePrefix(c.names, 4, c.count), c.expected);
    }
}

TEST(CommonNamePrefix, comparesBytesSoUtf8NamesShareWholeCharacters)
{
    // "ä" is two bytes above every ASCII letter; byte order keeps the group together.
    EXPECT_EQ(commonNamePrefix({"st\xC3\xA4nder_a", "st\xC3\xA4nder_b", "stand"}, 4, 1), "st\xC3\xA4nder");
}

TEST(ElementTypeWord, namesTheKindsThatGetAWord)
{
    using urdf::ElementType;
    EXPECT_EQ(elementTypeWord(ElementType::Joint), "joint");
    EXPECT_EQ(elementTypeWord(ElementType::Link), "link");
    EXPECT_EQ(elementTypeWord(ElementType::Group), "group");
    EXPECT_EQ(elementTypeWord(ElementType::GroupState), "state");
    EXPECT_EQ(elementTypeWord(ElementType::PresetGroup), "preset");
    EXPECT_EQ(elementTypeWord(ElementType::Measurement), "measurement");
    EXPECT_EQ(elementTypeWord(ElementType::Calibration), "calibration");
    for (const std::int32_t other :
         std::vector<std::int32_t>{ElementType::World, ElementType::Body, ElementType::Mimic, 3, 0})
        EXPECT_EQ(elementTypeWord(other), "") << other;
}

} // namespace
} // namespace editor::testing
