#pragma once

#include "cell/element.h"

#include <QList>
#include <QString>

#include <memory>

namespace tamsor {
class Manipulation;
}

namespace editor {

class Document;
class SimulationWidget;

// Picks the manipulation for a selection: the kind of its first element decides for all of it.
class ManipulationFactory : private urdf::Visitor
{
public:
    ManipulationFactory(Document* document, SimulationWidget* view);
    ~ManipulationFactory();

    // Null for an empty selection or one that nothing can move; the caller owns the result.
    std::unique_ptr<tamsor::Manipulation> create(const QList<urdf::Element*>& selection);
    // After create: why the selection cannot be moved as the user may expect (a group without
    // inverse kinematics, a link that no joint places) and what would change that; empty when
    // there is nothing to say.
    QString notice() const { return notice_; }

private:
    void visit(urdf::Measurement& measurement) override;
    void visit(urdf::Group& group) override;
    void visit(urdf::Body& body) override;
    void visit(urdf::Link& link) override;
    void visit(urdf::Joint& joint) override;
    void visit(urdf::PresetGroup&) override {}
    void visit(urdf::Element&) override {}

    void createJointManipulation();

    std::unique_ptr<tamsor::Manipulation> manipulation_;
    QString notice_;
    QList<urdf::Element*> selection_;
    Document* document_;
    SimulationWidget* view_;
};

} // namespace editor
