/*
 * Constructors that hand the parent, and the toolbar's title, to the Qt base classes.
 */
#include "panels/pending_panels.h"

namespace editor {

PendingPanel::PendingPanel(QWidget* parent) : QWidget(parent) {}

PendingToolbar::PendingToolbar(const QString& title, QWidget* parent) : QToolBar(title, parent) {}

} // namespace editor

#include "moc_pending_panels.cpp"
