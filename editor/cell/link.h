#pragma once

#include "cell/element.h"
#include "cell/references.h"

#include "rm/model/description_extras.h"

#include <Eigen/Geometry>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace rm {
class Link;
class State;
} // namespace rm

namespace editor::urdf {

// One rigid link of the cell. Its robot-model link has one owner: the world's
// robot model while the element belongs to a world, the element (as a
// detached link) while it does not; it moves between them as a unique_ptr and
// its address never changes. Holds the cell's disabled-collision pairs.
class Link : public UniquelyNamed<Element>, public HasReferenceSet<Link*>
{
public:
    // A new robot-model link of that name, owned by the element.
    explicit Link(std::string name);
    // Stands for a link that a robot model holds and keeps (world loading).
    explicit Link(rm::Link* link);
    ~Link() override;

    std::int32_t type() const override { return ElementType::Link; }
    std::int32_t allowedParentTypes() const override { return ElementType::Joint | ElementType::World; }
    void accept(Visitor& visitor) const override { visitor.visit(*this); }
    void accept(Visitor& visitor) override { visitor.visit(*this); }
    std::unique_ptr<Element> clone() const override;
    void parentChanged(Element* oldParent, Element* newParent) override;
    void worldAboutToChange(World* world) override;

    ReferenceSet& referenceSet() override { return disabledCollisions_; }
    const ReferenceSet& referenceSet() const override { return disabledCollisions_; }
    // The disabled collisions and the partners of the listed pairs.
    bool replaceReference(const ref::Base& old, const ref::Base& replacement) override;
    std::vector<ref::Base> references() const override;
    bool removeReference(const ref::Base& reference) override;

    rm::Link* modelLink() { return modelLink_; }
    const rm::Link* modelLink() const { return modelLink_; }
    // The state must belong to the link's robot model.
    const Eigen::Isometry3d& transform(const rm::State& state) const;
    Joint* parentJoint() const;
    // Links joined to this one through joints whose type has a bit in the mask,
    // breadth first from the top of that part, this link excluded.
    std::vector<Link*> connectedLinks(std::int32_t jointTypeMask) const;

    std::vector<Link*> disabledCollisions() const;
    bool isCollisionDisabled(const Link* other) const;
    // Both directions. Throw std::bad_optional_access when the other link
    // cannot be reached from this one, before anything changed.
    void disableCollision(Link* other);
    void enableCollision(Link* other);
    void clearDisabledCollisions();
    // Validates every partner first; on refusal nothing changes.
    void setDisabledCollisions(const std::vector<Link*>& links);

    // The disabled pairs the semantic description named with this link
    // first, by the other link, with what it held for each beyond the two
    // names (a "reason"): a writer names such a pair in that order and adds
    // what it held. Kept while the pair is enabled, so that undoing that
    // brings the pair back as it was.
    std::map<ref::Typed<Link*>, rm::DescriptionExtras> listedPairs;
    // A disabled pair the semantic description named with the robot's root
    // link, which has no element (a description fixed to a link "world"):
    // whether the root link came first, and what the pair held beyond the
    // two names. A writer that writes the root link names the pair again.
    struct RootPair
    {
        bool rootFirst = false;
        rm::DescriptionExtras extras;
    };
    std::optional<RootPair> rootPair;

private:
    // Owns the robot-model link while no robot model does.
    std::unique_ptr<rm::Link> detached_;
    rm::Link* modelLink_;
    ReferenceSet disabledCollisions_;
};

} // namespace editor::urdf
