/*
 * Edits reference links in a two-column table: the element's name on the left, the link's own
 * editable name on the right. Rows come from a loaded list, from the selector or from elements
 * dropped on the page. Each of these paths asks listed() before addRow, which keeps one row per
 * element name. The table itself is the only store, and referenceLinks reads the records back out
 * of it.
 */
#include "modelconfig/reference_links_page.h"

#include "cell/tree_queries.h"
#include "cell/world.h"
#include "models/element_display.h"
#include "models/urdf_model.h"
#include "widgets/element_selector.h"

#include "icons/icons.h"
#include "model/model_properties.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

namespace editor {

namespace {

// Column 0 keeps the link text exactly as it was stored.
constexpr int linkRole = Qt::UserRole + 1;

// Returns the first match in the order of the world's descendants, or null when nothing matches or
// the name is empty.
urdf::Element* elementNamed(const urdf::World* world, const std::string& name)
{
    if (name.empty())
        return nullptr;
    for (urdf::Element* element : urdf::descendantsOfType<urdf::Element>(world))
        if (element->name() == name)
            return element;
    return nullptr;
}

} // namespace

ModelReferenceLinksPage::ModelReferenceLinksPage(urdf::World* world, QWidget* parent)
    : QWidget(parent), world_(world), worldModel_(new UrdfModel(world, this)), table_(new QTableWidget(0, 2, this)),
      selector_(new ElementSelector(this)),
      remove_(new QPushButton(tamsor::icon(tamsor::Icon::Remove), tr("Remove"), this)), warning_(new QLabel(this))
{
    table_->setHorizontalHeaderLabels({tr("Link"), tr("Name")});
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    selector_->setSourceModel(worldModel_);
    WorldFilter filter;
    filter.types = urdf::ElementType::Link;
    selector_->setFilter(filter);
    warning_->setTextFormat(Qt::PlainText);
    warning_->setWordWrap(true);
    warning_->setStyleSheet(QStringLiteral("color: #753d00;"));
    warning_->hide();
    setAcceptDrops(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    auto* row = new QHBoxLayout();
    row->addWidget(selector_, 1);
    row->addWidget(remove_);
    layout->addLayout(row);
    layout->addWidget(warning_);

    connect(selector_, &ElementSelector::selectedItemChanged, this, &ModelReferenceLinksPage::addSelected);
    connect(remove_, &QPushButton::clicked, this, &ModelReferenceLinksPage::removeSelected);
}

// Compares the text under linkRole. It relies on each row having an item in column 0, which addRow
// provides.
bool ModelReferenceLinksPage::listed(const std::string& link) const
{
    for (int row = 0; row < table_->rowCount(); ++row)
        if (table_->item(row, 0)->data(linkRole).toString().toStdString() == link)
            return true;
    return false;
}

// Appends without looking for duplicates; callers check listed() first. Whether the element exists
// is tested once, here, so the mark does not follow later changes of the world.
void ModelReferenceLinksPage::addRow(const std::string& link, const QString& name)
{
    const int row = table_->rowCount();
    table_->insertRow(row);
    auto* linkItem = new QTableWidgetItem(QString::fromStdString(link));
    linkItem->setData(linkRole, QString::fromStdString(link));
    // Leaves out the editable flag, so the link text cannot be typed over; the name item keeps the
    // default flags and stays editable.
    linkItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (const urdf::Element* element = elementNamed(world_, link)) {
        linkItem->setIcon(elementIcon(element));
    } else {
        linkItem->setIcon(tamsor::icon(tamsor::Icon::Warning));
        linkItem->setForeground(QColor(0xcc, 0x00, 0x00));
        linkItem->setToolTip(tr("No element of this name exists in the cell."));
    }
    table_->setItem(row, 0, linkItem);
    table_->setItem(row, 1, new QTableWidgetItem(name));
}

void ModelReferenceLinksPage::setReferenceLinks(const std::vector<tamsor::ReferenceLinkProps>& links)
{
    // Emptied first, so that listed() below only sees rows of this load.
    table_->setRowCount(0);
    QStringList dropped;
    for (const tamsor::ReferenceLinkProps& link : links) {
        // The first entry wins: with A and then B for the same link, A keeps its row and B is
        // named in the warning.
        if (listed(link.link)) {
            dropped << tr("\"%1\" for %2").arg(QString::fromStdString(link.name), QString::fromStdString(link.link));
            continue;
        }
        addRow(link.link, QString::fromStdString(link.name));
    }
    warning_->setText(
        tr("A second reference link of the same element was dropped: %1").arg(dropped.join(QStringLiteral(", "))));
    // Also hides the warning of an earlier load when nothing was dropped this time.
    warning_->setVisible(!dropped.isEmpty());
}

std::vector<tamsor::ReferenceLinkProps> ModelReferenceLinksPage::referenceLinks() const
{
    std::vector<tamsor::ReferenceLinkProps> links;
    // The record takes the name first and the link second, the reverse of the column order.
    for (int row = 0; row < table_->rowCount(); ++row)
        links.push_back({table_->item(row, 1)->text().toStdString(),
                         table_->item(row, 0)->data(linkRole).toString().toStdString()});
    return links;
}

// Adds nothing when no element is chosen or when it already has a row, but resets the selector in
// either case.
void ModelReferenceLinksPage::addSelected()
{
    if (const urdf::Element* element = selector_->currentElement(); element && !listed(element->name()))
        addRow(element->name(), tr("Reference Link"));
    // Forget the choice once the selector has taken it, so that the same
    // element can be chosen again after a removal.
    selector_->clear();
    // Queued, so that it runs after the selector's current signal has been handled. Passing
    // selector_ as context drops the call if the selector is destroyed before then.
    QMetaObject::invokeMethod(
        selector_, [selector = selector_] { selector->setCurrentName({}); }, Qt::QueuedConnection);
}

void ModelReferenceLinksPage::removeSelected()
{
    // Selecting a row yields an index per cell, and the set reduces them to one row number. The
    // descending order keeps the remaining numbers valid: removing row 1 before row 3 would move
    // row 3 to 2.
    std::set<int, std::greater<>> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    for (int row : rows)
        table_->removeRow(row);
}

void ModelReferenceLinksPage::dragEnterEvent(QDragEnterEvent* event)
{
    // Without acceptance here Qt would not deliver the drop to this page.
    if (event->mimeData()->hasFormat(QString::fromLatin1(urdfModelDataListMimeType)))
        event->acceptProposedAction();
}

void ModelReferenceLinksPage::dropEvent(QDropEvent* event)
{
    const QString format = QString::fromLatin1(urdfModelDataListMimeType);
    if (!event->mimeData()->hasFormat(format))
        return;
    // The drag carries names, which are looked up in this page's world. Unknown names, elements
    // that are not links and links already listed are skipped without a message.
    for (const QString& name : readElementNames(event->mimeData()->data(format))) {
        const urdf::Element* element = elementNamed(world_, name.toStdString());
        if (element && (element->type() & urdf::ElementType::Link) && !listed(element->name()))
            addRow(element->name(), tr("Reference Link"));
    }
    event->acceptProposedAction();
}

} // namespace editor

#include "moc_reference_links_page.cpp"
