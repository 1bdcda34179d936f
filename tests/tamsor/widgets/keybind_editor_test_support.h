/*
 * Gives tests access to the tree, filter, buttons and per-command fields of a key-binding editor.
 * Lookups start from rows(), which flattens the categories into one list of commands, and match on
 * the name in column 0. Nothing is cached, so results follow the tree as it is rebuilt.
 */
#pragma once

#include "widgets/keybind_editor.h"

#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <vector>

namespace tamsor::test {

// Looks into a key-binding editor the way a user sees it: rows of the tree.
class KeybindEditorView
{
public:
    explicit KeybindEditorView(KeybindEditor& editor) : editor(editor) {}

    QTreeWidget* tree() const { return editor.findChild<QTreeWidget*>(); }
    // Direct children only, because each QKeySequenceEdit in the tree has a QLineEdit inside it
    // that a deep search could return.
    QLineEdit* filter() const { return editor.findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly); }
    QPushButton* restoreButton() const
    {
        for (QPushButton* button : editor.findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (button->text() == QLatin1String("Restore Defaults"))
                return button;
        }
        return nullptr;
    }

    QStringList categories() const
    {
        QStringList names;
        for (int i = 0; i < tree()->topLevelItemCount(); ++i)
            names.append(tree()->topLevelItem(i)->text(0));
        return names;
    }
    QStringList commands() const
    {
        QStringList names;
        for (QTreeWidgetItem* row : rows())
            names.append(row->text(0));
        return names;
    }
    // The rows of the commands shown, in tree order.
    std::vector<QTreeWidgetItem*> rows() const
    {
        // Just the second level is collected, so a category without children adds nothing.
        std::vector<QTreeWidgetItem*> result;
        for (int i = 0; i < tree()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* category = tree()->topLevelItem(i);
            for (int j = 0; j < category->childCount(); ++j)
                result.push_back(category->child(j));
        }
        return result;
    }
    // The edits of the rows named so, in tree order.
    std::vector<QKeySequenceEdit*> edits(const QString& name) const
    {
        std::vector<QKeySequenceEdit*> result;
        for (QTreeWidgetItem* row : rows()) {
            // Column 1 holds the edit; the cast gives null if some other widget, or none, sits
            // there.
            if (row->text(0) == name)
                result.push_back(qobject_cast<QKeySequenceEdit*>(tree()->itemWidget(row, 1)));
        }
        return result;
    }
    QKeySequenceEdit* edit(const QString& name) const
    {
        const auto found = edits(name);
        // The last match, since a command shown twice is read from its last row.
        return found.empty() ? nullptr : found.back();
    }
    QPushButton* clearButton(const QString& name) const
    {
        for (QTreeWidgetItem* row : rows()) {
            // Column 2 of the first row with that name.
            if (row->text(0) == name)
                return qobject_cast<QPushButton*>(tree()->itemWidget(row, 2));
        }
        return nullptr;
    }
    // Red, and visibly so: the field's base is tinted too.
    static bool isMarked(const QKeySequenceEdit* edit)
    {
        const QPalette palette = edit->palette();
        const QColor base = palette.color(QPalette::Base);
        // Both conditions have to hold: a pure red button colour, and a base whose red exceeds its
        // green and its blue. A grey or white base has equal parts and fails.
        return palette.color(QPalette::Button) == Qt::red && base.red() > base.green() && base.red() > base.blue();
    }

private:
    // Held by reference, so the editor has to outlive the view.
    KeybindEditor& editor;
};

} // namespace tamsor::test
