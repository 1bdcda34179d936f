/*
 * Each call reads one number per bound variable from the state and lets the expression turn them
 * into a verdict. The constructor splits the variable map into names for the evaluator and
 * bindings for the look-up, which must stay in the same order.
 */
#include "rm/planning/expression_state_validator.h"

#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/state.h"

namespace rm {

namespace {

std::vector<std::string> namesOf(const ExpressionStateValidator::Variables& variables)
{
    std::vector<std::string> names;
    names.reserve(variables.size());
    for (const auto& [name, binding] : variables)
        names.push_back(name);
    return names;
}

// Walks the same map as namesOf, so both lists come out in key order: with keys b and a, index 0
// is a in each.
std::vector<ExpressionStateValidator::Binding> bindingsOf(const ExpressionStateValidator::Variables& variables)
{
    std::vector<ExpressionStateValidator::Binding> bindings;
    bindings.reserve(variables.size());
    for (const auto& [name, binding] : variables)
        bindings.push_back(binding);
    return bindings;
}

// A joint without variables (a fixed joint) has no position of its own: its
// first variable index is the next joint's, or one past the end of the vector.
double jointValue(const Joint* joint, const State& state)
{
    if (!joint || joint->variableCount() == 0)
        return 0.0;
    const std::int64_t index = joint->firstVariableIndex;
    if (index < 0 || index >= state.positions.size())
        return 0.0;
    return state.positions[index];
}

} // namespace

// The members initialise in declaration order, so variableMap is filled before both helpers read
// it; the parameter is already moved from by then.
ExpressionStateValidator::ExpressionStateValidator(std::string expression, Variables variables)
    : variableMap(std::move(variables)), expressionEvaluator(std::move(expression), namesOf(variableMap)),
      bindings(bindingsOf(variableMap))
{}

bool ExpressionStateValidator::operator()(const State& state) const
{
    // Local to the call, so concurrent calls share no values.
    std::vector<double> values(bindings.size(), 0.0);
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        if (const auto* joint = std::get_if<const Joint*>(&bindings[i]))
            values[i] = jointValue(*joint, state);
        else
            values[i] = state.isLinkDisabled(std::get<const Link*>(bindings[i])) ? 0.0 : 1.0;
    }
    return expressionEvaluator.evaluate(values) != 0.0;
}

} // namespace rm
