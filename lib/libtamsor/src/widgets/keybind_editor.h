#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

#include <utility>

class QKeySequenceEdit;
class QLineEdit;
class QTreeWidget;

namespace tamsor {

// Edits the key bindings of an application's commands, grouped into
// categories. It knows nothing of the commands: the owner hands it categories,
// names, defaults and current bindings keyed by an integer command id and
// reads the edited bindings back. A binding is a key sequence in Qt's portable
// text form; the empty text means no key.
class KeybindEditor : public QWidget
{
    Q_OBJECT

public:
    // A category's name and its command ids in display order.
    using Category = std::pair<QString, QList<int>>;

    explicit KeybindEditor(QWidget* parent = nullptr);
    ~KeybindEditor() override;

    // Each setter only stores; the tree follows at the next updateKeybinds().
    void setActions(const QList<Category>& categories);
    void setNames(const QMap<int, QString>& names);
    void setDefaultKeybinds(const QMap<int, QString>& defaults);
    void setKeybinds(const QMap<int, QString>& keybinds);

    // The bindings with the text of every shown edit; commands hidden by the
    // filter keep their stored text.
    QMap<int, QString> keybinds() const;

signals:
    void keybindsChanged();

public slots:
    // Rebuilds the tree from the bindings and the filter text.
    void updateKeybinds();
    void actionKeybindsChanged();
    // Back to the defaults; a command without one gets no key. Not reported as a change.
    void resetKeybinds();
    void refreshSearch();

private:
    QLineEdit* filter;
    QTreeWidget* tree;
    QList<Category> categories;
    QMap<int, QString> names;
    QMap<int, QString> defaultBindings;
    QMap<int, QString> bindings;
    QMap<int, QKeySequenceEdit*> edits;
};

} // namespace tamsor
