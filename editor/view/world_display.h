#pragma once

#include <AIS_InteractiveContext.hxx>

#include <cstdint>
#include <memory>
#include <vector>

namespace editor {

class BodyDisplay;
namespace urdf {
class Element;
}

// All bodies of a group as built, every joint at its origin, for previews such as preset
// thumbnails. Nothing here updates the viewer.
class WorldDisplay
{
public:
    WorldDisplay(const opencascade::handle<AIS_InteractiveContext>& context, const urdf::Element* group);
    ~WorldDisplay();
    WorldDisplay(const WorldDisplay&) = delete;
    WorldDisplay& operator=(const WorldDisplay&) = delete;

    // 1 collision bodies, 2 other bodies (the preset dialog shows 2).
    void setDisplayFlags(std::uint64_t flags);
    void rebuild();

    const std::vector<std::unique_ptr<BodyDisplay>>& bodies() const { return bodies_; }

private:
    const urdf::Element* group_;
    opencascade::handle<AIS_InteractiveContext> context_;
    std::uint64_t flags_ = 15;
    std::vector<std::unique_ptr<BodyDisplay>> bodies_;
};

} // namespace editor
