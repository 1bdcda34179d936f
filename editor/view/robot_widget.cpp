#include "view/robot_widget.h"

#include "cell/group.h"
#include "cell/joint.h"
#include "cell/mimic.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "document/document.h"
#include "document/undo_commands.h"
#include "document/undo_macro.h"
#include "models/element_display.h"
#include "models/urdf_list_filter_model.h"
#include "models/world_filter.h"
#include "models/world_model.h"

#include "icons/icons.h"
#include "itemmodels/list_proxy_model.h"
#include "units/units.h"
#include "widgets/editable_label.h"
#include "widgets/finished_values.h"
#include "widgets/hinted_scroll_area.h"
#include "widgets/slider_spin_sync.h"

#include "rm/model/joint.h"
#include "rm/model/state.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardItemModel>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace editor {

namespace {

const QString kShowMimicsKey = QStringLiteral("showMimics");
// Shorter, one pixel of a drag sweeps a degree or more of a typical joint.
constexpr int kMinimumSliderWidth = 80;
// The names get their room before the panel narrows them: a robot's joint names (shoulder_lift,
// wrist_3) read whole, so that rows are told apart; a longer name or alias shows elided in the
// middle, whole in its tool tip.
constexpr int kNameRoom = 16;

bool isMovingJoint(const urdf::Joint* joint)
{
    const std::int32_t type = joint->jointType();
    return type == urdf::JointType::Revolute || type == urdf::JointType::Prismatic;
}

tamsor::Quantity quantityOf(const urdf::Joint* joint)
{
    return joint->jointType() == urdf::JointType::Prismatic ? tamsor::Quantity::Length : tamsor::Quantity::Angle;
}

// Depth first with a stack: the joint children of one element stand together in child order;
// of two sibling subtrees the later one's joints come first.
std::vector<const urdf::Joint*> jointsDepthFirst(const urdf::Element* root)
{
    std::vector<const urdf::Joint*> result;
    std::vector<const urdf::Element*> stack{root};
    while (!stack.empty()) {
        const urdf::Element* element = stack.back();
        stack.pop_back();
        for (const urdf::Element* child : element->children()) {
            if (child->type() == urdf::ElementType::Joint)
                result.push_back(static_cast<const urdf::Joint*>(child));
            stack.push_back(child);
        }
    }
    return result;
}

// The row's name may show elided: its tool tip names the joint in full, and the alias with it.
QString aliasToolTip(const QString& alias, const QString& name)
{
    return alias == name ? name : QStringLiteral("%1 (%2)").arg(alias, name);
}

bool endsWord(QChar c)
{
    return !c.isLetterOrNumber();
}

bool isBareNumber(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// The rows never scroll sideways: the panel asks for the width its rows need, with room for the
// vertical scroll bar that many rows bring, whatever the style's fonts and margins.
class RowsScrollArea : public tamsor::HintedScrollArea
{
public:
    using HintedScrollArea::HintedScrollArea;

    QSize minimumSizeHint() const override
    {
        QSize size = HintedScrollArea::minimumSizeHint();
        if (widget())
            size.setWidth(widget()->minimumSizeHint().width() + 2 * frameWidth()
                          + verticalScrollBar()->sizeHint().width());
        return size;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Rows that come, go or change their text change what the panel needs.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return HintedScrollArea::eventFilter(watched, event);
    }
};

} // namespace

QStringList RobotWidget::distinctNameParts(const QStringList& names)
{
    if (names.size() < 2)
        return names;
    const QString& first = names.front();
    qsizetype shortest = first.size();
    for (const QString& name : names)
        shortest = std::min(shortest, name.size());
    qsizetype prefix = 0;
    while (prefix < shortest && std::all_of(names.begin(), names.end(), [&](const QString& name) {
               return name[prefix] == first[prefix];
           }))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shortest && std::all_of(names.begin(), names.end(), [&](const QString& name) {
               return name[name.size() - 1 - suffix] == first[first.size() - 1 - suffix];
           }))
        ++suffix;
    // Whole words only: what is dropped in front ends with a word's end, what is dropped behind
    // starts with one.
    const auto wholePrefix = [&first](qsizetype length) {
        while (length > 0 && !endsWord(first[length - 1]))
            --length;
        return length;
    };
    const auto wholeSuffix = [&first](qsizetype length) {
        while (length > 0 && !endsWord(first[first.size() - length]))
            --length;
        return length;
    };
    prefix = wholePrefix(prefix);
    suffix = wholeSuffix(suffix);
    const auto parts = [&] {
        QStringList result;
        for (const QString& name : names) {
            const qsizetype length = name.size() - prefix - suffix;
            result << (length > 0 ? name.mid(prefix, length) : QString());
        }
        return result;
    };
    const auto readable = [](const QStringList& list) {
        return std::none_of(list.begin(), list.end(),
                            [](const QString& part) { return part.isEmpty() || isBareNumber(part); });
    };
    QStringList result = parts();
    while (!readable(result) && prefix > 0) {
        prefix = wholePrefix(prefix - 1);
        result = parts();
    }
    while (!readable(result) && suffix > 0) {
        suffix = wholeSuffix(suffix - 1);
        result = parts();
    }
    return readable(result) ? result : names;
}

