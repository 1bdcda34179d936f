// The editor's classes as Qt's meta-object system sees them: class names and
// bases, every signal and slot by its normalised signature and access, the
// default-argument clones, the slots that forms wire by name, and the argument
// types that queued connections and variants carry.

#include "app/application.h"
#include "app/main_window.h"
#include "boundstools/bounding_box_dialog.h"
#include "boundstools/slice_mesh_dialog.h"
#include "dialogs/bulk_rename_dialog.h"
#include "dialogs/code_dialog.h"
#include "dialogs/create_robot_dialog.h"
#include "dialogs/import_step_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "dialogs/preset_dialog.h"
#include "dialogs/ros_package_dialogs.h"
#include "document/document.h"
#include "document/urdf_resolver.h"
#include "modelconfig/model_dialog.h"
#include "modelconfig/model_form.h"
#include "modelconfig/model_general_page.h"
#include "modelconfig/model_json_page.h"
#include "modelconfig/model_robot_widget.h"
#include "modelconfig/model_station_widget.h"
#include "modelconfig/model_task_widget.h"
#include "modelconfig/model_tool_widget.h"
#include "modelconfig/planning_parameters_widget.h"
#include "modelconfig/reference_links_page.h"
#include "models/bodies_model.h"
#include "models/view_state.h"
#include "models/simplified_world_model.h"
#include "models/urdf_list_filter_model.h"
#include "models/urdf_model.h"
#include "models/world_model.h"
#include "panels/problem_toolbar.h"
#include "panels/problems_dialog.h"
#include "panels/property_widget.h"
#include "panels/urdf_context_menu.h"
#include "panels/urdf_toolbar.h"
#include "panels/urdf_widget.h"
#include "preferences/preferences.h"
#include "presets/preset_list_model.h"
#include "presets/preset_preview_fetcher.h"
#include "presets/preset_remote_sync.h"
#include "properties/body_widget.h"
#include "properties/calibration_widget.h"
#include "properties/element_value_editor.h"
#include "properties/group_state_widget.h"
#include "properties/group_widget.h"
#include "properties/joint_editors.h"
#include "properties/joint_widget.h"
#include "properties/measurement_widget.h"
#include "properties/mimic_widget.h"
#include "properties/named_element_widget.h"
#include "properties/shape_widgets.h"
#include "properties/urdf_element_widget.h"
#include "ros/ros_process.h"
#include "step/cad_reader.h"
#include "view/helpers_toolbar.h"
#include "view/robot_widget.h"
#include "view/selection_toolbar.h"
#include "view/simulation_widget.h"
#include "view/view_toolbar.h"
#include "widgets/element_selector.h"
#include "widgets/filter_world_widget.h"
#include "widgets/multiple_element_selector.h"
#include "widgets/subtitle_delegate.h"

