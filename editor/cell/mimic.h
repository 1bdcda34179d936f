#pragma once

#include "cell/element.h"
#include "cell/reference_map.h"

#include <map>
#include <memory>
#include <string>

namespace rm {
class Joint;
}

namespace editor::urdf {

// The mimic relation of its parent Joint: an expression over named variables,
// each reading the position of a referenced joint. The World applies it to the
// robot model (World::updateMimics).
class Mimic : public Element, public HasReferenceMap<ref::Typed<const Joint*>, std::string>
{
public:
    using Variables = std::map<ref::Typed<const Joint*>, std::string>;

    Mimic();

    std::int32_t type() const override { return ElementType::Mimic; }
    std::int32_t allowedParentTypes() const override { return ElementType::Joint; }
    bool setName(const std::string&) override { return false; }
    void accept(Visitor& visitor) const override { visitor.visit(*this); }
    void accept(Visitor& visitor) override { visitor.visit(*this); }
    std::unique_ptr<Element> clone() const override;

    Joint* joint() const;
    const std::string& expression() const { return expression_; }
    void setExpression(const std::string& expression);
    // The variable of each joint that a reference reaches; the earlier
    // reference wins for a joint reached twice.
    std::map<const Joint*, std::string> variables() const;
    // Entries whose element is not a reachable joint are dropped.
    void setVariables(const std::map<const Element*, std::string>& variables);
    const Variables& variableReferences() const { return variables_; }
    std::map<std::string, const rm::Joint*> nameToModelJoint() const;

    // The Mimic for the joint's mimic record, bound to the Joint elements below
    // root; the record is cleared. Null when the joint mimics nothing.
    static std::unique_ptr<Mimic> fromModelJoint(rm::Joint* joint, const Element* root);
    // The same with the Joint elements already keyed by their robot-model joints.
    static std::unique_ptr<Mimic> fromModelJoint(rm::Joint* joint, const std::map<const rm::Joint*, Joint*>& elements);

protected:
    Variables& referenceMap() override { return variables_; }
    const Variables& referenceMap() const override { return variables_; }

private:
    Variables variables_;
    std::string expression_ = "0.0";
};

// Drops the robot-model mimic records that involve the joint: its own and those
// of the joints that follow it, so that none points at it once it is replaced
// or freed.
void clearMimicRecords(rm::Joint* joint);

} // namespace editor::urdf
