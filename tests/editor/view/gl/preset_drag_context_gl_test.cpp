// The drag context of a preset dragged over the 3D view: destinations, markers, snapping and the
// end of the drag, with drag events synthesised on a shown view under Xvfb.
#include "editor/view/gl/simulation_widget_fixture.h"

#include "view/preset_drag_context.h"

#include "constants/mime_types.h"

#include <AIS_Circle.hxx>
#include <AIS_ListOfInteractive.hxx>
#include <Geom_Circle.hxx>
#include <Graphic3d_TransformPers.hxx>
#include <Graphic3d_ZLayerId.hxx>
#include <V3d_TypeOfOrientation.hxx>

#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>

#include <map>

namespace editor::view_testing {
namespace {

class PresetDragContextGl : public SimulationWidgetGl
{
protected:
    void SetUp() override
    {
        SimulationWidgetGl::SetUp();
        if (IsSkipped())
            return;
        showWidget();
        drag.setData(presetMimeType, "./tool");
    }

    void bindWorldOnly()
    {
        document = std::make_unique<Document>(std::make_unique<urdf::Project>("cell"));
        widget->setDocument(document.get());
        settle();
    }

    // A context over the bound document, its view looking down the Z axis at the whole cell, or
    // at the origin over a width of size scene units.
    PresetDragContext* start(V3d_TypeOfOrientation orientation = V3d_Zpos, double size = 0.0)
    {
        view()->view()->SetProj(orientation);
        if (size > 0.0) {
            view()->view()->SetAt(0.0, 0.0, 0.0);
            view()->view()->SetSize(size);
        } else {
            view()->view()->FitAll(0.2);
        }
        auto* context = new PresetDragContext(document.get(), widget.get());
        settle();
        return context;
    }

    int displayedCount() const
    {
        AIS_ListOfInteractive shown;
        view()->context()->DisplayedObjects(shown);
        return shown.Size();
    }

    static Quantity_NameOfColor colourOf(const opencascade::handle<AIS_InteractiveObject>& marker)
    {
        Quantity_Color colour;
        marker->Color(colour);
        return colour.Name();
    }

    std::map<urdf::Element*, Quantity_NameOfColor> colours(const PresetDragContext& context) const
    {
        std::map<urdf::Element*, Quantity_NameOfColor> result;
        for (const auto& [candidate, point] : context.candidatePoints())
            result[candidate] = colourOf(context.candidateMarker(candidate));
        return result;
    }

    // Hands a drag event for a position of the view to the context as the host's event filter
    // (outside a real drag Qt delivers only the enter); true when the context consumed it.
    bool send(PresetDragContext* context, QEvent::Type type, QPointF at = QPointF(10, 10))
    {
        const QPointF position = at + QPointF(view()->mapTo(widget.get(), QPoint(0, 0)));
        if (type == QEvent::DragLeave) {
            QDragLeaveEvent leave;
            return context->eventFilter(widget.get(), &leave);
        }
        if (type == QEvent::Drop) {
            QDropEvent drop(position, Qt::CopyAction, &drag, Qt::LeftButton, Qt::NoModifier);
            drop.setAccepted(false);
            return context->eventFilter(widget.get(), &drop) && drop.isAccepted();
        }
        QDragMoveEvent move(position.toPoint(), Qt::CopyAction, &drag, Qt::LeftButton, Qt::NoModifier, type);
        move.setAccepted(false);
        return context->eventFilter(widget.get(), &move) && move.isAccepted();
    }

    Eigen::Vector3d privilegedNormal() const
    {
        const gp_Ax3 plane = view()->viewer()->PrivilegedPlane();
        return tamsor::fromDir(plane.Direction());
    }

