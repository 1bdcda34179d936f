/*
 * Edits a model's properties as a tree of records beside a stack of pages, with one shared form
 * for each kind of record. Selecting another item reads the open form back into the item being
 * left, then loads the new item's record into its form. The records in the tree are therefore the
 * working copy, and modelProperties() assembles the result from them and from the general, JSON
 * and links pages. Tree groups, stacked pages and record kinds are matched by number, so their
 * orders must be changed together. Saving first stores the open form; comparisons with the state
 * taken after loading tell whether anything changed.
 */
#include "modelconfig/model_dialog.h"

#include "modelconfig/model_general_page.h"
#include "modelconfig/model_json_page.h"
#include "modelconfig/model_robot_widget.h"
#include "modelconfig/model_station_widget.h"
#include "modelconfig/model_task_widget.h"
#include "modelconfig/model_tool_widget.h"
#include "modelconfig/reference_links_page.h"

#include "icons/icons.h"

#include <QDialogButtonBox>
#include <QDragMoveEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace editor {

namespace {

const char geometryKey[] = "ModelDialog/Geometry";

// Tree items are not QObjects and have no tr() of their own. The context here must match the one
// in the QT_TRANSLATE_NOOP marks, or the lookup finds no translation.
QString dialogText(const char* text)
{
    return QCoreApplication::translate("editor::ModelDialog", text);
}

// New items: one generator for the whole program, seeded from the system's random source.
template <typename Record>
Record newRecord()
{
    Record record;
    record.uuid = tamsor::newProcessUuid();
    return record;
}

} // namespace

// Sets up a group row from two tables indexed by the enumerator's value, so both must list the
// groups in the order of ModelConfigType. The page numbers are positions in the dialog's page
// stack; the three groups that can grow share page 7, the help page.
ModelConfigTypeItem::ModelConfigTypeItem(ModelConfigType type, QTreeWidget* tree) : QTreeWidgetItem(tree), type(type)
{
    struct Row
    {
        const char* text;
        tamsor::Icon icon;
        const char* singular;
        bool add;
        int page;
    };
    static const Row rows[] = {
        {QT_TRANSLATE_NOOP("editor::ModelDialog", "General"), tamsor::Icon::Information, "", false, 0},
        {QT_TRANSLATE_NOOP("editor::ModelDialog", "Robots"), tamsor::Icon::Robot,
         QT_TRANSLATE_NOOP("editor::ModelDialog", "Robot"), true, 7},
        {QT_TRANSLATE_NOOP("editor::ModelDialog", "Work Stations"), tamsor::Icon::Kinematics,
         QT_TRANSLATE_NOOP("editor::ModelDialog", "Work Station"), true, 7},
        {QT_TRANSLATE_NOOP("editor::ModelDialog", "Tasks"), tamsor::Icon::Gear,
         QT_TRANSLATE_NOOP("editor::ModelDialog", "Task"), true, 7},
        {QT_TRANSLATE_NOOP("editor::ModelDialog", "Custom Properties"), tamsor::Icon::PageEdit, "", false, 5},
        {QT_TRANSLATE_NOOP("editor::ModelDialog", "Reference Links"), tamsor::Icon::Link, "", false, 6}};
    static const char* const helps[] = {
        "",
        QT_TRANSLATE_NOOP("editor::ModelDialog",
                          "<h2>%1</h2><br />Define settings for a robot here by pressing <i>'Add %2'</i>. At least one "
                          "robot is required per work cell. This tells Kestrune Tamsor where your robot is defined in "
                          "URDF."),
        QT_TRANSLATE_NOOP("editor::ModelDialog",
                          "<h2>%1</h2><br />Define settings for a work station here by pressing <i>'Add %2'</i>. Work "
                          "stations are where parts are attached in kestrune tamsor. They can also have active joints, "
                          "which position the parts."),
        QT_TRANSLATE_NOOP("editor::ModelDialog",
                          "<h2>%1</h2><br />Define settings for a planning task by pressing <i>'Add %2'</i>. Tasks "
                          "describe how code generators are invoked, and which active joints are controlled by which "
                          "program."),
        "",
        ""};
    const Row& row = rows[static_cast<int>(type)];
    setText(0, dialogText(row.text));
    setIcon(0, tamsor::icon(row.icon));
    singularName = *row.singular ? dialogText(row.singular) : QString();
    const char* help = helps[static_cast<int>(type)];
    // For the robots, %1 becomes "Robots" and %2 "Robot", so the text names the button as it is
    // labelled, "Add Robot".
    helpText = *help ? dialogText(help).arg(text(0), singularName) : QString();
    addAllowed = row.add;
    pageIndex = row.page;
    // Groups take drops but cannot be dragged, so they keep their places.
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
    addAction = [this] {
        // Plain "type" would name the constructor's parameter, which the lambda does not capture.
        switch (this->type) {
        case ModelConfigType::Robots:
            // The item's constructor attaches it to this group, which then owns it, so the pointer
            // need not be kept.
            new ModelConfigItem(newRecord<tamsor::RobotProps>(), this);
            break;
        case ModelConfigType::WorkStations:
            new ModelConfigItem(newRecord<tamsor::WorkStationProps>(), this);
            break;
        case ModelConfigType::Tasks:
            new ModelConfigItem(newRecord<tamsor::TaskProps>(), this);
            break;
        default:
            break;
        }
    };
}

