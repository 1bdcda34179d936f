/*
 * Checks the link page: its list of links with disabled collisions, the greyed entries for rigidly
 * connected links, and the note on what places the link. There is no property panel here, so the
 * fixture sets the document's selection and hands the page its current link itself. Edits go
 * through the page's search field or list into the document and its undo stack, and are read back
 * from the urdf::Link. The preference for fixed pairs reaches the page through a static callback
 * and a signal connection, both of which the fixture installs and takes away again.
 */
#include "document/document.h"
#include "models/urdf_list_filter_model.h"
#include "models/view_state.h"
#include "preferences/preferences.h"
#include "properties/link_widget.h"
#include "widgets/element_selector.h"
#include "widgets/multiple_element_selector.h"

#include "cell/body.h"
#include "cell/joint.h"
#include "cell/element.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/tree_queries.h"

#include "editor/cell/description_worlds.h"
#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"

#include "icons/icons.h"

#include "rm/geometry/shapes.h"
#include "rm/model/body.h"

#include <QLabel>
#include <QListView>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>

namespace editor::testing {
namespace {

// The link page over a document on the Panda cell, given the selection's
// current element as the property panel gives it.
class LinkPageTest : public ::testing::Test
{
protected:
    // Preferences is a single shared instance, so its value is set explicitly here instead of
    // being taken as an earlier test left it.
    LinkPageTest()
    {
        tamsor::registerIconThemes();
        // As the application hands the preference in.
        LinkWidget::setFixedPairsPreference([] { return Preferences::instance().disableBetweenFixed(); });
        // The connection has no receiver object whose end would cut it, so the handle is kept for
        // the destructor.
        preferenceConnection = QObject::connect(&Preferences::instance(), &Preferences::disableBetweenFixedChanged,
                                                [] { LinkWidget::fixedPairsPreferenceChanged(); });
        Preferences::instance().setDisableBetweenFixed(true);
        document = std::make_unique<Document>(urdf::testing::pandaCell());
        linkPage = std::make_unique<LinkWidget>();
        linkPage->setDocument(document.get());
    }
    // The page goes first because it was given a plain pointer to the document. The preference is
    // reset once the page is gone, and the static callback is emptied last so that it does not
    // outlive the fixture.
    ~LinkPageTest() override
    {
        linkPage.reset();
        document.reset();
        Preferences::instance().setDisableBetweenFixed(true);
        QObject::disconnect(preferenceConnection);
        LinkWidget::setFixedPairsPreference({});
    }

    QMetaObject::Connection preferenceConnection;

    urdf::World& world() { return *document->project()->world(); }
    QUndoStack& stack() { return *document->undoStack(); }
    // An unknown name records a failure without stopping the test and gives null. An element of
    // another type gives null with no message, because the dynamic_cast fails quietly.
    template <typename T>
    T* named(const std::string& name)
    {
        if (urdf::Element* element = urdf::findByName(&world(), name))
            return dynamic_cast<T*>(element);
        ADD_FAILURE() << "no element " << name;
        return nullptr;
    }
    // Selects the links, the first one current, and shows it on the page.
    LinkWidget* showSelected(const std::vector<std::string>& names)
    {
        QList<tamsor::ProjectItem*> items;
        urdf::Link* first = nullptr;
        for (const std::string& name : names) {
            auto* link = named<urdf::Link>(name);
            first = first ? first : link;
            items.append(link);
        }
        // Going through an empty selection makes the second call a change even if the same links
        // were selected before.
        document->viewState().setSelection({});
        document->viewState().setSelection(items);
        // The page follows the element it is given, so the first link has to be passed on besides
        // being selected.
        linkPage->setElement(first);
        return linkPage.get();
    }
    LinkWidget* show(const std::string& name) { return showSelected({name}); }

