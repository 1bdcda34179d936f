#include "widgets/preset_numeric_input.h"

#include <QDoubleValidator>
#include <QLineEdit>
#include <QSignalBlocker>

namespace tamsor {

PresetNumericInput::PresetNumericInput(QWidget* parent) : QComboBox(parent), validator(new QDoubleValidator(this))
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setValidator(validator);
    setCompleter(nullptr);
    connect(this, &QComboBox::currentTextChanged, this, [this] { emit valueChanged(value()); });
    connect(lineEdit(), &QLineEdit::editingFinished, this, &PresetNumericInput::normalise);
}

PresetNumericInput::~PresetNumericInput() = default;

void PresetNumericInput::setQuantity(Quantity quantity)
{
    quantity_ = quantity;
    setPresets(presets());
}

void PresetNumericInput::setPresets(const QList<double>& values)
{
    clear();
    for (double value : values)
        addItem(QIcon(), format(value), value);
}

QList<double> PresetNumericInput::presets() const
{
    QList<double> values;
    values.reserve(count());
    for (int i = 0; i < count(); ++i)
        values.append(itemData(i, Qt::UserRole).toDouble());
    return values;
}

void PresetNumericInput::setValue(double value)
{
    const QString text = format(value);
    const int index = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        setCurrentIndex(index);
        // The item may have been current all along while the field held typed text.
        if (currentText() != text)
            setEditText(text);
        return;
    }
    // A typed value is no item: leave none current, without reporting the
    // empty text that passes on the way.
    {
        const QSignalBlocker blocker(this);
        setCurrentIndex(-1);
    }
    setEditText(text);
}

double PresetNumericInput::value() const
{
    QString text = currentText();
    const QString suffix = unitSuffix(quantity_);
    if (!suffix.isEmpty())
        text.remove(suffix, Qt::CaseSensitive);
    validator->fixup(text);
    bool ok = false;
    const double number = validator->locale().toDouble(text, &ok);
    return fromDisplay(quantity_, ok ? number : 0.0);
}

void PresetNumericInput::normalise()
{
    // The canonical text of what was typed; the keystrokes have reported it already.
    blockSignals(true);
    setValue(value());
    blockSignals(false);
}

QString PresetNumericInput::format(double value) const
{
    return formatQuantity(quantity_, value, 'g', 6);
}

} // namespace tamsor

#include "moc_preset_numeric_input.cpp"