// Kinds are positions in the record variant: 0 robot, 1 work station, 2 tool, 3 task. A tool fits
// no group, since tools belong below a robot.
bool ModelConfigTypeItem::accepts(const ModelConfigItem* item) const
{
    if (!item)
        return false;
    const std::size_t kind = item->record().index();
    return (type == ModelConfigType::Robots && kind == 0) || (type == ModelConfigType::WorkStations && kind == 1)
           || (type == ModelConfigType::Tasks && kind == 3);
}

ModelConfigItem::ModelConfigItem(ModelRecord record, QTreeWidgetItem* parent) : record_(std::move(record))
{
    // Attached before setName(), which asks the parent for this item's row to number an unnamed
    // item.
    parent->addChild(this);
    // Items can be dragged but not dropped onto, so one record cannot end up inside another by
    // dragging.
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    setName(std::visit([](const auto& props) { return QString::fromStdString(props.name); }, record_));
}

void ModelConfigItem::setName(const QString& name)
{
    std::visit([&name](auto& props) { props.name = name.toStdString(); }, record_);
    static const char* const patterns[] = {
        QT_TRANSLATE_NOOP("editor::ModelDialog", "Robot %1"), QT_TRANSLATE_NOOP("editor::ModelDialog", "Station %1"),
        QT_TRANSLATE_NOOP("editor::ModelDialog", "Tool %1"), QT_TRANSLATE_NOOP("editor::ModelDialog", "Task %1")};
    const int row = parent() ? parent()->indexOfChild(this) : 0;
    // Shown literally: the tree draws item texts as plain text.
    setText(0, name.isEmpty() ? dialogText(patterns[record_.index()]).arg(row + 1) : name);
}

// Copies the form into the record only when the form's class matches the record's kind. Any other
// pairing, a null form included, leaves the record and the tree text as they were, so an item
// cannot turn into another kind.
void ModelConfigItem::readForm(QWidget* form)
{
    if (auto* robot = qobject_cast<ModelRobotWidget*>(form); robot && record_.index() == 0) {
        // The tools live in the robot's children.
        auto props = robot->props();
        props.tools = std::get<0>(record_).tools;
        record_ = props;
    } else if (auto* station = qobject_cast<ModelStationWidget*>(form); station && record_.index() == 1) {
        record_ = station->props();
    } else if (auto* tool = qobject_cast<ModelToolWidget*>(form); tool && record_.index() == 2) {
        record_ = tool->props();
    } else if (auto* task = qobject_cast<ModelTaskWidget*>(form); task && record_.index() == 3) {
        record_ = task->props();
    } else {
        return;
    }
    // The name is already in the record; this call brings the tree text up to date with it.
    setName(std::visit([](const auto& props) { return QString::fromStdString(props.name); }, record_));
}

