/*
 * Lets the user edit the measurements of a calibration in a table, one row per measurement. The
 * model reads straight from the calibration's children and writes through the document, with pose
 * and joint values pushed as undo commands. Changes reported by the document reset the whole
 * table, except while the model makes the change itself, which busy_ marks. The delegate gives
 * number editors their unit and range, and the dialog makes the model drop its calibration when
 * that or the document goes away. CalibrationWidget opens the dialog from a button on the
 * calibration's page.
 */
#include "properties/calibration_widget.h"

#include "document/document.h"
#include "document/toggle_command.h"
#include "models/view_state.h"

#include "cell/calibration.h"
#include "cell/joint.h"

#include "icons/icons.h"
#include "units/units.h"

#include "rm/util/pose.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace editor {

namespace {

// One name column, three for the position and three for the angles. The joint columns follow, so
// joint i is in column 7 + i.
constexpr int fixedMeasurementColumns = 7;

// (a, b, c) with m = Rx(a) Ry(b) Rz(c), a in [0, pi], b and c in [-pi, pi].
Eigen::Vector3d measurementEulerAngles(const Eigen::Matrix3d& m)
{
    // For this product m(1,2) is -sin(a)cos(b) and m(2,2) is cos(a)cos(b), so a0 is the negated
    // first angle; all three are worked out negated and turned round in the return.
    double a0 = std::atan2(m(1, 2), m(2, 2));
    const double c2 = std::sqrt(m(0, 0) * m(0, 0) + m(0, 1) * m(0, 1));
    double a1 = 0.0;
    // A positive a0 would give a negative first angle. Moving it by pi and taking the cosine of b
    // as negative describes the same rotation with a in range: a turn of -30 degrees about x comes
    // out as a = 150 degrees, with b and c both half turns.
    if (a0 > 0) {
        a0 -= std::numbers::pi;
        a1 = std::atan2(-m(0, 2), -c2);
    } else {
        a1 = std::atan2(-m(0, 2), c2);
    }
    // The last angle is computed from the a0 chosen above, so it fits whichever branch was taken.
    // It also stays defined when cos(b) is 0, where a and c turn about the same line.
    const double s = std::sin(a0);
    const double c = std::cos(a0);
    const double a2 = std::atan2(s * m(2, 0) - c * m(1, 0), c * m(1, 1) - s * m(2, 1));
    return {-a0, -a1, -a2};
}

// Counts the ancestors: the root has depth 0, its children 1.
int elementDepth(const urdf::Element* element)
{
    int depth = 0;
    for (const urdf::Element* up = element->parent(); up; up = up->parent())
        ++depth;
    return depth;
}

// Pre-order position of every element of the tree of root.
void preOrder(const urdf::Element* root, std::map<const urdf::Element*, int>& order)
{
    // The size is taken before the insertion, so the root gets 0, its first child 1, and that
    // child's own subtree is numbered before the next sibling.
    order.emplace(root, static_cast<int>(order.size()));
    for (const urdf::Element* child : root->children())
        preOrder(child, order);
}

// The classes here have no Q_OBJECT, so an inherited tr() would look texts up under the base
// class's context. The context is therefore passed by hand.
QString measurementText(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text);
}

// Row n is child n of the calibration. The joint columns are not stored: joints() works them out
// on every call, so a change in the held joint values can add, remove or reorder columns.
class MeasurementModel : public QAbstractTableModel
{
public:
    MeasurementModel(Document* document, urdf::Calibration* calibration, QObject* parent)
        : QAbstractTableModel(parent), document_(document), calibration_(calibration)
    {
        connect(document, &Document::itemsChanged, this, &MeasurementModel::documentItemsChanged);
        connect(document, &Document::itemsAdded, this, &MeasurementModel::documentItemsChanged);
        connect(document, &Document::itemsRemoved, this, &MeasurementModel::documentItemsChanged);
    }

    // The model reads nothing more once the calibration is gone.
    void forget()
    {
        beginResetModel();
        calibration_ = nullptr;
        endResetModel();
    }

    // Null for a row out of range, after forget(), and for a child that is not a measurement.
    // Callers must check for it.
    urdf::Measurement* measurement(int row) const
    {
        if (!calibration_ || row < 0 || row >= static_cast<int>(calibration_->childCount()))
            return nullptr;
        return dynamic_cast<urdf::Measurement*>(calibration_->child(row));
    }

