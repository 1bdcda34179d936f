#pragma once

#include <QIdentityProxyModel>
#include <QVector>

namespace editor {

class UrdfListFilterModel;

namespace urdf {
class Element;
}

// The entries that an element field offers while the user types: the rows of a filtered element
// list, each shown by its display text, but telling apart elements whose display text repeats
// (every box of a cell shows as "Box"): those show where they are, "Box (panda_link4, visual)",
// and, when even that repeats, their place among the alike, "Box (base, visual, 2)".
class ElementCompletionModel : public QIdentityProxyModel
{
    Q_OBJECT

public:
    // The element's own display text, what typing is matched against (the display role holds
    // the entry).
    static constexpr int DisplayTextRole = Qt::UserRole + 1;

    explicit ElementCompletionModel(UrdfListFilterModel* list, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Null for an invalid index.
    urdf::Element* element(const QModelIndex& index) const;
    // The element whose entry reads exactly text; null when none or when several do.
    urdf::Element* findByEntry(const QString& text) const;
    QString entryText(const QModelIndex& index) const;

private:
    void invalidate();
    void rebuild() const;

    UrdfListFilterModel* list_;
    // The entry of each row, made when first asked for after a change of the list.
    mutable QVector<QString> entries_;
    mutable bool valid_ = false;
};

} // namespace editor
