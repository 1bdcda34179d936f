/*
 * Runs a CollisionWidget against a small cell of touching boxes and reads back its two lights, its
 * dialogs and its check counter. The fixture builds the cell, hands its document to the panel, and
 * each test then enables the check box, moves the slider joint or edits the document. A state or
 * document change reaches the panel through the event loop, so tests call settle() between the
 * change and what they expect of it, while ticking the box gives a result at once. The preference
 * for fixed pairs is static and shared by all panels, so the fixture clears it after each test.
 */
#include "panels/collision_widget.h"

#include "editor/cell/tree_builders.h"
#include "support/qt_application.h"

#include "cell/body.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/world.h"
#include "document/document.h"

#include "icons/icons.h"
#include "widgets/led_widget.h"

#include "rm/geometry/shapes.h"
#include "rm/model/joint.h"
#include "rm/model/state.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <cmath>

namespace editor {
namespace {

namespace panelBuild = urdf::testing;

// base with plate fixed on it (their boxes overlap), post fixed on base and a
// slider on a prismatic joint, both with two boxes that overlap each other's
// at the slider's zero.
struct CollisionPanelCell
{
    // Builds the tree first and wraps it in a Document last. Moving the unique_ptr hands over
    // ownership without relocating the project, so the raw pointers kept here stay usable as long
    // as the document lives.
    CollisionPanelCell()
    {
        auto project = std::make_unique<urdf::Project>("cell");
        urdf::World* world = project->world();
        base = panelBuild::add<urdf::Link>(world, "base");
        plate = panelBuild::add<urdf::Link>(panelBuild::addJoint(base, "plate_joint"), "plate");
        post = panelBuild::add<urdf::Link>(panelBuild::addJoint(base, "post_joint"), "post");
        sliderJoint = panelBuild::addJoint(base, "slider_joint", urdf::JointType::Prismatic);
        slider = panelBuild::add<urdf::Link>(sliderJoint, "slider");
        box(base, 0.0, 0.0);
        box(plate, 0.0, 0.0);
        // The offset of 8 is smaller than the box size of 10, so both boxes of post meet both
        // boxes of slider. That makes four touching body pairs for one pair of links, which the
        // panel is expected to report as a single row.
        for (urdf::Link* link : {post, slider}) {
            box(link, 100.0, 0.0);
            box(link, 100.0, 8.0);
        }
        document = std::make_unique<Document>(std::move(project));
    }

    static void box(urdf::Link* link, double x, double y)
    {
        panelBuild::addBody(link, urdf::Body::Collision, std::make_unique<rm::Box>(Eigen::Vector3d(10.0, 10.0, 10.0)),
                            Eigen::Isometry3d(Eigen::Translation3d(x, y, 0.0)));
    }

    // Edits a copy of the whole state and sets it back, so the other joints keep their positions.
    // The vector has length 1 because a prismatic joint has one coordinate.
    void moveSlider(double value) const
    {
        rm::State state = document->state();
        state.setJointPositions(sliderJoint->modelJoint(), Eigen::VectorXd::Constant(1, value));
        document->setState(state);
    }

    urdf::Link* base = nullptr;
    urdf::Link* plate = nullptr;
    urdf::Link* post = nullptr;
    urdf::Joint* sliderJoint = nullptr;
    urdf::Link* slider = nullptr;
    std::unique_ptr<Document> document;
};

class CollisionWidgetTest : public ::testing::Test
{
protected:
    CollisionWidgetTest()
    {
        tamsor::registerIconThemes();
        panel.setDocument(cell.document.get());
    }

    // The preference is a static function and outlives the panel. Without this reset the lambda of
    // one test would decide which pairs the next test sees.
    ~CollisionWidgetTest() override { CollisionWidget::setFixedPairsPreference({}); }

    // Sorts the two names of a row, so "slider, post" and "post, slider" both give "post-slider"
    // and tests need not know which link comes first. The set also drops row order and repeated
    // pairs, so a test that cares about duplicates must look at rowCount() as well.
    QSet<QString> rows() const
    {
        QSet<QString> pairs;
        const QTableWidget* table = panel.collidingDialog()->table();
        for (int row = 0; row < table->rowCount(); ++row) {
            QStringList names{table->item(row, 0)->text(), table->item(row, 1)->text()};
            names.sort();
            pairs << names.join('-');
        }
        return pairs;
    }

    static void settle() { QCoreApplication::processEvents(); }

