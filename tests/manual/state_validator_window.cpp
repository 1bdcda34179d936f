// The state validator dialog and the link page over the Panda cell, for looking
// at them by hand (not a test). The world gets one validator, which the dialog
// shows as its current row; the link page shows "panda_link7".
#include "editor/cell/description_worlds.h"

#include "document/document.h"
#include "models/view_state.h"
#include "preferences/preferences.h"
#include "properties/link_widget.h"
#include "properties/state_validator_dialog.h"

#include "cell/joint.h"
#include "cell/link.h"
#include "cell/tree_queries.h"

#include "icons/icons.h"

#include <QApplication>
#include <QListView>
#include <QUndoStack>

#include <iostream>

using namespace editor;

namespace {

// Fills a document with three state validators and opens two independent windows on it, a link
// page and the validator dialog. Elements are looked up by name in the world, taking the first
// match and giving null if there is none. The validators must be in the document before the dialog
// is built from its project, and they return to the document only when the dialog is accepted.
urdf::Element* namedElement(urdf::World& world, const std::string& name)
{
    for (urdf::Element* element : urdf::descendantElements(&world))
        if (element->name() == name)
            return element;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tamsor::registerIconThemes();
    QIcon::setThemeName(tamsor::lightIconTheme);
    Document document(urdf::testing::pandaCell());
    urdf::World& world = *document.project()->world();

    urdf::StateValidator elbow;
    elbow.name = "elbow bent";
    // Both variables are built from the same pointer type, so the index picks the variant's
    // alternative explicitly. The mapped text is the name the expression uses: with j4 at -1.0 the
    // first half of it holds, at 0 it does not.
    elbow.variables.emplace(urdf::StateValidatorVariable(std::in_place_index<0>, namedElement(world, "panda_joint4")),
                            "j4");
    elbow.variables.emplace(urdf::StateValidatorVariable(std::in_place_index<1>, namedElement(world, "panda_hand")),
                            "hand");
    elbow.expression = "j4 < -0.5 and hand";
    urdf::StateValidator unnamed;
    unnamed.expression = "1";
    // Three cases for the list: a complete validator, one with an expression but no name, and one
    // left at its defaults.
    document.setStateValidators({elbow, unnamed, urdf::StateValidator{}});

    LinkWidget page;
    page.setDocument(&document);
    auto* link = namedElement(world, "panda_link7");
    document.viewState().setSelection({link});
    page.setElement(link);
    page.setWindowTitle(QStringLiteral("Link page: panda_link7 (disableBetweenFixed %1)")
                            .arg(Preferences::instance().disableBetweenFixed() ? "on" : "off"));
    page.resize(420, 420);
    page.move(0, 0);
    page.show();

    StateValidatorDialog dialog(document.project());
    dialog.list()->setCurrentIndex(dialog.model()->index(0));
    dialog.move(440, 0);
    dialog.show();
    // The link page may still be open when the dialog finishes, so closing the dialog alone would
    // not end the event loop; hence the explicit quit.
    QObject::connect(&dialog, &QDialog::finished, &app, [&](int result) {
        if (result == QDialog::Accepted)
            document.setStateValidators(dialog.validators());
        std::cout << "steps: " << document.undoStack()->count() << '\n';
        app.quit();
    });
    return app.exec();
}
