/*
 * Shows whether one robot state is usable, either by checking it against a planning context or by
 * reading the validity a simulation reports. Both routes end alike: the verdict line and the two
 * boxes are set, then the colliding links are reduced to distinct pairs and written to the table.
 * The dialog keeps no state besides its widgets, so each completed update replaces what was shown
 * before.
 */
#include "robottools/robot_status_dialog.h"

#include "simulation/simulation.h"

#include "rm/collision/collision_checker.h"
#include "rm/model/link.h"
#include "rm/planning/planning_context.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace tamsor {

namespace {

using LinkPair = std::pair<const rm::Link*, const rm::Link*>;

QString linkName(const rm::Link* link)
{
    // A missing link gives an empty cell, so the row still shows the other link of the pair.
    return link ? QString::fromStdString(link->name) : QString();
}

void fillPairTable(QTableWidget* table, const std::vector<LinkPair>& rows)
{
    // Clearing the contents leaves the column headers in place; with no pairs the row count then
    // drops to zero.
    table->clearContents();
    table->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = static_cast<int>(i);
        table->setItem(row, 0, new QTableWidgetItem(linkName(rows[i].first)));
        table->setItem(row, 1, new QTableWidgetItem(linkName(rows[i].second)));
    }
}

} // namespace

std::vector<LinkPair> distinctLinkPairs(const std::vector<LinkPair>& pairs)
{
    std::vector<LinkPair> rows;
    std::set<LinkPair> seen;
    for (const LinkPair& pair : pairs) {
        // The key holds both pointers in a fixed order, so (A, B) and (B, A) share one key: (A,
        // B), (B, A), (A, C) gives the rows (A, B), (A, C).
        const LinkPair key = std::minmax(pair.first, pair.second);
        if (seen.insert(key).second)
            rows.push_back(pair);
    }
    return rows;
}

RobotStatusDialog::RobotStatusDialog()
    : verdict_(new QLabel(this)), feasible_(new QCheckBox(tr("Feasible?"), this)),
      colliding_(new QCheckBox(tr("Colliding?"), this)), pairs_(new QTableWidget(0, 2, this))
{
    setWindowTitle(tr("Status"));
    verdict_->setTextFormat(Qt::RichText);
    // Disabled boxes ignore the user but still follow setChecked, so they serve as indicators.
    feasible_->setEnabled(false);
    colliding_->setEnabled(false);
    pairs_->setHorizontalHeaderLabels({tr("Link A"), tr("Link B")});
    pairs_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pairs_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(verdict_);
    layout->addWidget(feasible_);
    layout->addWidget(colliding_);
    layout->addWidget(pairs_);
}

RobotStatusDialog::~RobotStatusDialog() = default;

void RobotStatusDialog::showVerdict(bool feasible, bool colliding)
{
    verdict_->setText(feasible && !colliding ? tr("The current state is <strong>valid</strong>")
                                             : tr("The current state is <strong>not valid</strong>"));
    feasible_->setChecked(feasible);
    colliding_->setChecked(colliding);
}

void RobotStatusDialog::setState(const rm::State& state, const rm::PlanningContext* context)
{
    // Returning here leaves the previous verdict and rows on display.
    if (!context)
        return;
    rm::CollisionRequest request;
    // The table is filled from the contacts, which name the links; the collision flag alone would
    // not.
    request.contacts = true;
    rm::CollisionResult result;
    // Without a checker the default-constructed result goes on to the boxes and the table.
    if (context->collisionChecker)
        result = context->collisionChecker->collide(state, context->collisionMatrix, request);
    const bool feasible = context->isStateValid(state);
    showVerdict(feasible, result.collision);
    std::vector<LinkPair> pairs;
    pairs.reserve(result.contacts.size());
    for (const rm::Contact& contact : result.contacts)
        pairs.emplace_back(contact.link1, contact.link2);
    fillPairTable(pairs_, distinctLinkPairs(pairs));
}

void RobotStatusDialog::setSimulation(Simulation* simulation)
{
    if (!simulation)
        return;
    const Simulation::Validity& validity = simulation->validity();
    // The verdict comes from the simulation's own flag; it is not derived from the two boxes as in
    // showVerdict.
    verdict_->setText(validity.valid ? tr("The current state is <strong>valid</strong>")
                                     : tr("The current state is <strong>not valid</strong>"));
    feasible_->setChecked(validity.feasible);
    colliding_->setChecked(validity.colliding);
    // Listed like setState: one row per unordered pair, first-seen order.
    fillPairTable(pairs_, distinctLinkPairs(validity.collidingLinks));
}

} // namespace tamsor

#include "moc_robot_status_dialog.cpp"
