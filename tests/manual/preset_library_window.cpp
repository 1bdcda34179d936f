// The parametric import dialog on a small rail preset and the preset list with
// one row of each kind, for checks by hand under X (not a test). An optional
// argument closes the program after that many seconds.
#include "library/filter_presets_widget.h"
#include "presetimport/parametric_import_dialog.h"
#include "library/preset_library_view.h"
#include "library/preset_library_widget.h"
#include "persistence/zip_archive.h"
#include "presets/preset_exception.h"
#include "presets/preset_list_model.h"
#include "presets/preset_remote_sync.h"

#include "viewer/view/background.h"
#include "viewer/view/open_cascade_view.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <iostream>

namespace {

// Builds a small scripted preset archive, registers it with a synchroniser beside three hand-made
// packages, and shows all four through a filtering, sorting list view. The raw strings below are
// the parts of the archive, and writeRail packs them into a folder that lives as long as main. The
// synchroniser is the shared hub: the list model reads from it, the view is given it, and the
// import started at the end runs through it by package id. The parameter ids declared here are the
// property names the URDF script reads, so renaming one means changing both.
const char* const railMetadata = R"({"name": "Rail", "author": "Rigwright", "version": "1", "type": "other",
    "manufacturer": "Rollco",
    "parameters": [{"id": "length", "label": "Length", "type": "real", "default": 800, "min": 100, "max": 3000},
                   {"id": "posts", "label": "Posts", "type": "integer", "default": 3, "min": 2, "max": 8},
                   {"id": "broken", "label": "Break the URDF", "type": "boolean", "default": false}]})";
// The group named here must be the group that the SRDF below defines, and that group in turn names
// the link "beam" produced by the URDF script.
const char* const railContents =
    R"({"version": 2, "components": [{"other": {"name": "rail", "group": "rail", "uuid": "5f0c6c86-2f57-4a5e-9d1b-6a2d1e9c3b7a"}}]})";
// A beam of the chosen length (millimetres) on evenly spaced posts; "broken" leaves a tag open.
const char* const railTemplate = R"((function () {
    var text = '<robot name="rail">\n  <link name="beam">\n    <visual><origin xyz="' + parameters.length / 2
        + ' 0 330"/><geometry><box size="' + parameters.length + ' 80 60"/></geometry></visual>\n  </link>\n';
    for (var i = 0; i < parameters.posts; ++i) {
        var x = parameters.length * i / (parameters.posts - 1);
        text += '  <link name="post' + i + '">\n    <visual><origin xyz="0 0 150"/><geometry>'
            + '<cylinder radius="25" length="300"/></geometry></visual>\n  </link>\n'
            + '  <joint name="post' + i + '_joint" type="fixed"><parent link="beam"/><child link="post' + i + '"/>'
            + '<origin xyz="' + x + ' 0 0"/></joint>\n';
    }
    if (parameters.broken)
        text += '  <link name="open">\n';
    return text + '</robot>\n';
}))";
const char* const railSrdf = R"(<robot name="rail"><group name="rail"><link name="beam"/></group></robot>)";

// Returns the path of an archive inside the caller's folder, so the path is good only while that
// folder exists. The loose files go into a second temporary folder that is deleted on return,
// which is fine because packing has finished by then.
QString writeRail(const QTemporaryDir& folder)
{
    QTemporaryDir content;
    // The QFile is local to the lambda, so each file is flushed and closed when the call returns.
    // Packing would otherwise read files whose text is still buffered.
    const auto put = [&](const char* name, const char* text) {
        QFile file(content.filePath(QString::fromLatin1(name)));
        file.open(QIODevice::WriteOnly);
        file.write(text);
    };
    put("preset.json", railMetadata);
    put("model.json", railContents);
    // The script is a function expression in parentheses, so evaluating it gives a function that
    // still has to be called with "parameters" in scope. With the defaults of 800 and 3 the posts
    // stand at x = 0, 400 and 800. The minimum of 2 posts keeps the divisor posts - 1 from
    // becoming zero.
    put("model.urdf.js", railTemplate);
    put("model.srdf", railSrdf);
    const QString path = folder.filePath(QStringLiteral("rail.kxpreset"));
    editor::packDirectory(content.path(), path);
    return path;
}

