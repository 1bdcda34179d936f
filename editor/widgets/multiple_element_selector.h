#pragma once

#include "models/urdf_list_filter_model.h"
#include "models/world_filter.h"
// A document's world model passes as the element tree model it is.
#include "models/world_model.h"

#include <QWidget>

#include <string>
#include <vector>

class QGridLayout;
class QListView;
class QToolButton;

namespace editor {

class ElementSelector;

namespace urdf {
class Element;
}

// An editable list of a cell's elements: a list view, a search field that
// adds elements and a "Remove" button; element names dragged from the world
// tree add elements too. Read-only entries are shown greyed beside the
// listed ones. The list holds each element once. The selector never owns
// elements nor follows the tree: its owner fills it and reads it back.
class MultipleElementSelector : public QWidget
{
    Q_OBJECT

public:
    // The list view's rows: the world's elements that the derived filter keeps.
    class Model : public UrdfListFilterModel
    {
    public:
        explicit Model(MultipleElementSelector* selector);
        Qt::ItemFlags flags(const QModelIndex& index) const override;
    };

    explicit MultipleElementSelector(QWidget* parent = nullptr);

    // Stores the filter; the search field never offers a listed element and
    // the list shows the listed and read-only elements that pass it.
    void setFilter(const WorldFilter& filter);
    WorldFilter filter() const { return filter_; }
    // Empties the list (without itemsChanged) and lists from model's elements.
    void setSourceModel(UrdfModel* model);
    // Repeated elements are kept once, at their first place.
    void setItems(const std::vector<urdf::Element*>& items);
    void setReadOnlyItems(const std::vector<urdf::Element*>& items);
    std::vector<urdf::Element*> allItems() const { return items_; }
    template <typename T>
    std::vector<T*> items() const
    {
        std::vector<T*> result;
        for (urdf::Element* element : items_)
            if (auto* typed = dynamic_cast<T*>(element))
                result.push_back(typed);
        return result;
    }
    std::vector<std::string> names() const;
    // Names resolve to listed elements first, then to offered ones; unknown
    // names and repeats are dropped.
    void setNames(const std::vector<std::string>& names);

    Model* listModel() const { return model_; }
    QListView* listView() const { return view_; }
    ElementSelector* searchField() const { return search_; }
    QToolButton* removeButton() const { return removeButton_; }

signals:
    void itemsChanged();

public slots:
    void addItem();
    void removeItems();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void applyFilter();
    bool isReadOnlyOnly(const urdf::Element* element) const;

    Model* model_;
    std::vector<urdf::Element*> items_;
    std::vector<urdf::Element*> readOnly_;
    QListView* view_;
    ElementSelector* search_;
    WorldFilter filter_;
    QGridLayout* layout_;
    QToolButton* removeButton_;
};

} // namespace editor
