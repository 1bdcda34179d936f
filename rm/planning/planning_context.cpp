/*
 * Combines joint limits, named validators and the collision checker into one verdict on a robot
 * state. The checks take the state as an argument and leave the context unchanged.
 */
#include "rm/planning/planning_context.h"

#include "rm/expression/expression_error.h"
#include "rm/model/joint.h"
#include "rm/model/world.h"
#include "rm/util/message_sink.h"

namespace rm {

PlanningContext::PlanningContext(const World* robot)
    : robot(robot), state(robot), collisionMatrix(robot), collisionChecker(std::make_unique<CollisionChecker>(robot))
{}

PlanningContext::~PlanningContext()
{
    // Validators may refer to the checker or the state: they go first.
    stateValidators.clear();
    collisionChecker.reset();
}

void PlanningContext::addStateValidator(std::string name, StateValidator validator)
{
    // Names are not compared: two validators added under one name both run.
    stateValidators.emplace_back(std::move(name), std::move(validator));
}

void PlanningContext::clearStateValidators()
{
    stateValidators.clear();
}

bool PlanningContext::isStateValid(const State& s) const
{
    // Without a robot the limit test is skipped, but the validators still run.
    if (robot)
        for (const auto& joint : robot->joints)
            if (!joint->withinLimits(s.jointPositions(joint.get())))
                return false;

    for (const auto& [name, validator] : stateValidators) {
        try {
            if (!validator(s))
                return false;
        } catch (const ExpressionError& e) {
            // Evaluation can throw here because expressions are compiled on first use, not when
            // the validator is added. The state is then rejected rather than passed unchecked.
            rm::warning() << "Invalid expression in state validator: " << e.what();
            return false;
        }
    }
    return true;
}

bool PlanningContext::collides(const State& s, const AllowedCollisionMatrix& matrix,
                               const CollisionRequest& request) const
{
    return collisionChecker->collide(s, matrix, request).collision;
}

bool PlanningContext::isValid(const State& s, const AllowedCollisionMatrix& matrix,
                              const CollisionRequest& request) const
{
    // The order matters for cost: a state that fails a limit or validator never reaches the
    // collision checker.
    return isStateValid(s) && !collides(s, matrix, request);
}

} // namespace rm
