/*
 * Edits an ordered list of elements, items_, and shows it through two filters derived from it: one
 * for the list view, one for the search field. Adding, removing, dropping, setItems() and
 * setNames() change items_ and emit itemsChanged, which makes applyFilter() rebuild both filters.
 * The view never holds the list itself, so a change to items_ without applyFilter() stays unseen.
 * Names resolve through the search field's model, so the source model has to be set before
 * setNames() or a drop can find new elements.
 */
#include "widgets/multiple_element_selector.h"

#include "models/urdf_model.h"
#include "models/world_model.h"
#include "widgets/element_selector.h"

#include "cell/element.h"

#include "icons/icons.h"
#include "itemmodels/list_proxy_model.h"

#include <QDataStream>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QListView>
#include <QMimeData>
#include <QToolButton>

#include <algorithm>

namespace editor {

namespace {

bool holds(const std::vector<urdf::Element*>& list, const urdf::Element* element)
{
    return std::find(list.begin(), list.end(), element) != list.end();
}

// The first occurrence of each element, null entries left out.
std::vector<urdf::Element*> distinctElements(const std::vector<urdf::Element*>& list)
{
    // For example, {a, b, null, a} becomes {a, b}. Elements are compared by address, not by name.
    std::vector<urdf::Element*> result;
    for (urdf::Element* element : list)
        if (element && !holds(result, element))
            result.push_back(element);
    return result;
}

} // namespace

MultipleElementSelector::Model::Model(MultipleElementSelector* selector) : UrdfListFilterModel(selector) {}

Qt::ItemFlags MultipleElementSelector::Model::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = UrdfListFilterModel::flags(index);
    // The cast relies on the parent being the selector given to the constructor, so the model must
    // not be moved to another parent. The call is qualified because the item model's parent(index)
    // hides QObject's.
    const auto* selector = static_cast<const MultipleElementSelector*>(QObject::parent());
    // A disabled row is greyed and can't be selected, which keeps it out of reach of
    // removeItems().
    if (selector->isReadOnlyOnly(element(index)))
        result &= ~Qt::ItemIsEnabled;
    return result;
}

MultipleElementSelector::MultipleElementSelector(QWidget* parent)
    : QWidget(parent), model_(new Model(this)), view_(new QListView(this)), search_(new ElementSelector(this)),
      layout_(new QGridLayout(this)), removeButton_(new QToolButton(this))
{
    layout_->setSpacing(0);
    layout_->setContentsMargins(0, 0, 0, 0);
    // The list spans all eight columns; below it the search field takes six and the button two.
    // Only column 0 stretches, so extra width goes to the search field and not to the button.
    layout_->addWidget(view_, 0, 0, 1, 8);
    layout_->addWidget(search_, 1, 0, 1, 6);
    layout_->addWidget(removeButton_, 1, 6, 1, 2);
    layout_->setColumnStretch(0, 2);
    view_->setModel(model_);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    removeButton_->setIcon(tamsor::icon(tamsor::Icon::Remove));
    removeButton_->setText(tr("Remove"));
    removeButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAcceptDrops(true);
    model_->setFilter(filter_);

    connect(search_, &ElementSelector::selectedItemChanged, this, &MultipleElementSelector::addItem);
    // The field serves to add elements, not to show a choice, so it is emptied when editing ends.
    connect(search_, &QLineEdit::editingFinished, search_, &QLineEdit::clear);
    connect(removeButton_, &QToolButton::clicked, this, &MultipleElementSelector::removeItems);
    // Connected before anyone outside can connect, so other direct listeners of itemsChanged find
    // both filters already up to date.
    connect(this, &MultipleElementSelector::itemsChanged, this, [this] { applyFilter(); });
    applyFilter();
}

void MultipleElementSelector::setFilter(const WorldFilter& filter)
{
    filter_ = filter;
    applyFilter();
}

void MultipleElementSelector::setSourceModel(UrdfModel* model)
{
    // The old entries point to elements of the previous source. The read-only entries are kept as
    // they are.
    items_.clear();
    search_->setSourceModel(model);
    model_->setSourceModel(model ? model->listModel() : nullptr);
    applyFilter();
}

void MultipleElementSelector::setItems(const std::vector<urdf::Element*>& items)
{
    items_ = distinctElements(items);
    emit itemsChanged();
}

