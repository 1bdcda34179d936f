/*
 * Drives the preset export dialog through its child widgets and compares what it shows with what
 * it hands back. A test loads a PresetData with setPreset, or takes the new dialog as built, then
 * edits fields or switches the type and reads preset(), the Export button, the Configuration tab's
 * icon and the JSON text. The fixture makes a new project and dialog for each test, so edits do
 * not carry over. Widgets are looked up by object name, so renaming one in the dialog still
 * compiles and only fails when the tests run.
 */
#include "editor/cell/description_worlds.h"
#include "support/qt_application.h"

#include "dialogs/preset_dialog.h"
#include "modelconfig/model_robot_widget.h"
#include "modelconfig/preset_other_widget.h"
#include "widgets/element_selector.h"
#include "widgets/json_editor.h"

#include "cell/preset_metadata.h"
#include "icons/icons.h"
#include "viewer/view/open_cascade_view.h"

#include <boost/json/parse.hpp>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace editor::testing {
namespace {

// The same digits are spelled out as text in jsonFollowsTheComponentButNotTheMetadataTexts, so
// change both together.
constexpr tamsor::Uuid presetDialogTestUuid = tamsor::parseUuid("0badc0de-1234-4321-8abc-0123456789ab");

// The group and link must fit the cell the fixture loads: one test expects Export to be enabled
// with this record alone.
tamsor::ToolProps presetDialogTool()
{
    tamsor::ToolProps tool;
    tool.uuid = tamsor::parseUuid("7001a000-0000-4000-8000-000000000001");
    tool.name = "Gripper";
    tool.group = "hand";
    tool.tcpLink = "panda_hand";
    return tool;
}

// Stands for a valid robot page, so its group and link must fit the fixture's cell too. Tests put
// it on page 3 and expect Export to be enabled once that page is chosen.
tamsor::RobotProps presetDialogRobot()
{
    tamsor::RobotProps robot;
    robot.uuid = tamsor::parseUuid("7001a000-0000-4000-8000-000000000002");
    robot.name = "Panda";
    robot.manipulatorGroup = "arm";
    robot.flangeLink = "panda_link8";
    return robot;
}

// The "error" icon must be found for the Configuration tab to show it.
int presetDialogIcons()
{
    tamsor::registerIconThemes();
    QIcon::setThemeName(tamsor::lightIconTheme);
    // The value itself means nothing; returning one lets the call stand as an operand in the
    // fixture's initialiser.
    return 0;
}

class PresetDialogFormTest : public ::testing::Test
{
protected:
    // The comma expression fixes the order: the application exists first, then the icon theme,
    // then the cell. The dialog comes last because it is built from *project.
    PresetDialogFormTest()
        : project((rw::test::qtApplication(), presetDialogIcons(), urdf::testing::pandaCell())), dialog(*project)
    {}

