/*
 * Offers entries that add elements to the cell, a search box and a filter pop-up, all working on
 * the document given to setDocument. Triggering an add entry makes an operation object that visits
 * the selected elements, puts the new ones into the document inside one undo macro and then
 * selects what it recorded. That new selection comes back through selectionChanged, which enables
 * the entries by the kinds of elements selected and decides which of them the main Add button
 * stands for. With no document the toolbar is disabled and the add slots return at once.
 */
#include "panels/urdf_toolbar.h"

#include "document/document.h"
#include "document/undo_commands.h"
#include "models/view_state.h"
#include "widgets/element_selector.h"
#include "widgets/filter_world_widget.h"

#include "cell/body.h"
#include "cell/project.h"
#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/mimic.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "icons/icons.h"

#include "rm/geometry/shape.h"
#include "rm/model/body.h"
#include "rm/model/state.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QMenu>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <cctype>

namespace editor {

namespace {

// The text is looked up under this fixed context; without a translation it comes back unchanged.
QString operationText(const char* text)
{
    return QCoreApplication::translate("Urdf Operations", text);
}

// Tells whether a number follows the underscore: optional spaces, an optional sign, then at least
// one digit. Reading stops at the first character that is not a digit and the rest is ignored, so
// "_12" and "_2b" both count, while "_" and "_b2" do not.
bool numericSuffix(const std::string& name, std::size_t underscore)
{
    std::size_t i = underscore + 1;
    // The cast is needed because the character functions are undefined for negative char values,
    // which bytes outside ASCII can have.
    while (i < name.size() && std::isspace(static_cast<unsigned char>(name[i])))
        ++i;
    if (i < name.size() && (name[i] == '+' || name[i] == '-'))
        ++i;
    if (i >= name.size() || !std::isdigit(static_cast<unsigned char>(name[i])))
        return false;
    // The limit is tested after every digit, so the value is at most 4294967295 before the next
    // multiplication and cannot overflow 64 bits. A suffix "_4294967296" is over the limit and
    // stays part of the name.
    std::uint64_t value = 0;
    for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i) {
        value = value * 10 + static_cast<std::uint64_t>(name[i] - '0');
        if (value > 4294967295u)
            return false;
    }
    return true;
}

std::string base(const urdf::Element* element)
{
    return elementBaseName(element->name());
}

// Callers take null to mean that there is no link to add to, and then add nothing.
urdf::Link* parentLink(const urdf::Element* element)
{
    return element->parent() ? urdf::elementAs<urdf::Link>(element->parent()) : nullptr;
}

} // namespace

// Works on its own copy and cuts one part per round, so it ends at the latest when no underscore
// is left. "arm_link_2" loses "_2", then "_link", and gives "arm". "arm_" is kept as it is, and a
// bare "_link" gives an empty string.
std::string elementBaseName(std::string name)
{
    for (;;) {
        const std::size_t underscore = name.rfind('_');
        if (underscore == std::string::npos)
            return name;
        const std::string suffix = name.substr(underscore);
        if (!numericSuffix(name, underscore) && suffix != "_link" && suffix != "_joint" && suffix != "_group")
            return name;
        name.resize(underscore);
    }
}

// Returns false with nothing recorded if there is no parent or the document refuses the element;
// the element is then destroyed, so a caller must not use a raw pointer it kept. Callers pass
// record as false when something other than the added element should be selected, or when they
// record it themselves.
bool UrdfToolbar::UrdfOperation::append(std::unique_ptr<urdf::Element> element, urdf::Element* parent, bool record)
{
    urdf::Element* added = element.get();
    if (!parent || !document().addElement(element, parent, -1))
        return false;
    if (record)
        created.append(added);
    return true;
}

// The order is fixed: prepare runs before the macro opens; noSelection, the visits and finish run
// inside it, so their changes are undone together. If nothing was recorded, the selection ends up
// empty.
void UrdfToolbar::UrdfOperation::run(const QList<urdf::Element*>& selection)
{
    prepare(selection);
    QUndoStack* stack = document().undoStack();
    // Position of the macro about to be made: with index 3 here, endMacro leaves the index at 4
    // and the macro is command(3).
    const int before = stack->index();
    stack->beginMacro(operationText("Batch URDF Operation"));
    if (selection.isEmpty())
        noSelection();
    for (urdf::Element* element : selection)
        element->accept(*this);
    finish();
    stack->endMacro();
    // A run that changed nothing leaves no empty step behind.
    if (stack->index() == before + 1 && stack->command(before)->childCount() == 0) {
        // The stack deletes an obsolete command when it is undone, so undo here removes the step
        // instead of leaving it to be redone. The cast is needed because the stack hands out its
        // commands as const.
        const_cast<QUndoCommand*>(stack->command(before))->setObsolete(true);
        stack->undo();
    }
    // Copied element by element because the view state takes a list of the base item type.
    QList<tamsor::ProjectItem*> items;
    for (urdf::Element* element : std::as_const(created))
        items.append(element);
    document().viewState().setSelection(items);
}

