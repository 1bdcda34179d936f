#pragma once

#include "cell/element.h"

#include <QList>
#include <QPointer>
#include <QToolBar>

#include <Eigen/Geometry>

#include <memory>

class QAction;
class QMenu;

namespace rm {
class State;
}

namespace editor {

class Document;

// The world pose of an element in a joint state: links at their state pose, bodies and joints on
// their link, groups at their root link, measurements at their recorded joint values; the
// identity for every other kind, and for a measurement that no link holds.
class GlobalTransformFactory : private urdf::Visitor
{
public:
    explicit GlobalTransformFactory(const rm::State& state);
    ~GlobalTransformFactory();

    Eigen::Isometry3d transformOf(const urdf::Element& element);

private:
    void visit(const urdf::Measurement& measurement) override;
    void visit(const urdf::Group& group) override;
    void visit(const urdf::Body& body) override;
    void visit(const urdf::Link& link) override;
    void visit(const urdf::Joint& joint) override;

    Eigen::Isometry3d transform_ = Eigen::Isometry3d::Identity();
    std::unique_ptr<rm::State> state_;
};

// The rotation that turns column `axis` of rotation onto direction, about the pinned column
// when one is given and the turn about it is defined, else along the shortest arc.
Eigen::Matrix3d pointingRotation(const Eigen::Matrix3d& rotation, int axis, int pinned,
                                 const Eigen::Vector3d& direction);

// "Transform Helpers": a new world pose for the current element, taken from a picked element or
// turning one of its axes towards a picked element or along a world axis.
class HelpersToolbar : public QToolBar
{
    Q_OBJECT
public:
    enum PickAxis : int
    {
        X = 0,
        Y = 1,
        Z = 2,
        None = 3,
    };
    Q_ENUM(PickAxis)

    explicit HelpersToolbar(QWidget* parent = nullptr);
    ~HelpersToolbar() override;

    // A pick waiting for a click ends without a result when the document changes.
    void setDocument(Document* document);
    void updateActions();

    PickAxis pinnedAxis() const { return pinnedAxis_; }
    QAction* pickTransformAction() const { return pickTransformAction_; }
    QAction* pointAction(PickAxis axis) const { return pointActions_[axis]; }
    QMenu* globalMenu(PickAxis axis) const { return menus_[axis]; }
    bool isPickPending() const;

signals:
    void transformPicked(const Eigen::Isometry3d& transform);

private slots:
    void pickTransform();
    void pickAxis(editor::HelpersToolbar::PickAxis theAxis);
    void pickGlobalAxis(editor::HelpersToolbar::PickAxis theAxis, editor::HelpersToolbar::PickAxis globalAxis);

private:
    QObject* startPick(QAction* action, std::function<void(const urdf::Element*)> done);
    void cancelPending();
    QIcon pinnedIcon() const;

    Document* document_ = nullptr;
    QAction* pickTransformAction_ = nullptr;
    QAction* pointActions_[3] = {nullptr, nullptr, nullptr};
    QMenu* menus_[3] = {nullptr, nullptr, nullptr};
    PickAxis pinnedAxis_ = None;
    // Pending picks by the action that started them.
    QList<QPair<QAction*, QPointer<QObject>>> pending_;
};

} // namespace editor

Q_DECLARE_METATYPE(Eigen::Isometry3d)
