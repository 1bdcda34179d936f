#pragma once

#include "rm/expression/expression_evaluator.h"

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace rm {

class Joint;
class Link;
class State;

// Judges a robot state by an expression over named variables, each bound to a
// joint (reads its position) or to a link (reads 1, or 0 while the link is
// disabled in the state). A state passes when the value is not 0; NaN passes.
// The joints and links belong to the world and must outlive the validator.
class ExpressionStateValidator
{
public:
    using Binding = std::variant<const Joint*, const Link*>;
    using Variables = std::map<std::string, Binding>;

    // Compiles nothing: a faulty expression surfaces as ExpressionError when
    // the validator is first called on a thread.
    ExpressionStateValidator(std::string expression, Variables variables);
    // The copy compiles its expression anew on each thread.
    ExpressionStateValidator(const ExpressionStateValidator&) = default;

    // Safe to call from many threads at once. Throws ExpressionError.
    bool operator()(const State& state) const;

    const Variables& variables() const { return variableMap; }
    const ExpressionEvaluator& evaluator() const { return expressionEvaluator; }

private:
    Variables variableMap;
    ExpressionEvaluator expressionEvaluator;
    // Binding i feeds evaluator variable i (map order).
    std::vector<Binding> bindings;
};

} // namespace rm
