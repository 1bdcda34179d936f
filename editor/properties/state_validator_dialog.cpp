/*
 * Edits a list of state validators in a modal dialog, working on a copy taken from the world when
 * the dialog opens. The list model holds the working copy, and the form shows the current row.
 * Field edits are written back to that row as they happen, and a row change first stores the form
 * into the old row, then loads the new one. A loading flag keeps the filling of the form from
 * being taken for user edits. After OK, the edited list is handed to the document, provided it
 * still exists.
 */
#include "properties/state_validator_dialog.h"

#include "properties/element_value_editor.h"
#include "ui_state_validator_dialog.h"

#include "document/document.h"
#include "models/urdf_model.h"
#include "widgets/element_selector.h"

#include "cell/joint.h"
#include "cell/link.h"
#include "cell/project.h"

#include "icons/icons.h"
#include "log/log.h"
#include "widgets/expression_editor.h"

#include <QPointer>

#include <algorithm>
#include <string>

namespace editor {

int StateValidatorModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(validators_.size());
}

QVariant StateValidatorModel::data(const QModelIndex& index, int role) const
{
    // Display and edit roles share the same text; other roles and rows past the end give an empty
    // variant.
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const urdf::StateValidator& validator = validators_[static_cast<std::size_t>(index.row())];
    if (!validator.name.empty())
        return QString::fromStdString(validator.name);
    if (!validator.expression.empty())
        return QString::fromStdString(validator.expression);
    // The placeholder counts from zero: a blank validator in row 0 reads "State Validator 0".
    return tr("State Validator %1").arg(index.row());
}

bool StateValidatorModel::insertRows(int row, int /*count*/, const QModelIndex& parent)
{
    if (parent.isValid())
        return false;
    // Out-of-range rows are moved to the nearest end: with three rows, -1 becomes 0 and 7 becomes
    // 3. addValidator() relies on this when nothing is current.
    row = std::clamp(row, 0, rowCount());
    // Qt wants the vector changed between the begin and end calls, so that views and persistent
    // indexes, the list's current one included, follow the shift. First and last are inclusive,
    // hence the same row twice for one insertion.
    beginInsertRows({}, row, row);
    validators_.insert(validators_.begin() + row, urdf::StateValidator{});
    endInsertRows();
    return true;
}

bool StateValidatorModel::removeRows(int row, int /*count*/, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || row >= rowCount())
        return false;
    beginRemoveRows({}, row, row);
    validators_.erase(validators_.begin() + row);
    endRemoveRows();
    return true;
}

void StateValidatorModel::setValidator(int row, urdf::StateValidator validator)
{
    if (row < 0 || row >= rowCount())
        return;
    validators_[static_cast<std::size_t>(row)] = std::move(validator);
    // The row's label derives from name and expression, so the view must be told to repaint it.
    // The current row stays as it is, so storing from the form does not load the form again.
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

void StateValidatorModel::setValidators(std::vector<urdf::StateValidator> validators)
{
    beginResetModel();
    validators_ = std::move(validators);
    endResetModel();
}

StateValidatorDialog::StateValidatorDialog(urdf::Project* project, QWidget* parent)
    : QDialog(parent), project_(project), form_(std::make_unique<Ui::StateValidatorDialog>()),
      model_(new StateValidatorModel(this))
{
    form_->setupUi(this);

    ElementValueEditor* variables = form_->variables;
    variables->valueType = QMetaType::QString;
    variables->defaultValue = QString();
    variables->selector()->setSourceModel(new UrdfModel(project_->world(), this));
    WorldFilter filter;
    filter.types = urdf::ElementType::Joint | urdf::ElementType::Link;
    filter.jointTypes = urdf::JointType::Revolute | urdf::JointType::Prismatic;
    filter.bodyTypes = 3;
    variables->setFilter(filter);

    // The view gets its selection model for this model here, so the currentRowChanged connection
    // below has to come after it.
    form_->validators->setModel(model_);
    form_->add->setIcon(tamsor::icon(tamsor::Icon::Add));
    form_->remove->setIcon(tamsor::icon(tamsor::Icon::Remove));

    // Variable edits take their own slot because the expression editor needs the new names before
    // the validator is stored.
    connect(variables, &ElementValueEditor::itemValuesChanged, this, &StateValidatorDialog::updateExpressionVariables);
    connect(form_->name, &QLineEdit::textChanged, this, &StateValidatorDialog::updateCurrent);
    connect(form_->expression, &tamsor::ExpressionEditor::expressionChanged, this,
            &StateValidatorDialog::updateCurrent);
    connect(form_->validators->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &StateValidatorDialog::rowChanged);
    connect(form_->add, &QPushButton::clicked, this, &StateValidatorDialog::addValidator);
    connect(form_->remove, &QPushButton::clicked, this, &StateValidatorDialog::removeValidator);

    setValidators(project_->world()->stateValidators);
    // Resetting the model leaves no current row and reports no row change, so this call puts the
    // settings and Remove into their disabled state.
    rowChanged({}, {});
}

// Defined here, where the generated form class is complete, as the unique_ptr needs it to delete
// the form.
StateValidatorDialog::~StateValidatorDialog() = default;

QListView* StateValidatorDialog::list() const
{
    return form_->validators;
}

QGroupBox* StateValidatorDialog::settingsBox() const
{
    return form_->settings;
}

QLineEdit* StateValidatorDialog::nameEdit() const
{
    return form_->name;
}

tamsor::ExpressionEditor* StateValidatorDialog::expressionEditor() const
{
    return form_->expression;
}

ElementValueEditor* StateValidatorDialog::variablesEditor() const
{
    return form_->variables;
}

QPushButton* StateValidatorDialog::addButton() const
{
    return form_->add;
}

QPushButton* StateValidatorDialog::removeButton() const
{
    return form_->remove;
}

std::vector<urdf::StateValidator> StateValidatorDialog::validators()
{
    const QModelIndex current = form_->validators->currentIndex();
    if (current.isValid())
        storeInto(current.row());
    return model_->validators();
}

// Builds a validator from the form alone, taking nothing from the stored row, so whatever the form
// does not show at that moment is not in the result.
urdf::StateValidator StateValidatorDialog::currentValidator() const
{
    urdf::StateValidator validator;
    validator.name = form_->name->text().toStdString();
    const QMap<const urdf::Element*, QVariant> values = form_->variables->values();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const urdf::Element* element = it.key();
        std::string name = it.value().toString().toStdString();
        // The variant's alternative records the kind of target: index 1 for a link, index 0 for a
        // joint. rowChanged() reads it back the same way. A null key or another element type is
        // logged and left out.
        if (element && element->type() == urdf::ElementType::Link)
            validator.variables.emplace(urdf::StateValidatorVariable(std::in_place_index<1>, element), std::move(name));
        else if (element && element->type() == urdf::ElementType::Joint)
            validator.variables.emplace(urdf::StateValidatorVariable(std::in_place_index<0>, element), std::move(name));
        else
            tamsor::writeLog(tamsor::error, "Invalid reference encountered when creating validator variables");
    }
    validator.expression = form_->expression->text().toStdString();
    return validator;
}

