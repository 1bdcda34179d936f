#pragma once

// The panel fixture's cell with the element pages registered and a property
// panel over the document, the way the main window shows it.

#include "editor/panels/panel_fixture.h"

#include "panels/element_pages.h"
#include "panels/property_pages.h"
#include "properties/urdf_element_widget.h"

#include <QStackedWidget>
#include <QUndoStack>

namespace editor::testing {

// Registers the element pages for its lifetime.
class ScopedElementPages
{
public:
    ScopedElementPages() { registerElementPages(); }
    ~ScopedElementPages()
    {
        for (int kind = 0; kind <= static_cast<int>(PropertyPageKind::Calibration); ++kind)
            registerPropertyPage(static_cast<PropertyPageKind>(kind), {});
    }
};

class PropertyPageTest : public PanelTest
{
protected:
    PropertyPageTest() { panel.setDocument(document.get()); }

    // The page on show, as the type it must be.
    template <typename Page>
    Page* page()
    {
        return dynamic_cast<Page*>(panel.stack().currentPage());
    }
    int steps() { return stack().count(); }

    ScopedElementPages pages;
    PropertyWidget panel;
};

} // namespace editor::testing
