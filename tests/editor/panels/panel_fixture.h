#pragma once

// The move fixture's cell as the current document, with the icon themes
// registered, and a test window that holds the world tree, the element
// toolbar and the property panel side by side, with the element menu's
// actions added to it as a main window adds them.

#include "editor/document/move_fixture.h"

#include "actions/current_document.h"
#include "models/view_state.h"
#include "panels/property_widget.h"
#include "panels/urdf_context_menu.h"
#include "panels/urdf_toolbar.h"
#include "panels/urdf_widget.h"
#include "widgets/filter_world_widget.h"

#include "icons/icons.h"

#include <QHBoxLayout>
#include <QTest>
#include <QTreeView>

namespace editor::testing {

class PanelTestWindow : public QWidget
{
public:
    PanelTestWindow()
    {
        auto* layout = new QHBoxLayout(this);
        layout->addWidget(tree);
        layout->addWidget(toolbar);
        layout->addWidget(properties);
        addActions(UrdfContextMenu::instance()->elementActions());
        QObject::connect(toolbar->filterWidget, &FilterWorldWidget::changed, tree,
                         [this] { tree->setWorldFilter(toolbar->filterWidget->filter()); });
        resize(900, 500);
    }

    void setDocument(Document* document)
    {
        tree->setDocument(document);
        properties->setDocument(document);
        toolbar->setDocument(document);
    }
    bool showActive()
    {
        show();
        activateWindow();
        return QTest::qWaitForWindowActive(this);
    }

    UrdfWidget* tree = new UrdfWidget(this);
    UrdfToolbar* toolbar = new UrdfToolbar(this);
    PropertyWidget* properties = new PropertyWidget(this);
};

class PanelTest : public MoveTest
{
protected:
    PanelTest()
    {
        tamsor::registerIconThemes();
        QIcon::setThemeName(tamsor::lightIconTheme);
        setCurrentDocument(document.get());
    }
    ~PanelTest() override { setCurrentDocument(nullptr); }

    ViewState& view() { return document->viewState(); }
    // In exactly this order: the view state keeps a former current element first.
    void select(const QList<tamsor::ProjectItem*>& items)
    {
        view().setSelection({});
        view().setSelection(items);
    }
    std::string selectionNames() const { return names(document->viewState().selectedItems()); }
};

} // namespace editor::testing
