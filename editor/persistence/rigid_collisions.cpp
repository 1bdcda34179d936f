/*
 * Takes a collision matrix and switches off the tests between links that cannot move against each
 * other because fixed joints alone join them. The two public functions differ only in where the
 * world and the link selection come from, a project or a preset. Both hand the links to
 * withoutRigidPairs, which works on its own copy of the matrix and finds each rigid part through
 * rigidTop.
 */
#include "persistence/rigid_collisions.h"

#include "cell/link.h"
#include "cell/preset.h"
#include "cell/project.h"
#include "cell/props_binding.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "rm/model/joint.h"
#include "rm/model/link.h"

#include <set>

namespace editor::urdf {

namespace {

bool isFixed(const rm::Joint* joint)
{
    return dynamic_cast<const rm::FixedJoint*>(joint) != nullptr;
}

// The topmost link reached from link by climbing fixed joints.
const rm::Link* rigidTop(const rm::Link* link)
{
    std::set<const rm::Link*> seen{link};
    // A parent that was seen before ends the climb, so a loop of fixed joints cannot hang it.
    while (link->parentJoint && isFixed(link->parentJoint) && link->parentJoint->parentLink
           && seen.insert(link->parentJoint->parentLink).second)
        link = link->parentJoint->parentLink;
    return link;
}

std::vector<Element*> worldLinks(const World* world)
{
    std::vector<Element*> links;
    if (world) {
        for (Link* link : descendantsOfType<Link>(world))
            links.push_back(link);
    }
    return links;
}

rm::AllowedCollisionMatrix withoutRigidPairs(rm::AllowedCollisionMatrix matrix, const std::vector<Element*>& selected)
{
    // The elements in selected must be Link objects, as the static_cast does not check them.
    std::set<const rm::Link*> chosen;
    for (Element* element : selected) {
        if (const rm::Link* link = static_cast<const Link*>(element)->modelLink())
            chosen.insert(link);
    }
    for (const rm::Link* link : chosen) {
        const rm::Link* top = rigidTop(link);
        std::vector<const rm::Link*> part{top};
        for (const rm::Link* attached : top->rigidlyAttachedLinks())
            part.push_back(attached);
        // With links A, B and C fixed in a row and A and C chosen, the pair A and C is switched
        // off and B is passed over.
        for (const rm::Link* other : part) {
            if (other != link && chosen.count(other))
                matrix.setEnabled(link, other, false);
        }
    }
    return matrix;
}

} // namespace

rm::AllowedCollisionMatrix collisionMatrixForProject(const rm::AllowedCollisionMatrix& matrix, const Project& project)
{
    return withoutRigidPairs(matrix, collisionLinks(worldLinks(project.world()), project));
}

rm::AllowedCollisionMatrix collisionMatrixForWorld(const rm::AllowedCollisionMatrix& matrix, const Preset& preset)
{
    return withoutRigidPairs(matrix, collisionLinks(worldLinks(preset.world.get()), preset));
}

} // namespace editor::urdf
