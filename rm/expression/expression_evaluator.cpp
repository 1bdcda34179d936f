// The only translation unit that includes the expression parser: it is a very
// large header, and keeping it here keeps every other build fast.
#include "rm/expression/expression_evaluator.h"

#include <exprtk.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

namespace rm {

namespace {

// Largest vector an expression may declare; a downloaded file must not be able
// to make every evaluating thread allocate gigabytes.
constexpr std::size_t maxLocalVectorSize = 1'000'000;

// Counts iterations over all loops of one evaluation, so that nested loops
// cannot multiply the per-loop limit into an effective hang.
struct LoopGuard final : exprtk::loop_runtime_check
{
    LoopGuard()
    {
        loop_set = e_all_loops;
        max_loop_iterations = ExpressionEvaluator::maxLoopIterations;
    }

    bool check() override { return ++iterations <= ExpressionEvaluator::maxLoopIterations; }

    void handle_runtime_violation(const violation_context&) override
    {
        throw ExpressionError("Expression exceeded the limit of "
                              + std::to_string(ExpressionEvaluator::maxLoopIterations)
                              + " loop iterations");
    }

    unsigned long long iterations = 0;
};

// Without it the parser reads and writes vector elements at unchecked run-time
// indices.
struct VectorIndexGuard final : exprtk::vector_access_runtime_check
{
    bool handle_runtime_violation(violation_context&) override
    {
        throw ExpressionError("Expression accessed a vector element out of range");
    }
};

} // namespace

class ExpressionEvaluator::Impl
{
public:
    explicit Impl(const ExpressionEvaluator& evaluator);

    // The guards are declared first so that they outlive the compiled tree that
    // points at them; they sit on the heap so that moving an Impl into the cache
    // keeps their addresses.
    std::unique_ptr<LoopGuard> loopGuard = std::make_unique<LoopGuard>();
    std::unique_ptr<VectorIndexGuard> vectorGuard = std::make_unique<VectorIndexGuard>();

    const ExpressionEvaluator* evaluator;
    // The compiled expression refers to these elements in place: never resized
    // after compilation. Moving the vector moves its buffer, so moving an Impl is safe.
    std::vector<double> values;
    exprtk::symbol_table<double> symbolTable;
    exprtk::expression<double> expression;
};

ExpressionEvaluator::Impl::Impl(const ExpressionEvaluator& evaluator)
    : evaluator(&evaluator)
    , values(evaluator.names.size(), 0.0)
{
    for (std::size_t i = 0; i < evaluator.names.size(); ++i) {
        // A name the symbol table refuses (not a symbol, reserved, or a case-blind
        // duplicate) is skipped: the expression then sees exprtk's own meaning of it.
        symbolTable.add_variable(evaluator.names[i], values[i], false);
    }
    // Variables first, so that a variable named pi hides the constant.
    symbolTable.add_constants();
    expression.register_symbol_table(symbolTable);

    exprtk::parser<double> parser;
    parser.settings().set_max_local_vector_size(maxLocalVectorSize);
    parser.register_loop_runtime_check(*loopGuard);
    parser.register_vector_access_runtime_check(*vectorGuard);

    if (!parser.compile(evaluator.text, expression)) {
        std::cerr << "Error compiling expression: " << parser.error() << '\n';
        for (std::size_t i = 0; i < parser.error_count(); ++i) {
            const auto error = parser.get_error(i);
            std::cout << "Error[" << i << "] at position " << error.token.position << ": "
                      << error.diagnostic << '\n';
        }
        std::cout.flush();
        throw ExpressionError(parser.error());
    }
}

ExpressionEvaluator::ExpressionEvaluator(std::string expression, std::vector<std::string> variableNames)
    : text(std::move(expression))
    , names(std::move(variableNames))
    , instances([this] { return makeImpl(); })
{
}

ExpressionEvaluator::ExpressionEvaluator(const ExpressionEvaluator& other)
    : ExpressionEvaluator(other.text, other.names)
{
}

ExpressionEvaluator::~ExpressionEvaluator() = default;

ExpressionEvaluator::Impl ExpressionEvaluator::makeImpl() const
{
    return Impl(*this);
}

double ExpressionEvaluator::evaluate(const std::vector<double>& values) const
{
    const std::shared_ptr<Impl> instance = instances.get();
    Impl& impl = *instance;
    // Surplus values are dropped rather than grown into the bound buffer.
    const std::size_t count = std::min(values.size(), impl.values.size());
    std::copy_n(values.begin(), count, impl.values.begin());
    impl.loopGuard->iterations = 0;
    return impl.expression.value();
}

std::vector<std::string> ExpressionEvaluator::reservedSymbols()
{
    return std::vector<std::string>(exprtk::details::reserved_symbols,
                                    exprtk::details::reserved_symbols + exprtk::details::reserved_symbols_size);
}

} // namespace rm
