/*
 * Fills a table with one row of editors per clip plane and writes each edit into the plane object
 * that the view holds too. The plane list and the table run in parallel: row i shows planes[i], so
 * both must grow and shrink together. The row handlers capture the plane's handle and the box
 * pointers instead of a row index, which would go stale once an earlier row is removed.
 */
#include "viewer/dialogs/clip_planes_dialog.h"

#include "icons/icons.h"
#include "units/units.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace tamsor {

ClipPlanesDialog::ClipPlanesDialog(const opencascade::handle<V3d_View>& view, QWidget* parent, int maxPlanes)
    : QDialog(parent), view(view), m_table(new QTableWidget(0, 3, this)), m_addButton(new QPushButton(tr("Add"), this))
{
    limit = view->PlaneLimit();
    // With a driver limit of 8, a maxPlanes of 3 gives 3 and one of 20 gives 8.
    if (maxPlanes >= 0)
        limit = std::min(limit, maxPlanes);

    setWindowTitle(tr("Clip Planes"));
    // Closing the dialog deletes it, so it must be created with new, and its pointer must not be
    // used after closing.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    auto* buttons = new QHBoxLayout();
    m_addButton->setIcon(icon(Icon::Add));
    buttons->addWidget(m_addButton);
    buttons->addStretch();
    m_limitLabel = new QLabel(tr("You can create up to %1 clip planes").arg(limit), this);
    buttons->addWidget(m_limitLabel);
    layout->addLayout(buttons);

    m_table->setHorizontalHeaderLabels({tr("Normal"), tr("Distance"), QString()});
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);

    connect(m_addButton, &QPushButton::clicked, this, &ClipPlanesDialog::add);

    if (const opencascade::handle<Graphic3d_SequenceOfHClipPlane>& existing = view->ClipPlanes(); !existing.IsNull()) {
        for (Graphic3d_SequenceOfHClipPlane::Iterator it(*existing); it.More(); it.Next()) {
            // addRow() reads planes[row], so the handle has to be in the list before its row is
            // filled.
            planes.push_back(it.Value());
            m_table->insertRow(m_table->rowCount());
            addRow(m_table->rowCount() - 1);
        }
        updateAddButton();
    }
    resize(600, 400);
}

ClipPlanesDialog::~ClipPlanesDialog() = default;

void ClipPlanesDialog::updateAddButton()
{
    m_addButton->setEnabled(int(planes.size()) < limit);
}

void ClipPlanesDialog::add()
{
    // The new plane is z = 0 with its normal along +z.
    opencascade::handle<Graphic3d_ClipPlane> plane = new Graphic3d_ClipPlane(Graphic3d_Vec4d(0.0, 0.0, 1.0, 0.0));
    view->AddClipPlane(plane);
    planes.push_back(plane);
    m_table->insertRow(m_table->rowCount());
    addRow(m_table->rowCount() - 1);
    updateAddButton();
    emit changed();
}

void ClipPlanesDialog::addRow(int row)
{
    const opencascade::handle<Graphic3d_ClipPlane> plane = planes[std::size_t(row)];
    const Graphic3d_Vec4d equation = plane->GetEquation();

    // Created without a parent because setCellWidget() passes ownership to the table.
    auto* normal = new QWidget();
    auto* normalLayout = new QHBoxLayout(normal);
    normalLayout->setContentsMargins(0, 0, 0, 0);
    RowBoxes boxes{};
    QDoubleSpinBox** normalBoxes[] = {&boxes.a, &boxes.b, &boxes.c};
    for (int i = 0; i < 3; ++i) {
        auto* box = new QDoubleSpinBox(normal);
        box->setRange(-1.0, 1.0);
        box->setValue(equation[i]);
        normalLayout->addWidget(box);
        *normalBoxes[i] = box;
    }
    m_table->setCellWidget(row, 0, normal);

    boxes.d = new QDoubleSpinBox();
    // The default range of 0 to 99.99 would clamp negative and larger distances.
    boxes.d->setRange(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
    boxes.d->setSuffix(unitSuffix(Quantity::Length));
    boxes.d->setValue(toDisplay(Quantity::Length, equation[3]));
    m_table->setCellWidget(row, 1, boxes.d);

    // Connected after the boxes have their first values; otherwise filling a row would run edit()
    // and write the boxes' rounded numbers back into the plane.
    for (QDoubleSpinBox* box : {boxes.a, boxes.b, boxes.c, boxes.d})
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, plane, boxes] { edit(plane, boxes); });

    auto* buttons = new QWidget();
    auto* buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    auto* flipButton = new QToolButton(buttons);
    flipButton->setIcon(icon(Icon::ArrowRefresh));
    flipButton->setObjectName(QStringLiteral("flip"));
    auto* removeButton = new QToolButton(buttons);
    removeButton->setIcon(icon(Icon::Remove));
    removeButton->setObjectName(QStringLiteral("remove"));
    buttonLayout->addWidget(flipButton);
    buttonLayout->addWidget(removeButton);
    m_table->setCellWidget(row, 2, buttons);

    connect(flipButton, &QToolButton::clicked, this, [this, plane, boxes] { flip(plane, boxes); });
    // The row's index changes as earlier rows go, so the plane is looked up when clicked.
    connect(removeButton, &QToolButton::clicked, this, [this, plane] { remove(plane); });
}

void ClipPlanesDialog::edit(const opencascade::handle<Graphic3d_ClipPlane>& plane, const RowBoxes& boxes)
{
    // A zero vector has no direction, so the plane keeps its last equation meanwhile. This happens
    // in passing, for example when (0, 0, 1) is turned into (1, 0, 0) by clearing the third box
    // first.
    if (boxes.a->value() == 0.0 && boxes.b->value() == 0.0 && boxes.c->value() == 0.0)
        return;
    plane->SetEquation(Graphic3d_Vec4d(boxes.a->value(), boxes.b->value(), boxes.c->value(),
                                       fromDisplay(Quantity::Length, boxes.d->value())));
    emit changed();
}

void ClipPlanesDialog::flip(const opencascade::handle<Graphic3d_ClipPlane>& plane, const RowBoxes& boxes)
{
    // The reversed equation is the same plane seen from the other side, distance included.
    const Graphic3d_Vec4d reversed = plane->ReversedEquation();
    // For example (0, 0, 1, -5) becomes (0, 0, -1, 5): the surface z = 5 stays, and the other half
    // is cut away.
    plane->SetEquation(reversed);
    QDoubleSpinBox* const normalBoxes[] = {boxes.a, boxes.b, boxes.c};
    for (int i = 0; i < 3; ++i) {
        // With signals on, each setValue() would run edit() and overwrite the plane with a mix of
        // old and new box values.
        QSignalBlocker blocker(normalBoxes[i]);
        normalBoxes[i]->setValue(reversed[i]);
    }
    {
        QSignalBlocker blocker(boxes.d);
        boxes.d->setValue(toDisplay(Quantity::Length, reversed[3]));
    }
    emit changed();
}

void ClipPlanesDialog::remove(const opencascade::handle<Graphic3d_ClipPlane>& plane)
{
    const auto it = std::find(planes.begin(), planes.end(), plane);
    if (it == planes.end())
        return;
    // The row number has to be taken before erase() invalidates the iterator.
    const int row = int(it - planes.begin());
    view->RemoveClipPlane(plane);
    planes.erase(it);
    m_table->removeRow(row);
    updateAddButton();
    emit changed();
}

} // namespace tamsor

#include "moc_clip_planes_dialog.cpp"
