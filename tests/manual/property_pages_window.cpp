// The world tree and the property panel over the Panda cell with the element
// pages, for looking at the body page by hand. The argument is the number of
// steps to run before the window waits:
//   1 select the collision bodies of the hand and both fingers
//   2 switch them to boxes   3 enable and pick a colour
//   4 show the left finger's visual mesh   5 "Open New" with the hand's mesh
#include "editor/cell/description_worlds.h"
#include "editor/panels/panel_fixture.h"
#include "editor/support/scripted_asker.h"

#include "panels/element_pages.h"
#include "properties/body_widget.h"
#include "properties/shape_widgets.h"

#include "cell/body.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QUndoStack>

#include <cstdlib>
#include <iostream>

using namespace editor;

namespace {

urdf::Body* bodyOf(const urdf::World& world, const std::string& link, std::int32_t kind)
{
    for (urdf::Element* element : urdf::descendantElements(&world))
        if (element->name() == link)
            for (urdf::Body* body : element->childrenOfType<urdf::Body>())
                if (body->kind() == kind)
                    return body;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "xcb" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int steps = argc > 1 ? std::atoi(argv[1]) : 0;
    tamsor::registerIconThemes();
    QIcon::setThemeName(tamsor::lightIconTheme);
    registerElementPages();
    editor::testing::ScriptedAnswers answers;

    Document document(urdf::testing::pandaCell());
    setCurrentDocument(&document);
    editor::testing::PanelTestWindow window;
    window.setDocument(&document);
    window.resize(1200, 700);
    window.showActive();
    const urdf::World& world = *document.project()->world();
    const auto page = [&] { return dynamic_cast<BodyWidget*>(window.properties->stack().currentPage()); };

    if (steps >= 1) {
        QList<tamsor::ProjectItem*> bodies;
        for (const char* link : {"panda_hand", "panda_leftfinger", "panda_rightfinger"})
            bodies << bodyOf(world, link, urdf::Body::Collision);
        document.viewState().setSelection(bodies);
    }
    if (steps >= 2)
        page()->shapeTypeBox()->setCurrentIndex(page()->shapeTypeBox()->findText("Box"));
    if (steps >= 3) {
        answers.log.colour = QColor(200, 40, 40);
        page()->colourSwitch()->setChecked(true);
        page()->colourButton()->click();
    }
    if (steps >= 4)
        document.viewState().setSelection({bodyOf(world, "panda_leftfinger", urdf::Body::Visual)});
    if (steps >= 5) {
        answers.log.fileName =
            QString::fromStdString(urdf::testing::exampleRobotData) + "/panda_description/meshes/collision/hand.stl";
        static_cast<MeshShapeWidget*>(page()->shapeWidget())->loadBtn->click();
    }
    std::cout << "undo steps:";
    for (int i = 0; i < document.undoStack()->count(); ++i)
        std::cout << " [" << document.undoStack()->text(i).toStdString() << "]";
    std::cout << std::endl;
    return app.exec();
}
