/*
 * Builds a tabbed form for one task record and converts between the record and its widgets.
 * setProps keeps a copy of the record, fills the fields and then remembers what they show. props
 * starts from that copy and replaces a choice, joint group or generator only where the field no
 * longer matches what was remembered, so a stored value that a widget cannot show exactly survives
 * an untouched form. The robot and station lists should be filled before setProps, because it
 * selects in them and remembers their indexes.
 */
#include "modelconfig/model_task_widget.h"

#include "modelconfig/json_text.h"
#include "widgets/element_selector.h"

#include "icons/icons.h"
#include "json/json_utils.h"
#include "widgets/json_editor.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace editor {

namespace {

// An empty text becomes an absent value, so a cleared joint group is stored as none and not as an
// empty name.
std::optional<std::string> optionalText(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text.toStdString();
}

} // namespace

// The fields are created without a parent; the layouts take them over as they are added. The
// signals are connected once the fields are in place, and the UUID is generated last, after setup
// has received its label.
ModelTaskWidget::ModelTaskWidget(urdf::World* world, QWidget* parent)
    : ModelForm(parent), name_(new QLineEdit), uuid_(new QLabel), defaultGenerator_(new QComboBox),
      robot_(new QComboBox), station_(new QComboBox), controlled_(new ElementSelector),
      uncontrolled_(new ElementSelector), generator_(new JsonEditor), generatorWarn_(new QLabel)
{
    setObjectName(QStringLiteral("editor__ModelTaskWidget"));
    auto* grid = new QGridLayout(this);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabWidget"));
    grid->addWidget(tabs, 0, 0);

    auto* general = new QWidget();
    general->setObjectName(QStringLiteral("tab"));
    auto* generalLayout = new QVBoxLayout(general);
    auto* group = new QGroupBox(tr("Task"), general);
    group->setObjectName(QStringLiteral("groupBox"));
    auto* form = new QFormLayout(group);
    // The label is built by hand because the form's own text overload would leave it without an
    // object name.
    const auto addRow = [form](const char* labelName, const QString& label, QWidget* field, const char* fieldName) {
        auto* text = new QLabel(label);
        text->setObjectName(QString::fromLatin1(labelName));
        field->setObjectName(QString::fromLatin1(fieldName));
        form->addRow(text, field);
    };
    addRow("nameLabel", tr("Name"), name_, "name");
    addRow("defaultGeneratorLabel", tr("Default Generator"), defaultGenerator_, "defaultGenerator");
    addRow("robotLabel", tr("Robot"), robot_, "robot");
    addRow("stationLabel", tr("Station"), station_, "station");
    addRow("controlledJointsLabel", tr("Controlled Joints"), controlled_, "controlledJointsGroup");
    addRow("uncontrolledJointsLabel", tr("Uncontrolled Joints"), uncontrolled_, "uncontrolledJointsGroup");
    generalLayout->addWidget(group);
    generalLayout->addStretch();
    tabs->addTab(general, tr("General"));

    auto* generatorTab = new QWidget();
    generatorTab->setObjectName(QStringLiteral("tab_2"));
    auto* generatorLayout = new QVBoxLayout(generatorTab);
    generator_->setObjectName(QStringLiteral("generator"));
    // Pasted formatted text is reduced to plain characters, which is what the JSON parser reads.
    generator_->setAcceptRichText(false);
    generatorWarn_->setObjectName(QStringLiteral("generatorWarn"));
    generatorWarn_->setStyleSheet(QStringLiteral("color: rgba(255, 0, 0, 127)"));
    generatorWarn_->setText(tr("JSON failed to validate. Changes will not be saved."));
    generatorWarn_->hide();
    generatorLayout->addWidget(generator_);
    generatorLayout->addWidget(generatorWarn_);
    tabs->addTab(generatorTab, tr("Generator"));
    tabs->setCurrentIndex(0);

    auto* uuidRow = new QHBoxLayout();
    uuidRow->setObjectName(QStringLiteral("horizontalLayout"));
    uuid_->setObjectName(QStringLiteral("uuid"));
    uuid_->setEnabled(false);
    uuid_->setAlignment(Qt::AlignCenter);
    auto* regenerate = new QLabel(tr("<html><head/><body><p><a href=\"#\"><span style=\" text-decoration: underline; "
                                     "color:#0057ae;\">Regenerate (?)</span></a></p></body></html>"));
    regenerate->setObjectName(QStringLiteral("regenerate"));
    // QLabel emits linkActivated only while it does not open links itself, and the Regenerate link
    // depends on that signal.
    regenerate->setOpenExternalLinks(false);
    uuidRow->addWidget(uuid_);
    uuidRow->addWidget(regenerate);
    uuidRow->addStretch();
    grid->addLayout(uuidRow, 1, 0);

    auto* uuidWarn = new QLabel(this);
    uuidWarn->setObjectName(QStringLiteral("uuidWarn"));
    uuidWarn->setWordWrap(true);
    uuidWarn->hide();
    grid->addWidget(uuidWarn, 2, 0);
    setup(this, name_, uuid_, world);
    setWarningLabel(uuidWarn);
    WorldFilter groups;
    groups.types = urdf::ElementType::Group;
    controlled_->setFilter(groups);
    uncontrolled_->setFilter(groups);

    // Editable, so that a generator id missing from the list can still be typed or loaded.
    defaultGenerator_->setEditable(true);
    defaultGenerator_->addItem(tr("(Use default for robot make)"), 0);
    // The numbers become item data, of which props tests only the 0 of the default entry. What the
    // record stores is the id text.
    const std::vector<std::pair<const char*, int>> generators{
        {"kestrune/abb_rapid", 1},      {"kestrune/doosan_drl", 9}, {"kestrune/fanuc_ls", 2},
        {"kestrune/kawasaki_as", 6},    {"kestrune/kuka_krl", 3},   {"kestrune/otc_slim", 8},
        {"kestrune/panasonic_csr", 10}, {"kestrune/ur_urp", 4},     {"kestrune/yaskawa_inform", 5}};
    for (const auto& [id, data] : generators)
        defaultGenerator_->addItem(QString::fromLatin1(id), data);
    setRobots({});
    setStations({});

    connect(generator_, &QTextEdit::textChanged, this, &ModelTaskWidget::validateGenerator);
    connect(regenerate, &QLabel::linkActivated, this, &ModelTaskWidget::regenerateUuid);
    regenerateUuid();
}

