/*
 * Works out a world pose from elements the user selects and announces it through transformPicked.
 * A triggered action starts a CellSelectionFetcher, which waits for one selection change and then
 * deletes itself; its destructor restores the old selection and emits finished, whose handler
 * drops the entry from pending_, resets the icons and runs the action's own continuation.
 * GlobalTransformFactory turns an element into a world pose. An axis that has been pointed
 * somewhere stays in pinnedAxis_, and the next pointing turns about it. The global directions skip
 * the waiting and answer at once.
 */
#include "view/helpers_toolbar.h"

#include "cell/body.h"
#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "document/document.h"
#include "models/view_state.h"

#include "icons/icons.h"

#include "rm/model/state.h"
#include "rm/util/angles.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include <cmath>

namespace editor {

namespace {

// Waits for the next selection change of the document, takes its current element and, when it
// ends, gives the user's selection back.
class CellSelectionFetcher : public QObject
{
    Q_OBJECT
public:
    // The selection is saved before the user picks, because the pick itself replaces it.
    CellSelectionFetcher(Document* document, QObject* parent)
        : QObject(parent), document_(document), saved_(document->viewState().selectedItems())
    {
        connect(&document->viewState(), &ViewState::selectionChanged, this, &CellSelectionFetcher::selectionChanged);
    }

    ~CellSelectionFetcher() override
    {
        // The selection is restored before finished goes out, so receivers find the user's own.
        // finished is emitted even when nothing was picked, then with null, because the toolbar
        // relies on it to drop its entry.
        if (document_)
            document_->viewState().setSelection(saved_);
        emit finished(picked_);
    }

    // The document goes away or is replaced: end without a result and leave it alone.
    void abandon()
    {
        stopWatching();
        document_ = nullptr;
        deleteLater();
    }

signals:
    void finished(const editor::urdf::Element* item);

public slots:
    void cancel()
    {
        stopWatching();
        deleteLater();
    }

private:
    void selectionChanged()
    {
        picked_ = document_ ? document_->viewState().currentElement() : nullptr;
        // The first change ends the wait. Deletion is left to the event loop, so the selection
        // isn't set back in the middle of the view state's own signal.
        stopWatching();
        deleteLater();
    }

    void stopWatching()
    {
        if (document_)
            disconnect(&document_->viewState(), nullptr, this, nullptr);
    }