#include "app/meta_types.h"
#include "models/mesh_selection.h"
#include "models/world_filter.h"
#include "domain/snap_settings.h"
#include "viewer/view/background.h"
#include "editor/document/document_fixture.h"
#include "support/qt_application.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaType>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>
#include <QVariant>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace editor::testing {
namespace {

// One class a line ("name : base"), then its signals and slots as declared:
// "s" signal, "+" public, "#" protected and "-" private slot (the access is
// documentation here, not checked). Clones of
// methods with default arguments are checked on their own below.
const char* const signalSlotTable = R"(
editor::Document : QObject
  s itemsAdded(QList<tamsor::ProjectItem*> items)
  s itemsRemoved(QList<tamsor::ProjectItem*> items)
  s itemsChanged(QList<tamsor::ProjectItem*> items)
  s itemsMoved(QList<tamsor::ProjectItem*> items)
  s itemsHaveChanged()
  s modified()
  s stateChanged()
  s selectionChanged(bool silent)
  s displayNameChanged()
  s visibilityChanged(const urdf::Element* element)
  s expandedChanged(const urdf::Element* element)
  - selectionChangedPrivate(bool silent)
  - operationStarted()
  - operationFinished()
  - itemAdded(tamsor::ProjectItem* item)
  - itemRemoved(tamsor::ProjectItem* item)
  - itemChanged(tamsor::ProjectItem* item)
  - itemMoved(tamsor::ProjectItem* item)
editor::UrdfModel : QAbstractItemModel
editor::MutableUrdfModel : editor::UrdfModel
  s itemAboutToBeChanged(tamsor::ProjectItem* item)
  s itemAdded(tamsor::ProjectItem* item)
  s itemRemoved(tamsor::ProjectItem* item)
  s itemChanged(tamsor::ProjectItem* item)
  s itemMoved(tamsor::ProjectItem* item)
editor::WorldModel : editor::MutableUrdfModel
  - visibilityChanged(const urdf::Element* element)
editor::BodiesModel : QObject
  s itemChanged(tamsor::ProjectItem* item)
editor::SimplifiedWorldModel : tamsor::TreeSkipFilterProxyModel
  - recalculateGroupedElements()
editor::UrdfListFilterModel : QSortFilterProxyModel
editor::UrdfResolver : QObject
editor::Preferences : QObject
  s recentProjectsChanged()
  s recentRobotsChanged()
  s unitsChanged()
  s keybindsChanged()
  s presetsLocationChanged()
  s autosaveChanged()
  s backgroundChanged()
  + resetToDefaults()
editor::PresetRemoteSync : QObject
  s synchronising()
  s synchronised()
  s errorOcurred(QString error)
  s presetChanged(std::string id)
  + synchroniseLocal()
  + synchroniseRemote()
  + synchronise()
  - listFetched()
editor::PresetSyncListModel : QAbstractListModel
  - presetChanged(std::string id)
  - fetchImages()
editor::PresetPreviewFetcher : QObject
  s fetched()
  + fetch()
editor::PresetDragContext : QObject
  s dropped(urdf::Element* destination, Eigen::Isometry3d offset)
editor::CADReader : QObject
  s failed(QString msg)
  s progressMessage(QString msg)
  s succeeded()
  s finished()
  s progressChanged(double)
  + cancel()
  + read()
editor::RosProcess : QObject
  s finished()
  s error()
editor::Application : KestruneApplication
  + openUrl(QUrl url)
editor::MainWindow : KestruneMainWindow
  + newCell()
  + importPreset(std::string id, urdf::Element* destination, Eigen::Isometry3d origin)
  + checkForAutosaveFiles()
  - openCellAction()
  - openCellDirectoryAction()
  - editPreferencesAction()
  - editModelAction()
  - editStateValidatorsAction()
  - openRecentProject()
  - saveAction()
  - saveAsAction()
  - saveAsDirectoryAction()
  - saveCopyAction()
  - closeAction()
  - openInTamsorAction()
  - autosave()
  - updateWindowTitle()
  - updateActions()
  - updateRecentProjects()
  - updateKeybinds()
  - updateViewportFromPreferences()
  - createRobot()
  - analyseCollision()
  - showAbout()
  - showLicenses()
  - setToDefaultLayout()
editor::SimulationWidget : QWidget
  s stepFilesDropped(QStringList paths)
  + setBackgroundColour(std::optional<QColor> colour)
  + setBackgroundType(tamsor::BackgroundType background)
  + setViewFlags(DisplayFlags flags)
  + setManipulatorParts(ManipulatorParts parts)
  + setSnapSettings(tamsor::SnapSettings settings)
  + setSelectionMode(SelectionMode mode)
  + updateBackground()
  - updateState()
  - updateWorld()
  - updateFlags()
  - updateSelection()
  - viewInitialised()
  - documentSelectionChanged()
  - selectionChanged()
  - itemsAdded(QList<tamsor::ProjectItem*> items)
  - itemsRemoved(QList<tamsor::ProjectItem*> items)
  - itemsChanged(QList<tamsor::ProjectItem*> items)
  - itemsMoved(QList<tamsor::ProjectItem*> items)
  - itemVisibilityChanged(const urdf::Element* element)
editor::SelectionToolbar : QToolBar
  s modeChanged(Mode mode)
  - updateShortcuts()
editor::ViewToolbar : QToolBar
  s flagsChanged(ViewFlags flags)
  - updateToggleText()
editor::HelpersToolbar : QToolBar
  s transformPicked(Eigen::Isometry3d transform)
  - pickTransform()
  - pickAxis(PickAxis theAxis)
  - pickGlobalAxis(PickAxis theAxis, PickAxis globalAxis)
editor::FileToolbar : QToolBar
editor::UrdfToolbar : QToolBar
  - addLink()
  - addJoint()
  - addJointGroup()
  - addGroupState()
  - addBody()
  - addMimic()
  - addMeasurement()
  - addCalibration()
  - selectionChanged()
  - updateKeybinds()
editor::ProblemToolbar : QToolBar
  - update()
  - showResults()
editor::UrdfWidget : QWidget
  + setWorldFilter(WorldFilter filter)
  - documentSelectionChanged(bool silent)
  - documentExpandedChanged(const urdf::Element* element)
  - selectionChanged()
  - expandSelected()
  - collapseSelected()
  - updateStructure()
  - updateActions()
  - actionShowContext(QPoint pos)
  - indexExpanded(QModelIndex index)
  - indexCollapsed(QModelIndex index)
editor::UrdfContextMenu : QMenu
  - actionAboutToShow()
  - updateKeybinds()
editor::FilterWorldWidget : QWidget
  s changed()
  + reset()
  - updateResetButton()
  - persistFilter()
editor::PropertyWidget : QWidget
  - documentSelectionChanged()
  - documentItemsRemoved(QList<tamsor::ProjectItem*> items)
  - documentItemsChanged(QList<tamsor::ProjectItem*> items)
  - currentTypeChanged(int type, bool status)
editor::RobotWidget : QWidget
  - updateAllJoints()
  - itemsChanged(QList<tamsor::ProjectItem*> items)
  - stateChanged()
  - jointValueChanged()
  - setJointAlias(const urdf::Joint* joint, QString alias)
  - zero()
  - showAll()
  - updateVisibleJoints()
  - updateJointOrder(std::vector<const urdf::Joint*> order)
editor::CollisionWidget : QWidget
  - documentWorldChanged()
  - documentStateChanged()
  - enableToggled(bool enabled)
editor::PresetLibraryWidget : QWidget
  - updateFromPath()
  - updateKeybinds()
  - synchronising()
  - synchronised()
  - showFilter()
  - sortChanged()
  - openFolder()
  - clearError()
  - setError(QString error)
editor::PresetLibraryView : QListView
  s buttonPressed(QModelIndex index)
editor::FilterPresetsWidget : QWidget
  s filterUpdated()
  + focusNameField()
  + clearFilter()
editor::SubtitleDelegate : QStyledItemDelegate
editor::UrdfHighlighter : QSyntaxHighlighter
editor::UrdfElementWidget : QWidget
  # propertySlot()
  - documentItemsChanged(QList<tamsor::ProjectItem*> items)
  - parentChanged()
editor::NamedElementWidget : editor::UrdfElementWidget
editor::LinkWidget : editor::NamedElementWidget
  - disabledChanged(urdf::Element* element)
editor::JointWidget : editor::NamedElementWidget
editor::BodyWidget : editor::UrdfElementWidget
  - pickColour()
  - setColourEnabled(bool)
editor::GroupWidget : editor::NamedElementWidget
  - elementsChanged(urdf::Element* element)
  - groupParentChanged(urdf::Element* element)
editor::GroupStateWidget : editor::NamedElementWidget
  - copyFromSimulation()
editor::MimicWidget : editor::UrdfElementWidget
  - variablesChanged(urdf::Element* element)
  - expressionChanged(urdf::Element* element)
editor::MeasurementWidget : editor::NamedElementWidget
  - jointValuesChanged(urdf::Element* element)
  - updateDocumentState()
editor::CalibrationWidget : editor::NamedElementWidget
editor::ShapeWidget : QWidget
  s shapeChanged()
editor::BoxShapeWidget : editor::ShapeWidget
editor::CylindroidShapeWidget : editor::ShapeWidget
editor::SphereShapeWidget : editor::ShapeWidget
editor::PlaneShapeWidget : editor::ShapeWidget
editor::MeshShapeWidget : editor::ShapeWidget
  - selectMesh()
  - exportMesh()
editor::JointAxisWidget : QWidget
  s axisChanged()
  - onAxisChanged(int idx)
editor::JointLimitsWidget : QWidget
  s limitsChanged()
editor::JointValueWidget : QWidget
  s changed()
editor::ElementSelector : QLineEdit
  s selectedItemChanged()
  s dismissed()
  + showCompletionMenu()
  - updateValidator()
  - confirmCurrentText()
editor::MultipleElementSelector : QWidget
  s itemsChanged()
  - addItem()
  - removeItems()
  - moveUp()
  - moveDown()
editor::ElementValueEditor : QWidget
  s itemValuesChanged()
  + clearValues()
  - addItem()
  - removeItem()
editor::AnalyseCollisionDialog : QDialog
  - analyse()
  - cellDblClick(int row, int column)
  - onSubmit()
editor::BoundingBoxDialog : QDialog
  - refresh()
  - presetChanged(int value)
  - addToDocument()
  - addToDocumentAndConfirm()
editor::BulkRenameDialog : QDialog
  + setLabelText(QString text)
  + setConfirmText(QString text)
  - propagatePrefixes()
  - fixupDuplicates()
editor::CodeDialog : QDialog
editor::CreateRobotDialog : QDialog
  - on_prefix_textChanged(QString prefix)
  - on_buttonBox_accepted()
editor::ImportStepDialog : QDialog
  + appendFiles(QStringList paths)
  - import()
  - cancel()
  - boundsTypeChanged(int index)
editor::ModelDialog : QDialog
  - currentNameChanged(QString name)
  - currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
  - addClicked()
  - removeClicked()
  - updateAvailableItems()
  - onSubmit()
editor::ModelForm : QWidget
  s nameChanged(QString name)
  s changed()
  # regenerateUuid()
editor::ModelRobotWidget : editor::ModelForm
  - on_robotKinematics_currentIndexChanged(int)
editor::ModelStationWidget : editor::ModelForm
editor::ModelTaskWidget : editor::ModelForm
editor::ModelToolWidget : editor::ModelForm
editor::PresetOtherWidget : editor::ModelForm
editor::ModelGeneralPage : QWidget
  - on_format_currentIndexChanged(int)
  - regenerateUuid()
  - takePreviewImage()
  - updatePreviewImage()
editor::ModelJsonPage : QWidget
editor::ModelReferenceLinksPage : QWidget
editor::PlanningParametersWidget : QWidget
editor::ParametricImportDialog : QDialog
  - update()
  - valuesChanged()
editor::PreferencesDialog : QDialog
  - on_backgroundColourManual_clicked()
  - save()
  - read()
editor::PresetDialog : QDialog
  - formChanged()
  - updateThumbnail()
editor::ProblemsDialog : QDialog
  - updateDetailText()
  - cellDblClick()
editor::RosExportDialog : QDialog
editor::RosPackageDialog : QDialog
  - populate()
  - packagesFetched()
  - error()
  - packageChanged(int row)
  - updateValid()
editor::SliceMeshDialog : QDialog
  - apply()
  - updateSnap()
editor::StateValidatorDialog : QDialog
  - updateExpressionVariables()
  - updateCurrent()
  - rowChanged(QModelIndex current, QModelIndex previous)
  - addValidator()
  - removeValidator()
)";

