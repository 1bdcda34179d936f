#pragma once

#include "cell/joint.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <map>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QSlider;
class QStackedWidget;
class QToolButton;

namespace tamsor {
class EditableLabel;
class ProjectItem;
class SliderSpinSync;
} // namespace tamsor

namespace editor {

class Document;
class UrdfListFilterModel;
namespace urdf {
class Element;
class Group;
class Joint;
} // namespace urdf

// The jogging panel: one row per revolute or prismatic joint with a slider, a spin box, an
// editable alias and an icon, filtered by joint group. Jogging changes only the document's robot
// state (no undo step, no modification); aliases belong to the cell and change undoably.
class RobotWidget : public QWidget
{
    Q_OBJECT
public:
    struct JointRow
    {
        QLabel* icon = nullptr;
        tamsor::EditableLabel* alias = nullptr;
        QDoubleSpinBox* spinBox = nullptr;
        QSlider* slider = nullptr;
        QLabel* expression = nullptr;
        QStackedWidget* stack = nullptr;
        tamsor::SliderSpinSync* sync = nullptr;
    };

    explicit RobotWidget(QWidget* parent = nullptr);
    ~RobotWidget() override;

    void setDocument(Document* document);

    const std::map<const urdf::Joint*, JointRow>& rows() const { return rows_; }
    // The grid row of a joint's widgets; -1 without a row.
    int gridRow(const urdf::Joint* joint) const;
    bool isRowVisible(const urdf::Joint* joint) const;
    QComboBox* groupBox() const { return groupBox_; }
    QToolButton* showAllButton() const { return showAllButton_; }
    QToolButton* showMimicsButton() const { return showMimicsButton_; }
    QToolButton* zeroButton() const { return zeroButton_; }

    // The rows' order: joints in no group first, then by the positions of their groups.
    static std::vector<const urdf::Joint*> rowOrder(const urdf::Element* world);
    // The names without the leading and trailing words that all of them share (words end at a
    // character that is neither a letter nor a digit), so that a narrow row shows what tells it
    // from the others: "shoulder_pan" for "shoulder_pan_joint" beside "elbow_joint". A word is
    // kept where dropping it would leave a name empty or a bare number. Fewer than two names
    // come back whole.
    static QStringList distinctNameParts(const QStringList& names);

public slots:
    void updateAllJoints();
    void itemsChanged(const QList<tamsor::ProjectItem*>& items);
    void stateChanged();
    void jointValueChanged();
    void setJointAlias(const editor::urdf::Joint* joint, const QString& alias);
    void zero();
    void showAll();
    void updateVisibleJoints();
    void updateJointOrder(const std::vector<const editor::urdf::Joint*>& order);
    void updateAliases();

protected:
    void changeEvent(QEvent* event) override;

private:
    void syncJoint(const urdf::Joint* joint, const std::vector<const urdf::Joint*>& order);
    void updateJoint(const urdf::Joint* joint);
    void removeJoint(const urdf::Joint* joint);
    void detach();
    void setSpinValueFromState(const urdf::Joint* joint, JointRow& row);
    // The shown rows that show a joint's name (not an alias) show its distinct part.
    void updateShownNames();
    const urdf::Group* selectedGroup() const;
    void jog(const urdf::Joint* joint, double displayValue);

    Document* document_ = nullptr;
    std::map<const urdf::Joint*, JointRow> rows_;
    QGridLayout* grid_ = nullptr;
    QComboBox* groupBox_ = nullptr;
    QToolButton* showAllButton_ = nullptr;
    QToolButton* zeroButton_ = nullptr;
    QToolButton* showMimicsButton_ = nullptr;
    UrdfListFilterModel* groupModel_ = nullptr;
};

} // namespace editor
