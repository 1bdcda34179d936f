// The only translation unit that includes the expression parser: it is a very
// large header, and keeping it here keeps every other build fast.
#include "rm/expression/expression_evaluator.h"
#include "rm/util/message_sink.h"

// No expression of ours handles text, and string values are an easy way for a
// downloaded file to grow memory without bound.
#define exprtk_disable_string_capabilities
#include <exprtk.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace rm {

namespace {

using Node = exprtk::details::expression_node<double>;

// The parser keeps the two things the fence must see private: the compiled tree
// of an expression and the local vectors declared so far. Explicit instantiation
// may name private members, and the friend function hands out the pointer.
template <typename Tag, auto Member>
struct PrivateMember
{
    friend constexpr auto privateMember(Tag) { return Member; }
};

struct ExpressionControlBlock
{
    friend constexpr auto privateMember(ExpressionControlBlock);
};
template struct PrivateMember<ExpressionControlBlock, &exprtk::expression<double>::control_block_>;

struct ParserScopeElements
{
    friend constexpr auto privateMember(ParserScopeElements);
};
template struct PrivateMember<ParserScopeElements, &exprtk::parser<double>::sem_>;

Node* rootOf(const exprtk::expression<double>& expression)
{
    const auto* controlBlock = expression.*privateMember(ExpressionControlBlock{});
    return controlBlock ? controlBlock->expr : nullptr;
}

// Work of one evaluation: each loop iteration costs one unit, each vector
// operation one unit per element, so that a loop over vector operations cannot
// hide its real cost behind a small iteration count.
struct WorkBudget
{
    unsigned long long spent = 0;

    bool charge(unsigned long long units)
    {
        spent += units;
        return spent <= ExpressionEvaluator::maxEvaluationWork;
    }

    [[noreturn]] static void overrun()
    {
        throw ExpressionError("Expression exceeded the limit of "
                              + std::to_string(ExpressionEvaluator::maxEvaluationWork)
                              + " steps (loop iterations and vector elements) per evaluation");
    }
};

// Charges one iteration of one loop: its own step plus the vector work of its
// condition, body and increment (nested loops charge their own).
struct LoopCharge final : exprtk::loop_runtime_check
{
    LoopCharge(WorkBudget& budget, unsigned long long cost) : budget(&budget), cost(cost)
    {
        loop_set = e_all_loops;
        max_loop_iterations = ExpressionEvaluator::maxEvaluationWork;
    }

    bool check() override { return budget->charge(cost); }

    void handle_runtime_violation(const violation_context&) override { WorkBudget::overrun(); }

    WorkBudget* budget;
    unsigned long long cost;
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

struct LocalVectors
{
    std::size_t elements = 0;
    std::size_t largest = 0;
};

// The local vectors the parser has declared so far (they stay with it after
// compiling).
LocalVectors localVectors(exprtk::parser<double>& parser)
{
    auto& scope = parser.*privateMember(ParserScopeElements{});
    LocalVectors vectors;
    for (std::size_t i = 0; i < scope.size(); ++i) {
        const auto& element = scope.get_element(i);
        if (element.type == std::decay_t<decltype(element)>::e_vector) {
            vectors.elements += element.size;
            vectors.largest = std::max(vectors.largest, element.size);
        }
    }
    return vectors;
}

// Runs before each sub-expression is parsed, which includes the size of every
// vector declaration: the room left for local vectors becomes the largest size
// the next declaration may ask for, so the cap holds before anything is allocated.
struct LocalVectorCap final : exprtk::compilation_check
{
    explicit LocalVectorCap(exprtk::parser<double>& parser) : parser(&parser) {}

    bool continue_compilation(compilation_context&) override
    {
        // Declared symbols are only ever added while compiling, so an unchanged
        // count means unchanged vectors; this keeps long expressions linear.
        const std::size_t symbols = (parser->*privateMember(ParserScopeElements{})).size();
        if (symbols == countedSymbols)
            return true;
        countedSymbols = symbols;
        const std::size_t used = localVectors(*parser).elements;
        const std::size_t cap = ExpressionEvaluator::maxLocalVectorElements;
        parser->settings().set_max_local_vector_size(used < cap ? cap - used : 0);
        return true;
    }

    exprtk::parser<double>* parser;
    std::size_t countedSymbols = static_cast<std::size_t>(-1);
};

std::vector<Node*> childrenOf(Node* node)
{
    Node::noderef_list_t references;
    node->collect_nodes(references);
    std::vector<Node*> children;
    for (Node** reference : references)
        if (reference && *reference)
            children.push_back(*reference);
    return children;
}

// Elements one run of this node touches, by itself (not counting its children).
unsigned long long vectorWork(const Node* node, std::size_t largestVector)
{
    switch (node->type()) {
    case Node::e_vecinit:
    case Node::e_vecvalass:
    case Node::e_vecvecass:
    case Node::e_vecopvalass:
    case Node::e_vecopvecass:
    case Node::e_vecfunc:
    case Node::e_vecvecswap:
    case Node::e_vecvecineq:
    case Node::e_vecvalineq:
    case Node::e_valvecineq:
    case Node::e_vecvecarith:
    case Node::e_vecvalarith:
    case Node::e_valvecarith:
    case Node::e_vecunaryop:
    case Node::e_vecondition:
        break;
    default:
        return 0;
    }
    // Nodes that know their length say it; the others (sums, comparisons,
    // initialisers) are charged as if they ran over the longest local vector.
    if (const auto* vector = dynamic_cast<const exprtk::details::vector_interface<double>*>(node))
        return vector->size();
    return largestVector;
}

// Everything the compiled tree points at; on the heap so that moving an Impl
// into the cache keeps the addresses.
struct Fence
{
    WorkBudget budget;
    // Stands in for every loop until the tree has been walked.
    LoopCharge compileTimeLoopCheck{budget, 1};
    VectorIndexGuard vectorGuard;
    std::vector<std::unique_ptr<LoopCharge>> loopCharges;
    // Vector work outside every loop, charged at the start of each evaluation.
    unsigned long long straightWork = 0;