// What the table says of one class. Both fields keep the table's own spelling; signatures are
// normalised later by signalSlotKey, which needs the class name to do it.
struct SignalSlotDeclared
{
    std::string base;
    // The kind is the table's letter or sign. The checks tell 's' from the rest and expect a slot
    // for '+', '#' and '-' alike.
    std::vector<std::pair<char, std::string>> methods; // kind, signature with parameter names
};

// Reads the table line by line: a line that starts in the first column opens a class, an indented
// one adds a method to the class opened last. So "editor::BodiesModel : QObject" followed by "  s
// itemChanged(tamsor::ProjectItem* item)" gives that class the base QObject and one method of kind
// 's'.
std::map<std::string, SignalSlotDeclared> signalSlotDeclarations()
{
    std::map<std::string, SignalSlotDeclared> declared;
    // Points into the map. It stays valid while further classes are added, because std::map does
    // not move its elements; a container that relocates them would leave it dangling.
    SignalSlotDeclared* current = nullptr;
    for (const QString& line : QString::fromLatin1(signalSlotTable).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1Char(' '))) {
            // The blanks around the colon matter: they keep the "::" of qualified names whole. A
            // class line has to name a base, as at(1) takes the second part for granted.
            const QStringList parts = line.split(QStringLiteral(" : "));
            current = &declared[parts.at(0).toStdString()];
            current->base = parts.at(1).toStdString();
        } else if (current) {
            const QString entry = line.trimmed();
            // After trimming, the kind is character 0, a blank is character 1 and the signature
            // starts at 2: "s modified()" becomes 's' and "modified()".
            current->methods.emplace_back(entry.at(0).toLatin1(), entry.mid(2).toStdString());
        }
    }
    return declared;
}

