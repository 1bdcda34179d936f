// The world tree's grouped model over N copies of the Panda arm, each copy a
// group of its own, with group contents hidden and links filtered out, so that
// most rows are folded or lifted. Times one full walk of every tree row as a
// view's layout pass asks for it, and one selection round trip of up to 100
// rows (tree to document to tree). The goal is linear growth in N.

#include "document/document.h"
#include "models/simplified_world_model.h"
#include "models/view_state.h"
#include "panels/urdf_widget.h"

#include "cell/group.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/world.h"

#include "panda_cell_world.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// world - cell - mount_i - copy i of the arm, and a group over the joints of each copy.
std::unique_ptr<editor::Document> cellDocument(int copies)
{
    static const std::unique_ptr<editor::urdf::World> panda = bench::loadPandaWorld();
    const editor::urdf::Element* arm = panda->firstChildLink();
    auto project = std::make_unique<editor::urdf::Project>();
    project->setWorld(std::make_unique<editor::urdf::World>("bench"));
    project->setModel(std::make_unique<editor::urdf::Model>(tamsor::ModelProperties{}));
    editor::urdf::World* world = project->world();
    auto* cell = world->addChild(std::make_unique<editor::urdf::Link>("cell"));
    for (int i = 0; i < copies; ++i) {
        auto* mount = cell->addChild(std::make_unique<editor::urdf::Joint>("mount_" + std::to_string(i)));
        editor::urdf::Element* copy = mount->addChild(arm->cloneTree());
        std::vector<editor::urdf::Element*> joints;
        for (editor::urdf::Element* element : editor::urdf::descendantElements(copy))
            if (element->type() == editor::urdf::ElementType::Joint)
                joints.push_back(element);
        auto* group = world->addChild(std::make_unique<editor::urdf::Group>("arm_" + std::to_string(i)));
        static_cast<editor::urdf::Group*>(group)->setElements(joints);
    }
    return std::make_unique<editor::Document>(std::move(project));
}

editor::WorldFilter foldingFilter()
{
    editor::WorldFilter filter;
    filter.showContents = false;
    filter.types &= ~editor::urdf::ElementType::Link;
    return filter;
}

std::size_t walk(const QAbstractItemModel& model, const QModelIndex& parent)
{
    std::size_t rows = 0;
    const int count = model.rowCount(parent);
    for (int row = 0; row < count; ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        benchmark::DoNotOptimize(model.parent(index));
        benchmark::DoNotOptimize(model.data(index, Qt::DisplayRole));
        benchmark::DoNotOptimize(model.data(index, Qt::DecorationRole));
        rows += 1 + walk(model, index);
    }
    return rows;
}

void collect(const QAbstractItemModel& model, const QModelIndex& parent, QModelIndexList& rows, int limit)
{
    for (int row = 0; row < model.rowCount(parent) && rows.size() < limit; ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        rows.append(index);
        collect(model, index, rows, limit);
    }
}

void BM_WalkEveryRow(benchmark::State& state)
{
    const auto document = cellDocument(static_cast<int>(state.range(0)));
    editor::SimplifiedWorldModel model(document->worldModel(), document->project());
    model.setFilter(foldingFilter());
    std::size_t rows = 0;
    for (auto _ : state)
        rows = walk(model, {});
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_SelectionRoundTrip(benchmark::State& state)
{
    const auto document = cellDocument(static_cast<int>(state.range(0)));
    editor::UrdfWidget panel;
    panel.setWorldFilter(foldingFilter());
    panel.setDocument(document.get());
    panel.tree()->expandAll();
    QModelIndexList rows;
    collect(*panel.model(), {}, rows, 100);
    QItemSelection selection;
    for (const QModelIndex& row : rows)
        selection.select(row, row);
    const QList<editor::urdf::Element*> elements = [&] {
        panel.tree()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        return document->viewState().selection();
    }();
    QList<tamsor::ProjectItem*> items(elements.begin(), elements.end());
    for (auto _ : state) {
        panel.tree()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        document->viewState().setSelection({});
        document->viewState().setSelection(items);
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}

} // namespace

BENCHMARK(BM_WalkEveryRow)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectionRoundTrip)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

// The application lives in main, so that it is gone before Qt's own exit routines run.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
