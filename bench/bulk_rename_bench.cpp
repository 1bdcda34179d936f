// One keystroke in a middle field of the bulk rename dialog: propagation,
// duplicate numbering and the conflict check of every row against the cell.
// The dialog indexes the cell's names once per refresh, so a keystroke grows
// with rows plus cell size; the peer looks every row's name up by walking the
// cell, which grows with their product.

#include "dialogs/bulk_rename_dialog.h"

#include "cell/joint.h"
#include "cell/link.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int listedCopies = 10;

// world - cell -mount_i- copy i: a chain of seven links joined by fixed joints.
struct Cell
{
    explicit Cell(int copies)
    {
        // Built detached and added once, so that the world checks names in one pass.
        auto detached = std::make_unique<editor::urdf::Link>("cell_link");
        editor::urdf::Link* cell = detached.get();
        listed.push_back(cell);
        for (int i = 0; i < copies; ++i) {
            const std::string copy = "arm" + std::to_string(i);
            auto* mount = cell->addChild(std::make_unique<editor::urdf::Joint>(copy + "_mount_joint"));
            editor::urdf::Element* previous = mount;
            for (int j = 0; j < 7; ++j) {
                auto* link = previous->addChild(
                    std::make_unique<editor::urdf::Link>(copy + "_part" + std::to_string(j) + "_link"));
                if (i < listedCopies)
                    listed.push_back(link);
                if (j == 6)
                    break;
                auto* joint =
                    link->addChild(std::make_unique<editor::urdf::Joint>(copy + "_fix" + std::to_string(j) + "_joint"));
                if (i < listedCopies)
                    listed.push_back(joint);
                previous = joint;
            }
            if (i < listedCopies)
                listed.push_back(mount);
        }
        world.addChild(std::move(detached));
    }

    editor::urdf::World world{"bench"};
    std::vector<editor::urdf::Element*> listed;
};

void keystroke(benchmark::State& state)
{
    Cell cell(static_cast<int>(state.range(0)));
    editor::BulkRenameDialog dialog(cell.listed, &cell.world, nullptr);
    QLineEdit* middle = dialog.rowField(1, editor::BulkRenameDialog::MiddleField);
    int typed = 0;
    for (auto _ : state)
        middle->setText(QString("m%1").arg(++typed % 2));
    state.counters["rows"] = dialog.rowCount();
    state.counters["elements"] = static_cast<double>(editor::urdf::descendantElements(&cell.world).size());
}

// The conflict check done by walking the cell for every row's name.
void perRowSearch(benchmark::State& state)
{
    Cell cell(static_cast<int>(state.range(0)));
    std::vector<std::string> proposed;
    for (const editor::urdf::Element* element : cell.listed)
        proposed.push_back("x_" + element->name());
    for (auto _ : state) {
        int found = 0;
        for (const std::string& name : proposed) {
            for (const editor::urdf::Element* element : editor::urdf::descendantElements(&cell.world)) {
                if (element->name() == name) {
                    ++found;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(keystroke)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(perRowSearch)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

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
