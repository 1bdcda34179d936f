#pragma once

#include "occ/displayed_object.h"

#include <AIS_InteractiveContext.hxx>
#include <AIS_InteractiveObject.hxx>

#include <map>
#include <vector>

namespace rm {
class State;
}

namespace editor {
namespace urdf {
class Element;
class Link;
class World;
} // namespace urdf

// The kinematic skeleton of a world at a joint state: a frame at every joint (at its child link's
// pose) and a line along every step from link to link. Frames that coincide are shared.
class KinematicsDisplay
{
public:
    explicit KinematicsDisplay(const opencascade::handle<AIS_InteractiveContext>& context);
    ~KinematicsDisplay();
    KinematicsDisplay(const KinematicsDisplay&) = delete;
    KinematicsDisplay& operator=(const KinematicsDisplay&) = delete;

    // Rebuilds every object for the state; does nothing while hidden.
    void update(const urdf::World* world, const rm::State& state);
    void clear();
    void setVisible(bool visible);
    bool isVisible() const { return visible_; }

    opencascade::handle<AIS_InteractiveObject> presentation(const urdf::Element* element) const;
    // The first element in map order shown by the object; null when none.
    const urdf::Element* element(const AIS_InteractiveObject* object) const;
    std::size_t objectCount() const { return objects_.size(); }

private:
    void walk(const urdf::Link* link, const rm::State& state);

    bool visible_ = true;
    opencascade::handle<AIS_InteractiveContext> context_;
    std::vector<tamsor::DisplayedObject> objects_;
    std::map<const urdf::Element*, opencascade::handle<AIS_InteractiveObject>> elements_;
};

} // namespace editor
