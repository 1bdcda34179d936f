#pragma once

#include "models/bodies_model.h"

#include "model/model_properties.h"
#include "cell/joint.h"
#include "cell/project.h"
#include "cell/world.h"

#include <QUndoCommand>

#include <Eigen/Geometry>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rm {
class Shape;
}

namespace editor {

class Document;
class MutableUrdfModel;

namespace urdf {
class Body;
class Element;
class Group;
class GroupState;
class Link;
class Mimic;
} // namespace urdf

// Base of the add/remove pair. Each element of the run is owned either by its
// parent in the tree or by exactly one held list, whatever the order of
// pushes, undos, redos and deletions. A removal and the addition that puts the
// same elements back elsewhere share one held list, so the elements never have
// two owners.
class AddRemoveElements : public QUndoCommand
{
public:
    ~AddRemoveElements() override;

protected:
    using Held = std::vector<std::unique_ptr<urdf::Element>>;

    AddRemoveElements(Document* document, urdf::Element* parent, int index, int count);
    void insert();
    void remove();

    Document* document_;
    urdf::Element* parent_;
    int index_;
    int count_;
    std::shared_ptr<Held> held_;
};

class RemoveElements;

class AddElements : public AddRemoveElements
{
public:
    AddElements(Document* document, urdf::Element* parent, int index,
                std::vector<std::unique_ptr<urdf::Element>> elements);
    // Inserts what removal holds (taken out by its redo) at parent and index.
    AddElements(Document* document, urdf::Element* parent, int index, const RemoveElements& removal);
    void redo() override;
    void undo() override;
};

class RemoveElements : public AddRemoveElements
{
public:
    RemoveElements(Document* document, urdf::Element* parent, int index, int count);
    void redo() override;
    void undo() override;

private:
    friend class AddElements;
};

class MoveElement : public QUndoCommand
{
public:
    // row: the row before which the element lands, counted while it is still in its place.
    MoveElement(Document* document, urdf::Element* element, urdf::Element* target, int row);
    void redo() override;
    void undo() override;

private:
    void swap();

    Document* document_;
    urdf::Element* element_;
    urdf::Element* target_;
    int row_;
};

// Redo and undo are one swap of the stored value with the element's, so the
// command always holds the value that is not applied.
class SwapCommand : public QUndoCommand
{
public:
    void redo() override { swap(); }
    void undo() override { swap(); }

protected:
    SwapCommand(Document* document, const char* context, const char* text);
    virtual void swap() = 0;
    MutableUrdfModel& model() const;