// A new link goes in together with a joint above it, except under the world or under a joint that
// has no child link yet. Bodies and groups pass the work on to their link or tip link.
class UrdfToolbar::AddLink : public UrdfOperation
{
public:
    using UrdfOperation::UrdfOperation;

    void noSelection() override { append(std::make_unique<urdf::Link>("link"), document().project()->world()); }
    void visit(urdf::Link& link) override
    {
        // The link is hung under the joint before the joint enters the document, so one addition
        // brings in both. For a link "arm_link" the names start as "arm_joint" and "arm_link".
        auto joint = std::make_unique<urdf::Joint>(base(&link) + "_joint");
        urdf::Link* child = joint->addChild(std::make_unique<urdf::Link>(base(&link) + "_link"));
        // The joint is left unrecorded and the new link recorded instead, so the link becomes
        // selected and running the entry again lengthens the chain.
        if (append(std::move(joint), &link, false) && child)
            created.append(child);
    }
    void visit(urdf::Joint& joint) override
    {
        // A joint that already leads to a link gets no second one; the link above the joint gets a
        // new branch instead.
        if (!joint.firstChildLink())
            append(std::make_unique<urdf::Link>(base(&joint) + "_link"), &joint);
        else if (urdf::Link* link = parentLink(&joint))
            visit(*link);
    }
    void visit(urdf::Body& body) override
    {
        if (urdf::Link* link = parentLink(&body))
            visit(*link);
    }
    void visit(urdf::Group& group) override
    {
        if (urdf::Link* tip = group.tipLink())
            visit(*tip);
    }
};

// For a group, the joint goes under the tip link and also joins the group's members.
class UrdfToolbar::AddJoint : public UrdfOperation
{
public:
    using UrdfOperation::UrdfOperation;

    void visit(urdf::Link& link) override { append(std::make_unique<urdf::Joint>(base(&link) + "_joint"), &link); }
    void visit(urdf::Body& body) override
    {
        if (urdf::Link* link = parentLink(&body))
            visit(*link);
    }
    void visit(urdf::Group& group) override
    {
        urdf::Link* tip = group.tipLink();
        // Checked before the inner macro opens, so that each beginMacro is matched by its
        // endMacro.
        if (!tip)
            return;
        QUndoStack* stack = document().undoStack();
        stack->beginMacro(operationText("Add new joint to joint group"));
        auto joint = std::make_unique<urdf::Joint>(base(&group) + "_joint");
        urdf::Joint* added = joint.get();
        const bool taken = append(std::move(joint), tip, false);
        if (taken) {
            // The whole member list is handed over, so it starts from the present members; passing
            // the new joint alone would leave the others out.
            std::vector<urdf::Element*> members = group.elements();
            members.push_back(added);
            document().setGroupElements(&group, members);
        }
        stack->endMacro();
        if (taken)
            created.append(added);
    }
};

// Each visit adds one body, so selecting a link along with one of its bodies adds two to that
// link.
class UrdfToolbar::AddBody : public UrdfOperation
{
public:
    using UrdfOperation::UrdfOperation;

    void visit(urdf::Link& link) override
    {
        auto record = std::make_unique<rm::Body>(nullptr, Eigen::Isometry3d::Identity());
        append(std::make_unique<urdf::Body>(urdf::Body::Collision, std::move(record)), &link);
    }
    void visit(urdf::Body& body) override
    {
        if (urdf::Link* link = parentLink(&body))
            visit(*link);
    }
};

// The visits only collect; finish then makes a single group, however many elements are selected.
// As finish also runs for an empty selection, that gives a group without members.
class UrdfToolbar::AddGroup : public UrdfOperation
{
public:
    using UrdfOperation::UrdfOperation;

