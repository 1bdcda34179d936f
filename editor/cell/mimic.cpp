/*
 * Keeps a joint's mimic relation as an expression plus a map from joint references to variable
 * names. References are stored rather than pointers, and are followed again on each query, so one
 * that reaches no joint is left out of the results. The setters change the stored data and then
 * have the world, if there is one, update its mimics. fromModelJoint goes the other way: it turns
 * a robot-model record into a Mimic element and clears the record.
 */
#include "cell/mimic.h"

#include "cell/joint.h"
#include "cell/model_lookup.h"
#include "cell/reference_map.h"
#include "cell/world.h"

#include "rm/expression/expression_evaluator.h"
#include "rm/model/joint.h"

#include <array>
#include <charconv>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace editor::urdf {

namespace {

// Shortest text that reads back as the same double, whatever the locale.
std::string shortestText(double value)
{
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    // to_chars writes no terminating NUL, so the end comes from result.ptr; 32 characters are
    // enough for the shortest form of any double.
    return std::string(buffer.data(), result.ptr);
}

} // namespace

void clearMimicRecords(rm::Joint* joint)
{
    if (joint->mimic)
        joint->clearMimic();
    // Loops over a copy, so that the iteration stays valid should clearing a follower change this
    // joint's list.
    const std::vector<rm::Joint*> followers = joint->mimickingJoints;
    for (rm::Joint* follower : followers) {
        if (follower->mimic)
            follower->clearMimic();
    }
}

Mimic::Mimic() : Element("Mimic") {}

std::unique_ptr<Element> Mimic::clone() const
{
    auto copy = std::make_unique<Mimic>();
    // Written straight to the members, so cloning triggers no mimic update; the copy has no parent
    // yet.
    copy->variables_ = variables_;
    copy->expression_ = expression_;
    return copy;
}

Joint* Mimic::joint() const
{
    Element* p = parent();
    return p && p->type() == ElementType::Joint ? static_cast<Joint*>(p) : nullptr;
}

void Mimic::setExpression(const std::string& expression)
{
    // The text is stored as given, without being parsed here; outside a world nothing further
    // happens.
    expression_ = expression;
    if (World* w = world())
        w->updateMimics();
}

std::map<const Joint*, std::string> Mimic::variables() const
{
    std::map<const Joint*, std::string> result;
    for (const auto& [reference, name] : variables_) {
        if (const Joint* joint = ref::followJoint(this, reference))
            result.emplace(joint, name);
    }
    return result;
}

void Mimic::setVariables(const std::map<const Element*, std::string>& variables)
{
    variables_.clear();
    for (const auto& [element, name] : variables) {
        if (auto reference = ref::makeTyped<const Joint*>(this, element))
            variables_.insert_or_assign(std::move(*reference), name);
    }
    // Called once after the whole map is rebuilt, so the world does not see a half-filled one.
    if (World* w = world())
        w->updateMimics();
}

std::map<std::string, const rm::Joint*> Mimic::nameToModelJoint() const
{
    // Walks the references in their own order rather than the joints' addresses,
    // so that which joint wins a shared variable name does not vary between runs.
    std::map<std::string, const rm::Joint*> result;
    std::set<const Joint*> seen;
    for (const auto& [reference, name] : variables_) {
        const Joint* joint = ref::followJoint(this, reference);
        // A joint reached through two references counts once, under the name of the first; if two
        // joints share a name, emplace keeps the first joint.
        if (joint && seen.insert(joint).second)
            result.emplace(name, joint->modelJoint());
    }
    return result;
}

std::unique_ptr<Mimic> Mimic::fromModelJoint(rm::Joint* joint, const Element* root)
{
    if (!joint->mimic)
        return nullptr;
    return fromModelJoint(joint, jointsByModelJoint(root));
}

std::unique_ptr<Mimic> Mimic::fromModelJoint(rm::Joint* joint, const std::map<const rm::Joint*, Joint*>& elements)
{
    if (!joint->mimic)
        return nullptr;
    auto mimic = std::make_unique<Mimic>();
    const rm::Mimic& record = *joint->mimic;
    // A record without an expression is linear and is spelled out as one: multiplier 2 and offset
    // 0.5 give "x * 2 + 0.5", with "x" bound to the followed joint below.
    if (record.expression)
        mimic->expression_ = record.expression->expression();
    else
        mimic->expression_ = "x * " + shortestText(record.multiplier) + " + " + shortestText(record.offset);

    std::vector<std::pair<const rm::Joint*, std::string>> bindings;
    if (record.joint)
        bindings.emplace_back(record.joint, "x");
    for (const auto& [name, named] : record.variables)
        bindings.emplace_back(named, name);

    for (const auto& [modelJoint, name] : bindings) {
        // A joint without an element gets no binding, though its variable stays in the expression
        // text.
        const auto it = elements.find(modelJoint);
        if (it == elements.end())
            continue;
        if (elements.find(joint) == elements.end())
            throw std::out_of_range("invalid map<K, T> key");
        mimic->variables_.emplace(ref::Typed<const Joint*>(it->second), name);
    }
    // Comes last because record refers into the joint's mimic data, and so that a throw above
    // leaves the record in place.
    joint->clearMimic();
    return mimic;
}

} // namespace editor::urdf
