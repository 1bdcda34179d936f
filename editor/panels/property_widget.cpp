/*
 * Shows the page, title and type buttons for the document's current element. A selection change
 * reaches documentSelectionChanged, which picks one representative element per type, shows the
 * matching buttons and, unless the pin holds the shown element, passes the current element to
 * setElement. From there UrdfWidgetStack chooses or creates the page and updateTitle brings the
 * header in line. A click on a type button goes the other way: it makes that type's representative
 * the document's current element. shown_ and representatives_ are plain pointers into the
 * document, so they are reset when the document changes.
 */
#include "panels/property_widget.h"

#include "document/document.h"
#include "models/element_display.h"
#include "models/view_state.h"

#include "cell/element.h"

#include "icons/icons.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>

namespace editor {

namespace {

// The row above the page: type buttons, title and pin. A selection of several kinds shows more
// buttons, and a long name a longer title; neither may widen the dock and so shrink the 3D view.
// The row asks for no width of its own and, short of room, shows the buttons as icons alone.
class PropertyHeaderRow : public QWidget
{
public:
    using QWidget::QWidget;

    QList<QToolButton*> buttons;
    QLabel* title = nullptr;
    QToolButton* pin = nullptr;

    // A minimum width of 0 lets the dock become narrower than the buttons; the height is still the
    // layout's own.
    QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }

    // Names beside the icons when they fit with the pin and room for a short title.
    void fitButtons()
    {
        const int spacing = layout()->spacing();
        // Room for the pin and about twelve title characters. With a pin of 20, characters of 6
        // and spacing of 2 this is 20 + 72 + 2 = 94; two shown buttons of 60 add 62 each, giving
        // 218, so a row 200 wide falls back to icons.
        int needed = pin->sizeHint().width() + title->fontMetrics().averageCharWidth() * 12 + spacing;
        for (QToolButton* button : std::as_const(buttons)) {
            // isHidden tells whether the button itself was hidden, so the sum is also right while
            // the whole panel is not on screen.
            if (button->isHidden())
                continue;
            // Set before measuring, since the size hint of a button already reduced to its icon
            // would be too small and the names would come back too early.
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            needed += button->sizeHint().width() + spacing;
        }
        const bool room = needed <= width();
        for (QToolButton* button : std::as_const(buttons))
            button->setToolButtonStyle(room ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        fitButtons();
    }
};

} // namespace

UrdfWidgetStack::UrdfWidgetStack(QWidget* parent)
    : parent_(parent), stack_(new QStackedWidget(parent)), summary_(new QLabel(parent))
{
    summary_->setMinimumWidth(200);
    summary_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack_->addWidget(summary_);
    stack_->hide();
}

void UrdfWidgetStack::setDocument(Document* document)
{
    document_ = document;
    // Pages not on show are told too, so that none keeps the previous document.
    for (const auto& [kind, page] : pages_)
        page->setDocument(document);
}

void UrdfWidgetStack::setElement(urdf::Element* element)
{
    PropertyPageKind kind;
    // kind is only set when propertyPageKind returns true, so the order of these two tests and the
    // early return matter.
    if (!element || !propertyPageKind(element->type(), kind)) {
        stack_->hide();
        return;
    }
    auto found = pages_.find(kind);
    if (found == pages_.end()) {
        if (const PropertyPageFactory factory = propertyPage(kind)) {
            ElementPage* page = factory(parent_);
            page->setMinimumWidth(200);
            // A page made now missed the earlier setDocument call, so it gets the document before
            // its first element.
            page->setDocument(document_);
            stack_->addWidget(page);
            found = pages_.emplace(kind, page).first;
        }
    }
    if (found != pages_.end()) {
        ElementPage* page = found->second;
        // Keeps the page from emitting signals of its own while it is loaded with the element; the
        // earlier blocking state is put back afterwards.
        const bool blocked = page->blockSignals(true);
        stack_->setCurrentWidget(page);
        page->setElement(element);
        page->blockSignals(blocked);
    } else {
        summary_->setText(QStringLiteral("%1: %2").arg(elementTypeName(element), elementDisplayName(element)));
        stack_->setCurrentWidget(summary_);
    }
    stack_->show();
}

QWidget* UrdfWidgetStack::currentPage() const
{
    return stack_->isHidden() ? nullptr : stack_->currentWidget();
}

QString UrdfWidgetStack::summaryText() const
{
    return summary_->text();
}

PropertyWidget::PropertyWidget(QWidget* parent)
    : QWidget(parent), scroll_(new QScrollArea(this)), headerRow_(new PropertyHeaderRow(this)),
      title_(new QLabel(headerRow_)), typeButtons_(new QButtonGroup(this)), pin_(new QToolButton(headerRow_))
{
    // The member is a plain QWidget pointer because the row's class is local to this file; the
    // constructor puts nothing else in it, which makes the cast valid.
    auto* headerRow = static_cast<PropertyHeaderRow*>(headerRow_);
    typeButtons_->setExclusive(true);
    auto* header = new QHBoxLayout(headerRow);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(2);
    // Types are single bits, so the loop visits 1, 2, 4 and so on up to Calibration. The bit
    // doubles as the button's id in the group, which lets button(type) find it and idToggled
    // deliver the type.
    for (std::int32_t type = 1; type <= urdf::ElementType::Calibration; type <<= 1) {
        auto* button = new QToolButton(headerRow);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setText(typeName(type));
        button->setToolTip(typeName(type));
        button->setIcon(elementTypeIcon(type));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->hide();
        typeButtons_->addButton(button, type);
        headerRow->buttons.append(button);
        header->addWidget(button);
    }
    title_->setTextFormat(Qt::RichText);
    // A long name is cut at the panel's edge; the tool tip holds it whole.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(title_, 1);
    pin_->setCheckable(true);
    pin_->setAutoRaise(true);
    pin_->setIcon(tamsor::icon(tamsor::Icon::SelectLock));
    header->addWidget(pin_);
    // fitButtons dereferences both pointers, so they must be set before the row receives a resize
    // event.
    headerRow->title = title_;
    headerRow->pin = pin_;

    stack_ = std::make_unique<UrdfWidgetStack>(this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(headerRow, 0, 0, 1, 2);
    grid->addWidget(scroll_, 1, 0, 1, 2);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidget(stack_->widget());

    connect(typeButtons_, &QButtonGroup::idToggled, this, &PropertyWidget::currentTypeChanged);
    // Toggling the pin runs the selection code again: releasing it moves the panel on to the
    // document's current element.
    connect(pin_, &QToolButton::toggled, this, &PropertyWidget::documentSelectionChanged);
    setElement(nullptr);
}

PropertyWidget::~PropertyWidget() = default;

void PropertyWidget::setDocument(Document* document)
{
    // Without this, selection and item signals of the previous document would still reach the
    // panel.
    for (const QMetaObject::Connection& connection : std::as_const(documentConnections_))
        disconnect(connection);
    documentConnections_.clear();
    document_ = document;
    stack_->setDocument(document);
    representatives_.clear();
    for (QAbstractButton* button : typeButtons_->buttons())
        button->hide();
    setElement(nullptr);
    if (document) {
        documentConnections_ = {
            connect(&document->viewState(), &ViewState::selectionChanged, this,
                    &PropertyWidget::documentSelectionChanged),
            connect(document, &Document::itemsRemoved, this, &PropertyWidget::documentItemsRemoved),
            connect(document, &Document::itemsChanged, this, &PropertyWidget::documentItemsChanged)};
    }
}

void PropertyWidget::documentSelectionChanged()
{
    if (!document_)
        return;
    // Blocked because updateTitle may check a type button or release the pin below; their signals
    // would change the current element or enter this method again.
    const bool groupBlocked = typeButtons_->blockSignals(true);
    const bool pinBlocked = pin_->blockSignals(true);
    representatives_.clear();
    for (QAbstractButton* button : typeButtons_->buttons())
        button->hide();

    QList<urdf::Element*> elements = document_->viewState().selection();
    // The pinned element counts as part of the selection, so its type keeps a button even when it
    // is no longer selected.
    if (pin_->isChecked() && shown_)
        elements.append(shown_);
    // Stable: each type is represented by its first element, the current element first of all.
    std::stable_sort(elements.begin(), elements.end(), [](const urdf::Element* a, const urdf::Element* b) {
        // Compared as unsigned so that a type using the top bit would sort last, not first as a
        // negative number.
        return static_cast<std::uint32_t>(a->type()) < static_cast<std::uint32_t>(b->type());
    });
    for (urdf::Element* element : elements) {
        // Equal types are neighbours after the sort, so comparing with the last representative is
        // enough. Elements A, B, C of types 2, 4, 2 sort to A, C, B, which leaves A and B.
        if (representatives_.isEmpty() || representatives_.last()->type() != element->type())
            representatives_.append(element);
    }
    // button returns null for a type that has no button in the group.
    for (const urdf::Element* element : std::as_const(representatives_))
        if (QAbstractButton* button = typeButtons_->button(element->type()))
            button->show();
    // Showing or hiding buttons need not resize the row, so the fit is worked out again here.
    static_cast<PropertyHeaderRow*>(headerRow_)->fitButtons();

    if (!pin_->isChecked() || !shown_)
        setElement(document_->viewState().currentElement());
    typeButtons_->blockSignals(groupBlocked);
    pin_->blockSignals(pinBlocked);
}

void PropertyWidget::currentTypeChanged(int type, bool status)
{
    // In an exclusive group one click reports two toggles, the old button going off and the new
    // one going on; only the second counts.
    if (!status || !document_)
        return;
    document_->viewState().currentType = type;
    for (urdf::Element* element : std::as_const(representatives_)) {
        if (element->type() == type) {
            document_->viewState().setCurrentElement(element);
            // The loop must end here: a selectionChanged raised by that call would rebuild
            // representatives_ during the iteration.
            return;
        }
    }
}

void PropertyWidget::setElement(urdf::Element* element)
{
    // The world has no page: it shows as nothing.
    if (element && element->type() == urdf::ElementType::World)
        element = nullptr;
    // Set before updateTitle, which reads shown_ for the title, the pin and the checked button.
    shown_ = element;
    stack_->setElement(element);
    updateTitle();
}

void PropertyWidget::updateTitle()
{
    pin_->setEnabled(shown_ != nullptr);
    if (shown_) {
        // The label renders rich text, so the name is escaped to keep characters such as an angle
        // bracket from being read as markup.
        title_->setText(
            QStringLiteral("<b>%1</b>: %2").arg(elementDisplayName(shown_).toHtmlEscaped(), elementTypeName(shown_)));
        title_->setToolTip(QStringLiteral("%1: %2").arg(elementDisplayName(shown_), elementTypeName(shown_)));
        if (QAbstractButton* button = typeButtons_->button(shown_->type()))
            button->setChecked(true);
    } else {
        pin_->setChecked(false);
        title_->setText(tr("Select an Item"));
        title_->setToolTip(QString());
    }
}

QString PropertyWidget::title() const
{
    return title_->text();
}

QList<QToolButton*> PropertyWidget::visibleTypeButtons() const
{
    QList<QToolButton*> result;
    // Follows the order in which the constructor added the buttons, which is ascending type.
    for (QAbstractButton* button : typeButtons_->buttons())
        if (!button->isHidden())
            result.append(static_cast<QToolButton*>(button));
    return result;
}

QToolButton* PropertyWidget::typeButton(std::int32_t type) const
{
    return static_cast<QToolButton*>(typeButtons_->button(type));
}

void PropertyWidget::documentItemsChanged(const QList<tamsor::ProjectItem*>& items)
{
    // Only the header is refreshed, for instance after a rename; the page is not reloaded from
    // here.
    if (shown_ && items.contains(shown_))
        updateTitle();
}

void PropertyWidget::documentItemsRemoved(const QList<tamsor::ProjectItem*>& items)
{
    if (!shown_)
        return;
    // The callback only sets a flag, so the panel is emptied after callIfAffected has returned,
    // not from inside it.
    bool gone = false;
    callIfAffected(
        shown_, [&] { gone = true; }, items);
    if (gone)
        setElement(nullptr);
}

} // namespace editor

#include "moc_property_widget.cpp"