    // The list's rows in order, greyed ones in brackets.
    static std::string rows(const LinkWidget* page)
    {
        const MultipleElementSelector::Model* model = page->disabledList()->listModel();
        std::string text;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            const std::string name = model->element(index)->name();
            // A greyed entry is a row whose model flags lack ItemIsEnabled. The result reads like
            // "panda_hand,(panda_link8)".
            const bool greyed = !model->flags(index).testFlag(Qt::ItemIsEnabled);
            text += (text.empty() ? "" : ",") + (greyed ? "(" + name + ")" : name);
        }
        return text;
    }
    // The names of the links stored as disabled with this one, sorted so that two results can be
    // compared whatever order the link gives them in.
    static std::string partners(const urdf::Link* link)
    {
        std::vector<std::string> names;
        for (const urdf::Link* partner : link->disabledCollisions())
            names.push_back(partner->name());
        std::sort(names.begin(), names.end());
        std::string text;
        for (const std::string& name : names)
            text += (text.empty() ? "" : ",") + name;
        return text;
    }
    // Adds other through the page's search field, as a user picks it.
    static void pick(LinkWidget* page, const std::string& other)
    {
        ElementSelector* search = page->disabledList()->searchField();
        // Setting the text is not yet a choice; the confirmation is what makes the field act on
        // it.
        search->setText(QString::fromStdString(other));
        search->confirmCurrentText();
    }
    // Gives the link a small collision box, because rigid partners without a collision body are
    // not greyed. Adding goes through the document, so tests that count steps clear the stack or
    // compare with an earlier count. The ASSERT leaves this helper alone, not the calling test.
    void addCollisionBody(const std::string& linkName)
    {
        auto* link = named<urdf::Link>(linkName);
        auto record = std::make_unique<rm::Body>(std::make_unique<rm::Box>(Eigen::Vector3d(10, 10, 10)),
                                                 Eigen::Isometry3d::Identity());
        std::unique_ptr<urdf::Element> body = std::make_unique<urdf::Body>(urdf::Body::Collision, std::move(record));
        ASSERT_TRUE(document->addElement(body, link, -1));
    }

