/*
 * Exercises a form for a record of name, group and uuid. A new form makes its own uuid, loading a
 * record replaces it, and the regenerate link swaps it for another without touching the other
 * fields. The group is the one required field, and it reads back only if the cell has a group of
 * that name; otherwise it comes back empty and the form is invalid.
 */
#include "editor/cell/description_worlds.h"
#include "support/qt_application.h"

#include "modelconfig/preset_other_widget.h"
#include "widgets/element_selector.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace editor::testing {
namespace {

constexpr tamsor::Uuid otherFormTestUuid = tamsor::parseUuid("12345678-9abc-4def-8123-456789abcdef");

class PresetOtherWidgetTest : public ::testing::Test
{
protected:
    // The application is created first, then the cell, then the form that takes its world; the
    // member order below keeps it so.
    PresetOtherWidgetTest() : project((rw::test::qtApplication(), urdf::testing::pandaCell())), form(project->world())
    {}

    std::unique_ptr<urdf::Project> project;
    PresetOtherWidget form;
};

TEST_F(PresetOtherWidgetTest, aNewPageHasAFreshUuidAndNoGroup)
{
    const QString shown = form.uuidLabel()->text();
    // The text form of a uuid has 32 hex digits and 4 hyphens.
    EXPECT_EQ(shown.size(), 36);
    EXPECT_NE(form.props().uuid, defaultOtherPropsUuid);
    EXPECT_NE(PresetOtherWidget(project->world()).props().uuid, form.props().uuid);
    EXPECT_FALSE(form.uuidLabel()->isEnabled());
    EXPECT_FALSE(form.isValid()) << "a group is required";

    // A default record carries a fixed uuid, which must replace the one the form made for itself.
    form.setProps(OtherProps{});
    EXPECT_EQ(form.uuidLabel()->text(), QStringLiteral("a00f36a0-4f9b-4bd3-a72f-513b6dec3a48"));
    EXPECT_EQ(form.props(), OtherProps{});
}

TEST_F(PresetOtherWidgetTest, recordsReadBackWithTheGroupOnlyWhenItIsAGroupOfTheCell)
{
    struct Case
    {
        const char* group;
        const char* readBack;
        bool valid;
    };
    // A link of the cell is no group.
    for (const Case& c : {Case{"arm", "arm", true}, Case{"hand", "hand", true}, Case{"no_such_group", "", false},
                          Case{"panda_link0", "", false}, Case{"", "", false}}) {
        const OtherProps given{"Gripper <1>", c.group, otherFormTestUuid};
        // A new spy in each round counts from zero, so loading a record must announce one change,
        // not one per field.
        QSignalSpy changes(&form, &ModelForm::changed);
        form.setProps(given);
        EXPECT_EQ(changes.size(), 1) << c.group;
        OtherProps expected = given;
        expected.group = c.readBack;
        EXPECT_EQ(form.props(), expected) << c.group;
        EXPECT_EQ(form.isValid(), c.valid) << c.group;
    }
}

TEST_F(PresetOtherWidgetTest, regenerateReplacesOnlyTheUuid)
{
    form.setProps(OtherProps{"Gripper", "hand", otherFormTestUuid});
    QSignalSpy changes(&form, &ModelForm::changed);
    QSignalSpy names(&form, &ModelForm::nameChanged);
    // Emitting the label's signal stands in for a click on the link.
    emit form.regenerateLink()->linkActivated(QStringLiteral("#"));
    EXPECT_EQ(changes.size(), 1);
    // The name stays the same, so nameChanged must stay silent while changed is sent.
    EXPECT_EQ(names.size(), 0);
    const OtherProps after = form.props();
    EXPECT_EQ(after.name, "Gripper");
    EXPECT_EQ(after.group, "hand");
    EXPECT_NE(after.uuid, otherFormTestUuid);
    EXPECT_NE(after.uuid, defaultOtherPropsUuid);
    EXPECT_TRUE(form.regenerateLink()->text().contains(QStringLiteral("Regenerate")));
}

TEST_F(PresetOtherWidgetTest, theGroupFieldCompletesGroupsOnly)
{
    const WorldFilter filter = form.groupSelector()->filter();
    EXPECT_EQ(filter.types, urdf::ElementType::Group);
    EXPECT_FALSE(filter.showContents);
    // Setting the text is enough: the form is valid and returns the group without a confirmation.
    form.groupSelector()->setText(QStringLiteral("arm_and_hand"));
    EXPECT_TRUE(form.isValid());
    EXPECT_EQ(form.props().group, "arm_and_hand");
}

} // namespace
} // namespace editor::testing
