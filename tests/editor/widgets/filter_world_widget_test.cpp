/*
 * Checks that a filter panel's check boxes, its WorldFilter value and the settings store stay in
 * step. Ticks become bits in the element, joint and body type masks, plus a separate contents
 * flag, and changes go to QSettings, from which the next panel starts. Panels built one after
 * another in a test therefore share state through the store, so one that leaves choices behind
 * changes how the next one opens. The last test needs no widget and compares WorldFilter values
 * directly.
 */
#include "widgets/filter_world_widget.h"

#include "cell/joint.h"

#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace editor::testing {
namespace {

class FilterWorldWidgetTest : public ::testing::Test
{
protected:
    FilterWorldWidgetTest() { rw::test::qtApplication(); }

    static QCheckBox* box(const FilterWorldWidget& panel, const char* name)
    {
        // findChild gives null for an unknown name and the tests dereference the result at once,
        // so the names used here must match the object names set in the panel.
        return panel.findChild<QCheckBox*>(QString::fromLatin1(name));
    }
    static QPushButton* resetButton(const FilterWorldWidget& panel)
    {
        return panel.findChild<QPushButton*>(QStringLiteral("reset"));
    }

    IsolatedSettings settings;
};

constexpr const char* allBoxes[] = {"groupContents", "links",  "visual", "collision",   "fixed",       "revolute",
                                    "prismatic",     "mimics", "groups", "groupStates", "presetGroups"};

TEST_F(FilterWorldWidgetTest, withNothingStoredEveryBoxIsCheckedAndResetIsDisabled)
{
    FilterWorldWidget panel;
    for (const char* name : allBoxes)
        EXPECT_TRUE(box(panel, name)->isChecked()) << name;
    EXPECT_FALSE(resetButton(panel)->isEnabled());
    EXPECT_EQ(panel.filter(), WorldFilter{});
    EXPECT_EQ(panel.objectName(), "editor__FilterWorldWidget");
}

TEST_F(FilterWorldWidgetTest, boxesMakeTheFilter)
{
    struct Case
    {
        std::vector<const char*> unchecked;
        std::vector<const char*> checkedAgain;
        std::int32_t types;
        std::int32_t jointTypes;
        std::int32_t bodyTypes;
        bool showContents;
    };
    // Visual is body bit 1 and collision bit 2. Clearing both leaves bodyTypes 0 and also drops 32
    // from types; ticking visual again brings 32 back with bodyTypes 1. The joint boxes differ:
    // they take 7 from jointTypes, 15 down to 8, while types stays 1023.
    const Case cases[] = {
        {{"visual", "collision"}, {}, 1023 & ~32, 15, 0, true},
        {{"visual", "collision"}, {"visual"}, 1023, 15, 1, true},
        {{"fixed", "revolute", "prismatic"}, {}, 1023, 8, 3, true},
        {{"links", "mimics", "groups", "groupStates", "presetGroups"}, {}, 1023 & ~(2 | 64 | 4 | 8 | 128), 15, 3, true},
        {{"groupContents"}, {}, 1023, 15, 3, false},
    };
    for (const Case& c : cases) {
        FilterWorldWidget panel;
        for (const char* name : c.unchecked)
            box(panel, name)->setChecked(false);
        for (const char* name : c.checkedAgain)
            box(panel, name)->setChecked(true);
        const WorldFilter filter = panel.filter();
        SCOPED_TRACE(c.unchecked.front());
        EXPECT_EQ(filter.types, c.types);
        EXPECT_EQ(filter.jointTypes, c.jointTypes);
        EXPECT_EQ(filter.bodyTypes, c.bodyTypes);
        EXPECT_EQ(filter.showContents, c.showContents);
        EXPECT_TRUE(resetButton(panel)->isEnabled());
        panel.reset(); // leaves the defaults in the store for the next case
    }
}

TEST_F(FilterWorldWidgetTest, noJointPassesWithoutAJointType)
{
    FilterWorldWidget panel;
    for (const char* name : {"fixed", "revolute", "prismatic"})
        box(panel, name)->setChecked(false);
    // types is still 1023 at this point, so the refusal has to come from jointTypes, which is down
    // to 8.
    urdf::Joint joint("j");
    EXPECT_FALSE(panel.filter().accepts(&joint));
}

TEST_F(FilterWorldWidgetTest, choicesAreStoredAndResetRestoresTheDefaults)
{
    {
        FilterWorldWidget panel;
        QSignalSpy changed(&panel, &FilterWorldWidget::changed);
        box(panel, "links")->setChecked(false);
        box(panel, "groupContents")->setChecked(false);
        EXPECT_EQ(changed.count(), 2);
    }
    // The first panel is gone by now, so these values come from the store. 1021 is 1023 without 2,
    // the links bit.
    QSettings store;
    EXPECT_EQ(store.value("WorldFilter/types").toUInt(), 1021u);
    EXPECT_FALSE(store.value("WorldFilter/showContents").toBool());

    FilterWorldWidget restored;
    EXPECT_FALSE(box(restored, "links")->isChecked());
    EXPECT_FALSE(box(restored, "groupContents")->isChecked());
    EXPECT_TRUE(resetButton(restored)->isEnabled());

    // The spy starts after the stored choices are loaded. Reset ticks two boxes again but must
    // signal once, not once per box.
    QSignalSpy changed(&restored, &FilterWorldWidget::changed);
    resetButton(restored)->click();
    EXPECT_EQ(changed.count(), 1);
    for (const char* name : allBoxes)
        EXPECT_TRUE(box(restored, name)->isChecked()) << name;
    EXPECT_FALSE(resetButton(restored)->isEnabled());
    EXPECT_EQ(QSettings().value("WorldFilter/types").toUInt(), 1023u);
    EXPECT_TRUE(QSettings().value("WorldFilter/showContents").toBool());
}

TEST_F(FilterWorldWidgetTest, withoutTheJointBitNoJointTypeShowsChecked)
{
    FilterWorldWidget panel;
    QSignalSpy changed(&panel, &FilterWorldWidget::changed);
    // jointTypes keeps its default here, so the boxes have to take the joint bit in types into
    // account as well.
    WorldFilter filter;
    filter.types &= ~urdf::ElementType::Joint;
    panel.setFilter(filter);
    EXPECT_EQ(changed.count(), 1);
    for (const char* name : {"fixed", "revolute", "prismatic"})
        EXPECT_FALSE(box(panel, name)->isChecked()) << name;
}

TEST(WorldFilterTest, filtersDifferingOnlyInAnElementSetAreUnequal)
{
    urdf::Joint joint("j");
    WorldFilter a;
    WorldFilter b;
    // An empty set that is present differs from the default, where no set is given.
    b.exceptElements = QSet<const urdf::Element*>{};
    EXPECT_NE(a, b);
    a.exceptElements = QSet<const urdf::Element*>{&joint};
    EXPECT_NE(a, b);
    b.exceptElements->insert(&joint);
    EXPECT_EQ(a, b);
}

} // namespace
} // namespace editor::testing