    Document* document_;
};

class SetLinkDisabledCollisions : public SwapCommand
{
public:
    SetLinkDisabledCollisions(Document* document, urdf::Link* link, std::vector<urdf::Link*> links);

private:
    void swap() override;
    urdf::Link* link_;
    std::vector<urdf::Link*> links_;
};

class SetJointAxis : public SwapCommand
{
public:
    SetJointAxis(Document* document, urdf::Joint* joint, const Eigen::Vector3d& axis);

private:
    void swap() override;
    urdf::Joint* joint_;
    Eigen::Vector3d axis_;
};

// Keeps the robot state's position of a joint in step with changes of the joint's limits: a
// position that new limits leave outside goes to the nearest limit (inverted limits, which no
// position meets, move nothing), and the change's undo puts back the position it took away, unless
// the joint was moved meanwhile.
class JointPositionKeeper
{
public:
    // After each swap of the limits.
    void follow(Document& document, const urdf::Joint& joint);

private:
    bool kept_ = false;
    // The position before the last swap and the one it left.
    double before_ = 0.0;
    double after_ = 0.0;
};

class SetJointLimits : public SwapCommand
{
public:
    SetJointLimits(Document* document, urdf::Joint* joint, const urdf::JointLimits& limits);

private:
    void swap() override;
    urdf::Joint* joint_;
    urdf::JointLimits limits_;
    JointPositionKeeper position_;
};

class SetJointOrigin : public SwapCommand
{
public:
    SetJointOrigin(Document* document, urdf::Joint* joint, const Eigen::Isometry3d& origin);

private:
    void swap() override;
    urdf::Joint* joint_;
    Eigen::Isometry3d origin_;
};

class SetJointType : public SwapCommand
{
public:
    SetJointType(Document* document, urdf::Joint* joint, std::int32_t type);

private:
    void swap() override;
    urdf::Joint* joint_;
    std::int32_t type_;
};

class SetBodyMaterial : public SwapCommand
{
public:
    SetBodyMaterial(Document* document, urdf::Body* body, const BodyMaterial& material);

private:
    void swap() override;
    urdf::Body* body_;
    BodyMaterial material_;
};

// Owns the shape that is not in the body: the new one until the first redo.
class SetBodyShape : public SwapCommand
{
public:
    SetBodyShape(Document* document, urdf::Body* body, std::unique_ptr<rm::Shape> shape);
    ~SetBodyShape() override;

private:
    void swap() override;
    urdf::Body* body_;
    std::unique_ptr<rm::Shape> shape_;
};

class SetBodyTransform : public SwapCommand
{
public:
    SetBodyTransform(Document* document, urdf::Body* body, const Eigen::Isometry3d& origin);

private:
    void swap() override;
    urdf::Body* body_;
    Eigen::Isometry3d origin_;
};

class SetBodyType : public SwapCommand
{
public:
    SetBodyType(Document* document, urdf::Body* body, std::int32_t kind);

private:
    void swap() override;
    urdf::Body* body_;
    std::int32_t kind_;
};

class SetGroupElements : public SwapCommand
{
public:
    SetGroupElements(Document* document, urdf::Group* group, std::vector<urdf::Element*> elements);

private:
    void swap() override;
    urdf::Group* group_;
    std::vector<urdf::Element*> elements_;
};

// Merges with a following change of the same joint in the same state, keeping
// the value from before the first, so one undo restores the whole run.
class SetGroupStateValue : public QUndoCommand
{
public:
    static constexpr int commandId = 69;

    // present false: the state holds no value for the joint afterwards.
    SetGroupStateValue(Document* document, urdf::GroupState* state, const urdf::Joint* joint, double value,
                       bool present);
    void redo() override { swap(); }
    void undo() override { swap(); }
    int id() const override { return commandId; }
    bool mergeWith(const QUndoCommand* other) override;

private:
    void swap();

    MutableUrdfModel* model_;
    urdf::GroupState* state_;
    const urdf::Joint* joint_;
    double value_;
    bool present_;
};

class RenameElement : public SwapCommand
{
public:
    RenameElement(Document* document, urdf::Element* element, std::string name);

private:
    void swap() override;
    urdf::Element* element_;
    std::string name_;
};

class SetModelPreviewImage : public SwapCommand
{
public:
    SetModelPreviewImage(Document* document, urdf::PreviewImage preview);

private:
    void swap() override;
    urdf::PreviewImage preview_;
};

// Reports the top-level groups bound to a robot, tool or station before or
// after the change as changed.
class SetModelProperties : public SwapCommand
{
public:
    SetModelProperties(Document* document, tamsor::ModelProperties properties);

private:
    void swap() override;
    tamsor::ModelProperties properties_;
};

class SetMimicExpression : public SwapCommand
{
public:
    SetMimicExpression(Document* document, urdf::Mimic* mimic, std::string expression);

private:
    void swap() override;
    urdf::Mimic* mimic_;
    std::string expression_;
};

class SetMimicVariables : public SwapCommand
{
public:
    SetMimicVariables(Document* document, urdf::Mimic* mimic, std::map<const urdf::Element*, std::string> variables);

private:
    void swap() override;
    urdf::Mimic* mimic_;
    std::map<const urdf::Element*, std::string> variables_;
};

// Reports no item: the validators are registered again on the planning context.
class SetStateValidators : public SwapCommand
{
public:
    SetStateValidators(Document* document, std::vector<urdf::StateValidator> validators);

private:
    void swap() override;
    std::vector<urdf::StateValidator> validators_;
};

} // namespace editor
