#pragma once

#include "cell/body.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/world.h"

#include "ids/uuid.h"

#include "rm/geometry/shape.h"
#include "rm/model/body.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace editor::urdf::testing {

// Adds a new element to parent and answers it; the tree owns it.
template <typename T, typename... Args>
T* add(Element* parent, Args&&... args)
{
    T* element = parent->addChild(std::make_unique<T>(std::forward<Args>(args)...));
    if (!element)
        ADD_FAILURE() << "element refused";
    return element;
}

inline Joint* addJoint(Link* parent, const std::string& name, std::int32_t type = JointType::Fixed)
{
    auto* joint = add<Joint>(parent, name);
    if (type != JointType::Fixed)
        joint->setType(type);
    return joint;
}

inline Body* addBody(Link* link, std::int32_t kind, std::unique_ptr<rm::Shape> shape,
                     const Eigen::Isometry3d& origin = Eigen::Isometry3d::Identity())
{
    return add<Body>(link, kind, std::make_unique<rm::Body>(std::move(shape), origin));
}

// A random UUID (version 4, variant 1), as new elements get.
inline bool isVersion4(const tamsor::Uuid& id)
{
    return (id.data[6] >> 4) == 4 && (id.data[8] & 0xc0) == 0x80;
}

// A chain under the world: base -j1(revolute)- upper -j2(revolute)- lower.
struct SmallArm
{
    World world{"cell"};
    Link* base = add<Link>(&world, "base");
    Joint* j1 = addJoint(base, "j1", JointType::Revolute);
    Link* upper = add<Link>(j1, "upper");
    Joint* j2 = addJoint(upper, "j2", JointType::Revolute);
    Link* lower = add<Link>(j2, "lower");
};

} // namespace editor::urdf::testing
