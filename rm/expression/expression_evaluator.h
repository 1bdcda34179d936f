#pragma once

#include "rm/expression/expression_error.h"
#include "rm/model/mimic_expression.h"
#include "rm/util/per_thread_cache.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rm {

class Joint;

// Evaluates one arithmetic/logical expression over an ordered list of named
// variables. Safe to evaluate from many threads at once: each thread compiles
// its own copy on its first evaluation and keeps it for the evaluator's life.
//
// Expressions come from description files that users download, so each compiled
// copy is fenced in: one evaluation does a bounded amount of work (loop
// iterations and vector elements), local vectors have a bounded total size,
// vector indices are checked, and there are no string values. Overrunning any
// of these, or running out of memory, raises ExpressionError.
class ExpressionEvaluator final : public MimicExpression
{
public:
    // Compiled state of one thread; defined next to the parser, which no header
    // may include.
    class Impl;

    // Keeps the text and names; compiles nothing, so a faulty text is only
    // reported by the first evaluate().
    ExpressionEvaluator(std::string expression, std::vector<std::string> variableNames);

    // Same text and names, no compiled copies: the copy compiles anew.
    ExpressionEvaluator(const ExpressionEvaluator& other);
    ExpressionEvaluator& operator=(const ExpressionEvaluator&) = delete;

    // Must not run while another thread is inside evaluate().
    ~ExpressionEvaluator() override;

    const std::string& expression() const override { return text; }
    const std::vector<std::string>& variableNames() const override { return names; }

    // Value i is bound to variable name i. Fewer values than names leave the
    // trailing variables at their last value on this thread (0 after
    // compiling); values beyond the names are ignored. Throws ExpressionError
    // when the expression does not compile (printing the parser's errors),
    // exceeds its limits or runs out of memory.
    double evaluate(const std::vector<double>& values) const override;

    // Upper bound on the work of one evaluation: one step per loop iteration
    // (over all loops together) and one per element of every vector operation,
    // inside loops on every iteration.
    static constexpr unsigned long long maxEvaluationWork = 1'000'000;

    // Upper bound on the elements of all local vectors of one compiled copy
    // together (8 MB).
    static constexpr std::size_t maxLocalVectorElements = 1'000'000;

    // The expression language's reserved symbols, in its own order, for completion.
    static std::vector<std::string> reservedSymbols();

private:
    Impl makeImpl() const;

    std::string text;
    std::vector<std::string> names;
    mutable PerThreadCache<Impl> instances;
};

// The evaluators of a joint's mimic relation (Joint::setMimic): over the
// single variable "x", or over the names of `variables` in map order.
std::unique_ptr<ExpressionEvaluator> makeMimicExpression(std::string expression);
std::unique_ptr<ExpressionEvaluator> makeMimicExpression(std::string expression,
                                                         const std::map<std::string, Joint*>& variables);

} // namespace rm
