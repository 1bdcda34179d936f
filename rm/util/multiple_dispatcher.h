#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace rm {

// Calls the function registered for the exact dynamic types of two
// polymorphic arguments (double dispatch without visitors on either side).
// There is no fallback to base classes or to the reversed pair: a derived type
// needs a handler of its own.
template <typename First, typename Result, typename Second>
class MultipleDispatcher
{
public:
    using Handler = std::function<Result(First, Second)>;

    // Registers function under (A, B); a second registration of the same pair
    // replaces the first.
    template <typename A, typename B>
    void add(std::function<Result(A*, B*)> function)
    {
        handlers_[Key(typeid(A), typeid(B))] = [function = std::move(function)](First first, Second second) {
            // The key guarantees the dynamic types.
            return function(static_cast<A*>(first), static_cast<B*>(second));
        };
    }

    bool canDispatch(First first, Second second) const { return find(first, second) != nullptr; }

    // Throws std::runtime_error "Function not found" when no handler is
    // registered for the pair (also for a null argument).
    Result dispatch(First first, Second second) const
    {
        const Handler* handler = find(first, second);
        if (!handler)
            throw std::runtime_error("Function not found");
        return (*handler)(first, second);
    }

private:
    // type_index orders by type_info::before, the pair lexicographically.
    using Key = std::pair<std::type_index, std::type_index>;

    const Handler* find(First first, Second second) const
    {
        if (!first || !second)
            return nullptr;
        const auto found = handlers_.find(Key(typeid(*first), typeid(*second)));
        return found == handlers_.end() ? nullptr : &found->second;
    }

    std::map<Key, Handler> handlers_;
};

} // namespace rm