RobotWidget::RobotWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    // The panel shares a narrow dock: margins go to the sliders.
    layout->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QHBoxLayout();
    bar->setSpacing(4);
    showAllButton_ = new QToolButton(this);
    showAllButton_->setIcon(tamsor::icon(tamsor::Icon::RevertVisibleJoints));
    showAllButton_->setText(tr("Show All"));
    showAllButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    groupBox_ = new QComboBox(this);
    groupBox_->setEditable(true);
    // Long group names must not widen the dock; the list shows them whole.
    groupBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    groupBox_->setMinimumContentsLength(3);
    zeroButton_ = new QToolButton(this);
    zeroButton_->setText(tr("Zero"));
    showMimicsButton_ = new QToolButton(this);
    showMimicsButton_->setIcon(tamsor::icon(tamsor::Icon::Chain));
    showMimicsButton_->setText(tr("Show Mimics"));
    showMimicsButton_->setCheckable(true);
    showMimicsButton_->setChecked(QSettings().value(kShowMimicsKey, false).toBool());
    bar->addWidget(showAllButton_);
    bar->addWidget(groupBox_, 1);
    bar->addWidget(zeroButton_);
    bar->addWidget(showMimicsButton_);
    layout->addLayout(bar);

    auto* scroll = new RowsScrollArea(this);
    scroll->setWidgetResizable(true);
    // Rows narrow down to elided names and short sliders, and the panel no further.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    grid_ = new QGridLayout(content);
    grid_->setSizeConstraint(QLayout::SetMinAndMaxSize);
    grid_->setContentsMargins(2, 2, 2, 2);
    grid_->setHorizontalSpacing(4);
    grid_->setColumnStretch(2, 1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    connect(zeroButton_, &QToolButton::clicked, this, &RobotWidget::zero);
    connect(groupBox_, &QComboBox::currentIndexChanged, this, &RobotWidget::updateVisibleJoints);
    connect(showMimicsButton_, &QToolButton::toggled, this, &RobotWidget::updateVisibleJoints);
    connect(showAllButton_, &QToolButton::clicked, this, &RobotWidget::showAll);
}

RobotWidget::~RobotWidget() = default;

void RobotWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ThemeChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::PaletteChange)
        QTimer::singleShot(0, this, &RobotWidget::updateAllJoints);
    QWidget::changeEvent(event);
}

