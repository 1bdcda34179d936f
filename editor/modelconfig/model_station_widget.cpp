/*
 * Builds a two-tab form for one work station record and converts between that record and its input
 * widgets. setProps() keeps the loaded record in loaded_, fills the widgets, then notes in shown_
 * what they display. props() starts from loaded_ and overwrites most fields only where a widget
 * differs from shown_, so untouched values come back exactly as loaded. setRobots() and
 * setStations() supply the choices and belong before setProps(), which selects entries among them.
 */
#include "modelconfig/model_station_widget.h"

#include "modelconfig/json_text.h"
#include "modelconfig/record_choice.h"
#include "widgets/element_selector.h"

#include "json/json_utils.h"
#include "widgets/json_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace editor {

namespace {

// Makes a caption label with an object name. It has no parent at first; adding it to a layout
// installed on a widget gives it one.
QLabel* stationLabel(const char* name, const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Returns the same pointer with its own type, so a widget can be created, named and stored in one
// expression, as the constructor's initializer list does.
template <typename W>
W* stationNamed(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Restricts a selector to one urdf::ElementType value; all other filter fields keep their
// defaults.
WorldFilter stationTypeFilter(std::int32_t type)
{
    WorldFilter filter;
    filter.types = type;
    return filter;
}

} // namespace

// The inputs are created without a parent and become owned when they are added to layouts or tabs
// below. A new input that is never placed in a layout would have no owner and would not be shown
// in the form.
ModelStationWidget::ModelStationWidget(urdf::World* world, QWidget* parent)
    : ModelForm(parent), name_(stationNamed(new QLineEdit, "name")), uuid_(stationNamed(new QLabel, "uuid")),
      group_(stationNamed(new ElementSelector, "group")),
      positionerRobot_(stationNamed(new QComboBox, "positionerRobot")), tcp_(stationNamed(new ElementSelector, "tcp")),
      custom_(stationNamed(new QCheckBox(tr("Custom Controlled")), "custom")),
      activeGroup_(stationNamed(new ElementSelector, "activeGroup")),
      activeStateGroup_(stationNamed(new ElementSelector, "activeStateGroup")),
      activeStateState_(stationNamed(new ElementSelector, "activeStateState")),
      settingsNameLabel_(stationLabel("settingsNameLabel", tr("Name"))),
      settingsName_(stationNamed(new QLineEdit, "settingsName")),
      sameStation_(stationNamed(new QComboBox, "sameStation")), generator_(stationNamed(new JsonEditor, "generator")),
      generatorWarn_(stationNamed(new QLabel, "generatorWarn"))
{
    setObjectName(QStringLiteral("editor__ModelStationWidget"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto* tabs = stationNamed(new QTabWidget(this), "tabWidget");
    grid->addWidget(tabs, 0, 0, 1, 2);

    auto* general = stationNamed(new QWidget, "tab");
    auto* generalLayout = new QVBoxLayout(general);
    auto* station = stationNamed(new QGroupBox(tr("Station")), "groupBox");
    auto* stationGrid = new QGridLayout(station);
    stationGrid->addWidget(stationLabel("label", tr("Name")), 0, 0);
    stationGrid->addWidget(name_, 0, 1);
    stationGrid->addWidget(stationLabel("label_2", tr("Positioner Group")), 1, 0);
    stationGrid->addWidget(group_, 1, 1);
    stationGrid->addWidget(stationLabel("label_8", tr("Positioning Robot")), 2, 0);
    stationGrid->addWidget(positionerRobot_, 2, 1);
    stationGrid->addWidget(stationLabel("label_3", tr("TCP Link")), 3, 0);
    stationGrid->addWidget(tcp_, 3, 1);
    custom_->setToolTip(tr("<html><head/><body><p>Whether the positioner is custom controlled (e.g. by a <span "
                           "style=\" font-weight:600;\">PLC</span>).</p></body></html>"));
    stationGrid->addWidget(custom_, 5, 0, 1, 2);
    generalLayout->addWidget(station);

    auto* activate = stationNamed(new QGroupBox(tr("Activate When Used")), "groupBox_3");
    auto* activateForm = new QFormLayout(activate);
    activateForm->addRow(stationLabel("label_5", tr("Group")), activeGroup_);
    activateForm->addRow(stationLabel("label_6", tr("State Group")), activeStateGroup_);
    activateForm->addRow(stationLabel("label_7", tr("State")), activeStateState_);
    generalLayout->addWidget(activate);

    auto* settings = stationNamed(new QGroupBox(tr("Settings")), "groupBox_2");
    auto* settingsForm = new QFormLayout(settings);
    settingsName_->setPlaceholderText(tr("(Same as station name)"));
    settingsForm->addRow(settingsNameLabel_, settingsName_);
    QLabel* share = stationLabel("label_4", tr("Share With (?)"));
    share->setToolTip(
        tr("<html><head/><body><p>Station with the same workpiece positioner setting name</p></body></html>"));
    settingsForm->addRow(share, sameStation_);
    generalLayout->addWidget(settings);
    generalLayout->addStretch();
    tabs->addTab(general, tr("General"));

    auto* generatorTab = stationNamed(new QWidget, "tab_2");
    auto* generatorLayout = new QVBoxLayout(generatorTab);
    // Pasted text loses its formatting, which suits a field that is read back with toPlainText().
    generator_->setAcceptRichText(false);
    generatorWarn_->setText(tr("JSON failed to validate. Changes will not be saved."));
    generatorWarn_->setStyleSheet(QStringLiteral("color: rgba(255, 0, 0, 127)"));
    generatorWarn_->hide();
    generatorLayout->addWidget(generator_);
    generatorLayout->addWidget(generatorWarn_);
    tabs->addTab(generatorTab, tr("Generator"));
    tabs->setCurrentIndex(0);

    uuid_->setEnabled(false);
    auto* regenerate = stationNamed(new QLabel(tr("<html><head/><body><p><a href=\"#\"><span style=\" "
                                                  "text-decoration: underline; color:#0057ae;\">Regenerate "
                                                  "(?)</span></a></p></body></html>")),
                                    "regenerate");
    // QLabel emits linkActivated only while it does not open links itself, and the regenerate
    // connection below depends on that signal.
    regenerate->setOpenExternalLinks(false);
    grid->addWidget(uuid_, 1, 0);
    grid->addWidget(regenerate, 1, 1);
    auto* uuidWarn = stationNamed(new QLabel, "uuidWarn");
    uuidWarn->setWordWrap(true);
    uuidWarn->hide();
    grid->addWidget(uuidWarn, 2, 0, 1, 2);

    setup(this, name_, uuid_, world);
    setWarningLabel(uuidWarn);
    group_->setFilter(stationTypeFilter(urdf::ElementType::Group));
    tcp_->setFilter(stationTypeFilter(urdf::ElementType::Link));
    // The TCP link is the one selector here marked as required; props() accordingly reads it with
    // currentName() and not as an optional.
    tcp_->setRequired(true);
    activeGroup_->setFilter(stationTypeFilter(urdf::ElementType::Group));
    activeStateGroup_->setFilter(stationTypeFilter(urdf::ElementType::Group));
    activeStateState_->setFilter(stationTypeFilter(urdf::ElementType::GroupState));
    offerStatesOfGroup(activeStateGroup_, activeStateState_);
    // Called with an empty list so that the combo box is set up before any robots are supplied.
    setRobots({});
    // Added before the connection below, so the handler does not run for it. Name field and label
    // are enabled by default, which already matches index 0.
    sameStation_->addItem(tr("(None)"));

    // Connected before any load, so the setPlainText() in setProps() also triggers the check and
    // the warning matches the loaded text.
    connect(generator_, &QTextEdit::textChanged, this, &ModelStationWidget::validateGenerator);
    connect(regenerate, &QLabel::linkActivated, this, &ModelStationWidget::regenerateUuid);
    // A station that shares another's settings has no name of its own to edit. Index 0 is "(None)"
    // and -1 is the empty list during the clear() in setProps(); both leave the name editable,
    // while index 1 and up disable it.
    connect(sameStation_, &QComboBox::currentIndexChanged, this, [this](int index) {
        settingsName_->setEnabled(index <= 0);
        settingsNameLabel_->setEnabled(index <= 0);
    });
    // Gives a form that is never loaded an identifier, since props() always takes the uuid from
    // the form.
    regenerateUuid();
}

void ModelStationWidget::setRobots(const std::vector<tamsor::RobotProps>& robots)
{
    fillRecordChoice(positionerRobot_, tr("(None)"), stationNoRobotUuid, robots, tr("Robot %1"));
}

// Stores only name and uuid. The share list itself is rebuilt in setProps(), so a new set of
// stations shows up at the next load.
void ModelStationWidget::setStations(const std::vector<tamsor::WorkStationProps>& stations)
{
    stations_.clear();
    for (const tamsor::WorkStationProps& station : stations)
        stations_.emplace_back(station.name, station.uuid);
}

void ModelStationWidget::setProps(const tamsor::WorkStationProps& props)
{
    loaded_ = props;
    name_->setText(QString::fromStdString(props.name));
    showUuid(props.uuid);
    group_->setCurrentOptionalName(props.positionerGroup);
    tcp_->setCurrentName(props.tcpLink);
    custom_->setChecked(props.custom);
    settingsName_->setText(QString::fromStdString(props.settingsTypeName.value_or(std::string())));
    activeGroup_->setCurrentOptionalName(props.activeGroup);
    // A record without an active state shows as two empty selectors.
    activeStateGroup_->setCurrentName(props.activeState ? props.activeState->group : std::string());
    activeStateState_->setCurrentName(props.activeState ? props.activeState->state : std::string());

    sameStation_->clear();
    sameStation_->addItem(tr("(None)"));
    // The station being loaded is left out, so it cannot be chosen to share settings with itself.
    // With stations A, B and C and B loaded, the list reads "(None)", A, C.
    for (const auto& [name, uuid] : stations_)
        if (uuid != props.uuid)
            sameStation_->addItem(QString::fromStdString(name), uuidData(uuid));
    selectRecord(sameStation_, props.sameSettingsTypeAs);
    selectRecord(positionerRobot_, props.positionerRobot);
    // An absent generator is displayed as an empty object. The comparison in props() keeps it
    // absent unless the text is edited.
    generator_->setPlainText(
        QString::fromStdString(tamsor::toPrettyJson(props.generator.value_or(boost::json::object()))));
    // Taken from the widgets and not from the record, because a widget may display a value
    // differently from how it is stored. The values follow the field order of Shown; several
    // neighbours are strings, so a swapped pair would still compile.
    shown_ = Shown{tcp_->text(),
                   group_->text(),
                   positionerRobot_->currentIndex(),
                   activeGroup_->text(),
                   activeStateGroup_->text(),
                   activeStateState_->text(),
                   settingsName_->text(),
                   sameStation_->currentIndex(),
                   generator_->toPlainText()};
    // Emitted after shown_ is set, so a listener calling props() gets the loaded values back.
    emit changed();
}

tamsor::WorkStationProps ModelStationWidget::props() const
{
    // Starting from the loaded record also carries along any fields that have no widget here.
    tamsor::WorkStationProps props = loaded_.value_or(tamsor::WorkStationProps());
    const Shown shown = shown_.value_or(Shown());
    // Without a load there is nothing to compare with, so every field is read from its widget and
    // the default Shown is not consulted.
    const bool fromLoad = shown_.has_value();
    props.uuid = uuid();
    props.name = name_->text().toStdString();
    props.custom = custom_->isChecked();
    if (!fromLoad || tcp_->text() != shown.tcp)
        props.tcpLink = tcp_->currentName();
    if (!fromLoad || group_->text() != shown.group)
        props.positionerGroup = group_->currentOptionalName();
    if (!fromLoad || activeGroup_->text() != shown.activeGroup)
        props.activeGroup = activeGroup_->currentOptionalName();
    // Group and state form one value, so a change to either rereads both. If only one is filled
    // in, the active state is cleared, as half a pair cannot be stored.
    if (!fromLoad || activeStateGroup_->text() != shown.activeStateGroup
        || activeStateState_->text() != shown.activeStateState) {
        const std::optional<std::string> group = activeStateGroup_->currentOptionalName();
        const std::optional<std::string> state = activeStateState_->currentOptionalName();
        if (group && state)
            props.activeState = tamsor::GroupStateProps{*group, *state};
        else
            props.activeState.reset();
    }
    // After an edit, at most one of the two fields is set: a chosen station wins over the typed
    // name, and "(None)" with an empty name clears both. Untouched, both stay as loaded, so an
    // empty stored name is not turned into an absent one.
    if (!fromLoad || sameStation_->currentIndex() != shown.sameStation || settingsName_->text() != shown.settingsName) {
        props.sameSettingsTypeAs.reset();
        props.settingsTypeName.reset();
        if (sameStation_->currentIndex() <= 0) {
            if (!settingsName_->text().isEmpty())
                props.settingsTypeName = settingsName_->text().toStdString();
        } else {
            props.sameSettingsTypeAs = chosenRecord(sameStation_, tamsor::Uuid{});
        }
    }
    // Compares list positions, so choosing another robot and then returning to the first one
    // counts as no change.
    if (!fromLoad || positionerRobot_->currentIndex() != shown.positionerRobot)
        props.positionerRobot = chosenRecord(positionerRobot_, stationNoRobotUuid);
    // props.generator still holds the loaded value when it is passed in, and unedited text is not
    // parsed at all.
    if (!fromLoad || generator_->toPlainText() != shown.generator) {
        readGeneratorText(generator_->toPlainText(), props.generator);
    }
    return props;
}

// Only toggles the warning label, on every text change; it neither alters the text nor stops
// props() from being called.
void ModelStationWidget::validateGenerator()
{
    generatorWarn_->setVisible(!parseJsonObject(generator_->toPlainText()).has_value());
}

} // namespace editor

#include "moc_model_station_widget.cpp"
