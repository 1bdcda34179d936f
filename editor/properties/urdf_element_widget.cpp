/*
 * Base of the property pages: shows one element of a document, offers its parent for change and
 * turns edits of registered controls into undoable steps. setDocument() connects the page to a
 * document and setElement() fills it. A control's signal reaches propertySlot(), which finds the
 * control's apply function and runs it on the shown element and the rest of the selection. One
 * updating flag is shared by loading and editing, so that neither sets off the other.
 */
#include "properties/urdf_element_widget.h"

#include "document/document.h"
#include "models/view_state.h"
#include "models/world_filter.h"
#include "models/world_model.h"
#include "widgets/element_selector.h"
#include "widgets/multiple_element_selector.h"

#include "cell/project.h"
#include "cell/world.h"

#include "widgets/finished_values.h"

#include <QFormLayout>
#include <QUndoStack>

namespace editor {

namespace {

// Restores the flag as it was, also when an apply function reloaded the page.
class UpdatingScope
{
public:
    // Scopes nest: if an apply function calls setElement(), the inner scope puts back true, and
    // the page goes on ignoring its own changes until the outer scope ends.
    explicit UpdatingScope(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~UpdatingScope() { flag_ = before_; }
    UpdatingScope(const UpdatingScope&) = delete;
    UpdatingScope& operator=(const UpdatingScope&) = delete;

private:
    bool& flag_;
    bool before_;
};

} // namespace

UrdfElementWidget::UrdfElementWidget(QWidget* parent)
    : ElementPage(parent), form_(new QFormLayout(this)), parentSelector_(new ElementSelector(this))
{
    form_->addRow(tr("Parent"), parentSelector_);
    setParentVisible(true);
    connect(parentSelector_, &ElementSelector::selectedItemChanged, this, &UrdfElementWidget::parentChanged);
}

UrdfElementWidget::~UrdfElementWidget() = default;

void UrdfElementWidget::setDocument(Document* document)
{
    // Dropping the old connections first keeps a repeated call with the same document from
    // delivering its signals twice.
    for (const QMetaObject::Connection& connection : std::as_const(documentConnections_))
        disconnect(connection);
    documentConnections_.clear();
    if (document_ != document)
        forgetElement();
    document_ = document;
    if (!document)
        return;
    // The page lives with the panel; the document may go first.
    documentConnections_ = {connect(document, &Document::itemsChanged, this, &UrdfElementWidget::documentItemsChanged),
                            connect(document, &Document::itemsRemoved, this, &UrdfElementWidget::documentItemsRemoved),
                            connect(document, &QObject::destroyed, this, &UrdfElementWidget::forgetElement)};
    // Reaches just the selectors that exist at this moment, at any depth below the page.
    for (ElementSelector* selector : findChildren<ElementSelector*>())
        selector->setSourceModel(document->worldModel());
    for (MultipleElementSelector* list : findChildren<MultipleElementSelector*>())
        list->setSourceModel(document->worldModel());
}

void UrdfElementWidget::setElement(urdf::Element* element)
{
    UpdatingScope scope(updating_);
    element_ = element;
    if (element)
        load(element);
    else
        unload();
    // A typed number is one edit once finished: at every keystroke a page would apply "9" on the
    // way to "90" (clamping the robot by it) and leave a step per key. Loading may have made fields.
    tamsor::reportFinishedValues(this);
}

// Registering a control again replaces its function and text. The control must itself be the
// sender of the signal connected to propertySlot(), because the lookup goes by sender().
void UrdfElementWidget::registerProperty(QObject* control, Apply apply, const QString& undoText)
{
    applies_[control] = std::move(apply);
    undoTexts_[control] = undoText;
    // A control made by an edit of the page's own (a new shape page) comes before any reload.
    if (auto* widget = qobject_cast<QWidget*>(control))
        tamsor::reportFinishedValues(widget);
}

void UrdfElementWidget::unregisterProperty(QObject* control)
{
    applies_.erase(control);
    undoTexts_.erase(control);
}

void UrdfElementWidget::setParentVisible(bool visible)
{
    parentSelector_->setVisible(visible);
    if (QWidget* label = form_->labelForField(parentSelector_))
        label->setVisible(visible);
}

void UrdfElementWidget::load(urdf::Element* element)
{
    WorldFilter filter;
    filter.types = element->allowedParentTypes();
    filter.jointTypes = 15;
    filter.bodyTypes = 3;
    // Without a document this set stays empty.
    QSet<const urdf::Element*> candidates;
    if (document_) {
        for (const urdf::Element* candidate : document_->project()->world()->parentCandidates(element))
            candidates.insert(candidate);
    }
    filter.onlyElements = candidates;
    parentSelector_->setFilter(filter);
    parentSelector_->setElement(element->parent());
}

void UrdfElementWidget::unload()
{
    parentSelector_->setElement(nullptr);
}

// Runs the function with the flag raised, so control signals, parent choices and document changes
// it causes are not handled as new edits or reloads.
void UrdfElementWidget::runUpdating(const std::function<void()>& function)
{
    UpdatingScope scope(updating_);
    function();
}

void UrdfElementWidget::propertySlot()
{
    if (!element_ || updating_ || !document_)
        return;
    QObject* control = sender();
    const auto apply = applies_.find(control);
    if (apply == applies_.end())
        return;
    // The registration may go while the macro runs (a page that rebuilds a control).
    const Apply function = apply->second;
    const QString text = undoTexts_[control];
    UpdatingScope scope(updating_);
    // Kept apart from element_, which documentItemsRemoved() may clear while the functions run, as
    // it does not look at the flag.
    urdf::Element* shown = element_;
    QUndoStack* stack = document_->undoStack();
    // Commands pushed by the functions below are gathered into one undo step for the whole
    // selection.
    stack->beginMacro(text);
    function(shown);
    for (urdf::Element* selected : document_->viewState().selection()) {
        // The shown element was handled first and is usually selected too; a second run would
        // apply the edit to it twice.
        if (selected != shown)
            function(selected);
    }
    stack->endMacro();
    // An edit that changed nothing (refused, cancelled) leaves no step behind.
    const QUndoCommand* macro = stack->index() > 0 ? stack->command(stack->index() - 1) : nullptr;
    // The text and the missing children together identify the macro just closed, so an earlier
    // step with content is not undone by mistake.
    if (macro && macro->childCount() == 0 && macro->text() == text) {
        // An obsolete command is deleted by undo() instead of being kept for redo. The cast is
        // needed because the stack hands out const commands.
        const_cast<QUndoCommand*>(macro)->setObsolete(true);
        stack->undo();
    }
}

void UrdfElementWidget::documentItemsChanged(const QList<tamsor::ProjectItem*>& items)
{
    // During the page's own edits the flag is up, so the fields are not reloaded under the user's
    // hands; other changes to the shown element refresh them.
    if (!updating_ && element_ && items.contains(element_))
        setElement(element_);
}

void UrdfElementWidget::parentChanged()
{
    if (!element_ || updating_ || !document_)
        return;
    urdf::Element* target = parentSelector_->currentElement();
    // No choice in the selector means the top level, so the world itself becomes the parent. The
    // move then covers all selected elements, not just the shown one.
    if (!target)
        target = document_->project()->world();
    UpdatingScope scope(updating_);
    document_->moveElements(document_->viewState().selectedElements(), target, -1, true);
}

void UrdfElementWidget::documentItemsRemoved(const QList<tamsor::ProjectItem*>& items)
{
    if (!element_)
        return;
    // The callback only notes the result; the element is forgotten after callIfAffected() has
    // returned, so element_ does not change during the check.
    bool gone = false;
    callIfAffected(
        element_, [&] { gone = true; }, items);
    if (gone)
        forgetElement();
}

void UrdfElementWidget::forgetElement()
{
    // Makes repeated calls harmless, for instance when a removal has already emptied the page
    // before the document is destroyed.
    if (!element_)
        return;
    setElement(nullptr);
}

} // namespace editor

#include "moc_urdf_element_widget.cpp"