    // The vector work of one run of node outside the loops below it; each of
    // those loops gets its own charge per iteration.
    unsigned long long chargeTree(Node* node, std::size_t largestVector)
    {
        unsigned long long work = vectorWork(node, largestVector);
        for (Node* child : childrenOf(node))
            work += chargeTree(child, largestVector);
        auto* loop = dynamic_cast<exprtk::details::loop_runtime_checker*>(node);
        if (!loop)
            return work;
        loopCharges.push_back(std::make_unique<LoopCharge>(budget, 1 + work));
        loop->loop_runtime_check_ = loopCharges.back().get();
        return 0;
    }
};

} // namespace

class ExpressionEvaluator::Impl
{
public:
    explicit Impl(const ExpressionEvaluator& evaluator);

    // Declared first so that it outlives the compiled tree that points at it.
    std::unique_ptr<Fence> fence = std::make_unique<Fence>();

    const ExpressionEvaluator* evaluator;
    // The compiled expression refers to these elements in place: never resized
    // after compilation. Moving the vector moves its buffer, so moving an Impl is safe.
    std::vector<double> values;
    exprtk::symbol_table<double> symbolTable;
    exprtk::expression<double> expression;

private:
    void compile();
};

ExpressionEvaluator::Impl::Impl(const ExpressionEvaluator& evaluator)
    : evaluator(&evaluator), values(evaluator.names.size(), 0.0)
{
    try {
        compile();
    } catch (const std::bad_alloc&) {
        throw ExpressionError("Expression ran out of memory while compiling");
    }
}

void ExpressionEvaluator::Impl::compile()
{
    for (std::size_t i = 0; i < evaluator->names.size(); ++i) {
        // A name the symbol table refuses (not a symbol, reserved, or a case-blind
        // duplicate) is skipped: the expression then sees exprtk's own meaning of it.
        symbolTable.add_variable(evaluator->names[i], values[i], false);
    }
    // Variables first, so that a variable named pi hides the constant.
    symbolTable.add_constants();
    expression.register_symbol_table(symbolTable);

    exprtk::parser<double> parser;
    LocalVectorCap vectorCap(parser);
    parser.register_loop_runtime_check(fence->compileTimeLoopCheck);
    parser.register_vector_access_runtime_check(fence->vectorGuard);
    parser.register_compilation_timeout_check(vectorCap);

    if (!parser.compile(evaluator->text, expression)) {
        rm::warning() << "Error compiling expression: " << parser.error();
        for (std::size_t i = 0; i < parser.error_count(); ++i) {
            const auto error = parser.get_error(i);
            rm::info() << "Error[" << i << "] at position " << error.token.position << ": " << error.diagnostic;
        }
        throw ExpressionError(parser.error());
    }

    if (Node* root = rootOf(expression))
        fence->straightWork = fence->chargeTree(root, localVectors(parser).largest);
}

ExpressionEvaluator::ExpressionEvaluator(std::string expression, std::vector<std::string> variableNames)
    : text(std::move(expression)), names(std::move(variableNames)), instances([this] { return makeImpl(); })
{}

ExpressionEvaluator::ExpressionEvaluator(const ExpressionEvaluator& other)
    : ExpressionEvaluator(other.text, other.names)
{}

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
    WorkBudget& budget = impl.fence->budget;
    budget.spent = 0;
    if (!budget.charge(impl.fence->straightWork))
        WorkBudget::overrun();
    try {
        return impl.expression.value();
    } catch (const std::bad_alloc&) {
        throw ExpressionError("Expression ran out of memory");
    }
}

std::vector<std::string> ExpressionEvaluator::reservedSymbols()
{
    return std::vector<std::string>(exprtk::details::reserved_symbols,
                                    exprtk::details::reserved_symbols + exprtk::details::reserved_symbols_size);
}

std::unique_ptr<ExpressionEvaluator> makeMimicExpression(std::string expression)
{
    return std::make_unique<ExpressionEvaluator>(std::move(expression), std::vector<std::string>{"x"});
}

std::unique_ptr<ExpressionEvaluator> makeMimicExpression(std::string expression,
                                                         const std::map<std::string, Joint*>& variables)
{
    std::vector<std::string> names;
    names.reserve(variables.size());
    for (const auto& [name, joint] : variables)
        names.push_back(name);
    return std::make_unique<ExpressionEvaluator>(std::move(expression), std::move(names));
}

} // namespace rm