void ModelConfigItem::loadForm(QWidget* form) const
{
    // The visitor sees each record as a const reference, so its type must be decayed before it is
    // compared. The last branch serves tasks, the one kind left, and a form of the wrong class is
    // not touched.
    std::visit(
        [form](const auto& props) {
            using Record = std::decay_t<decltype(props)>;
            if constexpr (std::is_same_v<Record, tamsor::RobotProps>) {
                if (auto* robot = qobject_cast<ModelRobotWidget*>(form))
                    robot->setProps(props);
            } else if constexpr (std::is_same_v<Record, tamsor::WorkStationProps>) {
                if (auto* station = qobject_cast<ModelStationWidget*>(form))
                    station->setProps(props);
            } else if constexpr (std::is_same_v<Record, tamsor::ToolProps>) {
                if (auto* tool = qobject_cast<ModelToolWidget*>(form))
                    tool->setProps(props);
            } else {
                if (auto* task = qobject_cast<ModelTaskWidget*>(form))
                    task->setProps(props);
            }
        },
        record_);
}

int ModelConfigItem::pageIndex() const
{
    // Indexed by record kind, whose order differs from that of the pages: tools are kind 2 on page
    // 2, but work stations are kind 1 on page 3, because the tool form is added to the stack
    // before the station form.
    static const int pages[] = {1, 3, 2, 4};
    return pages[record_.index()];
}

// Only a robot can have children, and these are tools. The dialog uses the flag to enable its Add
// button and the name to label it.
std::pair<bool, QString> ModelConfigItem::addableChild() const
{
    if (record_.index() == 0)
        return {true, dialogText(QT_TRANSLATE_NOOP("editor::ModelDialog", "Tool"))};
    return {false, QString()};
}

// The form is shared, so its validity concerns this item only while the item's data is still in
// it. Call this before another record is loaded. A widget that is not a ModelForm clears the icon.
void ModelConfigItem::updateIcon(QWidget* form)
{
    const auto* itemForm = qobject_cast<ModelForm*>(form);
    setIcon(0, itemForm && !itemForm->isValid() ? tamsor::icon(tamsor::Icon::Warning) : QIcon());
}

void ModelConfigItem::addItem()
{
    switch (record_.index()) {
    case 0:
        new ModelConfigItem(newRecord<tamsor::ToolProps>(), this);
        break;
    case 2:
        if (parent())
            new ModelConfigItem(newRecord<tamsor::ToolProps>(), parent());
        break;
    case 1:
        if (parent())
            new ModelConfigItem(newRecord<tamsor::WorkStationProps>(), parent());
        break;
    default:
        if (parent())
            new ModelConfigItem(newRecord<tamsor::TaskProps>(), parent());
        break;
    }
}

// Allows a drag over an item of the same kind or over the group that accepts the dragged kind. The
// dragged item is taken to be the tree's current one. Over anything else the move is refused, so a
// task cannot be moved among the robots.
void ModelTreeWidget::dragMoveEvent(QDragMoveEvent* event)
{
    const QPoint position(static_cast<int>(std::lround(event->position().x())),
                          static_cast<int>(std::lround(event->position().y())));
    QTreeWidgetItem* target = itemAt(position);
    const auto* dragged = dynamic_cast<const ModelConfigItem*>(currentItem());
    const auto* targetItem = dynamic_cast<const ModelConfigItem*>(target);
    const auto* targetGroup = dynamic_cast<const ModelConfigTypeItem*>(target);
    if (dragged
        && ((targetItem && targetItem->record().index() == dragged->record().index())
            || (targetGroup && targetGroup->accepts(dragged)))) {
        QTreeWidget::dragMoveEvent(event);
        return;
    }
    // The rectangle tells Qt that the refusal holds for the whole target row; over empty space it
    // is an empty one.
    event->ignore(target ? visualItemRect(target) : QRect());
}