    void visit(urdf::Joint& joint) override { members.insert(&joint); }
    void visit(urdf::Link& link) override { members.insert(&link); }
    void visit(urdf::Group& group) override { members.insert(&group); }
    void visit(urdf::Body& body) override
    {
        if (urdf::Link* link = parentLink(&body))
            members.insert(link);
    }
    void finish() override
    {
        // Filled before it enters the document, so one addition brings the group in with its
        // members.
        auto group = std::make_unique<urdf::Group>("group");
        for (urdf::Element* member : std::as_const(members))
            group->addElement(member);
        append(std::move(group), document().project()->world());
    }

    // As a set it takes a link once even if the link and several of its bodies are selected. Its
    // iteration order is unspecified, so members need not follow the selection order.
    QSet<urdf::Element*> members;
};

// A selected state passes the work to its group, so the new state becomes its sibling.
class UrdfToolbar::AddGroupState : public UrdfOperation
{
public:
    using UrdfOperation::UrdfOperation;

    void visit(urdf::Group& group) override
    {
        QUndoStack* stack = document().undoStack();
        stack->beginMacro(operationText("Add State to Group"));
        auto state = std::make_unique<urdf::GroupState>(base(&group) + "_state");
        urdf::GroupState* added = state.get();
        // The state must be in the group before values are pushed for it; undoing the macro runs
        // in reverse and takes the values back first.
        if (append(std::move(state), &group)) {
            for (const urdf::Joint* joint : group.getJoints()) {
                const std::int32_t type = joint->jointType();
                // Other joint types get no value: a group with one revolute, one prismatic and one
                // other joint pushes two commands.
                if (type == urdf::JointType::Revolute || type == urdf::JointType::Prismatic)
                    stack->push(new SetGroupStateValue(&document(), added, joint, 0.0, true));
            }
        }
        stack->endMacro();
    }
    void visit(urdf::GroupState& state) override
    {
        if (urdf::Group* group = state.group())
            visit(*group);
    }
};

class UrdfToolbar::AddMimic : public UrdfOperation
{
public:
    using UrdfOperation::UrdfOperation;

    void visit(urdf::Joint& joint) override
    {
        auto mimic = std::make_unique<urdf::Mimic>();
        mimic->setExpression("0.0");
        // A joint holds one mimic; a refused one is dropped here.
        append(std::move(mimic), &joint);
    }
};

// A selected body hands over to its parent through accept, so a parent that is a link ends up in
// the visit above.
class UrdfToolbar::AddCalibration : public UrdfOperation
{
public:
    using UrdfOperation::UrdfOperation;

    void visit(urdf::Link& link) override
    {
        append(std::make_unique<urdf::Calibration>(base(&link) + "_calibration"), &link);
    }
    void visit(urdf::Body& body) override
    {
        if (body.parent())
            body.parent()->accept(*this);
    }
};

// Takes a snapshot of the current joint positions for the calibration. The base name keeps
// "_calibration", so "arm_calibration" leads to "arm_calibration_sample".
class UrdfToolbar::AddMeasurement : public UrdfOperation
{
public:
    using UrdfOperation::UrdfOperation;

    void visit(urdf::Calibration& calibration) override
    {
        auto measurement = std::make_unique<urdf::Measurement>(base(&calibration) + "_sample");
        measurement->radius = 10.0;
        const rm::State& state = document().state();
        // Walks from the calibration up to the root, so only joints on that path are stored and
        // those on other branches are left out.
        for (const urdf::Element* up = calibration.parent(); up; up = up->parent()) {
            const auto* joint = dynamic_cast<const urdf::Joint*>(up);
            if (!joint)
                continue;
            const std::int32_t type = joint->jointType();
            if (type != urdf::JointType::Revolute && type != urdf::JointType::Prismatic)
                continue;
            // Index 0 is enough because revolute and prismatic joints have a single position.
            measurement->jointValues.emplace(urdf::ref::Base(joint), state.jointPositions(joint->modelJoint())[0]);
        }
        append(std::move(measurement), &calibration);
    }
    void visit(urdf::Measurement& measurement) override
    {
        if (measurement.parent())
            measurement.parent()->accept(*this);
    }
};

