#pragma once

#include <functional>

class QWidget;

namespace editor {

class Document;

// The view actions on the current document's selection, the move of the
// selection to a picked parent, and the launchers of the element dialogs.
// Showing and hiding are no undo steps and do not mark the cell modified.

// The window the element dialogs belong to: the active window, or null.
QWidget* activeMainWindow();
bool hasDocument();

// Every selected element is visible; true for an empty selection.
bool selectionVisible(const Document& document);
// Some element below the world is not selected, and none of those is visible.
bool othersHidden(const Document& document);
bool isHidingOthers();
bool canSetSelectionVisible();
bool isSelectionVisible();
bool canSelectChildren();
// Only when at least one top-most element is selected and all of them are mesh bodies.
bool canSliceMesh();
bool canShowCode();

// Every selected element followed by its descendants, breadth first, without scrolling.
void selectChildren();
void showAll();
// One visibility change per element: listeners must not redraw per signal.
void hideOthers(bool hide);
void setSelectionVisible(bool visible);
// Pops up a list of the elements that may adopt the current element and
// moves the top-most selected elements under the one picked, one undo step.
void moveSelectionToParent();
void showCodeDialog();

// Dialogs that come from elsewhere: until one is registered its launcher does
// nothing and its menu entry is hidden.
enum class ElementDialog
{
    Slice,
    CreateBounds,
    // The collision analysis of the whole cell, a modeless window of the main window.
    AnalyseCollision,
};
using ElementDialogLauncher = std::function<void(QWidget* parent, Document* document)>;
// An empty launcher unregisters.
void registerElementDialog(ElementDialog dialog, ElementDialogLauncher launcher);
bool hasElementDialog(ElementDialog dialog);
// Runs the registered launcher; false when none is registered.
bool openElementDialog(ElementDialog dialog, QWidget* parent, Document* document);
void showBoundingBoxDialog();
void showSliceMeshDialog();

} // namespace editor
