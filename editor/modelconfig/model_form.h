#pragma once

#include "ids/uuid.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace editor {

class ElementSelector;
class UrdfModel;

namespace urdf {
class World;
}

// Common base of the forms that edit one item of the cell model (robot, tool,
// work station, task): a name field announced at every keystroke, a UUID label
// whose UUID can be renewed, a change signal for every edit that refers to the
// cell, and the validity of the form's element fields.
class ModelForm : public QWidget
{
    Q_OBJECT

public:
    // Draws the bytes of a new UUID; may throw when no random source is available.
    using UuidSource = std::function<tamsor::Uuid()>;

    explicit ModelForm(QWidget* parent = nullptr);

    // True when every element field of the form is valid; a form without any is valid.
    virtual bool isValid() const;
    // The UUID the label shows.
    tamsor::Uuid uuid() const;
    // Where a failed UUID draw is reported; null reports nowhere.
    void setWarningLabel(QLabel* label) { warningLabel_ = label; }
    void setUuidSource(UuidSource source) { uuidSource_ = std::move(source); }
    UrdfModel* worldItemModel() const { return worldModel_; }
    // The 36-character lower-case text of a UUID, as the label shows it.
    static QString formatUuid(const tamsor::Uuid& uuid);

signals:
    void nameChanged(const QString& name);
    void changed();

protected slots:
    // A fresh random UUID in the label; when the draw fails, the warning line
    // tells why and the label keeps its UUID.
    void regenerateUuid();

protected:
    // Called once by each subclass after its controls exist: wires the name
    // field and every element field found below form at that moment.
    void setup(QWidget* form, QLineEdit* name, QLabel* uuidLabel, urdf::World* world);
    void showUuid(const tamsor::Uuid& uuid);
    // The state field offers the group states of the joint group that the group field names, and
    // follows every change of that field; while it names no group, no state. After setup.
    void offerStatesOfGroup(ElementSelector* group, ElementSelector* state);
    void restrictStates(const ElementSelector* group, ElementSelector* state) const;

private:
    QLineEdit* nameField_ = nullptr;
    QLabel* uuidLabel_ = nullptr;
    QLabel* warningLabel_ = nullptr;
    UrdfModel* worldModel_ = nullptr;
    urdf::World* world_ = nullptr;
    UuidSource uuidSource_;
};

} // namespace editor