// The UUID passed here marks the entry without a robot, and props must give the same one to
// chosenRecord to recognise that entry.
void ModelTaskWidget::setRobots(const std::vector<tamsor::RobotProps>& robots)
{
    fillRecordChoice(robot_, tr("(No robot)"), taskNoRobotUuid, robots, tr("Robot %1"));
}

void ModelTaskWidget::setStations(const std::vector<tamsor::WorkStationProps>& stations)
{
    fillRecordChoice(station_, tr("(No station)"), taskNoStationUuid, stations, tr("Station %1"));
}

// The snapshot is taken after the last field is filled and before changed is emitted, so a
// listener that calls props at once gets the record back as loaded.
void ModelTaskWidget::setProps(const tamsor::TaskProps& props)
{
    loaded_ = props;
    showUuid(props.uuid);
    name_->setText(QString::fromStdString(props.name));
    // setEditText changes the text but not the current index, so the item data may still belong to
    // another entry. props has to look at both for this reason.
    if (props.defaultGenerator)
        defaultGenerator_->setEditText(QString::fromStdString(*props.defaultGenerator));
    else {
        defaultGenerator_->setCurrentIndex(defaultGenerator_->findData(0));
        defaultGenerator_->setEditText(defaultGenerator_->itemText(defaultGenerator_->currentIndex()));
    }
    selectRecord(robot_, props.robotUuid);
    selectRecord(station_, props.stationUuid);
    controlled_->setCurrentOptionalName(props.controlledJointsGroup);
    uncontrolled_->setCurrentOptionalName(props.uncontrolledJointsGroup);
    // A record without generator settings shows an empty object. As long as that text stays, props
    // leaves the value absent.
    generator_->setPlainText(
        QString::fromStdString(tamsor::toPrettyJson(props.generator.value_or(boost::json::object()))));
    // The values are read back from the widgets, not from the record, because props compares
    // widget with widget. They are positional and must follow the order of Shown; swapping two of
    // the same type would still compile.
    shown_ = Shown{defaultGenerator_->currentText(),
                   robot_->currentIndex(),
                   station_->currentIndex(),
                   controlled_->text(),
                   uncontrolled_->text(),
                   generator_->toPlainText()};
    emit changed();
}

// The UUID and name are read from the form each time. The other fields are too if nothing was
// loaded, since there is then no snapshot to compare with.
tamsor::TaskProps ModelTaskWidget::props() const
{
    tamsor::TaskProps props = loaded_.value_or(tamsor::TaskProps());
    const Shown shown = shown_.value_or(Shown());
    const bool fromLoad = shown_.has_value();
    props.uuid = uuid();
    props.name = name_->text().toStdString();

    if (!fromLoad || defaultGenerator_->currentText() != shown.defaultGenerator) {
        const QString text = defaultGenerator_->currentText();
        // Both tests are needed: with the index on the default entry and "kestrune/abb_rapid"
        // typed over it, the data is still 0 but the text differs, so the typed id is stored.
        const bool isDefault = defaultGenerator_->currentData().toInt() == 0
                               && text == defaultGenerator_->itemText(defaultGenerator_->findData(0));
        props.defaultGenerator = isDefault ? std::nullopt : std::optional<std::string>(text.toStdString());
    }
    // The comparison is by index, so a loaded UUID stays in the record until another entry is
    // chosen.
    if (!fromLoad || robot_->currentIndex() != shown.robot)
        props.robotUuid = chosenRecord(robot_, taskNoRobotUuid);
    if (!fromLoad || station_->currentIndex() != shown.station)
        props.stationUuid = chosenRecord(station_, taskNoStationUuid);
    // A text for which the selector has no current element is dropped, so an edited group is
    // stored by name only if an element stands behind it.
    const auto group = [](const ElementSelector* selector) {
        return selector->currentElement() ? optionalText(selector->text()) : std::nullopt;
    };
    if (!fromLoad || controlled_->text() != shown.controlled)
        props.controlledJointsGroup = group(controlled_);
    if (!fromLoad || uncontrolled_->text() != shown.uncontrolled)
        props.uncontrolledJointsGroup = group(uncontrolled_);
    if (!fromLoad || generator_->toPlainText() != shown.generator) {
        readGeneratorText(generator_->toPlainText(), props.generator);
    }
    return props;
}

// Runs on each text change, including the one setProps causes, so the warning follows loads as
// well as typing. It only shows or hides the label and does not stop props from being called.
void ModelTaskWidget::validateGenerator()
{
    generatorWarn_->setVisible(!parseJsonObject(generator_->toPlainText()).has_value());
}

} // namespace editor

#include "moc_model_task_widget.cpp"
