#include "widgets/element_selector.h"

#include "models/element_completion_model.h"
#include "models/element_display.h"
#include "models/urdf_list_filter_model.h"
#include "models/urdf_model.h"
#include "models/world_model.h"

#include "itemmodels/list_proxy_model.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QStyle>

#include <algorithm>

namespace editor {

namespace {

// Matches what the user types against the elements' display texts, but puts a chosen entry into
// the field as the list shows it, which names one element even where display texts repeat.
class ElementEntryCompleter : public QCompleter
{
public:
    using QCompleter::QCompleter;

    QString pathFromIndex(const QModelIndex& index) const override { return index.data(Qt::DisplayRole).toString(); }
};

} // namespace

ElementSelector::ElementSelector(QWidget* parent) : QLineEdit(parent)
{
    listModel_ = new UrdfListFilterModel(this);
    listModel_->setFilter(filter_);
    completionModel_ = new ElementCompletionModel(listModel_, this);
    setRequired(false);
    completer_ = new ElementEntryCompleter(completionModel_, this);
    completer_->setCompletionRole(ElementCompletionModel::DisplayTextRole);
    completer_->setFilterMode(Qt::MatchContains);
    connect(completer_->popup(), &QAbstractItemView::clicked, this, &ElementSelector::confirmCurrentText);
    completer_->popup()->installEventFilter(this);
    connect(this, &QLineEdit::textChanged, this, &ElementSelector::updateValidator);
    connect(this, &QLineEdit::editingFinished, this, &ElementSelector::confirmCurrentText);
    setCompleter(completer_);
    setAcceptDrops(true);
}

void ElementSelector::setSourceModel(UrdfModel* model)
{
    listModel_->setSourceModel(model ? model->listModel() : nullptr);
    updateValidator();
}

void ElementSelector::setFilter(const WorldFilter& filter)
{
    for (QAction* action : actions()) {
        removeAction(action);
        action->deleteLater();
    }
    if (filter.types != urdf::ElementType::All) {
        for (std::int32_t bit = 1; bit != 0 && bit <= filter.types; bit <<= 1) {
            if (!(filter.types & bit))
                continue;
            const QIcon icon = elementTypeIcon(bit);
            if (!icon.isNull())
                addAction(icon, QLineEdit::LeadingPosition);
        }
    }
    filter_ = filter;
    listModel_->setFilter(filter);
}

void ElementSelector::setRequired(bool required)
{
    required_ = required;
    setPlaceholderText(required ? tr("This item is required.") : tr("Search"));
    updateValidator();
}

bool ElementSelector::isValid() const
{
    return isValid(currentElement());
}

bool ElementSelector::isValid(const urdf::Element* current) const
{
    return text().isEmpty() ? !required_ : current != nullptr;
}

urdf::Element* ElementSelector::currentElement() const
{
    if (text().isEmpty())
        return nullptr;
    if (urdf::Element* entry = completionModel_->findByEntry(text()))
        return entry;
    return listModel_->findByName(text());
}

std::string ElementSelector::currentName() const
{
    const urdf::Element* element = currentElement();
    return element ? element->name() : std::string();
}

std::optional<std::string> ElementSelector::currentOptionalName() const
{
    const urdf::Element* element = currentElement();
    return element ? std::optional<std::string>(element->name()) : std::nullopt;
}

void ElementSelector::setCurrentName(const std::string& name)
{
    setText(QString::fromStdString(name));
    confirmedName_ = name;
    confirmedText_ = text();
    confirmedElement_ = currentElement();
}

void ElementSelector::setCurrentOptionalName(const std::optional<std::string>& name)
{
    if (name) {
        setCurrentName(*name);
        return;
    }
    clear();
    confirmedText_.clear();
}

void ElementSelector::setElement(urdf::Element* element)
{
    if (element)
        setCurrentName(element->name());
    else
        clear();
}

void ElementSelector::showCompletionMenu()
{
    completer_->complete();
}

void ElementSelector::updateValidator()
{
    setStyleSheet(isValid() ? QString() : QStringLiteral("background-color: rgba(255, 127, 127, 10%);"));
}

void ElementSelector::confirmCurrentText()
{
    // Each lookup scans the list: one serves the test, the name and the comparison.
    const urdf::Element* element = currentElement();
    // Taken first: a receiver may empty the field (the value editor does).
    const std::string name = element ? element->name() : std::string();
    if (isValid(element) && (name != confirmedName_ || element != confirmedElement_)) {
        const QString shown = text();
        emit selectedItemChanged();
        confirmedName_ = name;
        confirmedText_ = shown;
        confirmedElement_ = element;
        return;
    }
    setCurrentName(confirmedName_);
    setStyleSheet(QString());
}

bool ElementSelector::eventFilter(QObject* watched, QEvent* event)
{
    QAbstractItemView* list = completer_->popup();
    if (watched == list && (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)) {
        const QAbstractItemModel* entries = completer_->completionModel();
        int widest = 0;
        for (int row = 0; row < entries->rowCount(); ++row)
            widest = std::max(widest, list->fontMetrics().horizontalAdvance(entries->index(row, 0).data().toString()));
        // Room for the kind's icon, the item's margins, the frame and a scroll bar.
        const int extra = list->iconSize().width() + 4 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin)
                          + 2 * list->frameWidth() + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16;
        list->setMinimumWidth(std::min(widest + extra, 600));
    }
    return QLineEdit::eventFilter(watched, event);
}

void ElementSelector::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit dismissed();
        // Escape first closes the list of completions, then takes back what was typed; only in a
        // field with nothing to take back does it reach the dialog, as its Cancel.
        if (!completer_->popup()->isVisible() && text() != confirmedText_) {
            setText(confirmedText_);
            event->accept();
            return;
        }
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QLineEdit::keyPressEvent(event);
    // Return settles the field, whatever it held: passed on, it would also press a dialog's
    // default button and close the dialog with the field as it happens to be.
    if (enter)
        event->accept();
}

void ElementSelector::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(urdfModelDataListMimeType)))
        event->acceptProposedAction();
}

void ElementSelector::dropEvent(QDropEvent* event)
{
    const QString format = QString::fromLatin1(urdfModelDataListMimeType);
    if (!event->mimeData()->hasFormat(format))
        return;
    QDataStream stream(event->mimeData()->data(format));
    if (stream.atEnd())
        return;
    QString name;
    stream >> name;
    setCurrentName(name.toStdString());
    event->acceptProposedAction();
}

} // namespace editor

#include "moc_element_selector.cpp"
