#pragma once

#include <AIS_InteractiveContext.hxx>
#include <AIS_InteractiveObject.hxx>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cstdint>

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
    BodyDisplay(const opencascade::handle<AIS_InteractiveContext>& context, const urdf::Body* body);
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

private:
    void updateVisibility();
    void display();

    const urdf::Body* body_;
    const rm::Shape* builtShape_ = nullptr;
    Eigen::Vector4d builtColour_ = Eigen::Vector4d::Zero();
    bool builtHasColour_ = false;
    opencascade::handle<AIS_InteractiveContext> context_;
    opencascade::handle<AIS_InteractiveObject> presentation_;
    std::uint64_t viewFlags_ = 15;
    std::uint64_t selectionFlags_ = 0;
    bool visible_ = true;
};

} // namespace editor
