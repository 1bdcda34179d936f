#pragma once

#include <functional>

#include "properties/named_element_widget.h"

#include <vector>

class QLabel;

namespace editor {

class MultipleElementSelector;

namespace urdf {
class Link;
}

// The page of a link: its name and parent, a note on what places it (its joint,
// or none: a link of the world stays at the origin) with a link that selects the
// joints that move it, and the links with which its collisions are disabled.
// With the preference for rigid pairs on, the collision-relevant links joined to
// it through fixed joints are shown greyed beside them; they follow the
// preference at once.
class LinkWidget : public NamedElementWidget
{
    Q_OBJECT

public:
    explicit LinkWidget(QWidget* parent = nullptr);
    ~LinkWidget() override;

    MultipleElementSelector* disabledList() const { return disabled_; }
    QLabel* placementNote() const { return placement_; }

    // The "disableBetweenFixed" preference, handed in by the application (pages do not read the
    // store); without it no partner is greyed.
    static void setFixedPairsPreference(std::function<bool()> preference);
    // Shows a changed preference on every link page at once.
    static void fixedPairsPreferenceChanged();

public slots:
    // Only the shown link's pairs change, whatever else is selected.
    void disabledChanged(urdf::Element* element);

protected:
    void load(urdf::Element* element) override;
    void unload() override;

private:
    // The greyed entries of the link: none unless the preference is on and
    // the link itself takes part in collision checks.
    std::vector<urdf::Element*> rigidPartners(urdf::Link* link) const;
    void updateRigidPartners();
    void showPlacement(const urdf::Link* link);
    // Selects the joints a link of the note names: its own, or those below it.
    void selectPlacingJoints(const QString& which);

    QLabel* placement_;
    MultipleElementSelector* disabled_;
};

} // namespace editor
