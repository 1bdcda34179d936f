/*
 * Checks the filter popup of the preset library: which packages its controls let through, how its
 * list of makes is refilled, and when it reports a change. The tests reach the controls by their
 * order among the popup's children, set them as a user or a program would, and ask the widget
 * whether it accepts sample packages. A signal spy counts the updates, because some changes must
 * stay silent and clearing must report just once.
 */
#include "library/filter_presets_widget.h"

#include "cell/preset_metadata.h"
#include "persistence/preset_package.h"

#include "support/qt_application.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The popup's controls in the order it makes them.
struct FilterControls
{
    explicit FilterControls(editor::FilterPresetsWidget& widget)
    {
        // Only direct children are taken, since the editable make box has a line edit of its own
        // that would otherwise turn up among the edits. The indices follow the order in which the
        // children were added, so adding or moving a control in the popup means changing them
        // here.
        const auto combos = widget.findChildren<QComboBox*>(Qt::FindDirectChildrenOnly);
        const auto edits = widget.findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly);
        const auto boxes = widget.findChildren<QCheckBox*>(Qt::FindDirectChildrenOnly);
        type = combos.at(0);
        make = combos.at(1);
        name = edits.at(0);
        author = edits.at(1);
        parametric = boxes.at(0);
        downloaded = boxes.at(1);
    }
    QComboBox* type;
    QComboBox* make;
    QLineEdit* name;
    QLineEdit* author;
    QCheckBox* parametric;
    QCheckBox* downloaded;
};

editor::PresetPackage filterTestPackage(const std::string& name, editor::PresetType type, const std::string& make,
                                        bool local, bool parametric)
{
    editor::PresetMetadata metadata;
    metadata.name = name;
    metadata.author = "Ada Lovelace";
    metadata.manufacturer = make;
    metadata.type = type;
    // One parameter is enough to make a package count as parametric.
    if (parametric)
        metadata.parameters.push_back({"length", "Length", tamsor::jsp::RealParameter{}});
    editor::PresetPackage package(name, metadata);
    // The path is the only thing that sets a downloaded package apart here. It is never opened, so
    // no such file has to exist.
    if (local)
        package.localPath = "/presets/" + name + ".kxpreset";
    return package;
}

// Only the make is filled in, as these entries serve to fill the make box.
std::vector<editor::PresetMetadata> filterTestMakes(std::initializer_list<const char*> makes)
{
    std::vector<editor::PresetMetadata> list;
    for (const char* make : makes) {
        editor::PresetMetadata metadata;
        metadata.manufacturer = make;
        list.push_back(metadata);
    }
    return list;
}

QStringList filterTestItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

