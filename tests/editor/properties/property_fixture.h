#pragma once

// The panel fixture's cell with the element pages registered and a property
// panel over the document, the way the main window shows it.

#include "editor/panels/panel_fixture.h"

#include "panels/element_pages.h"
#include "panels/property_pages.h"
#include "properties/urdf_element_widget.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStackedWidget>
#include <QStringList>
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

// A little narrower than the property panel of a main window at its default size (a fifth of
// 1280 pixels, less the dock's frame).
inline constexpr int narrowPanelWidth = 230;

// The texts on the page's shown labels and buttons that do not show whole: narrower than their
// size hints, or reaching out of a widget around them, up to the page.
inline QStringList cutTexts(const QWidget* page)
{
    QStringList cut;
    for (const QWidget* widget : page->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(widget); label && !label->wordWrap())
            text = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            text = button->text();
        if (text.isEmpty())
            continue;
        bool whole = widget->width() >= widget->sizeHint().width();
        for (const QWidget* around = widget->parentWidget(); whole && around; around = around->parentWidget()) {
            const QRect inside(widget->mapTo(around, QPoint(0, 0)), widget->size());
            whole = inside.left() >= 0 && inside.right() < around->width();
            if (around == page)
                break;
        }
        if (!whole)
            cut << text;
    }
    return cut;
}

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
