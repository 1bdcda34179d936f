// The body page over N selected bodies (copies of the Panda's collision bodies
// under one link): one "Modify Colour" and one "Set Shape Type" edit, each one
// undo step over every body. The goal is linear growth in N.

#include "document/document.h"
#include "models/view_state.h"
#include "properties/body_widget.h"

#include "cell/body.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/world.h"

#include "panda_cell_world.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// The document owns the tree that holds the bodies; the list only points into it, so its pointers
// are valid no longer than the document.
struct BodyCell
{
    std::unique_ptr<editor::Document> document;
    QList<tamsor::ProjectItem*> bodies;
};

// Clones the collision bodies in turn until count is reached: if the Panda had 8, body 8 would
// again be a clone of the first. At least one must exist, as the modulo divides by their number.
// The Panda is loaded once and serves every later call.
BodyCell bodyCell(int count)
{
    static const std::unique_ptr<editor::urdf::World> panda = bench::loadPandaWorld();
    std::vector<const editor::urdf::Body*> collision;
    // The type test comes first because the cast to Body is valid only for elements that pass it.
    for (const editor::urdf::Element* element : editor::urdf::descendantElements(panda.get()))
        if (element->type() == editor::urdf::ElementType::Body
            && static_cast<const editor::urdf::Body*>(element)->kind() == editor::urdf::Body::Collision)
            collision.push_back(static_cast<const editor::urdf::Body*>(element));
    auto project = std::make_unique<editor::urdf::Project>();
    project->setWorld(std::make_unique<editor::urdf::World>("bench"));
    project->setModel(std::make_unique<editor::urdf::Model>(tamsor::ModelProperties{}));
    auto* link = project->world()->addChild(std::make_unique<editor::urdf::Link>("cell"));
    BodyCell cell;
    for (int i = 0; i < count; ++i)
        cell.bodies << link->addChild(collision[static_cast<std::size_t>(i) % collision.size()]->clone());
    // Moving the project hands over its pointer and leaves the tree in place, so the bodies
    // gathered above stay valid.
    cell.document = std::make_unique<editor::Document>(std::move(project));
    return cell;
}

void setUp(benchmark::State& state, BodyCell& cell, editor::BodyWidget& page)
{
    cell = bodyCell(static_cast<int>(state.range(0)));
    page.setDocument(cell.document.get());
    // The selection carries all the bodies, while the page is given just the first as its element;
    // front() needs a count of at least one.
    cell.document->viewState().setSelection(cell.bodies);
    page.setElement(static_cast<editor::urdf::Element*>(cell.bodies.front()));
}

// Relies on a new document for each run, whose undo count starts at zero. The comparison is exact,
// so an edit that pushed no step fails it too.
void checkOneStepPerEdit(benchmark::State& state, const BodyCell& cell)
{
    if (cell.document->undoStack()->count() != static_cast<int>(state.iterations()))
        state.SkipWithError("an edit took more than one undo step");
}

void BM_ModifyColour(benchmark::State& state)
{
    // Declared before the page so that it is destroyed after it, and the document outlives the
    // widget that uses it.
    BodyCell cell;
    editor::BodyWidget page;
    setUp(state, cell, page);
    bool on = false;
    for (auto _ : state) {
        // Setting a check box to the state it already has emits no toggle, so the value must flip
        // in each iteration to cause an edit.
        on = !on;
        page.colourSwitch()->setChecked(on);
    }
    checkOneStepPerEdit(state, cell);
    state.counters["bodies"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ModifyColour)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SetShapeType(benchmark::State& state)
{
    BodyCell cell;
    editor::BodyWidget page;
    setUp(state, cell, page);
    QComboBox* types = page.shapeTypeBox();
    const int box = types->findText(QStringLiteral("Box"));
    const int sphere = types->findText(QStringLiteral("Sphere"));
    // Picks Box unless Box is current, then Sphere, so the index changes every time; choosing the
    // current index again would signal nothing.
    for (auto _ : state)
        types->setCurrentIndex(types->currentIndex() == box ? sphere : box);
    checkOneStepPerEdit(state, cell);
    state.counters["bodies"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_SetShapeType)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

// The application lives in main, so that it is gone before Qt's own exit routines run.
int main(int argc, char** argv)
{
    // Must precede the QApplication constructor, which picks the platform plugin; a value set by
    // the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