    // Each joint the measurements hold a value for, shallowest first; joints
    // of equal depth in the tree's pre-order.
    std::vector<const urdf::Joint*> joints() const
    {
        std::vector<const urdf::Joint*> result;
        if (!calibration_)
            return result;
        for (const urdf::Measurement* m : calibration_->childrenOfType<urdf::Measurement>()) {
            for (const auto& [reference, value] : m->jointValues) {
                // A reference that leads to no joint gets no column, and a joint held by several
                // measurements gets just one.
                const urdf::Joint* joint = urdf::ref::followJoint(m, reference);
                if (joint && std::find(result.begin(), result.end(), joint) == result.end())
                    result.push_back(joint);
            }
        }
        if (result.empty())
            return result;
        // The tree's root is reached from the first joint, and the positions are numbered from
        // there once for the whole sort.
        const urdf::Element* root = result.front();
        while (root->parent())
            root = root->parent();
        std::map<const urdf::Element*, int> order;
        preOrder(root, order);
        // Joints with depths 3, 1, 3 and positions 5, 2, 4 come out as the one of depth 1, then
        // position 4, then position 5.
        std::stable_sort(result.begin(), result.end(), [&order](const urdf::Joint* a, const urdf::Joint* b) {
            const int da = elementDepth(a);
            const int db = elementDepth(b);
            return da != db ? da < db : order[a] < order[b];
        });
        return result;
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // The table is flat: a valid parent has no rows, and after forget() there are none at all.
        return parent.isValid() || !calibration_ ? 0 : static_cast<int>(calibration_->childCount());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : fixedMeasurementColumns + static_cast<int>(joints().size());
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (orientation != Qt::Horizontal)
            return QAbstractTableModel::headerData(section, orientation, role);
        if (role != Qt::DisplayRole)
            return {};
        switch (section) {
        case 0:
            return measurementText("editor::MeasurementModel", "Measurement name");
        case 1:
            return measurementText("editor::MeasurementModel", "X");
        case 2:
            return measurementText("editor::MeasurementModel", "Y");
        case 3:
            return measurementText("editor::MeasurementModel", "Z");
        case 4:
            return measurementText("editor::MeasurementModel", "R");
        case 5:
            return measurementText("editor::MeasurementModel", "P");
        case 6:
            return measurementText("editor::MeasurementModel", "Y");
        default:
            break;
        }
        const std::vector<const urdf::Joint*> columns = joints();
        // Section 7 gives i = 0. The bounds check covers a view that asks for a column whose joint
        // is no longer held.
        const std::size_t i = static_cast<std::size_t>(section - fixedMeasurementColumns);
        return i < columns.size() ? QVariant(QString::fromStdString(columns[i]->name())) : QVariant();
    }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        const urdf::Measurement* m = measurement(index.row());
        if (!m)
            return {};
        const int column = index.column();
        if (role == Qt::BackgroundRole) {
            // One tint per axis for the position and a paler set for the angles, at alpha 64 of
            // 255, about a quarter opaque, so the text stays readable.
            static const QColor colours[] = {{255, 0, 0, 64},     {0, 255, 0, 64},     {0, 0, 255, 64},
                                             {255, 128, 128, 64}, {128, 255, 128, 64}, {128, 128, 255, 64}};
            return column >= 1 && column <= 6 ? QVariant(colours[column - 1]) : QVariant();
        }
        if (role == Qt::DecorationRole)
            return column == 0 ? QVariant(tamsor::icon(tamsor::Icon::Ruler)) : QVariant();
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        if (column == 0)
            return QString::fromStdString(m->name());
        tamsor::Quantity quantity = tamsor::Quantity::Length;
        double value = 0.0;
        if (column <= 3) {
            value = m->pose.translation()[column - 1];
        } else if (column <= 6) {
            quantity = tamsor::Quantity::Angle;
            value = measurementEulerAngles(m->pose.linear())[column - 4];
        } else {
            const std::vector<const urdf::Joint*> columns = joints();
            const std::size_t i = static_cast<std::size_t>(column - fixedMeasurementColumns);
            if (i >= columns.size())
                return {};
            quantity = tamsor::jointQuantity(*columns[i]->modelJoint());
            // The column exists because some measurement holds this joint, but this one need not.
            const auto held = m->jointValues.find(urdf::ref::Base(columns[i]));
            // The edit role still yields a double, 0.0, so the default delegate creates a number
            // editor and the user can enter a first value.
            if (held == m->jointValues.end())
                return role == Qt::DisplayRole ? QVariant(measurementText("editor::MeasurementModel", "(Not set)"))
                                               : QVariant(0.0);
            value = held->second;
        }
        // Display gets formatted text; editing gets the bare number in the display unit, which
        // setData() converts back with fromDisplay().
        if (role == Qt::DisplayRole)
            return tamsor::formatQuantity(quantity, value, 'g', 6);
        return tamsor::toDisplay(quantity, value);
    }

    bool setData(const QModelIndex& index, const QVariant& value, int) override
    {
        urdf::Measurement* m = measurement(index.row());
        if (!m)
            return true;
        // The document reports the change while it is being made. Without the flag
        // documentItemsChanged() would reset the model in the middle of the edit and make the
        // index used in dataChanged() below stale.
        busy_ = true;
        const int column = index.column();
        // The pose is taken apart, one component replaced, and the whole put together again. For
        // column 5 only abc[1] changes, but the rotation matrix is rebuilt from all three angles.
        Eigen::Vector3d xyz = m->pose.translation();
        Eigen::Vector3d abc = measurementEulerAngles(m->pose.linear());
        if (column == 0) {
            document_->renameElement(m, value.toString().toStdString());
        } else if (column <= 6) {
            if (column <= 3)
                xyz[column - 1] = tamsor::fromDisplay(tamsor::Quantity::Length, value.toDouble());
            else
                abc[column - 4] = tamsor::fromDisplay(tamsor::Quantity::Angle, value.toDouble());
            Eigen::Isometry3d pose = rm::makePose(xyz, abc);
            if (column <= 3)
                pose.linear() = m->pose.linear(); // the rotation exactly as it was
            // Pushing runs the command, so the new pose is in the measurement when this returns.
            document_->undoStack()->push(
                new ToggleCommand<urdf::Measurement, Eigen::Isometry3d>(document_, m, &urdf::Measurement::pose, pose));
        } else {
            const std::vector<const urdf::Joint*> columns = joints();
            const std::size_t i = static_cast<std::size_t>(column - fixedMeasurementColumns);
            if (i < columns.size()) {
                const urdf::Joint* joint = columns[i];
                // The command takes the whole map, so the edit works on a copy. Writing through
                // the key adds an entry where the joint was not set.
                urdf::Measurement::JointValues values = m->jointValues;
                values[urdf::ref::Base(joint)] =
                    tamsor::fromDisplay(tamsor::jointQuantity(*joint->modelJoint()), value.toDouble());
                document_->undoStack()->push(new ToggleCommand<urdf::Measurement, urdf::Measurement::JointValues>(
                    document_, m, &urdf::Measurement::jointValues, std::move(values)));
            }
        }
        emit dataChanged(index, index);
        busy_ = false;
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
    }

    bool insertRows(int row, int count, const QModelIndex& parent = {}) override
    {
        if (!calibration_ || count <= 0)
            return false;
        busy_ = true;
        std::vector<std::unique_ptr<urdf::Element>> added;
        // Names count from the row, starting at one: two rows inserted at row 3 become sample_4
        // and sample_5.
        for (int i = 0; i < count; ++i)
            added.push_back(std::make_unique<urdf::Measurement>("sample_" + std::to_string(row + 1 + i)));
        // The document change must lie between begin and end so that views see the old row count
        // before and the new one after. busy_ keeps a reset from being nested inside.
        beginInsertRows(parent, row, row + count - 1);
        document_->addElements(added, calibration_, row);
        endInsertRows();
        busy_ = false;
        return true;
    }

    bool removeRows(int row, int count, const QModelIndex& parent = {}) override
    {
        if (!calibration_ || count <= 0)
            return false;
        busy_ = true;
        // The measurements are collected before anything is removed, because removal shifts the
        // child indexes of the rows behind.
        QList<urdf::Element*> removed;
        for (int i = row; i < row + count; ++i)
            if (urdf::Measurement* m = measurement(i))
                removed << m;
        beginRemoveRows(parent, row, row + count - 1);
        document_->removeElements(removed);
        endRemoveRows();
        busy_ = false;
        return true;
    }

    // The list of items is not looked at: a change elsewhere, such as a joint renamed or removed,
    // can alter headers and columns, so everything is read again.
    void documentItemsChanged(const QList<tamsor::ProjectItem*>&)
    {
        if (busy_)
            return;
        beginResetModel();
        endResetModel();
    }

