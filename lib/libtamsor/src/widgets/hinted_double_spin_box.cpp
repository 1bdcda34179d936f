#include "widgets/hinted_double_spin_box.h"

#include <QEvent>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace tamsor {

namespace {

const QChar tilde = QLatin1Char('~');

} // namespace

HintedDoubleSpinBox::HintedDoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent)
{
    connectOnce();
}

HintedDoubleSpinBox::~HintedDoubleSpinBox() = default;

void HintedDoubleSpinBox::connectOnce()
{
    connect(this, &QDoubleSpinBox::valueChanged, this, &HintedDoubleSpinBox::takeValue, Qt::UniqueConnection);
    connect(lineEdit(), &QLineEdit::selectionChanged, this, &HintedDoubleSpinBox::restrictSelection,
            Qt::UniqueConnection);
}

bool HintedDoubleSpinBox::event(QEvent* event)
{
    // Again at polish: an owner may have replaced the line edit meanwhile.
    if (event->type() == QEvent::Polish)
        connectOnce();
    return QDoubleSpinBox::event(event);
}

void HintedDoubleSpinBox::setValue(double value)
{
    exact = value;
    settingValue = true;
    QDoubleSpinBox::setValue(value);
    settingValue = false;
}

void HintedDoubleSpinBox::takeValue(double value)
{
    if (!settingValue)
        exact = value;
}

QString HintedDoubleSpinBox::textFromValue(double value) const
{
    const QString text = QDoubleSpinBox::textFromValue(value);
    const double fraction = std::abs(exact - std::round(exact));
    const auto shown = static_cast<long long>(std::round(fraction * std::pow(10.0, decimals())));
    return shown == 0 && fraction > 1e-16 ? tilde + text : text;
}

double HintedDoubleSpinBox::valueFromText(const QString& text) const
{
    QString plain = text;
    const qsizetype start = text.startsWith(prefix()) ? prefix().size() : 0;
    const bool hinted = plain.mid(start).startsWith(tilde);
    if (hinted)
        plain.remove(start, 1);
    else
        exact = std::round(exact * std::pow(10.0, decimals())) / std::pow(10.0, decimals());
    return QDoubleSpinBox::valueFromText(plain);
}

QValidator::State HintedDoubleSpinBox::validate(QString& input, int& pos) const
{
    const QString pre = prefix();
    const QString suf = suffix();
    qsizetype start = pre.size();
    if (input.mid(start).startsWith(tilde))
        ++start;
    const QString number = input.mid(start, std::max<qsizetype>(0, input.size() - suf.size() - start));
    QString plain = pre + number + suf;
    const QValidator::State state = QDoubleSpinBox::validate(plain, pos);
    if (state == QValidator::Invalid) {
        // More decimals than shown: accept and round rather than refuse the keystroke.
        bool ok = false;
        const double parsed = locale().toDouble(number, &ok);
        if (!ok)
            return QValidator::Invalid;
        input = locale().toString(parsed, 'f', decimals());
        return QValidator::Acceptable;
    }
    return state;
}

void HintedDoubleSpinBox::restrictSelection()
{
    QLineEdit* edit = lineEdit();
    if (!edit->hasSelectedText())
        return;
    const int textLength = int(edit->text().size());
    const int start = edit->selectionStart();
    const int length = start == 0 ? textLength : int(edit->selectedText().size());
    const int newStart = std::max(start, int(prefix().size()));
    const int newLength = std::max(0, std::min(length, textLength - newStart - int(suffix().size())));
    if (newStart != start || newLength != length) {
        const QSignalBlocker blocker(edit);
        edit->setSelection(newStart, newLength);
    }
}

} // namespace tamsor

#include "moc_hinted_double_spin_box.cpp"
