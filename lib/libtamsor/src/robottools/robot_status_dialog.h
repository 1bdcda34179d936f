#pragma once

#include <QDialog>

#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QTableWidget;

namespace rm {
class Link;
class PlanningContext;
class State;
} // namespace rm

namespace tamsor {

class Simulation;

// Colliding link pairs as the dialog lists them: one per unordered pair, in
// the order the pairs are first met, each as first met.
std::vector<std::pair<const rm::Link*, const rm::Link*>>
distinctLinkPairs(const std::vector<std::pair<const rm::Link*, const rm::Link*>>& pairs);

// Whether a robot state is usable: a verdict line, whether it is feasible
// (joint limits and state validators), whether it collides, and one row per
// pair of colliding links. It shows results and changes nothing.
class RobotStatusDialog : public QDialog
{
    Q_OBJECT

public:
    RobotStatusDialog();
    ~RobotStatusDialog() override;

    // Checks the state against the context; nothing without a context.
    void setState(const rm::State& state, const rm::PlanningContext* context);
    // Shows the simulation's validity of its current state; nothing without one.
    void setSimulation(Simulation* simulation);

    QLabel* verdictLabel() const { return verdict_; }
    QCheckBox* feasibleBox() const { return feasible_; }
    QCheckBox* collidingBox() const { return colliding_; }
    QTableWidget* pairTable() const { return pairs_; }

private:
    void showVerdict(bool feasible, bool colliding);

    QLabel* verdict_;
    QCheckBox* feasible_;
    QCheckBox* colliding_;
    QTableWidget* pairs_;
};

} // namespace tamsor
