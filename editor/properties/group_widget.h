#pragma once

#include "properties/named_element_widget.h"

namespace editor {

class ElementSelector;
class MultipleElementSelector;

// The page of groups and preset groups: the group's parent group and its
// contents (joints, links and groups). Edits change groups only, so a preset
// group shows its rows without changing the cell.
class GroupWidget : public NamedElementWidget
{
    Q_OBJECT

public:
    explicit GroupWidget(QWidget* parent = nullptr);

    MultipleElementSelector* contentsList() const { return contents_; }
    ElementSelector* groupParentField() const { return groupParent_; }

public slots:
    void elementsChanged(urdf::Element* element);
    void groupParentChanged(urdf::Element* element);

protected:
    void load(urdf::Element* element) override;

private:
    MultipleElementSelector* contents_;
    ElementSelector* groupParent_;
};

} // namespace editor
