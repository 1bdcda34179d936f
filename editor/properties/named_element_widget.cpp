/*
 * Shows and applies the name of the selected element, or a common pattern for several. With more
 * than one selected, load() takes each name apart into kind words, numbers and nesting level, and
 * shows the pattern only if all names agree on it. applyName() then puts those parts back into the
 * typed text, one element at a time. An empty pattern map means that the text is taken as typed.
 */
#include "properties/named_element_widget.h"

#include "constants/rename_placeholders.h"
#include "document/document.h"
#include "models/view_state.h"

#include "cell/element.h"

#include "widgets/finished_values.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace editor {

namespace {

// Digits directly after an underscore, without the underscore itself: "link_1_20" gives 1 and 20,
// "arm2" gives none.
const QRegularExpression& numberExpression()
{
    static const QRegularExpression expression(QStringLiteral("(?<=_)\\d+"));
    return expression;
}

const QRegularExpression& typeWordExpression()
{
    static const QRegularExpression expression(QStringLiteral("(?<=_)(joint|link|group|group_state)"));
    return expression;
}

} // namespace

QString elementSuffix(std::int32_t type)
{
    const char* suffix = nullptr;
    switch (type) {
    case urdf::ElementType::Joint:
        suffix = "_joint";
        break;
    case urdf::ElementType::Link:
        suffix = "_link";
        break;
    case urdf::ElementType::Group:
        suffix = "_group";
        break;
    case urdf::ElementType::GroupState:
        suffix = "_state";
        break;
    case urdf::ElementType::PresetGroup:
        suffix = " (Preset)";
        break;
    default:
        // Returning here keeps translate() from being called with a null text.
        return QString();
    }
    return QCoreApplication::translate("Element Suffix", suffix);
}

NamedElementWidget::NamedElementWidget(QWidget* parent) : UrdfElementWidget(parent), nameEdit_(new QLineEdit(this))
{
    nameEdit_->setObjectName(QStringLiteral("nameEdit"));
    formLayout()->addRow(tr("Name"), nameEdit_);
    // editingFinished comes on Enter as well as on losing focus, so one name can be reported
    // twice; applyName() ignores the repeat.
    connect(nameEdit_, &QLineEdit::editingFinished, this, &NamedElementWidget::propertySlot);
    // Escape takes a name being typed back, before leaving the field applies it.
    tamsor::restoreTypedTextOnEscape(nameEdit_);
    registerProperty(
        nameEdit_, [this](urdf::Element* element) { applyName(element); }, tr("Set Name"));
}

void NamedElementWidget::load(urdf::Element* element)
{
    UrdfElementWidget::load(element);
    patterns_.clear();
    const QList<urdf::Element*> selection = document() ? document()->viewState().selection() : QList<urdf::Element*>();
    if (selection.size() <= 1) {
        nameEdit_->setText(QString::fromStdString(element->name()));
        return;
    }
    QStringList names;
    std::int64_t minimum = std::numeric_limits<std::int32_t>::max();
    for (const urdf::Element* selected : selection) {
        const QString name = QString::fromStdString(selected->name());
        names << name;
        NamePattern pattern;
        for (auto it = typeWordExpression().globalMatch(name); it.hasNext();)
            pattern.typeWords << it.next().captured(1);
        for (auto it = numberExpression().globalMatch(name); it.hasNext();) {
            // Digits too large for 32 bits are recorded as 0 instead of being dropped, which keeps
            // the numbers after them in their places.
            bool ok = false;
            const std::int32_t number = it.next().captured(0).toInt(&ok);
            pattern.numbers << (ok ? number : 0);
        }
        const std::int64_t level = selected->nestingLevel();
        minimum = std::min(minimum, level);
        pattern.level = static_cast<std::int32_t>(level);
        patterns_[selected] = pattern;
    }
    // Levels become relative to the outermost element selected: 3, 4 and 4 turn into 0, 1 and 1.
    for (auto& [selected, pattern] : patterns_)
        pattern.level -= static_cast<std::int32_t>(minimum);
    // "arm_joint_1" and "arm_joint_2" both become "arm_", the suffix placeholder, "_" and the id
    // placeholder, and so count as equal.
    for (QString& name : names) {
        name.replace(numberExpression(), idPlaceholder);
        name.replace(typeWordExpression(), suffixPlaceholder);
    }
    if (std::all_of(names.begin(), names.end(), [&](const QString& name) { return name == names.front(); })) {
        nameEdit_->setText(names.front());
        return;
    }
    // Without a common pattern the old numbers have no place to return to; an id placeholder typed
    // now is numbered by level instead.
    for (auto& [selected, pattern] : patterns_)
        pattern.numbers.clear();
    nameEdit_->setText(multiplePlaceholder);
}

void NamedElementWidget::unload()
{
    UrdfElementWidget::unload();
    patterns_.clear();
    nameEdit_->clear();
}

void NamedElementWidget::applyName(urdf::Element* element)
{
    if (!document())
        return;
    QString text = nameEdit_->text();
    // The name it has is no rename: leaving the field it was typed into (or taken back in) makes no step.
    const auto rename = [this, element](const QString& name) {
        if (name.toStdString() != element->name())
            document()->renameElement(element, name.toStdString());
    };
    const auto found = patterns_.find(element);
    if (found == patterns_.end()) {
        rename(text);
        return;
    }
    const NamePattern& pattern = found->second;
    // Each stored word fills the first placeholder left, so words return in their old order. The
    // loop ends early if the user removed some placeholders.
    for (const QString& word : pattern.typeWords) {
        const qsizetype at = text.indexOf(suffixPlaceholder);
        if (at < 0)
            break;
        text.replace(at, suffixPlaceholder.size(), word);
    }
    for (const std::int32_t number : pattern.numbers) {
        const qsizetype at = text.indexOf(idPlaceholder);
        if (at < 0)
            break;
        text.replace(at, idPlaceholder.size(), QString::number(number));
    }
    // Placeholders beyond the parts stored get defaults: the kind's suffix, and the relative level
    // plus one, so the outermost element gets 1.
    text.replace(suffixPlaceholder, elementSuffix(element->type()));
    text.replace(idPlaceholder, QString::number(pattern.level + 1));
    // Text left at this placeholder turns into the element's own name and renames nothing; text
    // added around it extends each name. It is filled last so that nothing inside a name is taken
    // for another placeholder.
    text.replace(multiplePlaceholder, QString::fromStdString(element->name()));
    rename(text);
}

} // namespace editor

#include "moc_named_element_widget.cpp"