void MultipleElementSelector::setReadOnlyItems(const std::vector<urdf::Element*>& items)
{
    // Repeats need no sorting out, since applyFilter() gathers the entries in a set. Listeners
    // hear itemsChanged although items_ is the same.
    readOnly_ = items;
    emit itemsChanged();
}

std::vector<std::string> MultipleElementSelector::names() const
{
    std::vector<std::string> result;
    for (const urdf::Element* element : items_)
        if (element)
            result.push_back(element->name());
    return result;
}

void MultipleElementSelector::setNames(const std::vector<std::string>& names)
{
    // Listed elements are looked up first because the search field's filter excludes them, so its
    // model can't find them. The result follows the order of names: with a and b listed, the names
    // b, c, b give b, c if c is on offer, and a is dropped.
    std::vector<urdf::Element*> current;
    for (urdf::Element* element : items_)
        if (element)
            current.push_back(element);
    std::vector<urdf::Element*> result;
    for (const std::string& name : names) {
        const auto listed = std::find_if(current.begin(), current.end(),
                                         [&name](const urdf::Element* element) { return element->name() == name; });
        urdf::Element* element =
            listed != current.end() ? *listed : search_->listModel()->findByName(QString::fromStdString(name));
        if (element && !holds(result, element))
            result.push_back(element);
    }
    items_ = std::move(result);
    emit itemsChanged();
}

void MultipleElementSelector::addItem()
{
    urdf::Element* element = search_->currentElement();
    // There is no element when the text matches none.
    if (!element || holds(items_, element))
        return;
    items_.push_back(element);
    search_->showCompletionMenu();
    emit itemsChanged();
}

void MultipleElementSelector::removeItems()
{
    // The indexes stay valid through the loop because only items_ changes there. The view's filter
    // follows with the single itemsChanged at the end; filtering inside the loop could invalidate
    // the remaining rows.
    const QModelIndexList rows = view_->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return;
    for (const QModelIndex& row : rows) {
        const urdf::Element* element = model_->element(row);
        items_.erase(std::remove(items_.begin(), items_.end(), element), items_.end());
    }
    emit itemsChanged();
}

void MultipleElementSelector::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers a drop only if the drag was accepted on entry, so other formats end here.
    if (event->mimeData()->hasFormat(QString::fromLatin1(urdfModelDataListMimeType)))
        event->acceptProposedAction();
}

void MultipleElementSelector::dropEvent(QDropEvent* event)
{
    const QString format = QString::fromLatin1(urdfModelDataListMimeType);
    if (!event->mimeData()->hasFormat(format))
        return;
    const QByteArray data = event->mimeData()->data(format);
    QDataStream stream(data);
    // The dropped names are added behind the current ones and setNames() resolves them all
    // together. The data is a plain run of QStrings without a count; one that is cut short ends
    // the reading, and the names before it still count.
    std::vector<std::string> list = names();
    const std::size_t before = list.size();
    while (!stream.atEnd()) {
        QString name;
        stream >> name;
        if (stream.status() != QDataStream::Ok)
            break;
        list.push_back(name.toStdString());
    }
    if (list.empty())
        return;
    event->acceptProposedAction();
    if (list.size() == before)
        return; // no names dropped: the list stays as it is
    setNames(list);
}

void MultipleElementSelector::applyFilter()
{
    // With a and b listed, c read-only and d excluded by the owner, the search field leaves out a,
    // b and d, while c can still be found and added.
    WorldFilter searchFilter = filter_;
    QSet<const urdf::Element*> excluded = searchFilter.exceptElements.value_or(QSet<const urdf::Element*>());
    for (const urdf::Element* element : items_)
        excluded.insert(element);
    searchFilter.exceptElements = excluded;
    search_->setFilter(searchFilter);

    // The owner's own element sets limit only the search. The list replaces them with its entries
    // a, b and c, which must still pass the rest of the filter to show.
    WorldFilter listFilter = filter_;
    listFilter.exceptElements.reset();
    QSet<const urdf::Element*> included;
    for (const urdf::Element* element : items_)
        included.insert(element);
    for (const urdf::Element* element : readOnly_)
        included.insert(element);
    listFilter.onlyElements = included;
    model_->setFilter(listFilter);
}

bool MultipleElementSelector::isReadOnlyOnly(const urdf::Element* element) const
{
    // An element that is in both lists counts as listed, so it stays enabled and can be removed.
    return element && holds(readOnly_, element) && !holds(items_, element);
}

} // namespace editor

#include "moc_multiple_element_selector.cpp"
