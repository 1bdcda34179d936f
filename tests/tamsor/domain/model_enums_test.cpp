/*
 * Checks how the model's enumerations turn into text and back, and the constant tables kept beside
 * them. Reading ignores ASCII letter case and gives a fallback for whatever does not match,
 * whereas writing is strict and throws for a value that has no name. The later tests cover the
 * order of the robot make selector, the merging of singularity thresholds with the defaults of a
 * kinematics family, and the snap steps.
 */
#include "domain/model_enums.h"
#include "domain/singularity_thresholds.h"
#include "domain/snap_steps.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <QVariant>

#include <gtest/gtest.h>

#include <clocale>
#include <stdexcept>

namespace tamsor {
namespace {

boost::json::value parsedJson(const char* text)
{
    return boost::json::parse(text);
}

TEST(ModelEnumsTest, readsEveryTextInAnyLetterCaseAndWritesLowerCase)
{
    // Works on each name table alike: the key type of the map is the enumeration, and decay_t
    // strips the const reference so that key_type can be named.
    auto checkTable = [](const auto& table) {
        using E = typename std::decay_t<decltype(table)>::key_type;
        for (const auto& [value, name] : table) {
            std::string upper = name;
            // The cast to unsigned char is needed because toupper is undefined for negative char
            // values.
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(enumFromText<E>(name), value) << name;
            EXPECT_EQ(enumFromText<E>(upper), value) << upper;
            EXPECT_EQ(enumFromJson<E>(boost::json::value(upper)), value) << upper;
            EXPECT_STREQ(enumToText(value), name);
        }
    };
    checkTable(processTypeNames);
    checkTable(kinematicsTypeNames);
    checkTable(robotMakeNames);
    EXPECT_EQ(enumFromText<ProcessType>("WeLdInG"), ProcessType::Welding);
    EXPECT_EQ(enumFromText<RobotMake>("KUKA"), RobotMake::Kuka);
    EXPECT_STREQ(enumToText(enumFromText<RobotMake>("KUKA")), "kuka");
}

TEST(ModelEnumsTest, unmatchedTextsAndNonStringsGiveTheFallback)
{
    // Near misses come first: empty, a prefix, a longer word, a leading space. The rest are JSON
    // values of other types, where even an array or object containing the right word must not
    // match. KinematicsType falls back to a real family, SixDofSphericalWrist, not to an unknown
    // value.
    const char* unmatched[] = {R"("")", R"("weld")", R"("weldings")", R"(" welding")",  "3",
                               "0",     "null",      "true",          R"(["welding"])", R"({"operation":"welding"})"};
    for (const char* text : unmatched) {
        EXPECT_EQ(enumFromJson<ProcessType>(parsedJson(text)), ProcessType::Unknown) << text;
        EXPECT_EQ(enumFromJson<KinematicsType>(parsedJson(text)), KinematicsType::SixDofSphericalWrist) << text;
        EXPECT_EQ(enumFromJson<RobotMake>(parsedJson(text)), RobotMake::Unknown) << text;
    }
    EXPECT_STREQ(enumToText(enumFromJson<KinematicsType>(parsedJson("42"))), "6_dof_spherical_wrist");
}

TEST(ModelEnumsTest, letterCaseFoldsAsciiOnly)
{
    // Under a Turkish locale toupper('i') is not 'I'; the match must not care.
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    // Copied because a later setlocale call may overwrite the string that the pointer refers to.
    const std::string saved = previous ? previous : "C";
    // When the locale is not installed, setlocale returns null and leaves the current one in
    // place, so the checks below still run.
    const bool turkish = std::setlocale(LC_CTYPE, "tr_TR.UTF-8") != nullptr;
    EXPECT_EQ(enumFromText<KinematicsType>("OFFSET_WRIST"), KinematicsType::OffsetWrist);
    EXPECT_EQ(enumFromText<RobotMake>("ELITE_ROBOTS"), RobotMake::EliteRobots);
    EXPECT_EQ(enumFromText<ProcessType>("GRINDING"), ProcessType::Grinding);
    std::setlocale(LC_CTYPE, saved.c_str());
    // Non-ASCII look-alikes (dotted capital I, dotless small i) never match.
    EXPECT_EQ(enumFromText<ProcessType>("GR\xc4\xb0NDING"), ProcessType::Unknown);
    EXPECT_EQ(enumFromText<ProcessType>("gr\xc4\xb1nding"), ProcessType::Unknown);
    if (!turkish)
        GTEST_LOG_(INFO) << "tr_TR.UTF-8 is not installed; checked under the current locale only";
}

TEST(ModelEnumsTest, writingAValueOutsideTheEnumerationThrows)
{
    EXPECT_THROW(enumToText(static_cast<RobotMake>(14)), std::out_of_range);
    EXPECT_THROW(enumToText(static_cast<ProcessType>(-1)), std::out_of_range);
}

TEST(ModelEnumsTest, robotMakeTravelsInAQVariant)
{
    const QVariant variant = QVariant::fromValue(RobotMake::Yaskawa);
    EXPECT_EQ(variant.value<RobotMake>(), RobotMake::Yaskawa);
    EXPECT_STREQ(QMetaType::fromType<RobotMake>().name(), "tamsor::RobotMake");
}

TEST(ModelEnumsTest, makeSelectorListsOtherFirstThenLabelsAlphabetically)
{
    ASSERT_EQ(robotMakeSelectorOrder.size(), robotMakeNames.size());
    EXPECT_EQ(robotMakeSelectorOrder.front(), RobotMake::Unknown);
    // Starts at 2 because entry 0 is Unknown, which stands outside the alphabetical order. The
    // strict comparison also rules out neighbouring labels that differ only in letter case.
    for (std::size_t i = 2; i < robotMakeSelectorOrder.size(); ++i) {
        EXPECT_LT(QString::fromLatin1(robotMakeLabels.at(robotMakeSelectorOrder[i - 1]))
                      .compare(QString::fromLatin1(robotMakeLabels.at(robotMakeSelectorOrder[i])), Qt::CaseInsensitive),
                  0);
    }
    // Not every make has a generator, so a lookup with at() would throw for this one.
    EXPECT_FALSE(robotMakeGenerators.count(RobotMake::EliteRobots));
    EXPECT_STREQ(robotMakeGenerators.at(RobotMake::UniversalRobot), "universal_robot_urp");
}

TEST(SingularityThresholdsTest, robotValuesReplaceOnlyTheDefaultsTheySet)
{
    // Only j5Angle is set here. The 0.1 replaces the family's 0.0873 (5 degrees), while j1Distance
    // 50 and j23Angle 0.349 (20 degrees) are filled in from the OffsetWrist defaults.
    SingularityThresholds own;
    own.j5Angle = 0.1;
    const SingularityThresholds resolved = withDefaultThresholds(KinematicsType::OffsetWrist, own);
    EXPECT_EQ(resolved.j1Distance, 50.0);
    EXPECT_EQ(resolved.j23Angle, 0.3490658503988659);
    EXPECT_EQ(resolved.j5Angle, 0.1);

    // The shared defaults must be unchanged after the merge above, so the family still shows its
    // own j5Angle and not 0.1.
    const SingularityThresholds& family = defaultSingularityThresholds.at(KinematicsType::OffsetWrist);
    EXPECT_EQ(family.j5Angle, 0.08726646259971647);
    EXPECT_EQ(defaultSingularityThresholds.at(KinematicsType::SixDofSphericalWrist).j1Distance, 100.0);
    EXPECT_EQ(defaultSingularityThresholds.at(KinematicsType::UniversalRobot).j1Distance, 200.0);
    for (KinematicsType zero : {KinematicsType::SevenDofUpperArm, KinematicsType::FiveDofLinear})
        EXPECT_EQ(withDefaultThresholds(zero, {}), (SingularityThresholds{0.0, 0.0, 0.0}));
}

TEST(SnapStepsTest, stepsHoldTheirExactValues)
{
    EXPECT_EQ(snapDistanceSteps, (std::array<double, 5>{0.1, 1, 5, 10, 100}));
    // In degrees these are 1, 5, 45 and 60. The comparison is exact, so a value recomputed with
    // another rounding in its last digit would fail.
    EXPECT_EQ(snapAngleSteps, (std::array<double, 4>{0.017453292519943295, 0.08726646259971647, 0.7853981633974483,
                                                     1.0471975511965976}));
}

} // namespace
} // namespace tamsor
