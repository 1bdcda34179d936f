/*
 * Shows commands as tree rows, with a key-sequence edit and a clear button in each, and carries
 * the edited text back into a map by command id. The stored map is the lasting state; edits exist
 * only for rows that pass the filter. Whatever the user entered therefore has to be collected into
 * the map before a filter change rebuilds the tree, because a rebuild deletes the edits. A change
 * in an edit goes through the same collection, is checked for a clash with other commands and is
 * then reported.
 */
#include "widgets/keybind_editor.h"

#include "icons/icons.h"

#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tamsor {

KeybindEditor::KeybindEditor(QWidget* parent)
    : QWidget(parent), filter(new QLineEdit(this)), tree(new QTreeWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    filter->setPlaceholderText(tr("Filter Shortcuts..."));

    tree->setColumnCount(3);
    tree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Shortcut"), QStringLiteral("Clear")});
    tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->resizeSection(2, 32);

    auto* restore = new QPushButton(icon(Icon::Undo), tr("Restore Defaults"), this);

    layout->addWidget(filter);
    layout->addWidget(tree);
    layout->addWidget(restore);
    updateKeybinds();

    connect(filter, &QLineEdit::textChanged, this, &KeybindEditor::refreshSearch);
    connect(restore, &QPushButton::clicked, this, &KeybindEditor::resetKeybinds);
}

KeybindEditor::~KeybindEditor()
{
    // A focused edit reports its sequence once more when the window closes
    // around it, after this editor's members are gone.
    for (QKeySequenceEdit* edit : std::as_const(edits))
        edit->disconnect(this);
}

void KeybindEditor::setActions(const QList<Category>& categories)
{
    this->categories = categories;
}

void KeybindEditor::setNames(const QMap<int, QString>& names)
{
    this->names = names;
}

void KeybindEditor::setDefaultKeybinds(const QMap<int, QString>& defaults)
{
    defaultBindings = defaults;
}

void KeybindEditor::setKeybinds(const QMap<int, QString>& keybinds)
{
    bindings = keybinds;
}

// Lays the shown edits over the stored map: with 1 = Ctrl+A and 2 = Ctrl+B stored, row 2 filtered
// out and row 1 edited to Ctrl+K, the result is 1 = Ctrl+K and 2 = Ctrl+B. A shown command without
// a stored binding gets an entry too, with empty text.
QMap<int, QString> KeybindEditor::keybinds() const
{
    QMap<int, QString> result = bindings;
    for (auto it = edits.cbegin(); it != edits.cend(); ++it)
        result.insert(it.key(), it.value()->keySequence().toString(QKeySequence::PortableText));
    return result;
}

void KeybindEditor::updateKeybinds()
{
    const QString filterText = filter->text();
    const QString needle = filterText.toLower();

    qDeleteAll(edits);
    tree->clear();
    // keybinds() dereferences every pointer in this map, so no deleted edit may stay in it.
    edits.clear();

    for (const auto& [categoryName, ids] : std::as_const(categories)) {
        auto* category = new QTreeWidgetItem(tree, {categoryName});
        for (const int id : ids) {
            const QString name = names.value(id);
            if (!filterText.isEmpty() && !name.toLower().contains(needle))
                continue;
            auto* row = new QTreeWidgetItem(category, {name});
            auto* edit = new QKeySequenceEdit(QKeySequence(bindings.value(id), QKeySequence::NativeText));
            tree->setItemWidget(row, 1, edit);
            auto* clear = new QPushButton(icon(Icon::Cross), QString());
            tree->setItemWidget(row, 2, clear);
            edits.insert(id, edit);
            connect(edit, &QKeySequenceEdit::keySequenceChanged, this, &KeybindEditor::actionKeybindsChanged);
            // Clearing a set sequence changes it, so the button reaches actionKeybindsChanged
            // through the edit's own signal.
            connect(clear, &QPushButton::clicked, edit, &QKeySequenceEdit::clear);
        }
        // A category without rows, such as one whose commands were all filtered out, is dropped;
        // deleting the item also takes it out of the tree.
        if (category->childCount() == 0)
            delete category;
    }
    if (!filterText.isEmpty())
        tree->expandAll();
}

void KeybindEditor::actionKeybindsChanged()
{
    bindings = keybinds();
    if (auto* edit = qobject_cast<QKeySequenceEdit*>(sender())) {
        const QString text = edit->keySequence().toString(QKeySequence::PortableText);
        // Commands without a key share no key: only a real sequence can clash.
        const auto sharing = text.isEmpty() ? 0 : std::count(bindings.cbegin(), bindings.cend(), text);
        // The map already holds this edit's new text, so one match is the command itself and a
        // second belongs to another command.
        if (sharing >= 2) {
            QPalette marked{QColor(Qt::red)};
            // The generated palette keeps a white base, which is all a key-sequence edit shows.
            marked.setColor(QPalette::Base, QColor(255, 190, 190));
            edit->setPalette(marked);
        } else {
            edit->setPalette(QPalette(QColor(Qt::white)));
        }
    }
    emit keybindsChanged();
}

void KeybindEditor::resetKeybinds()
{
    // Edits on screen are not collected first, since the defaults replace them.
    bindings = defaultBindings;
    updateKeybinds();
}

void KeybindEditor::refreshSearch()
{
    bindings = keybinds();
    updateKeybinds();
}

} // namespace tamsor

#include "moc_keybind_editor.cpp"
