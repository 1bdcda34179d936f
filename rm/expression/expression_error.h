#pragma once

#include <stdexcept>
#include <string>

namespace rm {

// An expression that does not compile, or that overran its run-time limits.
// what() is the parser's diagnostic (or the limit that was hit).
class ExpressionError : public std::runtime_error
{
public:
    explicit ExpressionError(const std::string& message) : std::runtime_error(message) {}
    ExpressionError(const ExpressionError&) = default;
};

} // namespace rm