std::vector<const urdf::Joint*> RobotWidget::rowOrder(const urdf::Element* world)
{
    std::vector<const urdf::Joint*> joints;
    if (!world)
        return joints;
    for (const urdf::Joint* joint : jointsDepthFirst(world)) {
        if (isMovingJoint(joint))
            joints.push_back(joint);
    }
    std::vector<std::pair<std::vector<int>, const urdf::Joint*>> keyed;
    for (const urdf::Joint* joint : joints) {
        std::vector<int> key;
        for (const urdf::Group* group : joint->groups())
            key.push_back(group->indexInParent());
        std::sort(key.begin(), key.end());
        keyed.emplace_back(std::move(key), joint);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    joints.clear();
    for (const auto& [key, joint] : keyed)
        joints.push_back(joint);
    return joints;
}

void RobotWidget::setDocument(Document* document)
{
    if (document_)
        detach();
    document_ = document;
    if (!document_)
        return;
    connect(document_, &Document::itemsAdded, this, &RobotWidget::itemsChanged);
    connect(document_, &Document::itemsRemoved, this, &RobotWidget::itemsChanged);
    connect(document_, &Document::itemsChanged, this, &RobotWidget::itemsChanged);
    connect(document_, &Document::itemsMoved, this, &RobotWidget::itemsChanged);
    connect(document_, &Document::stateChanged, this, &RobotWidget::stateChanged);
    // Aliases live in the model record, which undo and redo swap without naming the joints.
    connect(document_->undoStack(), &QUndoStack::indexChanged, this, &RobotWidget::updateAliases);
    connect(document_, &QObject::destroyed, this, [this](QObject* gone) {
        if (gone == document_) {
            // The rows refer to the document's joints: they go with it.
            document_ = nullptr;
            detach();
        }
    });
    itemsChanged({document_->project()->world()});

    groupModel_ = new UrdfListFilterModel(groupBox_);
    WorldFilter filter;
    filter.types = urdf::ElementType::Group;
    filter.jointTypes = 15;
    filter.bodyTypes = 3;
    groupModel_->setFilter(filter);
    groupModel_->setSourceModel(document_->worldModel()->listModel());
    groupBox_->setModel(groupModel_);
    updateVisibleJoints();
    stateChanged();
}

void RobotWidget::detach()
{
    if (document_)
        disconnect(document_, nullptr, this, nullptr);
    for (auto& [joint, row] : rows_) {
        delete row.icon;
        delete row.alias;
        delete row.stack;
        delete row.spinBox;
    }
    rows_.clear();
    if (groupModel_) {
        // The combo box parents the filter model and deletes it when given another.
        groupModel_ = nullptr;
        groupBox_->setModel(new QStandardItemModel(groupBox_));
        groupBox_->clearEditText();
    }
}

void RobotWidget::itemsChanged(const QList<tamsor::ProjectItem*>& items)
{
    if (!document_)
        return;
    const std::vector<const urdf::Joint*> order = rowOrder(document_->project()->world());
    for (tamsor::ProjectItem* item : items) {
        auto* element = dynamic_cast<urdf::Element*>(item);
        if (!element)
            continue;
        for (const urdf::Joint* joint : urdf::subtreeOfType<urdf::Joint>(element))
            syncJoint(joint, order);
        if (auto* mimic = dynamic_cast<urdf::Mimic*>(element)) {
            if (auto* joint = dynamic_cast<const urdf::Joint*>(mimic->parent()))
                syncJoint(joint, order);
        }
    }
    // Joints whose rows outlived them (removed with an ancestor) leave too.
    std::vector<const urdf::Joint*> stale;
    for (const auto& [joint, row] : rows_) {
        if (std::find(order.begin(), order.end(), joint) == order.end())
            stale.push_back(joint);
    }
    for (const urdf::Joint* joint : stale)
        removeJoint(joint);
    updateJointOrder(order);
    updateVisibleJoints();
}

void RobotWidget::syncJoint(const urdf::Joint* joint, const std::vector<const urdf::Joint*>& order)
{
    auto position = std::find(order.begin(), order.end(), joint);
    if (position == order.end()) {
        removeJoint(joint);
        return;
    }
    if (rows_.count(joint)) {
        updateJoint(joint);
        return;
    }
    const int index = int(position - order.begin());
    JointRow row;
    row.icon = new QLabel(this);
    row.alias = new tamsor::EditableLabel(this);
    row.alias->setTextRoom(kNameRoom);
    row.spinBox = new QDoubleSpinBox(this);
    // The value and its unit are never cut: the box keeps at least the width of its widest value,
    // and takes that of the column's widest. Its arrows give way to the slider; keys and the wheel
    // still step it.
    row.spinBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    row.spinBox->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A typed value jogs once it is finished, not at "9" on the way to "90"; steps and the slider
    // jog at once.
    tamsor::reportFinishedValues(row.spinBox);
    row.slider = new QSlider(Qt::Horizontal);
    row.slider->setMinimumWidth(kMinimumSliderWidth);
    row.expression = new QLabel();
    row.expression->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row.stack = new QStackedWidget(this);
    row.stack->addWidget(row.slider);
    row.stack->addWidget(row.expression);
    row.stack->setSizePolicy(row.slider->sizePolicy());
    row.sync = new tamsor::SliderSpinSync(row.slider, row.spinBox, row.slider);
    // Rows below make room for the new one.
    if (grid_->itemAtPosition(index, 1)) {
        for (int r = grid_->rowCount() - 1; r >= index; --r) {
            for (int c = 0; c < 4; ++c) {
                if (QLayoutItem* item = grid_->itemAtPosition(r, c)) {
                    QWidget* widget = item->widget();
                    grid_->removeWidget(widget);
                    grid_->addWidget(widget, r + 1, c);
                }
            }
        }
    }
    grid_->addWidget(row.icon, index, 0);
    grid_->addWidget(row.alias, index, 1);
    grid_->addWidget(row.stack, index, 2);
    grid_->addWidget(row.spinBox, index, 3);
    connect(row.spinBox, &QDoubleSpinBox::valueChanged, this, &RobotWidget::jointValueChanged);
    connect(row.alias, &tamsor::EditableLabel::editingFinished, this,
            [this, joint](const QString& text) { setJointAlias(joint, text); });
    rows_[joint] = row;
    updateJoint(joint);
    // A joint that the state holds outside its limits (a cell opens with every joint at 0) goes to
    // the nearest limit, which the box shows now.
    const rm::Joint* modelJoint = joint->modelJoint();
    if (document_ && modelJoint->lowerLimits.size() > 0 && modelJoint->upperLimits.size() > 0
        && modelJoint->lowerLimits[0] <= modelJoint->upperLimits[0]
        && !modelJoint->isWithinLimits(0, document_->state().jointPositions(modelJoint)[0]))
        jog(joint, row.spinBox->value());
}

void RobotWidget::updateJoint(const urdf::Joint* joint)
{
    auto it = rows_.find(joint);
    if (it == rows_.end())
        throw std::runtime_error("Updating non-shown joint");
    JointRow& row = it->second;
    const tamsor::Quantity quantity = quantityOf(joint);
    const urdf::JointLimits limits = joint->limits();

    QPixmap image = elementIcon(joint).pixmap(16, 16);
    if (image.isNull()) {
        image = QPixmap(16, 16);
        image.fill(Qt::transparent);
    }
    const urdf::Mimic* mimic = joint->mimic();
    if (mimic) {
        QPainter painter(&image);
        painter.drawPixmap(0, 0, tamsor::icon(tamsor::Icon::Chain).pixmap(16, 16));
        painter.end();
        row.expression->setText(QString::fromStdString(mimic->expression()));
        row.stack->setCurrentWidget(row.expression);
    } else {
        row.stack->setCurrentWidget(row.slider);
    }
    // Limits no position meets (a minimum above the maximum) leave nothing to jog to.
    const bool inverted = limits.lower > limits.upper;
    row.spinBox->setEnabled(!mimic && !inverted);
    row.slider->setEnabled(!mimic && !inverted);
    row.spinBox->setToolTip(inverted ? tr("The minimum is above the maximum: the joint cannot move.") : QString());
    row.icon->setPixmap(image);

    const QString name = QString::fromStdString(joint->name());
    QString alias = name;
    if (document_ && document_->project()->model()) {
        const auto& aliases = document_->project()->model()->properties.jointNames;
        if (auto found = aliases.find(joint->name()); found != aliases.end())
            alias = QString::fromStdString(found->second);
    }
    row.alias->setText(alias);
    row.alias->setToolTip(aliasToolTip(alias, name));

    {
        // A new range clamps the shown value, which must not jog the robot outside the edit and its
        // undo: the box shows where the state has the joint instead.
        QSignalBlocker blocker(row.spinBox);
        row.spinBox->setDecimals(3);
        row.spinBox->setSuffix(tamsor::unitSuffix(quantity));
        if (!inverted)
            row.spinBox->setRange(tamsor::toDisplay(quantity, limits.lower), tamsor::toDisplay(quantity, limits.upper));
        setSpinValueFromState(joint, row);
    }
    row.sync->sync();
}

void RobotWidget::removeJoint(const urdf::Joint* joint)
{
    auto it = rows_.find(joint);
    if (it == rows_.end())
        return;
    JointRow row = it->second;
    int index = -1;
    for (int r = 0; r < grid_->rowCount() && index < 0; ++r) {
        if (QLayoutItem* item = grid_->itemAtPosition(r, 1); item && item->widget() == row.alias)
            index = r;
    }
    for (QWidget* widget : {static_cast<QWidget*>(row.icon), static_cast<QWidget*>(row.alias),
                            static_cast<QWidget*>(row.stack), static_cast<QWidget*>(row.spinBox)})
        grid_->removeWidget(widget);
    if (index >= 0) {
        for (int r = index + 1; r < grid_->rowCount(); ++r) {
            for (int c = 0; c < 4; ++c) {
                if (QLayoutItem* item = grid_->itemAtPosition(r, c)) {
                    QWidget* widget = item->widget();
                    grid_->removeWidget(widget);
                    grid_->addWidget(widget, r - 1, c);
                }
            }
        }
    }
    rows_.erase(it);
    delete row.icon;
    delete row.alias;
    delete row.stack;
    delete row.spinBox;
}

void RobotWidget::updateJointOrder(const std::vector<const urdf::Joint*>& order)
{
    for (auto& [joint, row] : rows_) {
        for (QWidget* widget : {static_cast<QWidget*>(row.icon), static_cast<QWidget*>(row.alias),
                                static_cast<QWidget*>(row.stack), static_cast<QWidget*>(row.spinBox)})
            grid_->removeWidget(widget);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        auto it = rows_.find(order[i]);
        if (it == rows_.end())
            continue;
        const int r = int(i);
        grid_->addWidget(it->second.icon, r, 0);
        grid_->addWidget(it->second.alias, r, 1);
        grid_->addWidget(it->second.stack, r, 2);
        grid_->addWidget(it->second.spinBox, r, 3);
    }
}

int RobotWidget::gridRow(const urdf::Joint* joint) const
{
    auto it = rows_.find(joint);
    if (it == rows_.end())
        return -1;
    const int index = grid_->indexOf(it->second.alias);
    if (index < 0)
        return -1;
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid_->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return row;
}

bool RobotWidget::isRowVisible(const urdf::Joint* joint) const
{
    auto it = rows_.find(joint);
    return it != rows_.end() && !it->second.alias->isHidden();
}

const urdf::Group* RobotWidget::selectedGroup() const
{
    if (!groupModel_ || groupBox_->currentIndex() < 0)
        return nullptr;
    return dynamic_cast<const urdf::Group*>(groupModel_->element(groupModel_->index(groupBox_->currentIndex(), 0)));
}

void RobotWidget::updateVisibleJoints()
{
    if (!document_)
        return;
    const urdf::Group* group = selectedGroup();
    std::vector<const urdf::Joint*> members;
    if (group) {
        for (const urdf::Joint* joint : group->getJoints())
            members.push_back(joint);
    } else {
        for (const urdf::Joint* joint : urdf::descendantsOfType<urdf::Joint>(document_->project()->world()))
            members.push_back(joint);
        groupBox_->setEditText(tr("(All)"));
    }
    bool filteredOut = false;
    const bool showMimics = showMimicsButton_->isChecked();
    for (auto& [joint, row] : rows_) {
        const bool inGroup = std::find(members.begin(), members.end(), joint) != members.end();
        const bool mimicHidden = joint->mimic() && !showMimics;
        const bool visible = inGroup && !mimicHidden;
        if (!visible && !mimicHidden)
            filteredOut = true;
        for (QWidget* widget : {static_cast<QWidget*>(row.icon), static_cast<QWidget*>(row.alias),
                                static_cast<QWidget*>(row.stack), static_cast<QWidget*>(row.spinBox)})
            widget->setVisible(visible);
    }
    showAllButton_->setVisible(filteredOut);
    QSettings().setValue(kShowMimicsKey, showMimics);
    updateShownNames();
}

void RobotWidget::updateShownNames()
{
    std::vector<tamsor::EditableLabel*> labels;
    QStringList names;
    for (auto& [joint, row] : rows_) {
        const QString name = QString::fromStdString(joint->name());
        // An alias is the user's own choice of words: it shows as it is.
        if (row.alias->isHidden() || row.alias->text() != name) {
            row.alias->setShownText(QString());
            continue;
        }
        labels.push_back(row.alias);
        names << name;
    }
    const QStringList parts = distinctNameParts(names);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const qsizetype index = static_cast<qsizetype>(i);
        labels[i]->setShownText(parts[index] == names[index] ? QString() : parts[index]);
    }
}