private:
    bool busy_ = false;
    Document* document_;
    urdf::Calibration* calibration_;
};

// Prepares the number editors by column. The name column has a text editor, which the cast in
// setEditorData() passes over.
class MeasurementDelegate : public QStyledItemDelegate
{
public:
    MeasurementDelegate(MeasurementModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QDoubleSpinBox*>(editor)) {
            // A QDoubleSpinBox starts with a range of 0 to 99.99, which would clamp positions and
            // angles, so they get the full range of a double.
            const double largest = std::numeric_limits<double>::max();
            const int column = index.column();
            if (column >= 1 && column <= 3) {
                tamsor::configureSpinBox(box, tamsor::Quantity::Length, -largest, largest);
            } else if (column >= 4 && column <= 6) {
                tamsor::configureSpinBox(box, tamsor::Quantity::Angle, -largest, largest);
            } else {
                const std::vector<const urdf::Joint*> columns = model_->joints();
                const std::size_t i = static_cast<std::size_t>(column - fixedMeasurementColumns);
                if (i < columns.size()) {
                    // Joint values can only be entered within the joint's own limits.
                    const urdf::JointLimits limits = columns[i]->limits();
                    tamsor::configureSpinBox(box, tamsor::jointQuantity(*columns[i]->modelJoint()), limits.lower,
                                             limits.upper);
                }
            }
        }
        // The value is filled in last: set before the range, it would be clamped to the old one.
        QStyledItemDelegate::setEditorData(editor, index);
    }

