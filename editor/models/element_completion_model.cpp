/*
 * Offers a text for each row of a filtered element list and finds an element back from such a
 * text. Rows pass through one to one; only the display and edit roles are replaced. The change
 * signals connected in the constructor merely mark the cached entries stale, and the next
 * entryText or findByEntry call rebuilds them all at once.
 */
#include "models/element_completion_model.h"

#include "models/element_display.h"
#include "models/urdf_list_filter_model.h"

#include "cell/body.h"
#include "cell/element.h"

#include <QStringList>

#include <map>
#include <utility>

namespace editor {

ElementCompletionModel::ElementCompletionModel(UrdfListFilterModel* list, QObject* parent)
    : QIdentityProxyModel(parent), list_(list)
{
    // The reset caused by attaching the source comes before the connections and goes unnoticed,
    // which is fine because valid_ starts out false.
    setSourceModel(list);
    // Whether a text repeats depends on every row: any change of the list makes the entries anew.
    connect(this, &QAbstractItemModel::rowsInserted, this, &ElementCompletionModel::invalidate);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &ElementCompletionModel::invalidate);
    connect(this, &QAbstractItemModel::rowsMoved, this, &ElementCompletionModel::invalidate);
    connect(this, &QAbstractItemModel::modelReset, this, &ElementCompletionModel::invalidate);
    connect(this, &QAbstractItemModel::layoutChanged, this, &ElementCompletionModel::invalidate);
    connect(this, &QAbstractItemModel::dataChanged, this, &ElementCompletionModel::invalidate);
}

void ElementCompletionModel::invalidate()
{
    valid_ = false;
}

urdf::Element* ElementCompletionModel::element(const QModelIndex& index) const
{
    return index.isValid() ? list_->element(mapToSource(index)) : nullptr;
}

QString ElementCompletionModel::entryText(const QModelIndex& index) const
{
    if (!index.isValid())
        return QString();
    if (!valid_)
        rebuild();
    return index.row() < entries_.size() ? entries_[index.row()] : QString();
}

QVariant ElementCompletionModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return entryText(index);
    // The base class is asked directly, because this model's own display role would give the entry
    // instead of the plain text.
    if (role == DisplayTextRole)
        return QIdentityProxyModel::data(index, Qt::DisplayRole);
    return QIdentityProxyModel::data(index, role);
}

urdf::Element* ElementCompletionModel::findByEntry(const QString& text) const
{
    if (!valid_)
        rebuild();
    urdf::Element* found = nullptr;
    for (int row = 0; row < entries_.size(); ++row) {
        if (entries_[row] != text)
            continue;
        // Entries can still coincide, for instance when an element's own text happens to read "Box
        // (base, visual)". A second hit gives null rather than an arbitrary choice.
        if (found)
            return nullptr;
        found = element(index(row, 0));
    }
    return found;
}

void ElementCompletionModel::rebuild() const
{
    const int rows = rowCount();
    QVector<const urdf::Element*> elements(rows, nullptr);
    QVector<QString> texts(rows);
    std::map<QString, int> count;
    for (int row = 0; row < rows; ++row) {
        elements[row] = element(index(row, 0));
        // Read through the base class: data() would call entryText, find valid_ still false and
        // enter rebuild again without end.
        texts[row] = QIdentityProxyModel::data(index(row, 0), Qt::DisplayRole).toString();
        ++count[texts[row]];
    }
    // Alike rows are told apart by their parent's name and, for bodies, their kind; rows alike in
    // that too are numbered in list order.
    const auto place = [&](int row) {
        QStringList parts;
        const urdf::Element* element = elements[row];
        if (element && element->parent())
            parts << elementDisplayName(element->parent());
        if (element && element->type() == urdf::ElementType::Body)
            parts << (static_cast<const urdf::Body*>(element)->kind() == urdf::Body::Collision ? tr("collision")
                                                                                               : tr("visual"));
        return parts;
    };
    // The places of the rows whose text repeats; empty for the others.
    QVector<QStringList> places(rows);
    std::map<std::pair<QString, QStringList>, int> placed;
    std::map<std::pair<QString, QStringList>, int> numbered;
    // The rows at each place are tallied in a pass of their own, since the first of them must
    // already know whether it needs a number.
    for (int row = 0; row < rows; ++row)
        if (count[texts[row]] > 1) {
            places[row] = place(row);
            ++placed[{texts[row], places[row]}];
        }
    entries_ = texts;
    for (int row = 0; row < rows; ++row) {
        if (count[texts[row]] < 2)
            continue;
        // With two visual boxes under base and one under panda_link4, placed holds 2 and 1, so the
        // entries become "Box (base, visual, 1)", "Box (base, visual, 2)" and "Box (panda_link4,
        // visual)".
        QStringList parts = places[row];
        const std::pair<QString, QStringList> key{texts[row], parts};
        if (placed[key] > 1)
            parts << QString::number(++numbered[key]);
        // Both values go into one arg call, so that a %2 inside an element's text is not taken for
        // a placeholder.
        entries_[row] = QStringLiteral("%1 (%2)").arg(texts[row], parts.join(QStringLiteral(", ")));
    }
    valid_ = true;
}

} // namespace editor

#include "moc_element_completion_model.cpp"
