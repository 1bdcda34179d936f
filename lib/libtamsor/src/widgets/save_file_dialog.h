#pragma once

#include <QFileDialog>
#include <QString>

class QWidget;

namespace tamsor {

// The extension (without dot) of a name filter's first pattern: "stl" for
// "Stereolithography (*.stl *.STL)" and for a bare "*.stl"; empty when that pattern names no
// extension ("All Files (*)", "(*.*)") or the filter has no pattern.
QString filterExtension(const QString& filter);

// Asks for a file to write, as QFileDialog::getSaveFileName does, except that a name typed without
// an extension gets the extension of the filter chosen at that moment. The dialog adds it itself,
// so that it asks before replacing a file of the completed name: added afterwards, an existing
// file of that name would be replaced unasked. selectedFilter, when given, names the filter shown
// first and receives the one chosen. Empty when the user cancels.
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                        QString* selectedFilter = nullptr, QFileDialog::Options options = {});

} // namespace tamsor
