/*
 * Runs a save dialog whose default suffix follows the selected name filter. A filter is first
 * reduced to one plain extension, or to nothing. That result is applied once before the dialog
 * opens and again from a slot whenever another filter is picked.
 */
#include "widgets/save_file_dialog.h"

#include <QRegularExpression>
#include <QStringList>

namespace tamsor {

QString filterExtension(const QString& filter)
{
    // "Text (*.a *.b)" holds its patterns in parentheses; a bare filter is its patterns.
    static const QRegularExpression described(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    // The pattern is anchored at the end, so "Mesh (old) (*.stl)" yields "*.stl" and not "old".
    const QRegularExpressionMatch match = described.match(filter);
    const QString patterns = match.hasMatch() ? match.captured(1) : filter;
    // value(0) gives an empty string when there are no patterns, which then fails the prefix test.
    const QString first = patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
    if (!first.startsWith(QLatin1String("*.")))
        return {};
    const QString extension = first.mid(2);
    // "*.*" and "*.[ch]" name no one extension.
    static const QRegularExpression plain(QStringLiteral("^[^*?\\[\\]]+$"));
    return plain.match(extension).hasMatch() ? extension : QString();
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                        QString* selectedFilter, QFileDialog::Options options)
{
    QFileDialog dialog(parent, caption, start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOptions(options);
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog.selectNameFilter(*selectedFilter);
    // filterSelected reports only later choices, so the filter shown first needs its suffix set
    // here.
    dialog.setDefaultSuffix(filterExtension(dialog.selectedNameFilter()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& chosen) { dialog.setDefaultSuffix(filterExtension(chosen)); });
    if (dialog.exec() != QDialog::Accepted)
        return {};
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().value(0);
}

} // namespace tamsor