// Ends with setDocument(nullptr), so the toolbar starts disabled until it is given a document.
UrdfToolbar::UrdfToolbar(QWidget* parent) : QToolBar(tr("Edit"), parent)
{
    searchBox = new ElementSelector(this);
    filterWidget = new FilterWorldWidget(this);
    addMenu = new QMenu(this);

    // The number stored with an entry is a mask of element type bits, which selectionChanged tests
    // against the selection. A new entry without one would stay disabled.
    const auto entry = [this](tamsor::Icon icon, const QString& text, unsigned mask) {
        QAction* action = addMenu->addAction(tamsor::icon(icon), text);
        action->setData(mask);
        return action;
    };
    addLinkAction = entry(tamsor::Icon::AddLink, tr("Add a &Link"), 19);
    addJointAction = entry(tamsor::Icon::AddJoint, tr("Add a &Joint"), 2);
    addBodyAction = entry(tamsor::Icon::AddBody, tr("Add a &Body"), 34);
    addMenu->addSeparator();
    addGroupAction = entry(tamsor::Icon::AddJointGroup, tr("Add a &Group"), 23);
    addGroupStateAction = entry(tamsor::Icon::AddGroupState, tr("Add a Group &State"), 4);
    addMenu->addSeparator();
    addMimicAction = entry(tamsor::Icon::ChainAdd, tr("Add Joint &Mimic"), 1);
    addCalibrationAction = entry(tamsor::Icon::TargetAdd, tr("Add a Cell Calibration"), 2);
    addMeasurementAction = entry(tamsor::Icon::RulerAdd, tr("Add a Calibration Measurement"), 768);

    addAction = new QAction(tr("&Add"), this);
    // The member named addAction hides the inherited function, so the call has to name the base
    // class.
    QToolBar::addAction(addAction);
    addSeparator();
    addWidget(searchBox);
    addSeparator();

    auto* filterMenu = new QMenu(this);
    auto* filterLayout = new QVBoxLayout(filterMenu);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the pop-up the widget's parent in place of the toolbar.
    filterLayout->addWidget(filterWidget);
    filterAction = new QAction(tamsor::icon(tamsor::Icon::FunnelSymbolic), tr("&Filter"), this);
    filterAction->setMenu(filterMenu);
    QToolBar::addAction(filterAction);
    addAction->setMenu(addMenu);

    searchBox->addAction(tamsor::icon(tamsor::Icon::MagnifyingGlass), QLineEdit::LeadingPosition);
    // The button exists only once the action is in the toolbar, so this comes after the addAction
    // calls. Clicking Add runs the action and its arrow opens the menu, whereas the filter button
    // opens its pop-up at once.
    if (auto* button = qobject_cast<QToolButton*>(widgetForAction(addAction)))
        button->setPopupMode(QToolButton::MenuButtonPopup);
    if (auto* button = qobject_cast<QToolButton*>(widgetForAction(filterAction)))
        button->setPopupMode(QToolButton::InstantPopup);

    updateKeybinds(resolveKeybinds(QVariant()));

    // Connected before the slots below because receivers run in connection order: the run changes
    // the selection, and selectionChanged must then already see this entry as the last one used.
    for (QAction* action : addMenu->actions())
        connect(action, &QAction::triggered, this, [this, action] { lastAddAction = action; });
    connect(addLinkAction, &QAction::triggered, this, &UrdfToolbar::addLink);
    connect(addJointAction, &QAction::triggered, this, &UrdfToolbar::addJoint);
    connect(addBodyAction, &QAction::triggered, this, &UrdfToolbar::addBody);
    connect(addGroupAction, &QAction::triggered, this, &UrdfToolbar::addJointGroup);
    connect(addGroupStateAction, &QAction::triggered, this, &UrdfToolbar::addGroupState);
    connect(addMimicAction, &QAction::triggered, this, &UrdfToolbar::addMimic);
    connect(addCalibrationAction, &QAction::triggered, this, &UrdfToolbar::addCalibration);
    connect(addMeasurementAction, &QAction::triggered, this, &UrdfToolbar::addMeasurement);
    setDocument(nullptr);
}

void UrdfToolbar::setDocument(Document* newDocument)
{
    // One of these connections starts at the search box, which outlives a change of document; left
    // in place, it would make each pick run once more per document set.
    for (const QMetaObject::Connection& connection : std::as_const(documentConnections_))
        disconnect(connection);
    documentConnections_.clear();
    document = newDocument;
    setEnabled(document != nullptr);
    if (!document) {
        // Lets go of the previous document's model, since the box stays on without a document.
        searchBox->setSourceModel(nullptr);
        return;
    }
    searchBox->setSourceModel(document->worldModel());
    // Brings the entries in line with the selection the document already has; the signal reports
    // only later changes.
    selectionChanged();
    documentConnections_ = {
        connect(&document->viewState(), &ViewState::selectionChanged, this, &UrdfToolbar::selectionChanged),
        connect(searchBox, &ElementSelector::selectedItemChanged, this, &UrdfToolbar::selectSearchResult)};
}