void RobotWidget::showAll()
{
    groupBox_->setCurrentIndex(-1);
}

void RobotWidget::jointValueChanged()
{
    auto* spinBox = qobject_cast<QDoubleSpinBox*>(sender());
    if (!spinBox)
        return;
    for (const auto& [joint, row] : rows_) {
        if (row.spinBox == spinBox) {
            jog(joint, spinBox->value());
            return;
        }
    }
}

void RobotWidget::jog(const urdf::Joint* joint, double displayValue)
{
    // Only the jogged joint changes: the other rows show rounded values, and writing those back
    // would move joints the user never touched (and undo poses set by inverse kinematics).
    if (!document_ || joint->mimic() || !joint->modelJoint())
        return;
    rm::State state = document_->state();
    double value = tamsor::fromDisplay(quantityOf(joint), displayValue);
    // The spin box rounds its range to its decimals: a value at a rounded limit
    // (-3.999 degrees for a limit of -0.0698 rad) lies just outside the joint's limits.
    const rm::Joint* modelJoint = joint->modelJoint();
    if (modelJoint->lowerLimits.size() > 0 && modelJoint->upperLimits.size() > 0) {
        const auto [lower, upper] = modelJoint->limits(0);
        if (lower <= upper)
            value = std::clamp(value, lower, upper);
    }
    state.setJointPositions(modelJoint, Eigen::VectorXd::Constant(1, value));
    document_->setState(state);
}