    const urdf::Element* picked_ = nullptr;
    QPointer<Document> document_;
    QList<tamsor::ProjectItem*> saved_;
};

Eigen::Vector3d unitOf(HelpersToolbar::PickAxis axis)
{
    switch (axis) {
    case HelpersToolbar::X:
        return Eigen::Vector3d::UnitX();
    case HelpersToolbar::Y:
        return Eigen::Vector3d::UnitY();
    case HelpersToolbar::Z:
        return Eigen::Vector3d::UnitZ();
    default:
        return Eigen::Vector3d::Zero();
    }
}

} // namespace

// --- global poses

GlobalTransformFactory::GlobalTransformFactory(const rm::State& state) : state_(std::make_unique<rm::State>(state)) {}

GlobalTransformFactory::~GlobalTransformFactory() = default;

Eigen::Isometry3d GlobalTransformFactory::transformOf(const urdf::Element& element)
{
    // Reset for each element: the visits to links, groups and measurements leave it alone when
    // they find no link in the model, and the result is then identity.
    transform_ = Eigen::Isometry3d::Identity();
    element.accept(static_cast<urdf::Visitor&>(*this));
    return transform_;
}

void GlobalTransformFactory::visit(const urdf::Link& link)
{
    if (link.modelLink())
        transform_ = state_->linkTransform(link.modelLink());
}

void GlobalTransformFactory::visit(const urdf::Body& body)
{
    // Without a link in the model the body's origin counts as its world pose.
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    if (const auto* link = dynamic_cast<const urdf::Link*>(body.parent()); link && link->modelLink())
        pose = state_->linkTransform(link->modelLink());
    transform_ = pose * body.origin();
}

void GlobalTransformFactory::visit(const urdf::Joint& joint)
{
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    if (const urdf::Link* link = joint.parentLink(); link && link->modelLink())
        pose = state_->linkTransform(link->modelLink());
    transform_ = pose * joint.origin();
}

// A group stands where its root link is, not at its tip.
void GlobalTransformFactory::visit(const urdf::Group& group)
{
    if (const urdf::Link* root = group.rootElement(); root && root->modelLink())
        transform_ = state_->linkTransform(root->modelLink());
}

void GlobalTransformFactory::visit(const urdf::Measurement& measurement)
{
    const urdf::Element* holder = measurement.parent();
    while (holder && holder->type() != urdf::ElementType::Link)
        holder = holder->parent();
    // The loop ends on a link or on null, so the static cast holds.
    const auto* link = static_cast<const urdf::Link*>(holder);
    // Without a link holding it a measurement has no world pose of its own.
    if (!link || !link->modelLink())
        return;
    // The measurement is applied to a copy: the link's pose is then the one that belongs to the
    // measurement, and state_ stays as it is for later elements.
    rm::State measured = *state_;
    measurement.applyTo(measured);
    transform_ = measured.linkTransform(link->modelLink()) * measurement.pose;
}

// Gives a turn in world axes, to be multiplied from the left onto rotation, that brings column
// axis towards direction. Without a pinned axis it is the shortest arc: for an unrotated frame,
// axis 0 and direction +Y, 90 degrees about Z. A pinned index outside 0 to 2 means none.
Eigen::Matrix3d pointingRotation(const Eigen::Matrix3d& rotation, int axis, int pinned,
                                 const Eigen::Vector3d& direction)
{
    const Eigen::Vector3d v = rotation.col(axis);
    const Eigen::Quaterniond arc = Eigen::Quaterniond::FromTwoVectors(v, direction);
    Eigen::Matrix3d result = arc.toRotationMatrix();
    if (pinned >= 0 && pinned <= 2) {
        // A turn about the pinned column leaves that column fixed, so the axis comes as near to
        // direction as this one turn allows. Without an angle the shortest arc stays in force.
        const Eigen::Vector3d n = rotation.col(pinned);
        if (const std::optional<double> angle = rm::signedAngle(n, v, direction))
            result = Eigen::AngleAxisd(*angle, n).toRotationMatrix();
    }
    return result;
}

// --- the toolbar

HelpersToolbar::HelpersToolbar(QWidget* parent) : QToolBar(tr("Transform Helpers"), parent)
{
    qRegisterMetaType<editor::HelpersToolbar::PickAxis>();
    pickTransformAction_ = addAction(tr("Pick transform from"));
    connect(pickTransformAction_, &QAction::triggered, this, &HelpersToolbar::pickTransform);
    addSeparator();
    const QString texts[] = {tr("Point X Towards"), tr("Point Y Towards"), tr("Point Z Towards")};
    // The index doubles as the PickAxis value, so this loop and the lookups by X, Y and Z in
    // updateActions rely on those being 0, 1 and 2.
    for (int i = 0; i < 3; ++i) {
        const auto axis = PickAxis(i);
        pointActions_[i] = addAction(texts[i]);
        connect(pointActions_[i], &QAction::triggered, this, [this, axis] { pickAxis(axis); });
        menus_[i] = new QMenu(tr("Global Directions"), this);
        const std::pair<QString, tamsor::Icon> entries[] = {{tr("Global X"), tamsor::Icon::XAxis},
                                                            {tr("Global Y"), tamsor::Icon::YAxis},
                                                            {tr("Global Z"), tamsor::Icon::ZAxis}};
        for (int g = 0; g < 3; ++g) {
            QAction* entry = menus_[i]->addAction(tamsor::icon(entries[g].second), entries[g].first);
            const auto global = PickAxis(g);
            connect(entry, &QAction::triggered, this, [this, axis, global] { pickGlobalAxis(axis, global); });
        }
        pointActions_[i]->setMenu(menus_[i]);
        // The button itself triggers the pick; its arrow opens the menu of global directions.
        if (auto* button = qobject_cast<QToolButton*>(widgetForAction(pointActions_[i])))
            button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    updateActions();
}

HelpersToolbar::~HelpersToolbar()
{
    // Results must not reach a toolbar that is going away.
    for (const auto& [action, fetcher] : pending_) {
        if (fetcher) {
            // Deleting the fetcher emits finished, whose handler would remove entries from
            // pending_ while this loop runs over it.
            disconnect(fetcher, nullptr, this, nullptr);
            delete fetcher;
        }
    }
}

void HelpersToolbar::setDocument(Document* document)
{
    // Setting the same document again keeps waiting picks. Otherwise they are abandoned and don't
    // restore a selection in the old document; their entries leave pending_ later, when the event
    // loop deletes them, so this loop stays valid.
    if (document != document_) {
        for (const auto& [action, fetcher] : pending_) {
            if (auto* waiting = qobject_cast<CellSelectionFetcher*>(fetcher.data()))
                waiting->abandon();
        }
    }
    document_ = document;
    updateActions();
}

bool HelpersToolbar::isPickPending() const
{
    // A pick that was ended still counts until its fetcher has been deleted.
    return std::any_of(pending_.begin(), pending_.end(), [](const auto& entry) { return !entry.second.isNull(); });
}

void HelpersToolbar::updateActions()
{
    pickTransformAction_->setEnabled(document_ != nullptr);
    pickTransformAction_->setIcon(tamsor::icon(tamsor::Icon::Kinematics));
    pointActions_[X]->setIcon(tamsor::icon(tamsor::Icon::PickX));
    pointActions_[Y]->setIcon(tamsor::icon(tamsor::Icon::PickY));
    pointActions_[Z]->setIcon(tamsor::icon(tamsor::Icon::PickZ));
}

// document_ must be set, since the fetcher reads its selection at once. done also runs for picks
// that ended without a result, with null, and has to cope with that.
QObject* HelpersToolbar::startPick(QAction* action, std::function<void(const urdf::Element*)> done)
{
    action->setIcon(tamsor::icon(tamsor::Icon::Cross));
    auto* fetcher = new CellSelectionFetcher(document_, this);
    connect(fetcher, &CellSelectionFetcher::finished, this, [this, fetcher, done](const urdf::Element* item) {
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                      [fetcher](const auto& entry) { return entry.second == fetcher; }),
                       pending_.end());
        // The icons are reset before done runs, because done may put the pin icon on its action.
        updateActions();
        done(item);
    });
    pending_.append({action, fetcher});
    return fetcher;
}

