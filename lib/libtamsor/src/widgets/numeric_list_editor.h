#pragma once

#include "units/units.h"

#include <QList>
#include <QWidget>

class QDoubleSpinBox;
class QListWidget;

namespace tamsor {

// An ordered list of numbers of one quantity, edited with a spin box and
// "Add"/"Remove" buttons. Values are held in internal units and shown in the
// current display units, so a unit change only changes what is shown.
class NumericListEditor : public QWidget
{
    Q_OBJECT

public:
    explicit NumericListEditor(QWidget* parent = nullptr);
    ~NumericListEditor() override;

    QList<double> values() const { return values_; }
    void setValues(const QList<double>& values);
    Quantity quantity() const { return quantity_; }
    void setQuantity(Quantity quantity);

protected:
    // Return in the spin box adds its value.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addValue();
    void removeValue();
    void updateList();

    Quantity quantity_ = Quantity::Length;
    QList<double> values_;
    QDoubleSpinBox* spinBox;
    QListWidget* list;
};

} // namespace tamsor
