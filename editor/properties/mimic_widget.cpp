/*
 * Edits the variables and the expression of a mimic element. load() fills the table of joint names
 * and the expression from the element, and variablesChanged() and expressionChanged() write
 * accepted edits back through the document. Both of them refuse an edit while two rows share a
 * name, so the name counts taken from the table decide the red marking, the refusal and the names
 * offered to the expression alike.
 */
#include "properties/mimic_widget.h"

#include "properties/element_value_editor.h"

#include "document/document.h"

#include "cell/joint.h"
#include "cell/mimic.h"

#include "widgets/expression_editor.h"
#include "widgets/finished_values.h"

#include <QBrush>
#include <QFormLayout>
#include <QTableView>

#include <map>
#include <set>

namespace editor {

namespace {

// Each non-empty name with the number of rows that carry it.
std::map<QString, int> mimicNameCounts(const ElementValueEditor& editor)
{
    std::map<QString, int> counts;
    // The result is held in a local so that begin() and end() come from the same map. Rows named
    // "a", "a", "b" and "" give {a: 2, b: 1}.
    const QMap<const urdf::Element*, QVariant> values = editor.values();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString name = it.value().toString();
        if (!name.isEmpty())
            ++counts[name];
    }
    return counts;
}

} // namespace

MimicWidget::MimicWidget(QWidget* parent)
    : UrdfElementWidget(parent), variables_(new ElementValueEditor(this)),
      expression_(new tamsor::ExpressionEditor(this))
{
    variables_->valueType = QMetaType::QString;
    variables_->defaultValue = QString();
    variables_->foregroundFunction = [this](const urdf::Element*, const QVariant& value) -> QVariant {
        const QString name = value.toString();
        // The counts are taken anew for every cell asked about, so a row turns red, or back,
        // through an edit in another row. With "a", "a", "b" both "a" rows are red.
        if (name.isEmpty() || mimicNameCounts(*variables_)[name] < 2)
            return {};
        return QBrush(Qt::red);
    };
    formLayout()->addRow(variables_);
    formLayout()->addRow(tr("Expression"), expression_);

    registerProperty(
        variables_, [this](urdf::Element* element) { variablesChanged(element); }, tr("Set Mimic Variables"));
    registerProperty(
        expression_, [this](urdf::Element* element) { expressionChanged(element); }, tr("Set Mimic Expression"));
    // Qt calls slots in the order they were connected: the edit goes to propertySlot first, then
    // the expression gets the new names.
    connect(variables_, &ElementValueEditor::itemValuesChanged, this, &MimicWidget::propertySlot);
    connect(variables_, &ElementValueEditor::itemValuesChanged, this, &MimicWidget::updateExpressionVariables);
    // Not every keystroke: "a" on the way to "a/2" would move the joint and leave a step of its own.
    connect(expression_, &tamsor::ExpressionEditor::expressionFinished, this, &MimicWidget::propertySlot);
    // Escape (once the list of completions is closed) takes an expression being typed back.
    tamsor::restoreTypedTextOnEscape(expression_);
}

bool MimicWidget::hasDuplicateNames() const
{
    for (const auto& [name, count] : mimicNameCounts(*variables_))
        if (count > 1)
            return true;
    return false;
}

void MimicWidget::load(urdf::Element* element)
{
    UrdfElementWidget::load(element);
    variables_->clearValues();
    auto* mimic = static_cast<urdf::Mimic*>(element);
    WorldFilter filter;
    filter.showContents = false;
    filter.types = urdf::ElementType::Joint;
    filter.jointTypes = urdf::JointType::Revolute | urdf::JointType::Prismatic;
    filter.bodyTypes = 3;
    // The mimic's own parent is not offered as one of its variables.
    QSet<const urdf::Element*> excluded;
    if (mimic->parent())
        excluded.insert(mimic->parent());
    filter.exceptElements = excluded;
    variables_->setFilter(filter);
    for (const auto& [joint, name] : mimic->variables())
        variables_->setValue(joint, QString::fromStdString(name));
    // The names are set before the text, so the expression is never held against those of the
    // element shown before.
    updateExpressionVariables();
    expression_->setText(QString::fromStdString(mimic->expression()));
}

void MimicWidget::updateExpressionVariables()
{
    // The map's keys give each name once and in sorted order; rows without a name add none.
    std::vector<std::string> names;
    for (const auto& [name, count] : mimicNameCounts(*variables_))
        names.push_back(name.toStdString());
    // Other rows may have turned red or back.
    variables_->table()->viewport()->update();
    expression_->setNames(names);
}

void MimicWidget::variablesChanged(urdf::Element* element)
{
    // A repeated name would make the expression ambiguous.
    if (element->type() != urdf::ElementType::Mimic || hasDuplicateNames())
        return;
    // The whole set is handed over, not just the row edited. Rows whose name is still empty are
    // part of it.
    std::map<const urdf::Element*, std::string> variables;
    const QMap<const urdf::Element*, QVariant> values = variables_->values();
    for (auto it = values.begin(); it != values.end(); ++it)
        variables.emplace(it.key(), it.value().toString().toStdString());
    document()->setMimicVariables(static_cast<urdf::Mimic*>(element), std::move(variables));
}

void MimicWidget::expressionChanged(urdf::Element* element)
{
    // Text that is empty or does not compile stays in the field only; the document keeps its last
    // valid expression.
    if (element->type() != urdf::ElementType::Mimic || hasDuplicateNames() || !expression_->isValid()
        || expression_->text().isEmpty())
        return;
    auto* mimic = static_cast<urdf::Mimic*>(element);
    // The expression it has is no edit (an expression left unchanged, or taken back with Escape).
    if (mimic->expression() != expression_->text().toStdString())
        document()->setMimicExpression(mimic, expression_->text().toStdString());
}

} // namespace editor

#include "moc_mimic_widget.cpp"