// Spellings a declaration may use or not: the namespace, and the class itself
// before its own nested types ("SelectionToolbar::Mode" is "Mode").
QString signalSlotPlain(QString signature, const QString& className)
{
    // Removes each occurrence, inside template arguments too, and is applied to table entries and
    // built methods alike, so it does not matter which side wrote the namespace.
    signature.remove(QStringLiteral("editor::"));
    // The short class name is what follows the last colon. For editor::SelectionToolbar,
    // "modeChanged(editor::SelectionToolbar::Mode)" first becomes
    // "modeChanged(SelectionToolbar::Mode)" and then "modeChanged(Mode)". Without a colon
    // lastIndexOf gives -1, and mid(0) keeps the whole name.
    return signature.remove(className.mid(className.lastIndexOf(QLatin1Char(':')) + 1) + QStringLiteral("::"));
}

// The signature without parameter names, normalised.
std::string signalSlotKey(const std::string& declared, const QString& className)
{
    // Cuts out the parameter list, drops the names, and puts the signature together again for Qt
    // to normalise. "setJointAlias(const urdf::Joint* joint, QString alias)" ends as
    // "setJointAlias(const urdf::Joint*,QString)", the form in which moc stores it.
    const QString text = QString::fromStdString(declared);
    const qsizetype open = text.indexOf(QLatin1Char('('));
    QStringList types;
    // Leaves out both parentheses, so the closing one has to be the last character.
    // "selectionChanged(bool silent)" has 29 characters with the opening one at 16: 29 - 16 - 2 =
    // 11, the length of "bool silent".
    const QString inside = text.mid(open + 1, text.size() - open - 2);
    // Parameters split at commas outside angle brackets.
    QStringList parameters;
    // Counts open angle brackets. In "std::map<int, QString> names, bool on" the first comma is
    // met at depth 1 and stays in the type; the second, at depth 0, ends the parameter.
    int depth = 0;
    QString piece;
    for (QChar c : inside) {
        if (c == QLatin1Char('<'))
            ++depth;
        else if (c == QLatin1Char('>'))
            --depth;
        if (c == QLatin1Char(',') && depth == 0) {
            parameters << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    // The last parameter has no comma after it and is added here. An empty list leaves a blank
    // piece, which is dropped, so "newCell()" ends up with no parameters.
    if (!piece.trimmed().isEmpty())
        parameters << piece;
    // Splits a type from a trailing name: blanks must separate the two, and the type must end in a
    // word character, '>', '*' or '&'. "QList<tamsor::ProjectItem*> items" gives the list type,
    // while a lone "bool" has no blank and does not match. Static, so the pattern is compiled
    // once.
    static const QRegularExpression named(QStringLiteral("^(.*[\\w>*&])\\s+(\\w+)$"));
    for (QString parameter : parameters) {
        parameter = parameter.trimmed();
        const QRegularExpressionMatch match = named.match(parameter);
        // "bool" or "int" alone are types without a name.
        if (match.hasMatch() && match.captured(1) != QLatin1String("const")
            && match.captured(1) != QLatin1String("unsigned"))
            parameter = match.captured(1);
        types << parameter;
    }
    QByteArray signature =
        (text.left(open) + QLatin1Char('(') + types.join(QLatin1Char(',')) + QLatin1Char(')')).toLatin1();
    // moc stores normalised signatures, with spare blanks gone and a const reference reduced to
    // the plain type, and the keys are compared as text. So a table entry may say either "const
    // QString& name" or "QString name".
    signature = QMetaObject::normalizedSignature(signature.constData());
    return signalSlotPlain(QString::fromLatin1(signature), className).toStdString();
}

// The built side of the comparison. methodSignature() is already normalised and carries no
// parameter names, so what remains is to strip the optional qualifiers exactly as the other
// overload does; a change to the spelling of one key has to be matched in the other.
std::string signalSlotKey(const QMetaMethod& method, const QString& className)
{
    return signalSlotPlain(QString::fromLatin1(method.methodSignature()), className).toStdString();
}

// What this editor declares differently, and why.
const std::set<std::string> signalSlotDifferences = {
    // The selection, visibility and expansion signals belong to the document's
    // view state (editor::ViewState), which the document owns.
    "editor::Document::selectionChanged(bool)",
    "editor::Document::visibilityChanged(const urdf::Element*)",
    "editor::Document::expandedChanged(const urdf::Element*)",
    "editor::Document::selectionChangedPrivate(bool)",
    // The window's file commands are "...Command" slots: "saveAction" and the
    // like name the accessors of the actions. A recent project is opened by
    // its path; preferences, model and validators are opened by handlers.
    "editor::MainWindow::editPreferencesAction()",
    "editor::MainWindow::editModelAction()",
    "editor::MainWindow::openRecentProject()",
    "editor::MainWindow::saveAction()",
    "editor::MainWindow::saveAsAction()",
    "editor::MainWindow::saveAsDirectoryAction()",
    "editor::MainWindow::saveCopyAction()",
    "editor::MainWindow::closeAction()",
    "editor::MainWindow::openInTamsorAction()",
    // Key bindings are handed down as a map instead of being read by each class.
    "editor::SelectionToolbar::updateShortcuts()",
    "editor::UrdfToolbar::updateKeybinds()",
    "editor::UrdfContextMenu::updateKeybinds()",
    // Not built: the list editor has no reordering, the preset dialog updates
    // through its form's own connections, and the problems list reports the
    // double-clicked cell.
    "editor::MultipleElementSelector::moveUp()",
    "editor::MultipleElementSelector::moveDown()",
    "editor::ModelGeneralPage::on_format_currentIndexChanged(int)",
    "editor::PresetDialog::formChanged()",
    "editor::PresetDialog::updateThumbnail()",
    "editor::ProblemsDialog::cellDblClick()",
    // Built beside this table on other branches (preset import, robot
    // generator, validators): to be dropped from here once they are merged.
    "editor::MainWindow::importPreset(std::string,urdf::Element*,Eigen::Isometry3d)",
    "editor::MainWindow::createRobot()",
    "editor::MainWindow::editStateValidatorsAction()",
};

// Bases that differ: the property pages share the element-page interface of the panels.
const std::map<std::string, std::string> signalSlotBaseDifferences = {
    {"editor::UrdfElementWidget", "editor::ElementPage"},
};

// The classes the tests below walk through. A class present in the table but absent here is not
// checked, while one listed here without a table entry stops the table test, so a new class needs
// both. Each must have a meta-object of its own, or its base would be looked up instead.
const std::vector<const QMetaObject*>& builtSignalSlotClasses()
{
    static const std::vector<const QMetaObject*> classes = {
        &editor::Document::staticMetaObject,
        &editor::UrdfModel::staticMetaObject,
        &editor::MutableUrdfModel::staticMetaObject,
        &editor::WorldModel::staticMetaObject,
        &editor::BodiesModel::staticMetaObject,
        &editor::SimplifiedWorldModel::staticMetaObject,
        &editor::UrdfListFilterModel::staticMetaObject,
        &editor::UrdfResolver::staticMetaObject,
        &editor::Preferences::staticMetaObject,
        &editor::PresetRemoteSync::staticMetaObject,
        &editor::PresetSyncListModel::staticMetaObject,
        &editor::PresetPreviewFetcher::staticMetaObject,
        &editor::CADReader::staticMetaObject,
        &editor::RosProcess::staticMetaObject,
        &editor::Application::staticMetaObject,
        &editor::MainWindow::staticMetaObject,
        &editor::SimulationWidget::staticMetaObject,
        &editor::SelectionToolbar::staticMetaObject,
        &editor::ViewToolbar::staticMetaObject,
        &editor::HelpersToolbar::staticMetaObject,
        &editor::FileToolbar::staticMetaObject,
        &editor::UrdfToolbar::staticMetaObject,
        &editor::ProblemToolbar::staticMetaObject,
        &editor::UrdfWidget::staticMetaObject,
        &editor::UrdfContextMenu::staticMetaObject,
        &editor::FilterWorldWidget::staticMetaObject,
        &editor::PropertyWidget::staticMetaObject,
        &editor::RobotWidget::staticMetaObject,
        &editor::SubtitleDelegate::staticMetaObject,
        // editor::UrdfHighlighter declares no meta-object of its own yet.
        &editor::UrdfElementWidget::staticMetaObject,
        &editor::NamedElementWidget::staticMetaObject,
        &editor::JointWidget::staticMetaObject,
        &editor::BodyWidget::staticMetaObject,
        &editor::GroupWidget::staticMetaObject,
        &editor::GroupStateWidget::staticMetaObject,
        &editor::MimicWidget::staticMetaObject,
        &editor::MeasurementWidget::staticMetaObject,
        &editor::CalibrationWidget::staticMetaObject,
        &editor::ShapeWidget::staticMetaObject,
        &editor::BoxShapeWidget::staticMetaObject,
        &editor::CylindroidShapeWidget::staticMetaObject,
        &editor::SphereShapeWidget::staticMetaObject,
        &editor::PlaneShapeWidget::staticMetaObject,
        &editor::MeshShapeWidget::staticMetaObject,
        &editor::JointAxisWidget::staticMetaObject,
        &editor::JointLimitsWidget::staticMetaObject,
        &editor::JointValueWidget::staticMetaObject,
        &editor::ElementSelector::staticMetaObject,
        &editor::MultipleElementSelector::staticMetaObject,
        &editor::ElementValueEditor::staticMetaObject,
        &editor::BoundingBoxDialog::staticMetaObject,
        &editor::BulkRenameDialog::staticMetaObject,
        &editor::CodeDialog::staticMetaObject,
        &editor::CreateRobotDialog::staticMetaObject,
        &editor::ImportStepDialog::staticMetaObject,
        &editor::ModelDialog::staticMetaObject,
        &editor::ModelForm::staticMetaObject,
        &editor::ModelRobotWidget::staticMetaObject,
        &editor::ModelStationWidget::staticMetaObject,
        &editor::ModelTaskWidget::staticMetaObject,
        &editor::ModelToolWidget::staticMetaObject,
        &editor::ModelGeneralPage::staticMetaObject,
        &editor::ModelJsonPage::staticMetaObject,
        &editor::ModelReferenceLinksPage::staticMetaObject,
        &editor::PlanningParametersWidget::staticMetaObject,
        &editor::PreferencesDialog::staticMetaObject,
        &editor::PresetDialog::staticMetaObject,
        &editor::ProblemsDialog::staticMetaObject,
        &editor::RosExportDialog::staticMetaObject,
        &editor::RosPackageDialog::staticMetaObject,
        &editor::SliceMeshDialog::staticMetaObject,
    };
    return classes;
}

// Goes from each built class to its table entry and checks the base, then that the declared
// methods exist with the right kind, listed differences aside. The comparison runs one way: a
// signal or slot that the class has and the table lacks is not reported.
TEST(EditorSignalsAndSlots, everyBuiltClassDeclaresItsTableEntries)
{
    const auto declared = signalSlotDeclarations();
    for (const QMetaObject* meta : builtSignalSlotClasses()) {
        const std::string name = meta->className();
        SCOPED_TRACE(name);
        const auto found = declared.find(name);
        // This assertion and the next end the whole test, not just this round, so classes further
        // down go unchecked until the entry or base is there. The later checks are expectations
        // and let the loop run on.
        ASSERT_NE(found, declared.end()) << "a class of its own";
        ASSERT_NE(meta->superClass(), nullptr);
        // An entry in the map of differing bases replaces the one from the table: for
        // editor::UrdfElementWidget the table says QWidget and editor::ElementPage is expected.
        const auto otherBase = signalSlotBaseDifferences.find(name);
        EXPECT_EQ(meta->superClass()->className(),
                  otherBase == signalSlotBaseDifferences.end() ? found->second.base : otherBase->second);
        const QString className = QString::fromLatin1(meta->className());
        // Keyed like the table entries, so a lookup by text finds the method. Overloads, and the
        // shorter clones moc adds for default arguments, differ in their parameter lists and so
        // have keys of their own.
        std::map<std::string, QMetaMethod> own;
        // methodOffset() is the index of the first method the class declares itself. Starting at 0
        // would let a signal inherited from QObject or another base pass for the class's own.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            own.emplace(signalSlotKey(meta->method(i), className), meta->method(i));
        for (const auto& [kind, signature] : found->second.methods) {
            const std::string key = signalSlotKey(signature, className);
            // The names in the set begin with the full class name, but the key after it has lost
            // "editor::". Being listed excuses an absent method without demanding its absence, so
            // an entry stays in force until it is taken out by hand.
            if (signalSlotDifferences.count(name + "::" + key))
                continue;
            const auto method = own.find(key);
            if (method == own.end()) {
                ADD_FAILURE() << "missing " << kind << " " << key;
                continue;
            }
            // The key says nothing of signal or slot, so a method declared in the wrong section is
            // caught here. A Q_INVOKABLE method would fail below as well, its type being
            // QMetaMethod::Method.
            if (kind == 's') {
                EXPECT_EQ(method->second.methodType(), QMetaMethod::Signal) << key;
                continue;
            }
            // Which slots are private is the class's own affair: tests drive many directly.
            EXPECT_EQ(method->second.methodType(), QMetaMethod::Slot) << key;
        }
    }
}

// Collects the classes' own methods whose return type is not void and compares the whole set, so a
// new result and a vanished one both fail, with the full signature in the message. Signals are
// included in the walk.
TEST(EditorSignalsAndSlots, onlyTwoSlotsGiveAResult)
{
    std::set<std::string> results;
    for (const QMetaObject* meta : builtSignalSlotClasses())
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            if (meta->method(i).returnMetaType() != QMetaType::fromType<void>())
                results.insert(std::string(meta->className()) + "::" + meta->method(i).methodSignature().toStdString()
                               + " -> " + meta->method(i).typeName());
    EXPECT_EQ(results, (std::set<std::string>{"editor::BulkRenameDialog::fixupDuplicates() -> bool",
                                              "editor::PresetRemoteSync::synchroniseLocal() -> QFuture<void>"}));
}

// A QObject subclass without Q_OBJECT has no staticMetaObject of its own, so the name resolves to
// the member inherited from the base. Such a class cannot declare signals or be told from its base
// by className(), and it does not belong in builtSignalSlotClasses().
TEST(EditorSignalsAndSlots, classesWithoutAMetaObjectOfTheirOwnReportTheirBase)
{
    EXPECT_STREQ(editor::ConeShapeWidget::staticMetaObject.className(), "editor::ShapeWidget");
    EXPECT_STREQ(editor::MultipleElementSelector::Model::staticMetaObject.className(), "editor::UrdfListFilterModel");
}

// selectionChanged(bool) has a default argument, for which moc adds a clone "selectionChanged()"
// to the meta-object. A connection to the clone is served by the full signal, so a receiver
// without parameters hears emissions with and without an argument.
TEST(EditorSignalsAndSlots, aReceiverOfTheShortSelectionSignalHearsEveryEmission)
{
    rw::test::qtApplication();
    // The selection signals live on the document's view state.
    Document document(emptyProject());
    ViewState& state = document.viewState();
    const QMetaObject& meta = ViewState::staticMetaObject;
    // The lookup wants normalised text and gives -1 for an unknown signal, which the first
    // assertion turns away before the positions are compared.
    const int full = meta.indexOfSignal("selectionChanged(bool)");
    const int clone = meta.indexOfSignal("selectionChanged()");
    ASSERT_GE(full, 0);
    // moc places a clone directly after its full signature; Qt counts back from a clone to find
    // the signal to connect to.
    ASSERT_EQ(clone, full + 1);
    // The string form is needed here: a pointer to the member function names the one C++ function
    // and could not pick the clone.
    QSignalSpy shortForm(&state, SIGNAL(selectionChanged()));
    QSignalSpy fullForm(&state, SIGNAL(selectionChanged(bool)));
    emit state.selectionChanged(true);
    emit state.selectionChanged(false);
    emit state.selectionChanged();
    EXPECT_EQ(shortForm.count(), 3);
    ASSERT_EQ(fullForm.count(), 3);
    EXPECT_TRUE(fullForm.at(0).at(0).toBool());
    // The third emission passed nothing, yet the recorded argument is there and false, the default
    // that the C++ call filled in. The first entry, true, shows that a value given is carried
    // through.
    EXPECT_FALSE(fullForm.at(2).at(0).toBool());
}

// Forms connect by name at run time: connectSlotsByName reads "on_prefix_textChanged(QString)" as
// the textChanged(QString) signal of the child object called "prefix". The compiler checks none of
// this, so a renamed slot would still build and simply no longer be called.
TEST(EditorSignalsAndSlots, formSlotsCarryTheNamesTheFormsConnectBy)
{
    const std::vector<std::pair<const QMetaObject*, const char*>> formSlots = {
        {&CreateRobotDialog::staticMetaObject, "on_prefix_textChanged(QString)"},
        {&CreateRobotDialog::staticMetaObject, "on_buttonBox_accepted()"},
        {&ModelRobotWidget::staticMetaObject, "on_robotKinematics_currentIndexChanged(int)"},
        {&PreferencesDialog::staticMetaObject, "on_backgroundColourManual_clicked()"},
    };
    // indexOfSlot gives -1 for an unknown slot and an index below methodOffset() for an inherited
    // one; the offset is not negative, so this one comparison rules out both.
    for (const auto& [meta, slot] : formSlots)
        EXPECT_GE(meta->indexOfSlot(slot), meta->methodOffset()) << meta->className() << "::" << slot;
}

// Qt finds a type by text under the spellings it has been told of, and a declaration may use a
// short name, a qualified name or an alias. So it is the spelling that needs registering, not just
// the type.
TEST(EditorSignalsAndSlots, theArgumentTypesAreKnownByTheNamesTheDeclarationsUse)
{
    registerEditorMetaTypes();
    // Repeated on purpose: the lookups below must give the same answers after a second
    // registration.
    registerEditorMetaTypes();
    // Several names may lead to one type: "WorldFilter" with and without its namespace, and
    // DisplayFlags, ManipulatorParts and ViewFlags, which all stand for std::uint64_t.
    // SelectionMode is carried as a plain int.
    const std::vector<std::pair<const char*, QMetaType>> names = {
        {"WorldFilter", QMetaType::fromType<WorldFilter>()},
        {"editor::WorldFilter", QMetaType::fromType<WorldFilter>()},
        {"tamsor::SnapSettings", QMetaType::fromType<tamsor::SnapSettings>()},
        {"std::optional<QColor>", QMetaType::fromType<std::optional<QColor>>()},
        {"Eigen::Isometry3d", QMetaType::fromType<Eigen::Isometry3d>()},
        {"std::string", QMetaType::fromType<std::string>()},
        {"std::vector<const urdf::Joint*>", QMetaType::fromType<std::vector<const urdf::Joint*>>()},
        {"QList<tamsor::ProjectItem*>", QMetaType::fromType<QList<tamsor::ProjectItem*>>()},
        {"QFuture<void>", QMetaType::fromType<QFuture<void>>()},
        {"Mode", QMetaType::fromType<SelectionToolbar::Mode>()},
        {"PickAxis", QMetaType::fromType<HelpersToolbar::PickAxis>()},
        {"tamsor::BackgroundType", QMetaType::fromType<tamsor::BackgroundType>()},
        {"DisplayFlags", QMetaType::fromType<std::uint64_t>()},
        {"ManipulatorParts", QMetaType::fromType<std::uint64_t>()},
        {"ViewFlags", QMetaType::fromType<std::uint64_t>()},
        {"SelectionMode", QMetaType::fromType<int>()},
        {"tamsor::ProjectItem*", QMetaType::fromType<tamsor::ProjectItem*>()},
        {"urdf::Element*", QMetaType::fromType<urdf::Element*>()},
        {"const urdf::Element*", QMetaType::fromType<const urdf::Element*>()},
        {"MeshSelection", QMetaType::fromType<MeshSelection>()},
        {"std::vector<urdf::Element*>", QMetaType::fromType<std::vector<urdf::Element*>>()},
    };
    for (const auto& [name, type] : names) {
        const QMetaType found = QMetaType::fromName(name);
        // fromName gives an invalid type for an unknown name. Checking that first separates a
        // missing registration from a name bound to the wrong type; both are expectations, so the
        // remaining names are still tried.
        EXPECT_TRUE(found.isValid()) << name;
        EXPECT_EQ(found, type) << name;
    }

    // A mesh selection travels in a variant and compares by value.
    MeshSelection selection;
    // Both lists get content, since two empty selections could compare equal even if the variant
    // had lost the data.
    selection.nodes.push_back({1, 2, 3});
    selection.faces.push_back({0, 1, 2});
    const QVariant carried = QVariant::fromValue(selection);
    EXPECT_EQ(carried.metaType(), QMetaType::fromName("MeshSelection"));
    EXPECT_EQ(carried.value<MeshSelection>(), selection);
    // Two filters built apart must compare equal inside variants, which takes an equality operator
    // on the type: QVariant treats custom values without one as different.
    EXPECT_EQ(QVariant::fromValue(WorldFilter{}), QVariant::fromValue(WorldFilter{}));
}

// Emits from this thread to a receiver that lives in another one. A queued call copies its
// arguments into an event, so the list type must be known to the meta-type system, and the handler
// runs when the worker's event loop gets to it.
TEST(EditorSignalsAndSlots, aQueuedConnectionCarriesTheItemListAcrossThreads)
{
    rw::test::qtApplication();
    registerEditorMetaTypes();
    Document document(emptyProject());
    // Declared before receiver, so it is destroyed after it. A QThread must have finished by then,
    // which the quit and wait at the end see to.
    QThread worker;
    QObject receiver;
    receiver.moveToThread(&worker);
    worker.start();
    // Written on the worker and read here while it runs, hence atomic. Both flags are captured by
    // reference, so the worker has to stop before they go out of scope.
    std::atomic<int> received = 0;
    std::atomic<bool> onWorker = false;
    // The receiver is the context object: its thread decides where the lambda runs. Without it the
    // lambda would run directly in the emitting thread.
    QObject::connect(
        &document, &Document::itemsAdded, &receiver,
        [&](const QList<tamsor::ProjectItem*>& items) {
            // Set before received, because the loop below stops waiting as soon as received is no
            // longer 0.
            onWorker = QThread::currentThread() == &worker;
            received = static_cast<int>(items.size());
        },
        Qt::QueuedConnection);
    // Null items will do, as the handler looks at the size alone. The list must not be empty: a
    // size of 0 could not be told from no delivery.
    const QList<tamsor::ProjectItem*> items{nullptr, nullptr};
    emit document.itemsAdded(items);
    // This thread needs no event loop of its own, since delivery happens on the worker. If nothing
    // arrives within five seconds the loop ends with received still 0, and the test fails instead
    // of hanging.
    QDeadlineTimer deadline(5000);
    while (received == 0 && !deadline.hasExpired())
        QThread::msleep(5);
    // quit() ends the worker's event loop and wait() blocks until the thread is over, so the
    // handler cannot run during the checks or after the locals are gone.
    worker.quit();
    worker.wait();
    EXPECT_EQ(received, 2);
    EXPECT_TRUE(onWorker);
}

} // namespace
} // namespace editor::testing
