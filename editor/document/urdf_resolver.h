#pragma once

#include "document/resolver_list.h"

#include "rm/util/multiple_dispatcher.h"

#include <QObject>

namespace rm {
class State;
}

namespace editor {

namespace urdf {
class Body;
class Calibration;
class Group;
class Joint;
class Link;
class Measurement;
class World;
} // namespace urdf

// Carries out drops of elements onto elements of the world tree: picks the
// handler by the exact kinds of the moved element and of its target, lets it
// ask how to keep world positions, records the move as undo commands, and then
// offers to take the element out of the groups that would no longer cover it.
// One per main window, registered with every document the window shows.
class UrdfResolver : public QObject, public MoveResolver
{
    Q_OBJECT

public:
    using Dispatcher = rm::MultipleDispatcher<urdf::Element*, bool, urdf::Element*>;

    explicit UrdfResolver(QObject* parent = nullptr);
    ~UrdfResolver() override;

    void setDocument(Document* document) override { document_ = document; }
    void setRow(int row) override { row_ = row; }
    void setRetainAll(bool retainAll) override { retainAll_ = retainAll; }
    Document* document() const { return document_; }
    int row() const { return row_; }
    bool retainAll() const { return retainAll_; }

    // Never an element onto itself.
    bool canMove(urdf::Element* element, urdf::Element* target) const override;
    bool removeFromGroups(urdf::Element* element, urdf::Element* target) override;
    // Whether a moved element keeps its world position; Yes to All answers yes
    // for the rest of the drop.
    bool askRetainGlobalTransform(const urdf::Element* element);

    // The handlers of the dispatch table: true when done, false when nothing
    // was recorded and the element did not move.
    bool moveLinkToJoint(urdf::Link* link, urdf::Joint* joint);
    bool moveJointToLink(urdf::Joint* joint, urdf::Link* link);
    bool dropLinkOntoLink(urdf::Link* link, urdf::Link* target);
    bool moveBodyToLink(urdf::Body* body, urdf::Link* link);
    bool moveLinkToWorld(urdf::Link* link, urdf::World* world);
    bool moveGroupToWorld(urdf::Group* group, urdf::World* world);
    bool moveMeasurements(urdf::Measurement* measurement, urdf::Calibration* calibration);
    bool moveCalibrations(urdf::Calibration* calibration, urdf::Link* link);

private:
    // The document's joint values over the robot model as it is now: commands
    // recorded earlier in the same drop may have changed the model.
    rm::State currentState() const;

    Dispatcher dispatcher_;
    Document* document_ = nullptr;
    int row_ = -1;
    bool retainAll_ = false;
};

} // namespace editor
