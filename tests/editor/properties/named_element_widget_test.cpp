/*
 * Tests how the name field handles one or several selected elements. For several, it shows the
 * pattern their names share, or "<multiple>" if there is none, and an entered pattern is expanded
 * separately for each element. A table of cases runs through this: each renames the elements,
 * selects them, enters a text and checks the resulting names and the single undo step. A second
 * test fixes the suffix for several element kinds.
 */
#include "editor/properties/property_fixture.h"

#include "properties/named_element_widget.h"

#include <QLineEdit>

namespace editor::testing {
namespace {

class NamedElementWidgetTest : public PanelTest
{
protected:
    NamedElementWidgetTest() { page.setDocument(document.get()); }
    int steps() { return stack().count(); }

    // Declared in the derived class, so it is built after the base's document and destroyed before
    // it.
    NamedElementWidget page;
};

TEST_F(NamedElementWidgetTest, patternsOfTheSelectionAreFilledInForEachElement)
{
    struct Case
    {
        std::string name;
        // The elements (by fixture name) and the names they get first.
        std::vector<std::pair<std::string, std::string>> elements;
        QString shown;
        QString entered;
        std::vector<std::string> result;
    };
    // In the second case "arm_link_1" and "arm_link_2" share "arm_<suffix>_<id>", so
    // "leg_<suffix>_<id>" gives "leg_link_1" and "leg_link_2". In the fourth the names share
    // nothing, so the 1 and 7 are dropped and the elements are numbered 1 and 2.
    const std::vector<Case> cases{
        {"one element takes the text literally", {{"upper", "upper"}}, "upper", "<id>_<suffix>", {"<id>_<suffix>"}},
        {"common pattern",
         {{"upper", "arm_link_1"}, {"lower", "arm_link_2"}},
         "arm_<suffix>_<id>",
         "leg_<suffix>_<id>",
         {"leg_link_1", "leg_link_2"}},
        {"names without a pattern",
         {{"upper", "base2"}, {"lower", "tool"}},
         "<multiple>",
         "<multiple>_old",
         {"base2_old", "tool_old"}},
        {"differing patterns number by relative depth",
         {{"upper", "a_1"}, {"lower", "b_7"}},
         "<multiple>",
         "seg_<id>",
         {"seg_1", "seg_2"}},
        {"extra suffixes take the kind's",
         {{"j1", "j_1"}, {"lower", "k_2"}},
         "<multiple>",
         "x<suffix>",
         {"x_joint", "x_link"}},
        {"a word without underscore stays",
         {{"upper", "link_2"}, {"lower", "link_3"}},
         "link_<id>",
         "seg_<id>",
         {"seg_2", "seg_3"}},
        {"group before group_state",
         {{"upper", "cell_group_state_2"}, {"lower", "cell_group_state_5"}},
         "cell_<suffix>_state_<id>",
         "c_<suffix>_<id>",
         {"c_group_2", "c_group_5"}},
    };
    const std::map<std::string, urdf::Element*> elements{{"upper", upper}, {"lower", lower}, {"j1", j1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<tamsor::ProjectItem*> selection;
        for (const auto& [key, name] : c.elements) {
            // The same elements serve every case, so each case starts by giving them its own
            // names. The history is cleared afterwards so that only the page's edit is counted.
            document->renameElement(elements.at(key), name);
            selection << elements.at(key);
        }
        stack().clear();
        select(selection);
        page.setElement(elements.at(c.elements.front().first));
        EXPECT_EQ(page.nameEdit()->text(), c.shown);
        page.nameEdit()->setText(c.entered);
        // QLineEdit doesn't emit this signal on setText, so the test sends it to finish the edit.
        emit page.nameEdit()->editingFinished();
        ASSERT_EQ(steps(), 1);
        EXPECT_EQ(stack().text(0), "Set Name");
        for (std::size_t i = 0; i < c.result.size(); ++i)
            EXPECT_EQ(elements.at(c.elements[i].first)->name(), c.result[i]);
        // Its own edit leaves the field as entered.
        EXPECT_EQ(page.nameEdit()->text(), c.entered);
    }
}

TEST_F(NamedElementWidgetTest, suffixesByKind)
{
    // The suffix includes its separator, in line with "x<suffix>" becoming "x_joint" in the cases
    // above. A body has none.
    EXPECT_EQ(elementSuffix(urdf::ElementType::Joint), "_joint");
    EXPECT_EQ(elementSuffix(urdf::ElementType::GroupState), "_state");
    EXPECT_EQ(elementSuffix(urdf::ElementType::PresetGroup), " (Preset)");
    EXPECT_EQ(elementSuffix(urdf::ElementType::Body), "");
}

} // namespace
} // namespace editor::testing
