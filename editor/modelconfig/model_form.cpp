/*
 * Connects the controls of a record form to two signals and answers validity and UUID queries from
 * the live widgets, with no cached copy of either. A subclass must run setup() before anything
 * else here, because it stores the field pointers that the other methods use and creates the
 * single UrdfModel that all element fields share. User edits then flow from the fields to
 * nameChanged and changed, while showUuid() and uuid() use the label's text as the store of the
 * UUID.
 */
#include "modelconfig/model_form.h"

#include "cell/group.h"
#include "cell/world.h"
#include "models/urdf_model.h"
#include "widgets/element_selector.h"
#include "widgets/multiple_element_selector.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace editor {

ModelForm::ModelForm(QWidget* parent) : QWidget(parent), uuidSource_([] { return boost::uuids::random_generator()(); })
{}

QString ModelForm::formatUuid(const tamsor::Uuid& uuid)
{
    return QString::fromStdString(boost::uuids::to_string(uuid));
}

void ModelForm::setup(QWidget* form, QLineEdit* name, QLabel* uuidLabel, urdf::World* world)
{
    nameField_ = name;
    uuidLabel_ = uuidLabel;
    world_ = world;
    worldModel_ = new UrdfModel(world, this);
    connect(nameField_, &QLineEdit::textChanged, this, &ModelForm::nameChanged);
    // editingFinished fires once per completed edit, so changed is not raised for each typed
    // letter as nameChanged is.
    connect(nameField_, &QLineEdit::editingFinished, this, &ModelForm::changed);
    // findChildren() is recursive but sees only what exists now, so a selector added later gets
    // neither the model nor the signal.
    for (ElementSelector* selector : form->findChildren<ElementSelector*>()) {
        selector->setSourceModel(worldModel_);
        connect(selector, &ElementSelector::selectedItemChanged, this, &ModelForm::changed);
    }
    for (MultipleElementSelector* selector : form->findChildren<MultipleElementSelector*>()) {
        selector->setSourceModel(worldModel_);
        connect(selector, &MultipleElementSelector::itemsChanged, this, &ModelForm::changed);
    }
}

void ModelForm::offerStatesOfGroup(ElementSelector* group, ElementSelector* state)
{
    // Passing state as the context ends the connection when either field is destroyed, so the
    // lambda cannot run with a dangling pointer.
    connect(group, &QLineEdit::textChanged, state, [this, group, state] { restrictStates(group, state); });
    restrictStates(group, state);
}

void ModelForm::restrictStates(const ElementSelector* group, ElementSelector* state) const
{
    QSet<const urdf::Element*> states;
    const std::string name = group->text().toStdString();
    // An empty or unknown group name leaves the set empty; it is still assigned below, replacing
    // the states of the previous group.
    if (const urdf::Group* named = world_ && !name.empty() ? urdf::findGroupByName(world_, name) : nullptr) {
        for (const urdf::Element* child : named->children())
            if (child->type() == urdf::ElementType::GroupState)
                states.insert(child);
    }
    WorldFilter filter = state->filter();
    filter.onlyElements = states;
    // This runs on each keystroke in the group field, so an equal filter ends here without
    // refiltering or renewing the validator.
    if (filter == state->filter())
        return;
    state->setFilter(filter);
    state->updateValidator();
}

bool ModelForm::isValid() const
{
    const QList<ElementSelector*> selectors = findChildren<ElementSelector*>();
    return std::all_of(selectors.begin(), selectors.end(),
                       [](const ElementSelector* selector) { return selector->isValid(); });
}

tamsor::Uuid ModelForm::uuid() const
{
    try {
        return tamsor::parseUuid(uuidLabel_->text().toStdString());
    } catch (const std::invalid_argument&) {
        // Label text that does not parse gives a default UUID, so callers need no handler of their
        // own.
        return {};
    }
}

void ModelForm::showUuid(const tamsor::Uuid& uuid)
{
    uuidLabel_->setText(formatUuid(uuid));
}

void ModelForm::regenerateUuid()
{
    tamsor::Uuid fresh;
    try {
        fresh = uuidSource_();
    } catch (const std::exception& error) {
        if (warningLabel_) {
            warningLabel_->setText(
                tr("A new UUID could not be made: %1").arg(QString::fromLocal8Bit(error.what()).toHtmlEscaped()));
            warningLabel_->setVisible(true);
        }
        return;
    }
    showUuid(fresh);
    emit changed();
}

} // namespace editor

#include "moc_model_form.cpp"