    QMimeData drag;
};

TEST_F(PresetDragContextGl, ChainTipsAndTheWorldAreTheDestinationsEachWithAFixedSizeTopmostSphere)
{
    bindPanda();
    const int before = displayedCount();
    PresetDragContext* context = start();
    urdf::World* world = document->project()->world();

    std::map<urdf::Element*, Eigen::Vector3d> expected{{world, Eigen::Vector3d::Zero()}};
    for (urdf::Link* link : urdf::descendantsOfType<urdf::Link>(world)) {
        if (link->childrenOfType<urdf::Joint>().empty())
            expected.emplace(link, link->transform(document->state()).translation());
    }
    ASSERT_EQ(context->candidatePoints().size(), expected.size());
    EXPECT_GT(expected.size(), 1u);
    EXPECT_FALSE(context->candidatePoints().count(named<urdf::Link>("panda_link3"))) << "a link inside the chain";
    for (const auto& [candidate, point] : expected) {
        ASSERT_TRUE(context->candidatePoints().count(candidate)) << candidate->name();
        EXPECT_TRUE(context->candidatePoints().at(candidate).isApprox(point, 1e-9) || point.isZero());
        const opencascade::handle<AIS_InteractiveObject> marker = context->candidateMarker(candidate);
        ASSERT_FALSE(marker.IsNull());
        EXPECT_EQ(colourOf(marker), candidate == world ? Quantity_NOC_BLUE1 : Quantity_NOC_GRAY98);
        EXPECT_EQ(marker->ZLayer(), Graphic3d_ZLayerId_Topmost);
        // Zoom persistence at the candidate: the same size on screen at every zoom.
        ASSERT_FALSE(marker->TransformPersistence().IsNull());
        EXPECT_EQ(marker->TransformPersistence()->Mode(), Graphic3d_TMF_ZoomPers);
        EXPECT_TRUE(tamsor::fromPnt(marker->TransformPersistence()->AnchorPoint()).isApprox(point, 1e-9)
                    || point.isZero());
        EXPECT_FALSE(view()->context()->IsSelected(marker));
    }
    // The circle lies at the origin in the world XY plane before the first move.
    auto circle = opencascade::handle<AIS_Circle>::DownCast(context->dropMarker());
    ASSERT_FALSE(circle.IsNull());
    EXPECT_DOUBLE_EQ(circle->Circle()->Radius(), PresetDragContext::circleRadius);
    EXPECT_TRUE(tamsor::fromDir(circle->Circle()->Axis().Direction()).isApprox(Eigen::Vector3d::UnitZ()));
    EXPECT_EQ(circle->TransformPersistence()->Mode(), Graphic3d_TMF_ZoomPers);
    EXPECT_EQ(displayedCount(), before + int(expected.size()) + 1);

    delete context;
    settle();
    EXPECT_EQ(displayedCount(), before);
}

TEST_F(PresetDragContextGl, MovesPickTheLastCandidateWithinReachAndKeepItOverEmptySpace)
{
    bindPanda();
    // Leaned forward, the hand is far from the origin: at zero the fingers stand within reach of
    // the world, and which of the two is last in candidate order depends on the heap.
    rm::State state = document->state();
    state.setJointPositions(named<urdf::Joint>("panda_joint2")->modelJoint(), Eigen::VectorXd::Constant(1, 1.2));
    document->setState(state);
    PresetDragContext* context = start();
    urdf::World* world = document->project()->world();
    const int shown = displayedCount();

    // The tip farthest from the origin on screen; of the tips within reach of the line through
    // it, the last in candidate order is picked.
    urdf::Element* tip = nullptr;
    double farthest = 0.0;
    for (const auto& [candidate, point] : context->candidatePoints()) {
        if (point.head<2>().norm() > farthest) {
            farthest = point.head<2>().norm();
            tip = candidate;
        }
    }
    ASSERT_NE(tip, nullptr);
    const Eigen::Vector3d tipPoint = context->candidatePoints().at(tip);
    for (const auto& [candidate, point] : context->candidatePoints()) {
        const double apart = (point - tipPoint).head<2>().norm();
        ASSERT_FALSE(apart > 90.0 && apart < 110.0) << "a candidate at the edge of the reach";
        if (apart < 90.0)
            tip = candidate;
    }
    ASSERT_NE(tip, world);
    const auto* link = static_cast<const urdf::Link*>(tip);
    const QPointF over = project(tipPoint);

    const auto coloursBefore = colours(*context);
    EXPECT_TRUE(send(context, QEvent::DragMove, over));
    EXPECT_EQ(context->destination(), tip) << tip->name();
    const auto coloursAfter = colours(*context);
    int changed = 0;
    for (const auto& [candidate, colour] : coloursAfter)
        changed += colour != coloursBefore.at(candidate) ? 1 : 0;
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(coloursAfter.at(tip), Quantity_NOC_BLUE1);
    EXPECT_EQ(coloursAfter.at(world), Quantity_NOC_GRAY98);
    EXPECT_EQ(displayedCount(), shown) << "a move creates and removes no presentation";

    // The grid and the circle lie in the link's XY plane; the offset is a translation in it.
    const Eigen::Isometry3d frame = link->transform(document->state());
    EXPECT_TRUE(privilegedNormal().isApprox(frame.linear().col(2), 1e-9));
    EXPECT_TRUE(context->offset().linear().isApprox(Eigen::Matrix3d::Identity(), 1e-9));
    EXPECT_NEAR(context->offset().translation().z(), 0.0, 1e-6);

    // Empty space keeps the link, and the drop point stays in its plane.
    EXPECT_TRUE(send(context, QEvent::DragMove, QPointF(3, 3)));
    EXPECT_EQ(context->destination(), tip);
    EXPECT_EQ(colours(*context), coloursAfter);
    EXPECT_NEAR(context->offset().translation().z(), 0.0, 1e-6);
    EXPECT_EQ(displayedCount(), shown);
    delete context;
}

TEST_F(PresetDragContextGl, TheDropPointSnapsInStepsOfTheSnapDistanceEvenWithSnappingOff)
{
    bindWorldOnly();
    tamsor::SnapSettings snap;
    snap.enabled = false;
    snap.distance = 10.0;
    widget->setSnapSettings(snap);
    PresetDragContext* context = start(V3d_Zpos, 2000.0);
    ASSERT_EQ(context->candidatePoints().size(), 1u);

    for (const QPointF at : {QPointF(200.3, 150.7), QPointF(421.9, 333.1), QPointF(77.7, 401.2)}) {
        ASSERT_TRUE(send(context, QEvent::DragMove, at));
        EXPECT_EQ(context->destination(), document->project()->world());
        const Eigen::Vector3d t = context->offset().translation();
        EXPECT_NEAR(std::remainder(t.x(), 10.0), 0.0, 1e-6) << t.transpose();
        EXPECT_NEAR(std::remainder(t.y(), 10.0), 0.0, 1e-6) << t.transpose();
        EXPECT_NEAR(t.z(), 0.0, 1e-9);
        // Under the cursor within a step.
        const QPointF placed = project(t);
        EXPECT_LT(std::hypot(placed.x() - at.x(), placed.y() - at.y()), 40.0);
        EXPECT_TRUE(context->dropPoint().isApprox(t, 1e-9) || t.isZero());
    }
    delete context;
}

TEST_F(PresetDragContextGl, APickLineAlongTheDropPlaneKeepsAFiniteDropPoint)
{
    bindWorldOnly();
    // Looking along the Y axis, every pick line runs parallel to the world XY plane.
    PresetDragContext* context = start(V3d_Yneg, 2000.0);
    ASSERT_TRUE(send(context, QEvent::DragMove, QPointF(320, 240)));
    EXPECT_TRUE(context->offset().matrix().allFinite());
    EXPECT_TRUE(context->offset().isApprox(Eigen::Isometry3d::Identity()));
    EXPECT_TRUE(context->dropPoint().allFinite());

    QSignalSpy dropped(context, &PresetDragContext::dropped);
    ASSERT_TRUE(send(context, QEvent::Drop, QPointF(320, 240)));
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_TRUE(dropped.front().at(1).value<Eigen::Isometry3d>().matrix().allFinite());
}

TEST_F(PresetDragContextGl, ADropEmitsOnceAndEveryEndRemovesTheMarkersAndResetsTheGrid)
{
    bindPanda();
    const int before = displayedCount();
    struct Case
    {
        const char* label;
        QEvent::Type end;
        bool emits;
    };
    for (const Case& c : {Case{"drop", QEvent::Drop, true}, Case{"leave", QEvent::DragLeave, false},
                          Case{"another drag entering", QEvent::DragEnter, false}}) {
        QPointer<PresetDragContext> context = start();
        QList<std::pair<urdf::Element*, Eigen::Isometry3d>> drops;
        QObject::connect(context, &PresetDragContext::dropped,
                         [&](urdf::Element* destination, const Eigen::Isometry3d& offset) {
                             drops.append({destination, offset});
                         });
        ASSERT_TRUE(send(context, QEvent::DragMove, QPointF(400, 200))) << c.label;
        const Eigen::Isometry3d offset = context->offset();
        urdf::Element* destination = context->destination();
        EXPECT_TRUE(send(context, c.end, QPointF(10, 10))) << c.label << ": the end is consumed";
        // The context deletes itself later, as the event loop of the drag would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
        EXPECT_TRUE(context.isNull()) << c.label;
        EXPECT_EQ(displayedCount(), before) << c.label;
        EXPECT_TRUE(privilegedNormal().isApprox(Eigen::Vector3d::UnitZ())) << c.label;
        ASSERT_EQ(drops.size(), c.emits ? 1 : 0) << c.label;
        if (c.emits) {
            // The drop does not place again: the last move's destination and offset.
            EXPECT_EQ(drops.front().first, destination);
            EXPECT_TRUE(drops.front().second.isApprox(offset));
        }
    }

    // Without a move, a drop attaches to the world at its origin.
    PresetDragContext* context = start();
    QSignalSpy dropped(context, &PresetDragContext::dropped);
    send(context, QEvent::Drop);
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.front().at(0).value<urdf::Element*>(), document->project()->world());
    EXPECT_TRUE(dropped.front().at(1).value<Eigen::Isometry3d>().isApprox(Eigen::Isometry3d::Identity()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(PresetDragContextGl, OtherDragsAreLeftToTheViewAndTheViewEndsItsContexts)
{
    bindPanda();
    QPointer<PresetDragContext> context = start();
    QMimeData text;
    text.setText(QStringLiteral("plain"));
    QDragMoveEvent move(QPoint(100, 100), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    move.setAccepted(false);
    EXPECT_FALSE(context->eventFilter(widget.get(), &move));
    EXPECT_FALSE(move.isAccepted());

    // A new document ends the drag at once.
    widget->setDocument(nullptr);
    EXPECT_TRUE(context.isNull());
    EXPECT_TRUE(privilegedNormal().isApprox(Eigen::Vector3d::UnitZ()));
}

} // namespace
} // namespace editor::view_testing
