#pragma once

#include <string>
#include <vector>

namespace rm {

// A compiled mimic relation of a joint. The model only evaluates it; the
// expression library supplies the implementation (see makeMimicExpression), so
// the model does not depend on the parser.
class MimicExpression
{
public:
    virtual ~MimicExpression() = default;

    virtual const std::string& expression() const = 0;
    virtual const std::vector<std::string>& variableNames() const = 0;
    // Value i is bound to variable name i. May throw on a faulty expression.
    virtual double evaluate(const std::vector<double>& values) const = 0;
};

} // namespace rm
