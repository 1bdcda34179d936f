/*
 * Builds a form from a list of parameters and moves values between its widgets and JSON.
 * setParameters creates one widget per parameter and then shows the defaults, setValues fills the
 * widgets and values() reads them. The parameter's kind picks the widget and the accepted JSON
 * type; reading back goes by the widget's class and, for combo boxes, by the type of the stored
 * item data. Where an id occurs twice, the last widget under it is the one that is filled and
 * read.
 */
#include "widgets/parameter_editor.h"

#include <boost/json/value.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <cstdint>
#include <optional>
#include <type_traits>

namespace tamsor {

namespace {

// A value of the kind's type, or nothing when the JSON value is of another
// type; the same acceptance as the parameter reader's.
template <typename T>
std::optional<T> convert(const boost::json::value& value)
{
    if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, double>) {
        boost::system::error_code ec;
        // For an integer the number must fit exactly: 2.0 gives 2, but 2.5 and 3000000000 set the
        // error. A string or boolean sets it for either type.
        const T number = value.to_number<T>(ec);
        if (ec)
            return std::nullopt;
        return number;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_bool())
            return std::nullopt;
        return value.get_bool();
    } else {
        if (!value.is_string())
            return std::nullopt;
        return std::string(value.get_string());
    }
}

// The overloads fix the variant's type to Int, Double, Bool or QString; findChoice compares that
// type and readCombo switches on it.
QVariant toVariant(std::int32_t value)
{
    return QVariant(value);
}
QVariant toVariant(double value)
{
    return QVariant(value);
}
QVariant toVariant(bool value)
{
    return QVariant(value);
}
QVariant toVariant(const std::string& value)
{
    return QVariant(QString::fromStdString(value));
}

boost::json::value defaultAsJson(const jsp::Parameter& parameter)
{
    // The lambda names its return type because std::visit needs the same one from every kind.
    return std::visit(
        [](const auto& kind) -> boost::json::value {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, jsp::IntegerParameter>)
                return std::int64_t(kind.defaultValue);
            else if constexpr (std::is_same_v<Kind, jsp::StringParameter>)
                return boost::json::string(kind.defaultValue);
            else
                return kind.defaultValue;
        },
        parameter.kind);
}

// Exactly equal: same type and value, so an integer choice never matches a real 2.0.
int findChoice(const QComboBox* box, const QVariant& value)
{
    for (int i = 0; i < box->count(); ++i) {
        const QVariant data = box->itemData(i, Qt::UserRole);
        if (data.metaType() == value.metaType() && data == value)
            return i;
    }
    return -1;
}

template <typename Kind>
QWidget* createEditor(const Kind& kind, QWidget* parent)
{
    // Choices come before the type: a kind of any type that has them gets a combo box with the
    // typed value behind each label.
    if (!kind.choices.empty()) {
        auto* box = new QComboBox(parent);
        for (const auto& choice : kind.choices)
            box->addItem(QString::fromStdString(choice.label), toVariant(choice.value));
        return box;
    }
    if constexpr (std::is_same_v<Kind, jsp::IntegerParameter>) {
        auto* box = new QSpinBox(parent);
        // The range is set before any value is shown, so a value outside it is clamped: with 0 to
        // 10, a given 12 shows as 10.
        box->setRange(kind.min, kind.max);
        return box;
    } else if constexpr (std::is_same_v<Kind, jsp::RealParameter>) {
        auto* box = new QDoubleSpinBox(parent);
        box->setRange(kind.min, kind.max);
        return box;
    } else if constexpr (std::is_same_v<Kind, jsp::BooleanParameter>) {
        return new QCheckBox(parent);
    } else if (kind.multiLine) {
        return new QPlainTextEdit(parent);
    } else {
        return new QLineEdit(parent);
    }
}

// Shows a value in the widget that a parameter of this kind needs; any other
// widget (a later parameter's under the same id) is left alone.
template <typename Kind>
void showValue(const Kind& kind, QWidget* widget, const boost::json::value& json)
{
    using T = std::decay_t<decltype(kind.defaultValue)>;
    const std::optional<T> value = convert<T>(json);
    // A value of the wrong type leaves the widget as it was.
    if (!value)
        return;
    if (!kind.choices.empty()) {
        // A value that is no choice gives index -1, which empties the combo box; readCombo then
        // returns JSON null.
        if (auto* box = qobject_cast<QComboBox*>(widget))
            box->setCurrentIndex(findChoice(box, toVariant(*value)));
        return;
    }
    if constexpr (std::is_same_v<Kind, jsp::IntegerParameter>) {
        if (auto* box = qobject_cast<QSpinBox*>(widget))
            box->setValue(*value);
    } else if constexpr (std::is_same_v<Kind, jsp::RealParameter>) {
        if (auto* box = qobject_cast<QDoubleSpinBox*>(widget))
            box->setValue(*value);
    } else if constexpr (std::is_same_v<Kind, jsp::BooleanParameter>) {
        if (auto* box = qobject_cast<QCheckBox*>(widget))
            box->setChecked(*value);
    } else if (kind.multiLine) {
        if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
            edit->setPlainText(QString::fromStdString(*value));
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(QString::fromStdString(*value));
    }
}

