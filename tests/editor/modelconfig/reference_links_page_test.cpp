/*
 * Tests a page that edits a list of named links in a table, with the element in column 0 and its
 * name in column 1. Lists are loaded whole, changed by editing, removing or choosing rows, and
 * read back in row order. An element may appear once: a repeat in a loaded list is dropped with a
 * warning, and choosing a listed link again adds nothing.
 */
#include "editor/cell/description_worlds.h"
#include "support/qt_application.h"

#include "modelconfig/reference_links_page.h"
#include "widgets/element_selector.h"

#include "model/model_properties.h"

#include <QLabel>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace editor::testing {
namespace {

class ReferenceLinksPageTest : public ::testing::Test
{
protected:
    ReferenceLinksPageTest() : project((rw::test::qtApplication(), urdf::testing::pandaCell())), page(project->world())
    {}

    std::unique_ptr<urdf::Project> project;
    ModelReferenceLinksPage page;
};

TEST_F(ReferenceLinksPageTest, linksReadBackInRowOrderMissingOnesIncluded)
{
    // The second entry names no element of the cell and the last names a joint, yet both must be
    // kept.
    const std::vector<tamsor::ReferenceLinkProps> links{
        {"hand", "panda_hand"}, {"gone", "no_such_link"}, {"<base>", "panda_link0"}, {"joint", "panda_joint1"}};
    page.setReferenceLinks(links);
    EXPECT_EQ(page.referenceLinks(), links);
    EXPECT_TRUE(page.warning()->isHidden());
    ASSERT_EQ(page.table()->rowCount(), 4);
    EXPECT_EQ(page.table()->item(1, 0)->foreground().color(), QColor(0xcc, 0x00, 0x00)) << "a missing link is marked";
    EXPECT_EQ(page.table()->item(2, 1)->text(), QStringLiteral("<base>"));

    // Removing row 1 drops the missing link. Row 0 keeps its place, and clearing its name leaves
    // the row in the list with an empty name.
    page.table()->selectRow(1);
    page.removeSelected();
    page.table()->item(0, 1)->setText(QString());
    EXPECT_EQ(page.referenceLinks(), (std::vector<tamsor::ReferenceLinkProps>{
                                         {"", "panda_hand"}, {"<base>", "panda_link0"}, {"joint", "panda_joint1"}}));
}

TEST_F(ReferenceLinksPageTest, secondEntryOfAnElementIsDroppedWithAWarning)
{
    page.setReferenceLinks({{"first", "panda_hand"}, {"second", "panda_hand"}});
    // The first entry wins, and the warning gives the name of the dropped one.
    EXPECT_EQ(page.referenceLinks(), (std::vector<tamsor::ReferenceLinkProps>{{"first", "panda_hand"}}));
    EXPECT_FALSE(page.warning()->isHidden());
    EXPECT_TRUE(page.warning()->text().contains(QStringLiteral("second"))) << page.warning()->text().toStdString();
    page.setReferenceLinks({});
    EXPECT_TRUE(page.warning()->isHidden());
    EXPECT_TRUE(page.referenceLinks().empty());
}

TEST_F(ReferenceLinksPageTest, choosingALinkAddsARowOnce)
{
    for (int pick = 0; pick < 2; ++pick) {
        page.selector()->setText(QStringLiteral("panda_link3"));
        page.selector()->confirmCurrentText();
        // Delivers posted events, so that work the page may have put off is done before the next
        // pick.
        QCoreApplication::processEvents();
    }
    // Two picks give one row, which starts with the name "Reference Link".
    EXPECT_EQ(page.referenceLinks(), (std::vector<tamsor::ReferenceLinkProps>{{"Reference Link", "panda_link3"}}));
    page.table()->selectRow(0);
    page.removeSelected();
    page.selector()->setText(QStringLiteral("panda_link3"));
    page.selector()->confirmCurrentText();
    EXPECT_EQ(page.referenceLinks().size(), 1u) << "the same link can be chosen again after a removal";
}

} // namespace
} // namespace editor::testing