// Makes a package from metadata alone, with no archive behind it. The callers add a local path or
// a remote address afterwards, which is what makes the rows differ.
editor::PresetPackage listed(const std::string& id, const std::string& name, editor::PresetType type)
{
    editor::PresetMetadata metadata;
    metadata.name = name;
    metadata.type = type;
    metadata.manufacturer = "Acme";
    return editor::PresetPackage(id, metadata);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt wants the default surface format before the application object exists, since contexts
    // created with it may already use the format.
    QSurfaceFormat::setDefaultFormat(tamsor::OpenCascadeView::surfaceFormat());
    QApplication app(argc, argv);
    QTemporaryDir folder;
    const QString rail = writeRail(folder);

    // Declared after the folder, so it is destroyed before the folder's files are removed.
    editor::PresetRemoteSync sync(QString(), folder.path(), nullptr);
    editor::installParametricImportDialog(
        sync, [] { return nullptr; }, tamsor::BackgroundType::Gradient);

    // The list: one row of each kind.
    editor::PresetPackage parametric = editor::PresetPackage::fromArchive("./rail", rail.toStdString());
    parametric.localPath = rail.toStdString();
    editor::PresetPackage local = listed("./gripper", "Gripper", editor::PresetType::Tool);
    // No archive is written at this path; it only fills in the row.
    local.localPath = folder.filePath(QStringLiteral("gripper.kxpreset")).toStdString();
    editor::PresetPackage remote = listed("cells/arm", "Arm", editor::PresetType::Robot);
    // The .invalid domain is reserved and never resolves, so neither the preset nor its picture
    // can be fetched from there.
    remote.remote.emplace("https://presets.invalid/arm.kxpreset", "https://presets.invalid/arm.png");
    editor::PresetPackage downloading = listed("cells/table", "Table", editor::PresetType::WorkStation);
    downloading.remote = remote.remote;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Preset list"));
    auto* layout = new QHBoxLayout(&window);
    editor::PresetSyncListModel list(&sync);
    // A stack object with a parent: it must be declared after the window so that it is destroyed
    // first and detaches itself. In the other order the window would try to delete it.
    editor::FilterPresetsWidget filter(&window);
    editor::PresetLibraryWidget::SortFilterModel proxy;
    proxy.setFilterWidget(&filter);
    proxy.setSourceModel(&list);
    auto* view = new editor::PresetLibraryView(&window);
    view->setSynchroniser(&sync);
    view->setModel(&proxy);
    view->setItemDelegate(new editor::PresetLibraryWidget::Delegate(view));
    view->setMouseTracking(true);
    view->setDragEnabled(true);
    view->setDragDropMode(QAbstractItemView::DragOnly);
    view->setEditor(
        {[] { return true; }, [&](const QString& path) { QMessageBox::information(&window, "Edit", path); }});
    layout->addWidget(view);

    // The start and end signals are emitted by hand around the four merges, so that listeners see
    // them as one synchronisation pass.
    emit sync.synchronising();
    for (const editor::PresetPackage& package : {parametric, local, remote, downloading})
        sync.mergePackage(package);
    emit sync.synchronised();
    // States are set by the same ids the packages were built with, after the merges. "cells/arm"
    // gets none here and keeps the state that merging left it with.
    sync.setPackageState("./rail", editor::Local);
    sync.setPackageState("./gripper", editor::Local);
    sync.setPackageState("cells/table", editor::Downloading);
    proxy.setSortKey(0);
    window.resize(360, 260);
    window.move(0, 0);
    window.show();

    // The parametric import of the rail, as the window's import would start it.
    QFuture<const editor::urdf::Preset*> imported = sync.importPreset("./rail");
    // If the import throws, the first handler is skipped and the exception travels on to onFailed,
    // which takes only PresetException. Passing sync as context runs both handlers in its thread,
    // so they need the event loop below.
    imported.then(&sync, [](const editor::urdf::Preset*) { std::cout << "imported" << std::endl; })
        .onFailed(&sync, [](const editor::PresetException& e) {
            std::cout << "not imported: " << e.message().toStdString() << std::endl;
        });

    // An argument of 3 gives 3000 ms. Text that is no number converts to 0 and ends the program as
    // soon as the event loop runs.
    if (argc > 1)
        QTimer::singleShot(QString::fromLocal8Bit(argv[1]).toInt() * 1000, &app, &QApplication::quit);
    return app.exec();
}
