#pragma once

#include "cell/element.h"
#include "cell/kept_names.h"
#include "cell/references.h"

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace rm {
class AllowedCollisionMatrix;
class Link;
class PlanningContext;
class World;
} // namespace rm

namespace editor::urdf {

// A variable of a state validator: a joint (reads its position) or a link
// (reads whether it is enabled).
using StateValidatorVariable = std::variant<ref::Typed<const Joint*>, ref::Typed<Link*>>;

struct StateValidator
{
    std::string name;
    std::map<StateValidatorVariable, std::string> variables;
    std::string expression;
};

// The root of a cell's element tree and the owner of the robot model that its
// links, joints and mimics mirror. Keeps names and UUIDs of its tree unique and
// the robot model consistent when elements are added or removed; while an
// undoable operation runs, that work waits for its end.
class World : public Element
{
public:
    // Adopts a robot model and a planning context built on it; load() completes it.
    World(std::unique_ptr<rm::World> robot, std::unique_ptr<rm::PlanningContext> planningContext);
    // An empty world: a new robot model with only its root link.
    explicit World(std::string name);
    ~World() override;

    // The element tree of a robot model read from URDF and SRDF; adopts both.
    // Throws std::runtime_error naming an object the cell cannot represent.
    static std::unique_ptr<World> load(std::unique_ptr<rm::World> robot,
                                       std::unique_ptr<rm::PlanningContext> planningContext);
    static void loadDisabledCollisions(World& world, const rm::AllowedCollisionMatrix& matrix);

    std::int32_t type() const override { return ElementType::World; }
    std::int32_t allowedParentTypes() const override { return 0; }
    void accept(Visitor& visitor) const override { visitor.visit(*this); }
    void accept(Visitor& visitor) override { visitor.visit(*this); }
    std::unique_ptr<Element> clone() const override;
    void childrenAdded(const std::vector<Element*>& elements) override;
    void childrenRemoved(const std::vector<Element*>& elements) override;

    rm::World& robot() { return *robot_; }
    const rm::World& robot() const { return *robot_; }
    rm::PlanningContext& planningContext() { return *planningContext_; }
    const rm::PlanningContext& planningContext() const { return *planningContext_; }
    rm::Link* modelRootLink() const;

    // Whether except may carry the name: no other element holds it, and it is
    // neither the root link's name nor the world's own.
    bool isNameAvailable(const std::string& name, const Element* except) const;
    std::vector<Element*> parentCandidates(const Element* element);

    void beginOperation();
    void endOperation();
    bool inOperation() const { return inOperation_; }
    // The subtrees at these elements come back into the world they were part
    // of (a move inside it, an undone removal), not as new elements: when they
    // are added next, they keep their names and UUIDs, even a name another kind
    // of element shares, as a description may have it (a group named like a link).
    void keepNamesOf(const std::vector<Element*>& roots);

    // The mesh library export format whose file extension the world's mesh
    // files are named with (see assignMeshFilenames); the default format until
    // the application sets the user's. Setting it renames the mesh files.
    const std::string& meshFormatId() const { return meshFormatId_; }
    void setMeshFormatId(std::string formatId);
    // A body's shape changed: mesh files are numbered per link and kind, so
    // others may move up. Within an operation the numbering waits for
    // renumberMeshFiles, which keeps an edit of many bodies linear.
    void meshShapeChanged();
    // Numbers the mesh files again if a shape changed since the last time.
    void renumberMeshFiles();

    // Clears every mimic record of the robot model and applies the Mimic elements again.
    void updateMimics();
    // updateMimics now, or at the end of the running operation.
    void updateMimicsUnlessDeferred();
    void applyStateValidators();
    rm::AllowedCollisionMatrix collisionMatrix() const;
    Link* linkByName(const std::string& name) const;

    std::vector<StateValidator> stateValidators;
    // What the kept children of the robot model's two <robot> elements name,
    // one entry per child (see kept_names.h).
    std::vector<KeptNames> keptUrdfNames;
    std::vector<KeptNames> keptSrdfNames;

private:
    // Declared first so that it is destroyed last: the planning context refers to it.
    std::unique_ptr<rm::World> robot_;
    std::unique_ptr<rm::PlanningContext> planningContext_;
    std::string meshFormatId_;
    bool inOperation_ = false;
    bool meshNumberingStale_ = false;
    // Set on a copy made by clone(): the children that cloneTree() inserts next
    // come from a consistent world and keep their names, even the reserved one
    // a loaded description may hold and names a URDF repeats.
    bool adoptVerbatim_ = false;
    std::vector<Element*> pendingAdded_;
    std::vector<Element*> pendingRemoved_;
    // See keepNamesOf; by UUID too, so that an element made where one went is
    // never taken for it.
    std::vector<std::pair<const Element*, tamsor::Uuid>> returning_;
};

} // namespace editor::urdf
