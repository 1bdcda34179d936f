/*
 * Lets tests drag a manipulator in a real window and see what came of it. The recording class logs
 * preview, commit and apply calls and keeps its pose apart from the shape's displayed placement,
 * so a shown pose can be told from an accepted one. The fixture opens the view, maps world points
 * to widget positions and turns two positions into a mouse drag.
 */
#pragma once

#include "domain/manipulation.h"
#include "occ/geometry_conversion.h"
#include "view_fixture.h"

#include <AIS_Shape.hxx>
#include <BRepPrimAPI_MakeBox.hxx>

#include <functional>
#include <string>
#include <vector>

namespace tamsor::test {

// Moves one shape and records what the manipulator helper asked of it.
class RecordingManipulation : public Manipulation
{
public:
    struct Call
    {
        std::string name;
        Eigen::Isometry3d pose;
    };

    RecordingManipulation(opencascade::handle<AIS_InteractiveObject> object, const Eigen::Isometry3d& pose,
                          std::vector<std::string> frameNames = {"Transform"})
        : object(std::move(object)), pose(pose), frameNames(std::move(frameNames))
    {
        // The parameter of the same name has already been moved from, so the member must be
        // reached through this.
        if (!this->object.IsNull())
            this->object->SetLocalTransformation(toTrsf(pose));
    }
    ~RecordingManipulation() override
    {
        if (destroyed)
            *destroyed = true;
    }

    // Moves the shape but leaves the stored pose: from a start at x = 150, a preview at 275 still
    // lets transform() answer 150.
    void preview(const Eigen::Isometry3d& p) override
    {
        calls.push_back({"preview", p});
        if (!object.IsNull())
            object->SetLocalTransformation(toTrsf(p));
    }
    // Does not move the shape, so the shape stays where the last preview put it. The call and pose
    // are stored before onCommit runs, so a callback that re-enters the helper finds them up to
    // date.
    void commit(const Eigen::Isometry3d& p) override
    {
        calls.push_back({"commit", p});
        pose = p;
        if (onCommit)
            onCommit();
    }
    void apply(const Eigen::Isometry3d& p) override
    {
        calls.push_back({"apply", p});
        pose = p;
    }
    Eigen::Isometry3d transform() const override { return pose; }
    std::vector<std::string> frames() const override { return frameNames; }

    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const Call& call : calls)
            result.push_back(call.name);
        return result;
    }

    opencascade::handle<AIS_InteractiveObject> object;
    Eigen::Isometry3d pose;
    std::vector<std::string> frameNames;
    std::vector<Call> calls;
    std::function<void()> onCommit;
    bool* destroyed = nullptr;
};

// An 800 x 600 view looking down the Z axis, for drags that need room.
class LargeViewFixture : public ViewFixture
{
protected:
    static constexpr int kLargeWidth = 800;
    static constexpr int kLargeHeight = 600;

    void SetUp() override
    {
        // The skip returns from this function alone; a derived SetUp has to test IsSkipped()
        // before it touches the view.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        view = std::make_unique<CountingView>();
        view->resize(kLargeWidth, kLargeHeight);
        // The spy must exist before show(), which may already emit the signal. Waiting after that
        // emission would look for a second one and time out, hence the isEmpty() check below.
        QSignalSpy initialised(view.get(), &OpenCascadeView::initialised);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        if (initialised.isEmpty()) {
            ASSERT_TRUE(initialised.wait(5000));
        }
        view->setShowViewCube(false);
        view->setBackground(QColor(0, 0, 0), BackgroundType::SolidColour);
        view->view()->SetProj(V3d_Zpos);
        settle();
    }

    // Logical widget position of a world point.
    QPointF project(const Eigen::Vector3d& p) const
    {
        Standard_Integer x = 0, y = 0;
        view->view()->Convert(p.x(), p.y(), p.z(), x, y);
        // Convert answers in device pixels, mouse events use logical ones: at a ratio of 2, pixel
        // 400 becomes 200.
        const double ratio = view->devicePixelRatioF();
        return QPointF(x / ratio, y / ratio);
    }

    // Drags with the left button from one logical position to another in a few steps, drawing
    // between events as the controller needs.
    void drag(QPointF from, QPointF to, int steps = 4)
    {
        sendMouse(QEvent::MouseMove, from.toPoint(), Qt::NoButton, Qt::NoButton);
        settle();
        sendMouse(QEvent::MouseButtonPress, from.toPoint(), Qt::LeftButton, Qt::LeftButton);
        settle();
        for (int i = 1; i <= steps; ++i) {
            // With four steps the moves lie at 25, 50, 75 and 100 percent of the way, so the
            // release comes where the last move was.
            const QPointF at = from + (to - from) * (double(i) / steps);
            sendMouse(QEvent::MouseMove, at.toPoint(), Qt::NoButton, Qt::LeftButton);
            settle();
        }
        sendMouse(QEvent::MouseButtonRelease, to.toPoint(), Qt::LeftButton, Qt::NoButton);
        settle();
    }

    // A box under the pose's origin (so that the manipulator on the origin stays clear of it).
    opencascade::handle<AIS_Shape> addLowBox()
    {
        // Spans z from -110 to -10, which leaves a gap of 10 below the origin.
        opencascade::handle<AIS_Shape> box =
            new AIS_Shape(BRepPrimAPI_MakeBox(gp_Pnt(-50, -50, -110), 100, 100, 100).Shape());
        view->context()->Display(box, AIS_Shaded, -1, false);
        view->context()->SetColor(box, Quantity_NOC_RED, false);
        return box;
    }
};

} // namespace tamsor::test