void StateValidatorDialog::setValidators(const std::vector<urdf::StateValidator>& validators)
{
    model_->setValidators(validators);
}

void StateValidatorDialog::storeInto(int row)
{
    model_->setValidator(row, currentValidator());
}

// Reads the whole form whichever field changed. While rowChanged() fills the form, the new row is
// already current, so storing then would overwrite it with half-loaded values.
void StateValidatorDialog::updateCurrent()
{
    const QModelIndex current = form_->validators->currentIndex();
    if (loading_ || !current.isValid())
        return;
    storeInto(current.row());
}

void StateValidatorDialog::updateExpressionVariables()
{
    std::vector<std::string> names;
    const QMap<const urdf::Element*, QVariant> values = form_->variables->values();
    for (const QVariant& value : values) {
        const QString name = value.toString();
        // Blank names are not offered to the expression, though their bindings are still stored:
        // "a", "" and "b" give the names a and b.
        if (!name.isEmpty())
            names.push_back(name.toStdString());
    }
    form_->expression->setNames(names);
    updateCurrent();
}

void StateValidatorDialog::rowChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The form still shows the row that was current until now.
    if (previous.isValid() && previous.row() >= 0)
        storeInto(previous.row());
    form_->settings->setEnabled(current.isValid());
    form_->remove->setEnabled(current.isValid());
    if (!current.isValid())
        return;

    // A copy, so the values being loaded do not depend on the model's storage while the form's
    // signals fire.
    const urdf::StateValidator validator = model_->validators().at(static_cast<std::size_t>(current.row()));
    const urdf::World* world = project_->world();
    loading_ = true;
    form_->variables->clearValues();
    form_->name->setText(QString::fromStdString(validator.name));
    for (const auto& [target, name] : validator.variables) {
        const urdf::Element* element =
            target.index() == 0 ? static_cast<const urdf::Element*>(urdf::ref::followJoint(world, std::get<0>(target)))
                                : urdf::ref::followLink(world, std::get<1>(target));
        form_->variables->setValue(element, QString::fromStdString(name));
    }
    // Hands the loaded names to the expression editor before its text is set. The store at the end
    // of this call does nothing, since loading_ is still set.
    updateExpressionVariables();
    form_->expression->setText(QString::fromStdString(validator.expression));
    loading_ = false;
}

void StateValidatorDialog::addValidator()
{
    // The new row goes in front of the current one, which stays current: with row 2 current, the
    // blank validator becomes row 2 and the one being edited moves to row 3. With no current row,
    // the -1 ends up as row 0.
    model_->insertRow(form_->validators->currentIndex().row());
}

void StateValidatorDialog::removeValidator()
{
    const QModelIndex current = form_->validators->currentIndex();
    // The selection model picks another current row while the old one is still in the model.
    // rowChanged() therefore stores the form into the row about to go and reads the new one by its
    // number before the removal, both still valid.
    if (current.isValid())
        model_->removeRow(current.row());
}

void editStateValidators(QWidget* parent, Document* document)
{
    if (!document)
        return;
    // exec() runs its own event loop, in which the document may be destroyed; the guarded pointer
    // then turns null and the edits are dropped.
    QPointer<Document> guarded(document);
    StateValidatorDialog dialog(document->project(), parent);
    if (dialog.exec() != QDialog::Accepted || !guarded)
        return;
    guarded->setStateValidators(dialog.validators());
}

} // namespace editor

#include "moc_state_validator_dialog.cpp"
