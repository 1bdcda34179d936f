#pragma once

#include "properties/named_element_widget.h"

#include <map>
#include <vector>

class QAbstractButton;
class QGridLayout;
class QPushButton;

namespace editor {

class JointValueWidget;

namespace urdf {
class GroupState;
class Joint;
} // namespace urdf

// The page of a group state: one row per revolute or prismatic joint of its
// group, pinned when the state holds a value for it. Showing the page and
// every edit move the document's robot state to the state's values.
class GroupStateWidget : public NamedElementWidget
{
    Q_OBJECT

public:
    explicit GroupStateWidget(QWidget* parent = nullptr);

    // The rows, by joint.
    JointValueWidget* valueWidget(const urdf::Joint* joint) const;
    QAbstractButton* pinBox(const urdf::Joint* joint) const;
    QPushButton* copyButton() const { return copyButton_; }

    void applyJointValue(JointValueWidget* widget, urdf::Element* element);
    void showState(const urdf::GroupState* state);

public slots:
    void copyFromSimulation();

protected:
    void load(urdf::Element* element) override;
    void unload() override;

private:
    void clearRows();
    // A value edit: one command per group state, merging with the edit before.
    void valueEdited();

    std::map<JointValueWidget*, const urdf::Joint*> joints_;
    // The rows top to bottom.
    std::vector<JointValueWidget*> rows_;
    std::map<const urdf::Joint*, QAbstractButton*> pins_;
    QGridLayout* grid_;
    QPushButton* copyButton_;
};

} // namespace editor