private:
    MeasurementModel* model_;
};

// A tool window that deletes itself when closed. Its model and delegate are its children and go
// with it.
class MeasurementsDialog : public QDialog
{
public:
    MeasurementsDialog(Document* document, urdf::Calibration* calibration, QWidget* parent)
        : QDialog(parent, Qt::Tool), view_(new QTableView(this))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(measurementText("editor::MeasurementsDialog", "Calibration measurements for %1")
                           .arg(QString::fromStdString(calibration->name())));
        model_ = new MeasurementModel(document, calibration, this);
        view_->setModel(model_);
        // A view does not take ownership of its delegate, so the dialog is given as parent.
        view_->setItemDelegate(new MeasurementDelegate(model_, this));
        view_->resizeColumnsToContents();
        view_->horizontalHeader()->show();
        // All columns share the width evenly; the next call then exempts the name column, which
        // fits its contents.
        view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        view_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        view_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(view_);

        // Whatever closes the dialog, the model stops reading the calibration first.
        connect(document, &QObject::destroyed, this, [this] {
            model_->forget();
            close();
        });
        connect(document, &Document::itemsRemoved, this, [this, calibration](const QList<tamsor::ProjectItem*>& items) {
            bool gone = false;
            // The callback runs only if the removed items affect this calibration; other removals
            // leave the dialog open.
            callIfAffected(
                calibration, [&gone] { gone = true; }, items);
            if (!gone)
                return;
            model_->forget();
            // The close is queued because this runs while the document is still reporting the
            // removal; the model has already let go of the calibration.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        });
        // The connection can outlive the document, so the slot holds a guarded pointer and does
        // nothing once it is null.
        QPointer<Document> guarded(document);
        connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this, guarded](const QModelIndex& current) {
                    const int row = view_->currentIndex().isValid() ? view_->currentIndex().row() : current.row();
                    if (row == -1 || !guarded)
                        return;
                    // Makes the measurement of the current row the editor's current element, so
                    // the rest of the editor follows the table.
                    if (urdf::Measurement* m = model_->measurement(row))
                        guarded->viewState().setCurrentElement(m);
                });
    }

    QTableView* view() const { return view_; }

private:
    QTableView* view_;
    MeasurementModel* model_ = nullptr;
};

} // namespace

// The dialog is returned unshown and deletes itself on closing, so a caller that keeps the pointer
// needs to guard it.
QDialog* createMeasurementsDialog(Document* document, urdf::Calibration* calibration, QWidget* parent)
{
    return new MeasurementsDialog(document, calibration, parent);
}

CalibrationWidget::CalibrationWidget(QWidget* parent)
    : NamedElementWidget(parent),
      tableButton_(new QPushButton(tamsor::icon(tamsor::Icon::Ruler), tr("Edit in a table"), this))
{
    formLayout()->addRow(tr("Measurements"), tableButton_);
    connect(tableButton_, &QPushButton::clicked, this, [this] { openMeasurements(); });
}

// Null without a document or when the shown element is not a calibration. Each call makes a new
// dialog, with this page as parent, so it is destroyed with the page at the latest.
QDialog* CalibrationWidget::openMeasurements()
{
    auto* calibration = dynamic_cast<urdf::Calibration*>(element());
    if (!document() || !calibration)
        return nullptr;
    QDialog* dialog = createMeasurementsDialog(document(), calibration, this);
    dialog->show();
    dialog->raise();
    return dialog;
}

} // namespace editor

#include "moc_calibration_widget.cpp"
