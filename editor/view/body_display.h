#pragma once

#include <AIS_InteractiveContext.hxx>
#include <AIS_InteractiveObject.hxx>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace rm {
class Shape;
class State;
} // namespace rm

namespace editor {
namespace urdf {
class Body;
}

// One visual or collision body of the cell in a 3D view: its shape, or a frame where it has none.
// Nothing here updates the viewer; the owner redraws once per batch.
class BodyDisplay
{
public:
    // Where a mesh too large to build on the thread that shows it (tamsor::largeMeshTriangles)
    // gets its presentation: on threads of the computation pool, while the box around the mesh
    // stands in for it, in two steps: the faces, drawn as soon as they are built, then the edges
    // and the picking structure of its triangles (its box picks it meanwhile). shown is told, on
    // the thread of context, after each step; a display that goes first, or is rebuilt for another
    // shape meanwhile, hears nothing of that build.
    struct Background
    {
        QObject* context = nullptr;
        std::function<void(BodyDisplay&)> shown;
    };

    // Without background, every presentation is built here, at once.
    BodyDisplay(const opencascade::handle<AIS_InteractiveContext>& context, const urdf::Body* body,
                std::optional<Background> background = std::nullopt);
    ~BodyDisplay();
    BodyDisplay(const BodyDisplay&) = delete;
    BodyDisplay& operator=(const BodyDisplay&) = delete;

    // A new presentation only when the body's shape, colour flag or colour changed.
    void rebuild();
    // 1 collision bodies, 2 other bodies; 0 shows nothing.
    void setViewFlags(std::uint64_t flags);
    // 1 the whole body, 2 mesh nodes, 4 mesh elements.
    void setSelectionMode(std::uint64_t flags);
    // Off while the document hides the body.
    void setVisible(bool visible);
    // The body at linkPose times its origin.
    void setTransform(const Eigen::Isometry3d& linkPose);
    void updateState(const rm::State& state);

    const opencascade::handle<AIS_InteractiveObject>& presentation() const { return presentation_; }
    const urdf::Body* body() const { return body_; }
    std::uint64_t viewFlags() const { return viewFlags_; }
    std::uint64_t selectionFlags() const { return selectionFlags_; }
    bool isVisible() const { return visible_; }
    // Whether the flags and the body's own visibility let it be drawn.
    bool isShown() const;
    // Whether the presentation is still being built in the background.
    bool isPreparing() const { return preparing_ != 0; }
    // Whether the box stands in for the mesh, whose faces are being built.
    bool isStandingIn() const { return standingIn_; }

private:
    void updateVisibility();
    void display();
    // Builds the presentation of the body's mesh in the background, shows the box meanwhile.
    void prepare();
    // Builds the rest of the shown mesh presentation (its edges and picking) in the background.
    void finish(std::uint64_t build);
    // Takes the presentation out of the context and lets it go.
    void removePresentation();
    // Puts presentation in the place of the one shown, keeping its placement and selection.
    void replacePresentation(opencascade::handle<AIS_InteractiveObject> presentation);
    // Puts the new presentation where the link is, shown as the flags say and selected again
    // when the one it replaced was.
    void place(bool wasSelected);

    const urdf::Body* body_;
    const rm::Shape* builtShape_ = nullptr;
    Eigen::Vector4d builtColour_ = Eigen::Vector4d::Zero();
    bool builtHasColour_ = false;
    opencascade::handle<AIS_InteractiveContext> context_;
    opencascade::handle<AIS_InteractiveObject> presentation_;
    std::uint64_t viewFlags_ = 15;
    std::uint64_t selectionFlags_ = 0;
    bool visible_ = true;
    std::optional<Background> background_;
    // The number of the build running in the background, 0 when none; each rebuild gets a new one.
    std::uint64_t preparing_ = 0;
    bool standingIn_ = false;
    std::uint64_t builds_ = 0;
    // Where the owner last placed the body (link pose times origin).
    std::optional<Eigen::Isometry3d> linkPose_;
    // What builds in the background hold to reach this display while it exists.
    std::shared_ptr<BodyDisplay*> self_;
};

} // namespace editor
