// One undo step of an open document removing, then restoring, a cell of N
// copies of the Panda arm with their collision bodies, every element selected
// and every body hidden, so that the batch announcement also purges the view
// state. The goal is linear growth in N.

#include "document/document.h"
#include "models/view_state.h"
#include "document/undo_commands.h"

#include "cell/body.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/world.h"

#include "panda_cell_world.h"

#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// world - cell - mount_i - copy i of the Panda arm, for i < copies.
std::unique_ptr<editor::Document> cellDocument(int copies)
{
    static const std::unique_ptr<editor::urdf::World> panda = bench::loadPandaWorld();
    return bench::pandaCells(*panda, copies);
}

void BM_RemoveAndRestoreCell(benchmark::State& state)
{
    const auto document = cellDocument(static_cast<int>(state.range(0)));
    editor::urdf::World* world = document->project()->world();
    const std::vector<editor::urdf::Element*> elements = editor::urdf::descendantElements(world);
    QList<tamsor::ProjectItem*> everything(elements.begin(), elements.end());
    std::size_t bodies = 0;
    for (auto _ : state) {
        state.PauseTiming();
        document->viewState().assignSelection(everything);
        for (const editor::urdf::Element* element : elements) {
            if (element->type() == editor::urdf::ElementType::Body) {
                document->viewState().setVisible(element, false);
                ++bodies;
            }
        }
        state.ResumeTiming();
        document->undoStack()->push(new editor::RemoveElements(document.get(), world, 0, 1));
        document->undoStack()->undo();
    }
    state.counters["elements"] = static_cast<double>(elements.size());
    state.SetComplexityN(state.range(0));
    benchmark::DoNotOptimize(bodies);
}
BENCHMARK(BM_RemoveAndRestoreCell)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