void HelpersToolbar::pickTransform()
{
    if (!document_)
        return;
    // A second trigger of a waiting pick only ends it.
    for (const auto& [action, fetcher] : pending_) {
        if (action == pickTransformAction_ && fetcher) {
            qobject_cast<CellSelectionFetcher*>(fetcher.data())->cancel();
            return;
        }
    }
    startPick(pickTransformAction_, [this](const urdf::Element* item) {
        if (!item || !document_)
            return;
        // The state is read when the pick arrives, so a robot moved in the meantime is taken where
        // it is now.
        emit transformPicked(GlobalTransformFactory(document_->state()).transformOf(*item));
    });
}

void HelpersToolbar::pickAxis(PickAxis theAxis)
{
    if (!document_ || theAxis < X || theAxis > Z)
        return;
    // The frame to turn is the element that is current now, read before the pick changes the
    // selection.
    const urdf::Element* element = document_->viewState().currentElement();
    if (!element)
        return;
    QAction* action = pointActions_[theAxis];
    for (const auto& [started, fetcher] : pending_) {
        if (started == action && fetcher) {
            qobject_cast<CellSelectionFetcher*>(fetcher.data())->cancel();
            return;
        }
    }
    // Triggering the pinned axis again releases the pin and starts no pick.
    if (theAxis == pinnedAxis_) {
        pinnedAxis_ = None;
        updateActions();
        return;
    }
    const Eigen::Isometry3d start = GlobalTransformFactory(document_->state()).transformOf(*element);
    startPick(action, [this, theAxis, start](const urdf::Element* item) {
        if (!item || !document_)
            return;
        const Eigen::Isometry3d target = GlobalTransformFactory(document_->state()).transformOf(*item);
        // Equal positions leave a zero vector instead of dividing by zero.
        Eigen::Vector3d direction = target.translation() - start.translation();
        if (direction.squaredNorm() > 0.0)
            direction /= direction.norm();
        // The pin in force when the pick ends is used, before theAxis replaces it: after pointing
        // X, pointing Y turns about X and keeps X where it was. With no pin, an unrotated start at
        // the origin and a target at (0, 2, 0), direction is (0, 1, 0) and X comes to lie along Y.
        const Eigen::Matrix3d turn = pointingRotation(start.linear(), theAxis, pinnedAxis_, direction);
        Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
        pose.linear() = turn * start.linear();
        pose.translation() = start.translation();
        emit transformPicked(pose);
        pointActions_[theAxis]->setIcon(pinnedIcon());
        pinnedAxis_ = theAxis;
    });
}

void HelpersToolbar::pickGlobalAxis(PickAxis theAxis, PickAxis globalAxis)
{
    if (!document_ || theAxis < X || theAxis > Z)
        return;
    const urdf::Element* element = document_->viewState().currentElement();
    if (!element)
        return;
    const Eigen::Isometry3d start = GlobalTransformFactory(document_->state()).transformOf(*element);
    // The direction is known already, so no second element is awaited. Here too the old pin is
    // used before theAxis replaces it.
    const Eigen::Matrix3d turn = pointingRotation(start.linear(), theAxis, pinnedAxis_, unitOf(globalAxis));
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    pose.linear() = turn * start.linear();
    pose.translation() = start.translation();
    emit transformPicked(pose);
    pinnedAxis_ = theAxis;
}

QIcon HelpersToolbar::pinnedIcon() const
{
    const QIcon pin = tamsor::icon(tamsor::Icon::Pin);
    const QIcon cross = tamsor::icon(tamsor::Icon::Cross);
    QIcon result;
    for (const QSize& size : pin.availableSizes(QIcon::Normal, QIcon::Off)) {
        QPixmap image = pin.pixmap(size, QIcon::Normal, QIcon::Off);
        const int w = image.width();
        const int h = image.height();
        // The half size rounds up while the corner below rounds down, so the cross reaches the
        // edge: a width of 17 gives 9 pixels from 8 on, a width of 24 gives 12 from 12 on.
        const QSize half(int(std::lround(0.5 * w)), int(std::lround(0.5 * h)));
        QPainter painter(&image);
        painter.drawPixmap(w / 2, h / 2, cross.pixmap(half));
        painter.end();
        result.addPixmap(image, QIcon::Normal, QIcon::Off);
    }
    return result;
}

} // namespace editor

#include "helpers_toolbar.moc"

#include "moc_helpers_toolbar.cpp"
