#pragma once

#include "models/world_filter.h"
// A document's world model passes as the element tree model it is.
#include "models/world_model.h"

#include <QLineEdit>

#include <optional>
#include <string>

class QCompleter;

namespace editor {

class ElementCompletionModel;
class UrdfListFilterModel;

namespace urdf {
class Element;
}

// A one-line field that picks one element of a cell by name, completing from
// the cell's elements that pass a world filter.
class ElementSelector : public QLineEdit
{
    Q_OBJECT

public:
    explicit ElementSelector(QWidget* parent = nullptr);

    // Null leaves the list without a source.
    void setSourceModel(UrdfModel* model);
    void setFilter(const WorldFilter& filter);
    WorldFilter filter() const { return filter_; }
    void setRequired(bool required);
    bool isValid() const;

    // The listed element whose entry in the completion list reads as the text, which tells apart
    // elements of the same display text; otherwise the first whose display text equals the text
    // (case-sensitive).
    urdf::Element* currentElement() const;
    std::string currentName() const;
    std::optional<std::string> currentOptionalName() const;
    void setCurrentName(const std::string& name);
    void setCurrentOptionalName(const std::optional<std::string>& name);
    // Null empties the text and keeps the confirmed name.
    void setElement(urdf::Element* element);

    UrdfListFilterModel* listModel() const { return listModel_; }
    ElementCompletionModel* completionModel() const { return completionModel_; }
    QCompleter* elementCompleter() const { return completer_; }

signals:
    // The user settled on another element (or on none); emitted before the
    // choice becomes the confirmed name.
    void selectedItemChanged();
    // Escape was pressed in the field. An edit not yet confirmed is undone by it and the key is
    // spent; otherwise it goes on (a dialog takes it for Cancel).
    void dismissed();

public slots:
    void showCompletionMenu();
    void updateValidator();
    void confirmCurrentText();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Widens the completion list to its longest entry as it shows: the part that tells alike
    // entries apart comes last.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    // Shows the first dropped name as the confirmed one; emits nothing.
    void dropEvent(QDropEvent* event) override;

private:
    // isValid() for the text's element, looked up by the caller.
    bool isValid(const urdf::Element* current) const;

    QCompleter* completer_ = nullptr;
    std::string confirmedName_;
    // What the field showed when it was last confirmed, which Escape brings back.
    QString confirmedText_;
    // Bodies have no names: the element itself tells whether the user settled on another one.
    // Only compared, never followed.
    const urdf::Element* confirmedElement_ = nullptr;
    UrdfListFilterModel* listModel_ = nullptr;
    ElementCompletionModel* completionModel_ = nullptr;
    WorldFilter filter_;
    bool required_ = false;
};

} // namespace editor