    // First: the panel below is a widget, and each test may run in a process of its own.
    bool applicationReady = (rw::test::qtApplication(), true);
    CollisionPanelCell cell;
    CollisionWidget panel;
};

// A state change with the box unticked must leave no trace in lights or rows. Ticking it then
// checks synchronously: the lights are read without settle().
TEST_F(CollisionWidgetTest, lightsStayOffUntilEnabled)
{
    cell.moveSlider(0.1);
    settle();
    EXPECT_EQ(panel.validLight()->state(), tamsor::LedWidget::Off);
    EXPECT_EQ(panel.collidingLight()->state(), tamsor::LedWidget::Off);
    EXPECT_EQ(panel.collidingDialog()->table()->rowCount(), 0);
    EXPECT_EQ(panel.validLabel()->text(), "<a href='#'>Valid?</a>");
    EXPECT_EQ(panel.collidingLabel()->text(), "<a href='#'>Colliding?</a>");

    panel.enabledBox()->setChecked(true);
    EXPECT_EQ(panel.validLight()->state(), tamsor::LedWidget::Green);
    EXPECT_EQ(panel.collidingLight()->state(), tamsor::LedWidget::Red);
}

TEST_F(CollisionWidgetTest, fixedPairsFollowThePreference)
{
    // A true preference drops pairs joined by a fixed joint, here base-plate. The pair post-slider
    // stays in both rounds because a prismatic joint lies between them. The box is switched off
    // and on again since the new preference is read by the check that ticking starts.
    for (bool allowed : {false, true}) {
        CollisionWidget::setFixedPairsPreference([allowed] { return allowed; });
        panel.enabledBox()->setChecked(false);
        panel.enabledBox()->setChecked(true);
        if (allowed)
            EXPECT_EQ(rows(), (QSet<QString>{"post-slider"}));
        else
            EXPECT_EQ(rows(), (QSet<QString>{"post-slider", "base-plate"}));
    }
}

TEST_F(CollisionWidgetTest, disableTakesOneUndoStepAndClearsTheRow)
{
    // With fixed pairs allowed, post-slider is the one row left, so row 0 is known to be the pair
    // whose button is clicked.
    CollisionWidget::setFixedPairsPreference([] { return true; });
    panel.enabledBox()->setChecked(true);
    QTableWidget* table = panel.collidingDialog()->table();
    ASSERT_EQ(table->rowCount(), 1);
    auto* button = qobject_cast<QToolButton*>(table->cellWidget(0, 2));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Disable");
    button->click();
    settle();
    EXPECT_EQ(cell.document->undoStack()->count(), 1);
    EXPECT_EQ(cell.document->undoStack()->undoText(), "Set disabled collisions");
    // The exclusion is looked up on post, with slider as the partner, to show that the click
    // changed the model and not just the table.
    const std::vector<urdf::Link*> disabled = cell.post->disabledCollisions();
    EXPECT_NE(std::find(disabled.begin(), disabled.end(), cell.slider), disabled.end());
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(panel.collidingLight()->state(), tamsor::LedWidget::Green);

    // Undo goes through the document and not through the panel, so the returning row shows that
    // the panel follows document changes by itself.
    cell.document->undoStack()->undo();
    settle();
    EXPECT_EQ(rows(), (QSet<QString>{"post-slider"}));
    EXPECT_EQ(panel.collidingLight()->state(), tamsor::LedWidget::Red);
}

TEST_F(CollisionWidgetTest, jointOutsideItsLimitsTurnsOnlyTheValidLightRed)
{
    panel.enabledBox()->setChecked(true);
    // A prismatic joint has one coordinate, hence index 0. The limit has to be finite, or upper +
    // 1.0 would not lie outside it.
    const auto [lower, upper] = cell.sliderJoint->modelJoint()->limits(0);
    ASSERT_TRUE(std::isfinite(upper));
    cell.moveSlider(upper + 1.0);
    settle();
    EXPECT_EQ(panel.validLight()->state(), tamsor::LedWidget::Red);
    // Moved by a few millimetres only: the boxes still overlap.
    EXPECT_EQ(panel.collidingLight()->state(), tamsor::LedWidget::Red);
    const QStringList reasons = panel.invalidReasons();
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons.first().startsWith("Joint \"slider_joint\"")) << reasons.first().toStdString();
    // "Why Invalid" opens wide enough for its reason.
    emit panel.validLabel()->linkActivated(QStringLiteral("#"));
    settle();
    const auto* list = panel.validityDialog()->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    // The size hint of the column is the width of the longest reason, so a viewport at least that
    // wide shows it without cutting or scrolling.
    EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0));
    panel.validityDialog()->hide();

    // The bound itself counts as valid: a slider placed exactly on its lower limit gives green and
    // an empty list of reasons.
    cell.moveSlider(lower);
    settle();
    EXPECT_EQ(panel.validLight()->state(), tamsor::LedWidget::Green);
    EXPECT_TRUE(panel.invalidReasons().isEmpty());
}

TEST_F(CollisionWidgetTest, burstsOfStateChangesCheckOncePerTurn)
{
    panel.enabledBox()->setChecked(true);
    // The 50 moves run from 0.00 to 0.49 without returning to the event loop, so the counter must
    // stand still during the loop and rise by exactly one after it.
    const int before = panel.checksRun();
    for (int i = 0; i < 50; ++i)
        cell.moveSlider(0.01 * i);
    EXPECT_EQ(panel.checksRun(), before);
    settle();
    EXPECT_EQ(panel.checksRun(), before + 1);
}

TEST_F(CollisionWidgetTest, uncheckingKeepsRowsAndANewDocumentEmptiesThem)
{
    panel.enabledBox()->setChecked(true);
    ASSERT_GT(panel.collidingDialog()->table()->rowCount(), 0);
    // Switching off turns the light off but leaves the last rows readable. They belong to the old
    // document, so attaching another one has to clear them.
    panel.enabledBox()->setChecked(false);
    EXPECT_GT(panel.collidingDialog()->table()->rowCount(), 0);
    EXPECT_EQ(panel.collidingLight()->state(), tamsor::LedWidget::Off);

    CollisionPanelCell other;
    panel.setDocument(other.document.get());
    EXPECT_EQ(panel.collidingDialog()->table()->rowCount(), 0);
    // The local cell is destroyed at the end of this body, before the fixture's panel, so the
    // panel must let go of its document first.
    panel.setDocument(nullptr);
}

} // namespace
} // namespace editor