void RobotWidget::setSpinValueFromState(const urdf::Joint* joint, JointRow& row)
{
    if (!document_ || !joint->modelJoint())
        return;
    const auto positions = document_->state().jointPositions(joint->modelJoint());
    if (positions.size() == 0)
        return;
    const tamsor::Quantity quantity = quantityOf(joint);
    const double value = tamsor::toDisplay(quantity, positions[0]);
    // An inverted range would clamp the box onto its minimum, a pose the robot does not have: the
    // box spans both limits and the joint's value instead, and shows where the joint is.
    if (const urdf::JointLimits limits = joint->limits(); limits.lower > limits.upper)
        row.spinBox->setRange(std::min(tamsor::toDisplay(quantity, limits.upper), value),
                              std::max(tamsor::toDisplay(quantity, limits.lower), value));
    row.spinBox->setValue(value);
}

void RobotWidget::stateChanged()
{
    for (auto& [joint, row] : rows_) {
        {
            QSignalBlocker blocker(row.spinBox);
            setSpinValueFromState(joint, row);
        }
        row.sync->sync();
    }
}

void RobotWidget::zero()
{
    // Each spin box that changes jogs on its own, so zeroing n joints hands n states over.
    std::vector<QDoubleSpinBox*> boxes;
    for (auto& [joint, row] : rows_)
        boxes.push_back(row.spinBox);
    for (QDoubleSpinBox* box : boxes)
        box->setValue(0.0);
}