boost::json::value readCombo(const QComboBox* box)
{
    if (box->currentIndex() < 0)
        return nullptr;
    const QVariant data = box->currentData(Qt::UserRole);
    switch (data.typeId()) {
    case QMetaType::Double:
        return data.toDouble();
    case QMetaType::Int:
        return std::int64_t(data.toInt());
    case QMetaType::Bool:
        return data.toBool();
    case QMetaType::QString:
        return boost::json::string(data.toString().toStdString());
    default:
        return nullptr;
    }
}

boost::json::value readWidget(const QWidget* widget)
{
    if (const auto* box = qobject_cast<const QDoubleSpinBox*>(widget))
        return box->value();
    if (const auto* box = qobject_cast<const QSpinBox*>(widget))
        return std::int64_t(box->value());
    if (const auto* box = qobject_cast<const QCheckBox*>(widget))
        return box->isChecked();
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return boost::json::string(edit->text().toStdString());
    if (const auto* box = qobject_cast<const QComboBox*>(widget))
        return readCombo(box);
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
        return boost::json::string(edit->toPlainText().toStdString());
    return nullptr;
}

} // namespace

ParameterEditor::ParameterEditor(QWidget* parent) : QWidget(parent) {}

ParameterEditor::~ParameterEditor() = default;

void ParameterEditor::setParameters(const std::vector<jsp::Parameter>& parameters)
{
    // The caller may hand back the stored list itself to rebuild the form; then there is nothing
    // to copy.
    if (&parameters != &parameters_)
        parameters_ = parameters;
    // Emptied before the widgets are deleted, so neither container points at a dead one, even if
    // something calls values() meanwhile.
    editors.clear();
    rowEditors.clear();
    // At once, not later: the new form must not share the editor with the old one.
    qDeleteAll(findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly));
    // Possible only because the old layout went with the other children: a widget takes no second
    // layout.
    auto* form = new QFormLayout(this);

    for (const jsp::Parameter& parameter : parameters_) {
        const QString label = QString::fromStdString(parameter.label);
        QWidget* widget = std::visit([this](const auto& kind) { return createEditor(kind, this); }, parameter.kind);
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            box->setText(label);
            form->addRow(box);
            connect(box, &QCheckBox::toggled, this, &ParameterEditor::changed);
        } else {
            form->addRow(label, widget);
            if (auto* box = qobject_cast<QComboBox*>(widget))
                connect(box, &QComboBox::currentIndexChanged, this, &ParameterEditor::changed);
            else if (auto* box = qobject_cast<QSpinBox*>(widget))
                connect(box, &QSpinBox::valueChanged, this, &ParameterEditor::changed);
            else if (auto* box = qobject_cast<QDoubleSpinBox*>(widget))
                connect(box, &QDoubleSpinBox::valueChanged, this, &ParameterEditor::changed);
            else if (auto* edit = qobject_cast<QLineEdit*>(widget))
                connect(edit, &QLineEdit::textChanged, this, &ParameterEditor::changed);
            else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
                connect(edit, &QPlainTextEdit::textChanged, this, &ParameterEditor::changed);
        }
        // A repeated id overwrites here but not in rowEditors, which keeps one entry per
        // parameter. For ids a, b, a the map's a is the third widget, and setValues tells from
        // rowEditors[0] that the first is not the one registered.
        editors[parameter.id] = widget;
        rowEditors.push_back(widget);
    }
    // With no values given, each parameter falls back to its default. This waits until the whole
    // form exists because the signals are already connected: a default that differs from a
    // widget's initial state emits changed, and a slot that calls values() then finds every
    // editor.
    setValues({});
}

void ParameterEditor::setValues(const boost::json::object& values)
{
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        const jsp::Parameter& parameter = parameters_[i];
        const auto widget = editors.find(parameter.id);
        if (widget == editors.end() || widget->second != rowEditors[i])
            continue; // an earlier parameter under a later one's id
        const boost::json::value* given = values.if_contains(parameter.id);
        // A missing key means the default, not the value on screen, so a partial object resets the
        // other parameters.
        const boost::json::value value = given ? *given : defaultAsJson(parameter);
        std::visit([&](const auto& kind) { showValue(kind, widget->second, value); }, parameter.kind);
    }
}

// Each id appears once, read from the widget registered for it, whatever setValues was given: a
// value clamped on entry comes back clamped.
boost::json::object ParameterEditor::values() const
{
    boost::json::object result;
    for (const auto& [id, widget] : editors)
        result[id] = readWidget(widget);
    return result;
}

} // namespace tamsor

#include "moc_parameter_editor.cpp"