// The operation lives for one run, so its list of created elements starts empty each time. The
// slots are public and do not look at whether their entry is enabled; the visits decide what
// happens. The document check is needed because operations dereference it freely.
template <typename Operation>
void UrdfToolbar::runOperation()
{
    if (!document)
        return;
    Operation operation(this);
    operation.run(document->viewState().selection());
}

void UrdfToolbar::addLink()
{
    runOperation<AddLink>();
}

void UrdfToolbar::addJoint()
{
    runOperation<AddJoint>();
}

void UrdfToolbar::addJointGroup()
{
    runOperation<AddGroup>();
}

void UrdfToolbar::addGroupState()
{
    runOperation<AddGroupState>();
}

void UrdfToolbar::addBody()
{
    runOperation<AddBody>();
}

void UrdfToolbar::addMimic()
{
    runOperation<AddMimic>();
}

void UrdfToolbar::addMeasurement()
{
    runOperation<AddMeasurement>();
}

void UrdfToolbar::addCalibration()
{
    runOperation<AddCalibration>();
}

void UrdfToolbar::selectionChanged()
{
    if (!document)
        return;
    const QList<urdf::Element*> selection = document->viewState().selection();
    // With nothing selected the world counts as the selected element, which enables the entries
    // that can add to it.
    unsigned offered = selection.isEmpty() ? urdf::ElementType::World : 0;
    int groups = 0;
    int links = 0;
    int joints = 0;
    for (const urdf::Element* element : selection) {
        offered |= static_cast<unsigned>(element->type());
        groups += element->type() == urdf::ElementType::Group;
        links += element->type() == urdf::ElementType::Link;
        joints += element->type() == urdf::ElementType::Joint;
    }
    QList<QAction*> candidates = addMenu->actions();
    // One matching kind is enough: selected types with bits 1 and 2 give 3, so mask 34 (32 + 2) is
    // on and mask 4 is off. Separators carry no data, read as 0, and are therefore disabled and
    // dropped below.
    for (QAction* action : std::as_const(candidates))
        action->setEnabled((action->data().toUInt() & offered) != 0);
    // Swaps the entry with the first one. Later calls override earlier ones, so the order below is
    // a ranking: last used entry, then group, then group state.
    const auto toFront = [&](QAction* action) {
        const qsizetype at = candidates.indexOf(action);
        if (at > 0)
            candidates.swapItemsAt(0, at);
    };
    if (lastAddAction)
        toFront(lastAddAction);
    if (groups > 2 || joints > 1)
        toFront(addGroupAction);
    if (groups == 1 && links == 0 && joints == 0)
        toFront(addGroupStateAction);
    // Done after the ranking, so a favoured entry that is disabled gives way to the first enabled
    // one left.
    candidates.removeIf([](const QAction* action) { return !action->isEnabled(); });
    if (candidates.isEmpty()) {
        addAction->setEnabled(false);
        return;
    }
    QAction* preferred = candidates.first();
    addAction->setEnabled(true);
    addAction->setIcon(preferred->icon());
    addAction->setText(preferred->text());
    // Without this the entry chosen earlier would fire as well and add its own element. It cuts
    // every receiver of this signal, so other code cannot keep a connection to it.
    disconnect(addAction, &QAction::triggered, nullptr, nullptr);
    // Triggers the menu entry and not its slot, so the click is also remembered in lastAddAction.
    connect(addAction, &QAction::triggered, preferred, &QAction::trigger);
}

void UrdfToolbar::updateKeybinds(const std::map<ShortcutAction, QString>& keybinds)
{
    // A missing binding gives an empty sequence, which clears any earlier key.
    const auto found = keybinds.find(ShortcutAction::AddElement);
    addAction->setShortcut(QKeySequence(found != keybinds.end() ? found->second : QString(), QKeySequence::NativeText));
    addAction->setShortcutContext(Qt::WindowShortcut);
}

void UrdfToolbar::selectSearchResult()
{
    urdf::Element* element = searchBox->currentElement();
    if (!element || !document)
        return;
    // Picking the world clears the selection, which selectionChanged in turn treats as the world.
    if (element == document->project()->world()) {
        document->viewState().setSelection({});
        return;
    }
    document->viewState().setSelection({element});
    // The list of the picked text would otherwise stay open over the emptied box.
    searchBox->elementCompleter()->popup()->hide();
    searchBox->clear();
    // Return in the list reaches the box before the list puts the picked entry into it: empty it
    // again once that is done.
    QTimer::singleShot(0, searchBox, [box = searchBox] { box->clear(); });
}

} // namespace editor

#include "moc_urdf_toolbar.cpp"