ModelDialog::ModelDialog(const urdf::Project& project, QWidget* parent)
    : QDialog(parent), tree_(new ModelTreeWidget), pages_(new QStackedWidget), help_(new QLabel)
{
    setWindowTitle(tr("Model Configuration"));
    resize(800, 600);
    tree_->setHeaderHidden(true);
    tree_->setDragDropMode(QAbstractItemView::InternalMove);
    // Without flags the root takes no drops, so nothing can land beside the groups at the top
    // level.
    tree_->invisibleRootItem()->setFlags(Qt::NoItemFlags);
    urdf::World* world = project.world();

    // groupNode() finds a group by its enumerator's value, so the calls below must follow the
    // order of ModelConfigType.
    const auto addGroup = [this](ModelConfigType type) {
        auto* node = new ModelConfigTypeItem(type);
        tree_->addTopLevelItem(node);
        groups_.push_back(node);
    };
    // The order of the addWidget() calls fixes the page numbers used by the tree items: 0 general,
    // 1 robot, 2 tool, 3 work station, 4 task, 5 JSON, 6 links and 7 help. A page put in between
    // shifts those after it, and both number tables must follow.
    general_ = new ModelGeneralPage(world, this);
    pages_->addWidget(general_);
    addGroup(ModelConfigType::General);
    robotForm_ = new ModelRobotWidget(world, this);
    pages_->addWidget(robotForm_);
    addGroup(ModelConfigType::Robots);
    // Tools get a page but no group, as they are listed below their robots.
    toolForm_ = new ModelToolWidget(world, this);
    pages_->addWidget(toolForm_);
    stationForm_ = new ModelStationWidget(world, this);
    pages_->addWidget(stationForm_);
    addGroup(ModelConfigType::WorkStations);
    taskForm_ = new ModelTaskWidget(world, this);
    pages_->addWidget(taskForm_);
    addGroup(ModelConfigType::Tasks);
    jsonPage_ = new ModelJsonPage(world, this);
    pages_->addWidget(jsonPage_);
    addGroup(ModelConfigType::CustomProperties);
    linksPage_ = new ModelReferenceLinksPage(world, this);
    pages_->addWidget(linksPage_);
    addGroup(ModelConfigType::ReferenceLinks);
    auto* helpPage = new QWidget(this);
    auto* helpLayout = new QVBoxLayout(helpPage);
    help_->setWordWrap(true);
    help_->setText(tr("Select an item to configure the cell model"));
    helpLayout->addWidget(help_);
    helpLayout->addStretch();
    pages_->addWidget(helpPage);

    groups_.front()->setSelected(true);
    add_ = new QToolButton;
    add_->setText(tr("Add"));
    add_->setIcon(tamsor::icon(tamsor::Icon::Add));
    add_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    remove_ = new QToolButton;
    remove_->setText(tr("Remove"));
    remove_->setIcon(tamsor::icon(tamsor::Icon::Remove));
    remove_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(tree_);
    left->addLayout(buttons);
    auto* row = new QHBoxLayout;
    row->addLayout(left, 0);
    row->addWidget(pages_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    layout->addWidget(box);

    // The search covers all descendants, so it still finds forms that the page stack has taken
    // over as its children. It must run after the pages are created, or their name changes would
    // not reach the tree.
    for (ModelForm* form : findChildren<ModelForm*>())
        connect(form, &ModelForm::nameChanged, this, &ModelDialog::currentNameChanged);
    connect(tree_, &QTreeWidget::currentItemChanged, this, &ModelDialog::currentItemChanged);
    connect(add_, &QToolButton::clicked, this, &ModelDialog::addClicked);
    connect(remove_, &QToolButton::clicked, this, &ModelDialog::removeClicked);
    connect(box, &QDialogButtonBox::accepted, this, &ModelDialog::onSubmit);
    connect(box, &QDialogButtonBox::rejected, this, &ModelDialog::reject);

    // On the first run there is no stored value; the empty array is rejected and the size set
    // above stays.
    restoreGeometry(QSettings().value(QString::fromLatin1(geometryKey)).toByteArray());
    // finished is emitted for Save and Cancel alike, so the geometry is kept either way.
    connect(this, &QDialog::finished, this, &ModelDialog::storeGeometry);
    loadModel(project);
}

ModelConfigTypeItem* ModelDialog::groupNode(ModelConfigType type) const
{
    return groups_[static_cast<std::size_t>(type)];
}

// Fills the pages and the tree from the project; without a model, default properties are shown.
// The groups and pages must exist by then, so the constructor calls this last.
void ModelDialog::loadModel(const urdf::Project& project)
{
    const urdf::Model* model = project.model();
    const tamsor::ModelProperties properties = model ? model->properties : tamsor::ModelProperties();
    general_->setProperties(properties);
    if (model)
        general_->setPreviewImage(*model);
    jsonPage_->setJson(properties.unknownMembers);
    linksPage_->setReferenceLinks(properties.referenceLinks);
    vision_ = properties.vision;
    for (const tamsor::RobotProps& robot : properties.robots) {
        auto* item = new ModelConfigItem(robot, groupNode(ModelConfigType::Robots));
        // Each tool becomes a child item of its robot, and from here on the children count, not
        // the list inside the robot's record.
        for (const tamsor::ToolProps& tool : robot.tools)
            new ModelConfigItem(tool, item);
    }
    for (const tamsor::WorkStationProps& station : properties.stations)
        new ModelConfigItem(station, groupNode(ModelConfigType::WorkStations));
    for (const tamsor::TaskProps& task : properties.tasks)
        new ModelConfigItem(task, groupNode(ModelConfigType::Tasks));
    pages_->setCurrentIndex(0);
    tree_->expandAll();
    // The starting state is read back through the same functions that later give the result,
    // rather than copied from the project. Entries that modelProperties() derives itself, such as
    // the robot names by group, then do not count as changes.
    loadedProperties_ = modelProperties();
    loadedPreview_ = previewImage();
}

// Assembles the properties from the pages and, in row order, from the tree, so dragging items
// changes the order of the lists. Item records hold only what readForm() has stored: edits in an
// item's open form are missing until the selection changes or onSubmit() runs.
tamsor::ModelProperties ModelDialog::modelProperties() const
{
    tamsor::ModelProperties properties = general_->properties();
    properties.unknownMembers = jsonPage_->json();
    properties.referenceLinks = linksPage_->referenceLinks();
    // Not edited here; carried through unchanged.
    properties.vision = vision_;
    const QTreeWidgetItem* robots = groupNode(ModelConfigType::Robots);
    for (int row = 0; row < robots->childCount(); ++row) {
        const auto* item = dynamic_cast<const ModelConfigItem*>(robots->child(row));
        if (!item || item->record().index() != 0)
            continue;
        tamsor::RobotProps robot = std::get<0>(item->record());
        // Names are filed by joint group. Robots go first, so a work station whose positioner
        // group equals a robot's group replaces that robot's name.
        properties.robotNames[robot.manipulatorGroup] = robot.name;
        // The copy still carries the list it was loaded with; without clearing it, the tools would
        // appear twice.
        robot.tools.clear();
        for (int toolRow = 0; toolRow < item->childCount(); ++toolRow)
            if (const auto* tool = dynamic_cast<const ModelConfigItem*>(item->child(toolRow));
                tool && tool->record().index() == 2)
                robot.tools.push_back(std::get<2>(tool->record()));
        properties.robots.push_back(std::move(robot));
    }
    const QTreeWidgetItem* stations = groupNode(ModelConfigType::WorkStations);
    for (int row = 0; row < stations->childCount(); ++row) {
        const auto* item = dynamic_cast<const ModelConfigItem*>(stations->child(row));
        if (!item || item->record().index() != 1)
            continue;
        const tamsor::WorkStationProps& station = std::get<1>(item->record());
        // A work station without a positioner group has no key to file its name under and adds
        // only itself.
        if (station.positionerGroup)
            properties.robotNames[*station.positionerGroup] = station.name;
        properties.stations.push_back(station);
    }
    const QTreeWidgetItem* tasks = groupNode(ModelConfigType::Tasks);
    for (int row = 0; row < tasks->childCount(); ++row)
        if (const auto* item = dynamic_cast<const ModelConfigItem*>(tasks->child(row));
            item && item->record().index() == 3)
            properties.tasks.push_back(std::get<3>(item->record()));
    return properties;
}

urdf::PreviewImage ModelDialog::previewImage() const
{
    return general_->previewImage();
}

bool ModelDialog::propertiesChanged() const
{
    // Compares whole property sets, so an edit that was undone by hand does not count as a change.
    return modelProperties() != loadedProperties_;
}

bool ModelDialog::previewChanged() const
{
    const urdf::PreviewImage preview = previewImage();
    // Matrices of two sizes do not compare.
    return preview.rows() != loadedPreview_.rows() || preview.cols() != loadedPreview_.cols()
           || preview != loadedPreview_;
}

void ModelDialog::currentNameChanged(const QString& name)
{
    // Updates the tree while the user types, before the form is read back. With a group row
    // selected the cast gives null, and the name is ignored.
    if (auto* item = dynamic_cast<ModelConfigItem*>(tree_->currentItem()))
        item->setName(name);
}

// Moves the editor from one item to another. The order matters: the page on show still belongs to
// the item being left, so it must be read and checked before the page is switched or another
// record is loaded into a shared form. Without a current item it stops early and reads nothing
// back.
void ModelDialog::currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    remove_->setEnabled(false);
    if (!current)
        return;
    if (auto* left = dynamic_cast<ModelConfigItem*>(previous)) {
        left->readForm(pages_->currentWidget());
        left->updateIcon(pages_->currentWidget());
    }
    if (auto* item = dynamic_cast<ModelConfigItem*>(current)) {
        pages_->setCurrentIndex(item->pageIndex());
        // Comes after readForm(), so the lists include the edits just stored, and before
        // loadForm(), so the form has the current robots and work stations when the record
        // arrives.
        updateAvailableItems();
        remove_->setEnabled(true);
        const auto [allowed, child] = item->addableChild();
        add_->setEnabled(allowed);
        if (allowed)
            add_->setText(tr("Add %1").arg(child));
        item->loadForm(pages_->currentWidget());
    } else if (auto* node = dynamic_cast<ModelConfigTypeItem*>(current)) {
        add_->setEnabled(node->addAllowed);
        add_->setText(tr("Add %1").arg(node->singularName));
        help_->setText(node->helpText);
        pages_->setCurrentIndex(node->pageIndex);
    }
}