TEST(FilterPresetsWidget, EachControlRejectsWhatItDoesNotDescribe)
{
    rw::test::qtApplication();
    using editor::PresetType;
    // The three differ in name, type, make, path and parameters, so that each control splits them
    // in its own way. The makes "Acme" and "Acme Robotics" are there to be matched by the one
    // entry "ACME".
    const editor::PresetPackage gripper = filterTestPackage("Parallel gripper", PresetType::Tool, "Acme", true, false);
    const editor::PresetPackage rail = filterTestPackage("Linear rail", PresetType::Other, "Rollco", false, true);
    const editor::PresetPackage arm = filterTestPackage("Arm", PresetType::Robot, "Acme Robotics", true, true);

    struct Case
    {
        const char* what;
        std::function<void(FilterControls&)> set;
        bool gripper, rail, arm;
    };
    // The columns after the action say whether gripper, rail and arm get through. Texts match in
    // part and without regard to case, so "love" finds "Ada Lovelace". In the make box index 0 is
    // "(any)" and index 1 is "ACME", which lets both "Acme" and "Acme Robotics" through.
    const Case cases[] = {
        {"nothing set", [](FilterControls&) {}, true, true, true},
        {"name in capitals", [](FilterControls& c) { c.name->setText("GRIPPER"); }, true, false, false},
        {"author part", [](FilterControls& c) { c.author->setText("love"); }, true, true, true},
        {"author elsewhere", [](FilterControls& c) { c.author->setText("Babbage"); }, false, false, false},
        {"type tool", [](FilterControls& c) { c.type->setCurrentIndex(3); }, true, false, false},
        {"type other", [](FilterControls& c) { c.type->setCurrentIndex(4); }, false, true, false},
        {"parametric only", [](FilterControls& c) { c.parametric->setChecked(true); }, false, true, true},
        {"downloaded only", [](FilterControls& c) { c.downloaded->setChecked(true); }, true, false, true},
        {"make acme, any case", [](FilterControls& c) { c.make->setCurrentIndex(1); }, true, false, true},
        // Typed but not chosen: "(any)" stays current and the make test is off.
        {"make typed only", [](FilterControls& c) { c.make->setEditText("Rollco"); }, true, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // A new widget for each case keeps the settings of one from adding to those of the next.
        editor::FilterPresetsWidget widget;
        widget.setPresets(filterTestMakes({"ACME", "Rollco"}));
        FilterControls controls(widget);
        test.set(controls);
        EXPECT_EQ(widget.accepts(gripper), test.gripper);
        EXPECT_EQ(widget.accepts(rail), test.rail);
        EXPECT_EQ(widget.accepts(arm), test.arm);
    }
}

TEST(FilterPresetsWidget, TheMakeListKeepsFirstOccurrencesAndTheChosenMake)
{
    rw::test::qtApplication();
    editor::FilterPresetsWidget widget;
    FilterControls controls(widget);
    QSignalSpy updated(&widget, &editor::FilterPresetsWidget::filterUpdated);

    // The second "B" and the empty make are left out, while "b" stays: duplicates are told apart
    // by case, although the filter itself ignores it.
    widget.setPresets(filterTestMakes({"B", "A", "B", "", "b"}));
    EXPECT_EQ(filterTestItems(controls.make), (QStringList{"(any)", "B", "A", "b"}));
    EXPECT_EQ(controls.make->currentIndex(), 0);

    // "B" is chosen at index 1 and sits at index 2 after the refill, so the choice is kept by its
    // text and not by its position.
    controls.make->setCurrentIndex(1);
    widget.setPresets(filterTestMakes({"A", "B"}));
    EXPECT_EQ(filterTestItems(controls.make), (QStringList{"(any)", "A", "B"}));
    EXPECT_EQ(controls.make->currentText(), "B");

    // The chosen make is gone from the list. The box then has no current entry, which turns the
    // make test off, so a package of the unrelated make "C" is accepted.
    widget.setPresets(filterTestMakes({"A"}));
    EXPECT_EQ(controls.make->currentIndex(), -1);
    EXPECT_TRUE(controls.make->currentText().isEmpty());
    EXPECT_TRUE(widget.accepts(filterTestPackage("x", editor::PresetType::Tool, "C", false, false)));
    EXPECT_EQ(updated.count(), 0) << "refilling the list is no change of the filter";
}

TEST(FilterPresetsWidget, ClearingResetsEveryControlWithOneUpdate)
{
    rw::test::qtApplication();
    editor::FilterPresetsWidget widget;
    widget.setPresets(filterTestMakes({"A"}));
    FilterControls controls(widget);
    QSignalSpy updated(&widget, &editor::FilterPresetsWidget::filterUpdated);
    controls.name->setText("x");
    controls.author->setText("y");
    controls.parametric->setChecked(true);
    controls.downloaded->setChecked(true);
    controls.type->setCurrentIndex(2);
    controls.make->setCurrentIndex(1);
    // The two texts and the two check boxes give one update each; the two combo boxes set by code
    // give none.
    EXPECT_EQ(updated.count(), 4) << "programmatic combo changes are not the user's";

    // Emptied so that the next count covers the clearing alone.
    updated.clear();
    widget.clearFilter();
    // Six controls change but one update arrives, so listeners filter their list once.
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(controls.type->currentIndex(), 0);
    EXPECT_EQ(controls.make->currentIndex(), 0);
    EXPECT_TRUE(controls.name->text().isEmpty());
    EXPECT_TRUE(controls.author->text().isEmpty());
    EXPECT_FALSE(controls.parametric->isChecked());
    EXPECT_FALSE(controls.downloaded->isChecked());
    // If signals were still blocked after clearing, later changes by the user would go unnoticed.
    EXPECT_FALSE(widget.signalsBlocked());
}

} // namespace