    // Pages have fields of the same object names: look in the dialog's own tab.
    template <typename W>
    W* child(const char* tab, const char* name) const
    {
        // A missing tab and a missing field both end as a null result with a recorded failure.
        // EXPECT is used because an ASSERT cannot stand in a function that returns a value.
        auto* page = dialog.findChild<QWidget*>(QString::fromLatin1(tab));
        W* found = page ? page->findChild<W*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    template <typename W>
    W* child(const char* name) const
    {
        return child<W>("metaTab", name);
    }
    QLineEdit* nameField() const { return child<QLineEdit>("name"); }
    QComboBox* type() const { return child<QComboBox>("type"); }
    QStackedWidget* stack() const { return child<QStackedWidget>("configurationTab", "stack"); }
    QTabWidget* tabs() const
    {
        // Only direct children are searched, so a widget of the same name deeper in a page cannot
        // be picked up.
        return dialog.findChild<QTabWidget*>(QStringLiteral("tabs"), Qt::FindDirectChildrenOnly);
    }
    QPushButton* exportButton() const
    {
        // Export is the box's standard Save button under another text, so it is fetched by role
        // and not by its label.
        return dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"), Qt::FindDirectChildrenOnly)
            ->button(QDialogButtonBox::Save);
    }
    JsonEditor* json() const { return child<JsonEditor>("jsonTab", "json"); }
    QString jsonText() const { return json()->toPlainText(); }
    // Tab 1 is Configuration. The flag is read as the presence of an icon, whichever icon it is.
    bool configurationFlagged() const { return !tabs()->tabIcon(1).isNull(); }

    // Must stay declared before dialog: members are constructed in this order and destroyed in
    // reverse, so the project outlives the dialog.
    std::unique_ptr<urdf::Project> project;
    PresetDialog dialog;
};

TEST_F(PresetDialogFormTest, isBuiltAsDescribed)
{
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Export Preset"));
    EXPECT_EQ(tabs()->tabPosition(), QTabWidget::West);
    ASSERT_EQ(tabs()->count(), 4);
    const QStringList titles{"Metadata", "Configuration", "Thumbnail", "JSON"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tabs()->tabText(i), titles[i]);
    EXPECT_EQ(tabs()->currentIndex(), 2) << "the view must be shown to initialise";
    EXPECT_EQ(exportButton()->text(), QStringLiteral("&Export"));
    EXPECT_TRUE(json()->isReadOnly());
    EXPECT_EQ(dialog.thumbnailView(), nullptr) << "no OpenGL offscreen";
    // The stack has one page for each entry of the type box, in the same order. The other tests
    // rely on this when they cast page(0) to PresetOtherWidget and page(3) to ModelRobotWidget
    // without a check.
    ASSERT_EQ(stack()->count(), 4);
    EXPECT_NE(qobject_cast<PresetOtherWidget*>(stack()->widget(0)), nullptr);
    EXPECT_NE(qobject_cast<ModelRobotWidget*>(stack()->widget(3)), nullptr);
    EXPECT_EQ(type()->count(), 4);
    EXPECT_EQ(type()->itemText(2), QStringLiteral("Work Station"));
    // A new dialog: Other page, no group yet.
    EXPECT_EQ(stack()->currentIndex(), 0);
    EXPECT_FALSE(exportButton()->isEnabled());
    EXPECT_TRUE(configurationFlagged());
    // A render before the view was ever shown gives nothing.
    EXPECT_TRUE(dialog.captureThumbnail().isNull());
}

TEST_F(PresetDialogFormTest, nameComesFromTheComponentOnlyWhenTheDescriptionHasNone)
{
    struct Case
    {
        const char* metadataName;
        bool withComponent;
        const char* shown;
    };
    // An empty metadata name takes the tool's "Gripper", a set name wins over it, and with neither
    // the field is empty. One dialog serves all three cases, so the last also shows that "Hand
    // preset" does not linger from the case before.
    for (const Case& c : {Case{"", true, "Gripper"}, Case{"Hand preset", true, "Hand preset"}, Case{"", false, ""}}) {
        PresetData given;
        given.metadata.name = c.metadataName;
        if (c.withComponent)
            given.components = {presetDialogTool()};
        dialog.setPreset(given);
        EXPECT_EQ(nameField()->text(), QString::fromLatin1(c.shown)) << c.metadataName;
        EXPECT_EQ(dialog.preset().metadata.name, c.shown);
    }
}

TEST_F(PresetDialogFormTest, theFirstComponentDecidesThePageAndTheResultHasOnlyIt)
{
    PresetData given;
    given.metadata.type = PresetType::Robot; // disagrees with the component
    given.components = {presetDialogTool(), presetDialogRobot(), OtherProps{"x", "arm", presetDialogTestUuid}};
    dialog.setPreset(given);
    // The tool is first, so the type becomes index 1 although the metadata says Robot and two more
    // components follow. Three components go in and one comes out.
    EXPECT_EQ(type()->currentIndex(), 1);
    EXPECT_EQ(stack()->currentIndex(), 1);
    const PresetData result = dialog.preset();
    EXPECT_EQ(result.metadata.type, PresetType::Tool);
    ASSERT_EQ(result.components.size(), 1u);
    EXPECT_EQ(std::get<tamsor::ToolProps>(result.components.front()), presetDialogTool());
    EXPECT_TRUE(exportButton()->isEnabled());
    EXPECT_FALSE(configurationFlagged());
}

TEST_F(PresetDialogFormTest, switchingTheTypeExportsThatPagesRecord)
{
    PresetData given;
    given.components = {presetDialogTool()};
    dialog.setPreset(given);
    // The robot page is filled while the tool page is still showing; its record only counts once
    // the type box selects it on the next line.
    static_cast<ModelRobotWidget*>(dialog.page(3))->setProps(presetDialogRobot());
    // Setting the index in code emits the same change signal as a user's choice, so the stack, the
    // result and the JSON text must all follow from this one call.
    type()->setCurrentIndex(3);
    EXPECT_EQ(stack()->currentWidget(), dialog.page(3));
    const PresetData result = dialog.preset();
    EXPECT_EQ(result.metadata.type, PresetType::Robot);
    ASSERT_EQ(result.components.size(), 1u);
    EXPECT_EQ(std::get<tamsor::RobotProps>(result.components.front()), presetDialogRobot());
    EXPECT_EQ(presetMetadataToJson(result.metadata).at("type"), "robot");
    // The text is parsed so that the check does not depend on layout. In it a component sits under
    // a key for its kind, here "robot".
    const boost::json::value shown = boost::json::parse(jsonText().toStdString());
    EXPECT_EQ(shown.at("components").as_array().at(0).at("robot").at("name"), "Panda");
}

TEST_F(PresetDialogFormTest, metadataTheFormDoesNotShowPassesThrough)
{
    PresetData given;
    // Each of these metadata values has no field in the form, so preset() can only return it if
    // the dialog keeps what setPreset was given.
    given.metadata.uuid = presetDialogTestUuid;
    given.metadata.tags = {"gripper", "two finger"};
    given.metadata.jointNames = {{"panda_finger_joint1", "F1"}};
    given.metadata.robotNames = {{"arm", "Robot 1"}};
    tamsor::jsp::Parameter width;
    width.id = "width";
    width.label = "Width";
    given.metadata.parameters = {width};
    given.components = {OtherProps{"Hand", "hand", presetDialogTestUuid}};
    dialog.setPreset(given);
    const PresetMetadata result = dialog.preset().metadata;
    EXPECT_EQ(result.uuid, given.metadata.uuid);
    EXPECT_EQ(result.tags, given.metadata.tags);
    EXPECT_EQ(result.jointNames, given.metadata.jointNames);
    EXPECT_EQ(result.robotNames, given.metadata.robotNames);
    ASSERT_EQ(result.parameters.size(), 1u);
    EXPECT_EQ(result.parameters.front().id, "width");
}

TEST_F(PresetDialogFormTest, jsonFollowsTheComponentButNotTheMetadataTexts)
{
    PresetData given;
    given.components = {OtherProps{"Hand", "hand", presetDialogTestUuid}};
    dialog.setPreset(given);
    // Parses the text anew on each call, so later checks see the current content and compare
    // values, not formatting.
    const auto shownJson = [this] { return boost::json::parse(jsonText().toStdString()); };
    EXPECT_EQ(shownJson(), boost::json::value(presetDataToJson(dialog.preset())));
    EXPECT_EQ(shownJson().at("version"), 2);

    const QString before = jsonText();
    nameField()->setText(QStringLiteral("Renamed"));
    child<QLineEdit>("manufacturer")->setText(QStringLiteral("Maker"));
    child<QPlainTextEdit>("description")->setPlainText(QStringLiteral("Two fingers"));
    // Compares the raw text, so the metadata edits may not even reformat it, while preset()
    // straight afterwards must already return all three.
    EXPECT_EQ(jsonText(), before);
    const PresetMetadata metadata = dialog.preset().metadata;
    EXPECT_EQ(metadata.name, "Renamed");
    EXPECT_EQ(metadata.manufacturer, "Maker");
    EXPECT_EQ(metadata.description, "Two fingers");

    auto* other = static_cast<PresetOtherWidget*>(dialog.page(0));
    // The group goes from "hand" to "arm" through the selector's text and then its confirm call.
    // The JSON must follow without a call to preset() in between.
    other->groupSelector()->setText(QStringLiteral("arm"));
    other->groupSelector()->confirmCurrentText();
    EXPECT_EQ(shownJson().at("components").as_array().at(0).at("other").at("group"), "arm");
    // Emitting the label's signal stands in for a click on the link. The new uuid is not known
    // beforehand, so the test only checks that it differs from the given one.
    emit other->regenerateLink()->linkActivated(QStringLiteral("#"));
    EXPECT_NE(shownJson().at("components").as_array().at(0).at("other").at("uuid"),
              "0badc0de-1234-4321-8abc-0123456789ab");
}

TEST_F(PresetDialogFormTest, anInvalidPageBlocksExportUntilAValidOneIsChosen)
{
    PresetData given;
    given.components = {OtherProps{"Hand", "no_such_group", presetDialogTestUuid}};
    dialog.setPreset(given);
    EXPECT_FALSE(exportButton()->isEnabled());
    EXPECT_TRUE(configurationFlagged());

    // Filling the hidden robot page does not make the Other page valid; it only gives the type
    // switch a valid page to land on.
    static_cast<ModelRobotWidget*>(dialog.page(3))->setProps(presetDialogRobot());
    type()->setCurrentIndex(3);
    EXPECT_TRUE(exportButton()->isEnabled());
    EXPECT_FALSE(configurationFlagged());

    // The Other page still holds "no_such_group", so going back blocks Export again: the page on
    // show decides, not the last valid one.
    type()->setCurrentIndex(0);
    EXPECT_FALSE(exportButton()->isEnabled());
    auto* other = static_cast<PresetOtherWidget*>(dialog.page(0));
    other->groupSelector()->setText(QStringLiteral("hand"));
    other->groupSelector()->confirmCurrentText();
    EXPECT_TRUE(exportButton()->isEnabled());
    EXPECT_FALSE(configurationFlagged());
}

TEST_F(PresetDialogFormTest, aPlainGroupGetsAnIdentityOfItsOwn)
{
    // A group without a property set is described by a default other-record.
    PresetData given;
    given.components = {OtherProps{"", "hand", defaultOtherPropsUuid}};
    // Covers a record with the shared default uuid and a preset with no component at all. Both
    // must yield one OtherProps with a uuid other than the default; std::get throws if another
    // kind comes back.
    for (const PresetData& description : {given, PresetData()}) {
        dialog.setPreset(description);
        const tamsor::Uuid shown = std::get<OtherProps>(dialog.preset().components.front()).uuid;
        EXPECT_NE(shown, defaultOtherPropsUuid);
        EXPECT_EQ(stack()->currentIndex(), 0);
    }
    // A component with an identity keeps it.
    given.components = {OtherProps{"", "hand", presetDialogTestUuid}};
    dialog.setPreset(given);
    EXPECT_EQ(std::get<OtherProps>(dialog.preset().components.front()).uuid, presetDialogTestUuid);
}

} // namespace
} // namespace editor::testing