void RobotWidget::setJointAlias(const urdf::Joint* joint, const QString& alias)
{
    if (alias.isEmpty() || !document_ || !document_->project()->model())
        return;
    tamsor::ModelProperties properties = document_->project()->model()->properties;
    // The alias the row shows already (the name, without one) is no change: an editor closed
    // without an edit leaves the cell as it was.
    const auto found = properties.jointNames.find(joint->name());
    if (alias.toUtf8().toStdString() == (found != properties.jointNames.end() ? found->second : joint->name()))
        return;
    properties.jointNames[joint->name()] = alias.toUtf8().toStdString();
    UndoMacro macro(*document_->undoStack(), tr("Change Joint Alias"));
    document_->undoStack()->push(new SetModelProperties(document_, std::move(properties)));
}

void RobotWidget::updateAliases()
{
    if (!document_)
        return;
    const urdf::Model* model = document_->project()->model();
    for (auto& [joint, row] : rows_) {
        QString alias = QString::fromStdString(joint->name());
        if (model) {
            if (auto found = model->properties.jointNames.find(joint->name());
                found != model->properties.jointNames.end())
                alias = QString::fromStdString(found->second);
        }
        if (row.alias->text() != alias)
            row.alias->setText(alias);
        row.alias->setToolTip(aliasToolTip(alias, QString::fromStdString(joint->name())));
    }
    updateShownNames();
}

void RobotWidget::updateAllJoints()
{
    for (auto& [joint, row] : rows_) {
        {
            QSignalBlocker blocker(row.spinBox);
            updateJoint(joint);
            setSpinValueFromState(joint, row);
        }
        row.sync->sync();
    }
    updateShownNames();
}

} // namespace editor

#include "moc_robot_widget.cpp"