void ModelDialog::addClicked()
{
    QTreeWidgetItem* current = tree_->currentItem();
    if (!current)
        return;
    if (auto* item = dynamic_cast<ModelConfigItem*>(current))
        item->addItem();
    else if (auto* node = dynamic_cast<ModelConfigTypeItem*>(current))
        node->addAction();
    if (current->childCount() > 0) {
        current->setExpanded(true);
        // A new child is appended, so it is the last one: with two robots present, the third gets
        // index 2. Making it current runs currentItemChanged(), which stores the open form and
        // loads the new record.
        tree_->setCurrentItem(current->child(current->childCount() - 1));
    }
}

void ModelDialog::removeClicked()
{
    QTreeWidgetItem* current = tree_->currentItem();
    if (!current || !dynamic_cast<ModelConfigItem*>(current) || !current->parent())
        return;
    // The removed item's form is not read back.
    QTreeWidgetItem* parent = current->parent();
    const int row = parent->indexOfChild(current);
    // Chosen while the item still exists. Of rows A, B and C, removing B leads to C, removing C
    // leads to B, and removing an only child leads to its parent.
    QTreeWidgetItem* next = row + 1 < parent->childCount() ? parent->child(row + 1)
                            : row > 0                      ? parent->child(row - 1)
                                                           : parent;
    {
        // Clearing the current item and deleting it would otherwise emit currentItemChanged in the
        // middle of the removal. With the tree silenced and its current item null, the later
        // setCurrentItem() reports no previous item, so the handler never receives the deleted
        // pointer.
        const QSignalBlocker blocker(tree_);
        tree_->setCurrentItem(nullptr);
        // Deleting an item also deletes its children, so a robot takes its tools with it.
        delete current;
    }
    tree_->setCurrentItem(next);
}

// Passes the forms the robots and work stations as the tree now holds them, so what they know of
// other items follows additions, removals and renames.
void ModelDialog::updateAvailableItems()
{
    const tamsor::ModelProperties properties = modelProperties();
    stationForm_->setRobots(properties.robots);
    stationForm_->setStations(properties.stations);
    taskForm_->setRobots(properties.robots);
    taskForm_->setStations(properties.stations);
    robotForm_->setRobots(properties.robots);
}

void ModelDialog::onSubmit()
{
    QTreeWidgetItem* current = tree_->currentItem();
    // Passing the same item as both arguments stores the open form in its record and then loads it
    // again. Without this, edits made since the last change of selection would be missing from
    // modelProperties() once the dialog is accepted.
    currentItemChanged(current, current);
    accept();
}

void ModelDialog::storeGeometry() const
{
    QSettings().setValue(QString::fromLatin1(geometryKey), QDialog::saveGeometry());
}

} // namespace editor

#include "moc_model_dialog.cpp"
