#pragma once

#include <Graphic3d_ClipPlane.hxx>
#include <V3d_View.hxx>

#include <QDialog>

#include <vector>

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace tamsor {

// Edits the clip planes of one view: one row per plane with its normal and distance, a flip and a
// remove button, and Add up to the graphic driver's limit. Every change acts on the view's own
// planes at once and is announced by changed(); redrawing is left to the listener.
class ClipPlanesDialog : public QDialog
{
    Q_OBJECT

public:
    // maxPlanes, when not negative, lowers the driver's limit.
    explicit ClipPlanesDialog(const opencascade::handle<V3d_View>& view, QWidget* parent = nullptr, int maxPlanes = -1);
    ~ClipPlanesDialog() override;

    int planeLimit() const { return limit; }
    const std::vector<opencascade::handle<Graphic3d_ClipPlane>>& clipPlanes() const { return planes; }
    QTableWidget* table() const { return m_table; }
    QPushButton* addButton() const { return m_addButton; }
    QLabel* limitLabel() const { return m_limitLabel; }

signals:
    void changed();

public slots:
    void add();

private:
    struct RowBoxes
    {
        QDoubleSpinBox* a;
        QDoubleSpinBox* b;
        QDoubleSpinBox* c;
        QDoubleSpinBox* d;
    };

    void addRow(int row);
    void edit(const opencascade::handle<Graphic3d_ClipPlane>& plane, const RowBoxes& boxes);
    void flip(const opencascade::handle<Graphic3d_ClipPlane>& plane, const RowBoxes& boxes);
    void remove(const opencascade::handle<Graphic3d_ClipPlane>& plane);
    void updateAddButton();

    opencascade::handle<V3d_View> view;
    QTableWidget* m_table;
    QPushButton* m_addButton;
    QLabel* m_limitLabel;
    std::vector<opencascade::handle<Graphic3d_ClipPlane>> planes;
    int limit = 0;
};

} // namespace tamsor