    // Members are built in this order: the application before anything of Qt needs it, and the
    // isolated settings before the constructor's body first touches Preferences.
    QApplication& application = rw::test::qtApplication();
    IsolatedSettings settings;
    std::unique_ptr<Document> document;
    std::unique_ptr<LinkWidget> linkPage;
};

TEST_F(LinkPageTest, pageShowsStoredPairsAndOffersOnlyOtherLinks)
{
    LinkWidget* linkPage = show("panda_link5");
    const MultipleElementSelector* list = linkPage->disabledList();
    // Compares counts; no entry is greyed here, so the rows are the stored pairs.
    EXPECT_EQ(list->names().size(), named<urdf::Link>("panda_link5")->disabledCollisions().size());
    EXPECT_FALSE(list->names().empty()) << "panda.srdf disables pairs of link5";

    // The search field leaves out what could not be added: the link itself, links already listed
    // and elements that are no links.
    const UrdfListFilterModel* offered = list->searchField()->listModel();
    EXPECT_EQ(offered->findByName("panda_link5"), nullptr) << "the link itself";
    EXPECT_EQ(offered->findByName(QString::fromStdString(list->names().front())), nullptr) << "a listed link";
    EXPECT_EQ(offered->findByName("panda_joint1"), nullptr) << "a joint";
    EXPECT_NE(offered->findByName("panda_link0"), nullptr);
}

TEST_F(LinkPageTest, addingIsOneStepAndShowsOnThePartnersPage)
{
    auto* link0 = named<urdf::Link>("panda_link0");
    auto* link7 = named<urdf::Link>("panda_link7");
    // The pair must start out enabled, or picking it would change nothing and the step count would
    // prove nothing.
    ASSERT_FALSE(link0->isCollisionDisabled(link7));
    LinkWidget* linkPage = show("panda_link0");
    ASSERT_NE(linkPage, nullptr);
    pick(linkPage, "panda_link7");
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Set Disabled Collisions");
    EXPECT_TRUE(link0->isCollisionDisabled(link7));

    // The pair counts for both links: added from the page of link 0, it is listed on that of link
    // 7.
    linkPage = show("panda_link7");
    EXPECT_NE(
        std::find(linkPage->disabledList()->names().begin(), linkPage->disabledList()->names().end(), "panda_link0"),
        linkPage->disabledList()->names().end());
    // A copy, since undo makes the page reload its list; exactly one name may then be missing.
    const std::vector<std::string> before = linkPage->disabledList()->names();
    stack().undo();
    EXPECT_FALSE(link7->isCollisionDisabled(link0));
    EXPECT_EQ(linkPage->disabledList()->names().size(), before.size() - 1) << "undo reloads the page";
}

TEST_F(LinkPageTest, onlyTheShownLinkChangesWithSeveralSelected)
{
    auto* link1 = named<urdf::Link>("panda_link1");
    auto* link2 = named<urdf::Link>("panda_link2");
    const std::string link2Before = partners(link2);
    // Link 1 comes first and is the one shown; link 2 is merely selected along with it.
    LinkWidget* linkPage = showSelected({"panda_link1", "panda_link2"});
    pick(linkPage, "panda_hand");
    ASSERT_EQ(stack().count(), 1);
    const QUndoCommand* step = stack().command(0);
    EXPECT_EQ(step->text(), "Set Disabled Collisions");
    ASSERT_EQ(step->childCount(), 1);
    // The page's step holds the document's one command, named as the document names it.
    EXPECT_EQ(step->child(0)->text(), "Set disabled collisions");
    // The pair goes to link 1 alone, unlike on the joint page, where an edit reaches all selected
    // joints.
    EXPECT_TRUE(link1->isCollisionDisabled(named<urdf::Link>("panda_hand")));
    EXPECT_EQ(partners(link2), link2Before);
}

TEST_F(LinkPageTest, rigidPartnersAreGreyedWhileThePreferenceIsOn)
{
    // link7 -fixed- link8 -fixed- hand -fixed- hand_tcp. panda.srdf disables link7 with hand, so hand
    // is a listed entry of link7's; link8 and hand_tcp hold no collision body.
    auto greyedOf = [this](const std::string& link) {
        // Returns the greyed names, then " in ", then all rows. With nothing greyed the text
        // begins with " in ", which the four-character checks below look for. The names are tried
        // in a fixed order, so the order of the rows does not matter, and the closing bracket
        // keeps "(panda_hand)" from matching "(panda_hand_tcp)".
        const std::string shown = rows(show(link));
        std::string greyed;
        for (const auto& name : {"panda_link7", "panda_link8", "panda_hand", "panda_hand_tcp"})
            if (shown.find(std::string("(") + name + ")") != std::string::npos)
                greyed += std::string(greyed.empty() ? "" : ",") + name;
        return greyed + " in " + shown;
    };
    EXPECT_EQ(greyedOf("panda_link8").substr(0, 4), " in ") << "no collision body: nothing greyed";
    EXPECT_EQ(greyedOf("panda_link7").substr(0, 4), " in ") << "the rigid partner is listed already";

    // With bodies on these two, all four links of the rigid chain can collide and so become
    // candidates.
    addCollisionBody("panda_link8");
    addCollisionBody("panda_hand_tcp");
    struct Case
    {
        const char* link;
        bool preference;
        const char* greyed;
    };
    // From link 7 the hand is missing because that pair is stored and shown as a normal row. From
    // hand_tcp all three others are greyed, also across several fixed joints. With the preference
    // off there are none.
    for (const Case& c :
         {Case{"panda_link7", true, "panda_link8,panda_hand_tcp"},
          Case{"panda_hand_tcp", true, "panda_link7,panda_link8,panda_hand"}, Case{"panda_link7", false, ""}}) {
        Preferences::instance().setDisableBetweenFixed(c.preference);
        const std::string greyed = greyedOf(c.link);
        // Cuts the text at " in " to compare the greyed names alone; the full text goes into the
        // message.
        EXPECT_EQ(greyed.substr(0, greyed.find(" in ")), c.greyed) << c.link << " " << c.preference << ": " << greyed;
    }

    Preferences::instance().setDisableBetweenFixed(true);
    LinkWidget* linkPage = show("panda_link7");
    EXPECT_NE(rows(linkPage).find("(panda_link8)"), std::string::npos);
    // The added bodies have left steps on the stack, so the count is compared with this one and
    // not with zero.
    const int steps = stack().count();
    // The page is not shown again here: the change must reach it through the connection made in
    // the fixture.
    Preferences::instance().setDisableBetweenFixed(false);
    EXPECT_EQ(rows(linkPage).find('('), std::string::npos) << "follows the preference at once";
    Preferences::instance().setDisableBetweenFixed(true);
    EXPECT_NE(rows(linkPage).find("(panda_link8)"), std::string::npos);
    EXPECT_EQ(stack().count(), steps) << "the greyed entries are no edit";
}

TEST_F(LinkPageTest, greyedEntryCanBeAddedForRealAndThenStays)
{
    addCollisionBody("panda_hand_tcp");
    stack().clear();
    auto* link7 = named<urdf::Link>("panda_link7");
    auto* tcp = named<urdf::Link>("panda_hand_tcp");
    ASSERT_FALSE(link7->isCollisionDisabled(tcp));
    LinkWidget* linkPage = show("panda_link7");
    MultipleElementSelector* list = linkPage->disabledList();
    ASSERT_NE(rows(linkPage).find("(panda_hand_tcp)"), std::string::npos);

    // Selecting everything and pressing Remove leaves the greyed row.
    list->listView()->selectAll();
    // The greyed row stands for no stored pair, so there is nothing to remove, although select-all
    // was pressed.
    list->removeItems();
    EXPECT_NE(rows(linkPage).find("(panda_hand_tcp)"), std::string::npos);
    EXPECT_FALSE(link7->isCollisionDisabled(tcp));
    // The stored pairs of link 7 were just removed, which is an edit of its own; cleared so that
    // the next count covers the pick alone.
    stack().clear();

    EXPECT_NE(list->searchField()->listModel()->findByName("panda_hand_tcp"), nullptr) << "still offered";
    pick(linkPage, "panda_hand_tcp");
    ASSERT_EQ(stack().count(), 1);
    EXPECT_TRUE(link7->isCollisionDisabled(tcp));
    // With the preference off a merely greyed row would vanish. The row stays and has lost its
    // brackets, so the pair is now really stored.
    Preferences::instance().setDisableBetweenFixed(false);
    EXPECT_NE(rows(linkPage).find("panda_hand_tcp"), std::string::npos);
    EXPECT_EQ(rows(linkPage).find("(panda_hand_tcp)"), std::string::npos);
}

// The page says what places the link, where the user looks for its transform, and its link selects
// the joints that move it: the link's own joint, or for a link of the world (the Panda's base, a
// STEP import's "Imported") the joints below it. Before, the page said nothing of it.
TEST_F(LinkPageTest, thePageSaysWhatPlacesTheLinkAndSelectsTheJointsThatMoveIt)
{
    // A link directly below the world with no joint above or below it, the case in which the note
    // has nothing to link to.
    std::unique_ptr<urdf::Element> imported = std::make_unique<urdf::Link>("Imported");
    ASSERT_TRUE(document->addElement(imported, &world(), -1));
    // This local array hides the fixture's rows() inside the test.
    const struct
    {
        const char* link;
        QString note;
        std::vector<std::string> selected; // after following the note's link; empty without one
    } rows[] = {
        {"panda_link3", "Placed by its joint panda_joint3, which the Manipulation panel moves.", {"panda_joint3"}},
        {"panda_link0",
         "No joint places this link: it stays at the world's origin. To move its parts, select the joints below "
         "it.",
         {"panda_joint1"}},
        {"Imported", "No joint places this link: it stays at the world's origin.", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.link);
        show(row.link);
        QLabel* note = linkPage->placementNote();
        EXPECT_FALSE(note->isHidden());
        // The note is rich text; it is turned into plain text so that the comparison covers the
        // words and not the markup.
        EXPECT_EQ(QTextDocumentFragment::fromHtml(note->text()).toPlainText(), row.note);
        // Takes the target out of the note's href, so that the test follows whatever the page
        // wrote there.
        const QRegularExpressionMatch target =
            QRegularExpression(QStringLiteral("href=\"([^\"]*)\"")).match(note->text());
        // Works both ways: a note with joints to select needs a link, and one without must have
        // none.
        ASSERT_EQ(target.hasMatch(), !row.selected.empty());
        if (!target.hasMatch())
            continue;
        // Emitting the label's signal stands in for a click; the page's handler then has to change
        // the document's selection.
        emit note->linkActivated(target.captured(1));
        std::vector<std::string> selected;
        for (const urdf::Element* element : document->viewState().selection())
            selected.push_back(element->name());
        EXPECT_EQ(selected, row.selected);
    }
    // A name that reads as markup shows as it is.
    ASSERT_TRUE(named<urdf::Joint>("panda_joint3")->setName("a<b>"));
    // Shown again so that the note is built with the new name. Put in unescaped, the "<b>" would
    // be read as a tag and drop out of the plain text.
    show("panda_link3");
    EXPECT_EQ(QTextDocumentFragment::fromHtml(linkPage->placementNote()->text()).toPlainText(),
              QStringLiteral("Placed by its joint a<b>, which the Manipulation panel moves."));
}

} // namespace
} // namespace editor::testing
