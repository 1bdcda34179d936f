#pragma once

#include <QFuture>
#include <QString>

#include <string>

namespace editor {

class Document;
class SimulationWidget;

// What the 3D view needs of the preset library for a preset dragged onto it: the import of a
// dropped preset file, and the drag context that places an accepted preset in the view.
class PresetDrops
{
public:
    virtual ~PresetDrops();

    // Copies the file into the local preset folder now and yields its preset id once the folder
    // has been scanned again; a failed scan fails the future.
    virtual QFuture<std::string> importFromFilesystem(const QString& path) = 0;
    // Starts the drag context of an accepted preset drag in the view of the document.
    virtual void beginDrag(Document* document, SimulationWidget* host, const std::string& presetId) = 0;
};

// Copies a preset file into the local preset folder the safe way: a regular file only, under its
// own file name, never over an existing file, and only to a target inside the folder. Answers
// whether the file is there afterwards under that name; an existing file counts.
bool copyPresetFile(const QString& source, const QString& presetFolder, QString* target = nullptr);

// The id of a preset file in the local preset folder: "<folder relative to the preset folder>/<base name>".
std::string localPresetId(const QString& presetFolder, const QString& file);

// A preset-file import into a local folder, the scan done on a worker thread; the drag itself is
// only recorded as started (the preset library's drag context takes over once it exists).
class LocalPresetDrops : public PresetDrops
{
public:
    explicit LocalPresetDrops(QString presetFolder);

    QFuture<std::string> importFromFilesystem(const QString& path) override;
    void beginDrag(Document* document, SimulationWidget* host, const std::string& presetId) override;

    const QString& presetFolder() const { return presetFolder_; }

private:
    QString presetFolder_;
};

} // namespace editor
