#pragma once

#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QWidget>

namespace editor {

class FilterPresetsWidget;

// The preset library panel. The parts that show its list are declared here:
// the sort-filter model between the synchroniser's list model and the view,
// and the delegate that draws each row's action area.
class PresetLibraryWidget : public QWidget
{
public:
    class SortFilterModel;
    class Delegate;
};

// Hides the rows the filter popup rejects and sorts the others by name (0),
// type (1), make (2) or author (3); equal keys keep the synchroniser's order.
class PresetLibraryWidget::SortFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit SortFilterModel(QObject* parent = nullptr);
    ~SortFilterModel() override;

    // Not owned; without one every row passes.
    void setFilterWidget(FilterPresetsWidget* filter) { filter_ = filter; }
    // Sorts again, ascending, by the key.
    void setSortKey(int key);
    int sortKey() const { return sortKey_; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    int sortKey_ = 0;
    FilterPresetsWidget* filter_ = nullptr;
};

// Draws a row as a standard item with, at its right end, an action area of
// actionWidth pixels: the download's progress, the label "Parametric", or a
// flat "Edit" or "Download" button. Installed on a PresetLibraryView, whose
// pointer position decides which button looks hovered.
class PresetLibraryWidget::Delegate : public QStyledItemDelegate
{
public:
    static constexpr int actionWidth = 96;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace editor
