#pragma once

#include "cell/joint.h"
#include "cell/link.h"
#include "cell/world.h"

#include <gtest/gtest.h>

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
