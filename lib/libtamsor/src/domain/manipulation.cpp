/*
 * Gives the defaults that let a manipulation supply just preview and transform: commit does
 * nothing and the reference frame is the world.
 */
#include "domain/manipulation.h"

namespace tamsor {

Manipulation::~Manipulation() = default;

void Manipulation::commit(const Eigen::Isometry3d&) {}

void Manipulation::apply(const Eigen::Isometry3d& pose)
{
    preview(pose);
    commit(pose);
}

Eigen::Isometry3d Manipulation::referenceTransform() const
{
    return transform();
}

std::vector<std::string> Manipulation::frames() const
{
    return {"Transform"};
}

} // namespace tamsor
