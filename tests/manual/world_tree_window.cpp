// A window with the world tree, the element toolbar and the property panel
// over the Panda cell, for looking at the panels by hand. The argument is the
// number of steps of the walk-through to run before the window waits:
//   1 search "panda_link3"   2 hide everything else (menu left open)
//   3 duplicate a body       4 add a link under the link
//   5 undo twice             6 view the URDF source
//   7 hide the contents of groups
#include "editor/cell/description_worlds.h"
#include "editor/panels/panel_fixture.h"

#include "actions/element_actions.h"
#include "widgets/element_selector.h"

#include "cell/body.h"
#include "cell/link.h"

#include <QCheckBox>
#include <QTimer>

#include <cstdlib>
#include <iostream>

using namespace editor;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "xcb" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int steps = argc > 1 ? std::atoi(argv[1]) : 0;
    tamsor::registerIconThemes();
    QIcon::setThemeName(tamsor::lightIconTheme);

    Document document(urdf::testing::pandaCell());
    setCurrentDocument(&document);
    editor::testing::PanelTestWindow window;
    window.setDocument(&document);
    window.resize(1200, 700);
    window.showActive();
    ViewState& view = document.viewState();
    auto* link3 = static_cast<urdf::Link*>(nullptr);
    for (urdf::Element* element : urdf::descendantElements(document.project()->world()))
        if (element->name() == "panda_link3")
            link3 = static_cast<urdf::Link*>(element);

    UrdfContextMenu* menu = UrdfContextMenu::instance();
    if (steps >= 1) {
        window.toolbar->searchBox->setFocus();
        QTest::keyClicks(window.toolbar->searchBox, QStringLiteral("panda_link3"));
        QTest::keyClick(window.toolbar->searchBox, Qt::Key_Return);
    }
    if (steps >= 2) {
        menu->hideOthersAction->toggle();
        if (steps == 2)
            QTimer::singleShot(200, [&] { menu->popup(window.tree->mapToGlobal(QPoint(120, 200))); });
    }
    if (steps >= 3) {
        urdf::Body* body = link3->childrenOfType<urdf::Body>().front();
        view.setSelection({body});
        window.tree->tree()->setFocus();
        QTest::keyClick(window.tree->tree(), Qt::Key_D, Qt::ControlModifier);
    }
    if (steps >= 4) {
        view.setSelection({link3});
        window.toolbar->addLinkAction->trigger();
    }
    if (steps >= 5) {
        document.undoStack()->undo();
        document.undoStack()->undo();
        view.setSelection({link3});
    }
    if (steps >= 6 && steps < 7)
        showCodeDialog();
    if (steps >= 7)
        window.toolbar->filterWidget->findChild<QCheckBox*>(QStringLiteral("groupContents"))->setChecked(false);

    std::cout << "selection:";
    for (const urdf::Element* element : view.selection())
        std::cout << ' ' << (element->name().empty() ? "<body>" : element->name());
    std::cout << "\nlink3 children: " << link3->childCount() << "\nundo steps: " << document.undoStack()->count()
              << std::endl;
    return app.exec();
}
