#pragma once

#include "models/world_filter.h"

#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QVariant>
#include <QWidget>

#include <functional>

class QTableView;
class QToolButton;

namespace editor {

class ElementSelector;
class WorldModel;

namespace urdf {
class Element;
}

// The rows (element, value) of an ElementValueEditor, which it reaches through
// its parent for the value functions.
class ElementValueModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // A listed element keeps its value and nothing is emitted.
    void append(const urdf::Element* element, const QVariant& value);
    void removeRow(int row);
    void clear();
    bool contains(const urdf::Element* element) const;
    const urdf::Element* element(int row) const { return rows_.at(row).first; }
    QMap<const urdf::Element*, QVariant> values() const;

signals:
    void itemValueChanged();

private:
    QList<QPair<const urdf::Element*, QVariant>> rows_;
};

// A list of elements with one value each: a table, a field to add elements by
// name and a "Remove" button; element names dropped on it add rows. The owner
// decides what a value is through the five functions.
class ElementValueEditor : public QWidget
{
    Q_OBJECT

public:
    using ValueFunction = std::function<QVariant(const urdf::Element*, const QVariant&)>;

    explicit ElementValueEditor(QWidget* parent = nullptr);

    int valueType = QMetaType::QString;
    QVariant defaultValue;
    ValueFunction displayFunction;
    ValueFunction editFunction;
    ValueFunction storeFunction;
    ValueFunction initialValueFunction;
    std::function<void(const urdf::Element*, QWidget*)> configureEditorFunction;
    // The text colour of a row's value; none (the default) keeps the style's.
    ValueFunction foregroundFunction;

    void setValue(const urdf::Element* element, const QVariant& value);
    QMap<const urdf::Element*, QVariant> values() const { return model_->values(); }
    QVariant value(const urdf::Element* element) const;
    void setFilter(const WorldFilter& filter);
    void setSourceModel(WorldModel* model);

    QTableView* table() const { return table_; }
    ElementValueModel* model() const { return model_; }
    ElementSelector* selector() const { return selector_; }
    QToolButton* removeButton() const { return removeButton_; }

public slots:
    void addItem();
    void removeItem();
    void clearValues();

signals:
    void itemValuesChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QTableView* table_;
    ElementValueModel* model_;
    ElementSelector* selector_;
    QToolButton* removeButton_;
};

} // namespace editor
