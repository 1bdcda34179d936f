#include "editor/document/document_fixture.h"
#include "editor/support/command_busy_dialog.h"
#include "editor/support/isolated_settings.h"
#include "editor/support/scripted_asker.h"
#include "editor/support/test_files.h"

#include "actions/current_document.h"
#include "actions/edit_mesh_externally.h"
#include "document/external_mesh_files.h"
#include "app/preference_values.h"
#include "preferences/preferences.h"
#include "preferences/preferences_page.h"
#include "cell/link.h"
#include "concurrent/user_file_pool.h"

#include "rm/geometry/mesh.h"
#include "rm/io/mesh_export.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace editor::testing {
namespace {

// Long enough for a loaded machine; the waits end as soon as the signal comes.
constexpr int signalWait = 60000;

// One triangle whose first corner sits at x = size, so that meshes tell apart by their vertices.
std::unique_ptr<rm::Mesh> triangle(double size, const std::string& filename = {})
{
    auto mesh = std::make_unique<rm::Mesh>();
    rm::SubMesh sub;
    sub.vertices.resize(3, 3);
    sub.vertices << size, 0, 0, 0, size, 0, 0, 0, size;
    sub.triangles.push_back({0, 1, 2});
    mesh->addSubMesh(std::move(sub));
    mesh->setFilename(filename);
    return mesh;
}

double firstCorner(const urdf::Body* body)
{
    const auto* mesh = dynamic_cast<const rm::Mesh*>(body->shape());
    return mesh && !mesh->subMeshes.empty() ? mesh->subMeshes.front()->vertices.col(0).maxCoeff() : -1.0;
}

// The document fixture with mesh bodies, j1 placed 100 along x, the fixture
// as current document and stand-ins for the mesh editor and its two commands
// in a temporary tools folder:
//  - the editor saves its working file (write a copy, rename it over) once per
//    line it reads, and ends when its input closes;
//  - the pre-launch command records its arguments and the exported files and
//    makes the working file;
//  - the post-save command copies the "stage" folder into the output folder.
// A file "<command>.exit" in the tools folder makes that command fail with its
// content; a file "<command>.hang" makes it wait for ever, once it has made
// "<command>.hanging".
class EditMeshExternallyTest : public DocumentTest
{
protected:
    EditMeshExternallyTest()
    {
        for (urdf::Body* body : {baseVisual, baseVisual2, lowerCollision})
            push(new SetBodyShape(document.get(), body, triangle(1.0, "meshes/part.dae")));
        push(new SetJointOrigin(document.get(), j1, Eigen::Isometry3d(Eigen::Translation3d(100, 0, 0))));
        stack().clear();
        setCurrentDocument(document.get());

        writeFile(tool("editor.sh"),
                  "#!/bin/sh\n"
                  "while read -r line; do printf '%s\\n' \"$line\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; done\n",
                  true);
        writeFile(tool("prelaunch.sh"),
                  "#!/bin/sh\n"
                  "tools=\"$1\"; dir=\"$2\"\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$tools/prelaunch.args\"\n"
                  "rm -rf \"$tools/input\" && cp -R \"$dir/input\" \"$tools/input\"\n"
                  "[ -f \"$tools/prelaunch.hang\" ] && : > \"$tools/prelaunch.hanging\" && exec sleep 1000\n"
                  ": > \"$dir/working.blend\"\n"
                  "[ -f \"$tools/prelaunch.exit\" ] && exit \"$(cat \"$tools/prelaunch.exit\")\"\n"
                  "exit 0\n",
                  true);
        writeFile(tool("postsave.sh"),
                  "#!/bin/sh\n"
                  "tools=\"$1\"; out=\"$2\"\n"
                  "echo run >> \"$tools/postsave.runs\"\n"
                  "[ -f \"$tools/postsave.hang\" ] && : > \"$tools/postsave.hanging\" && exec sleep 1000\n"
                  "[ -f \"$tools/postsave.exit\" ] && exit \"$(cat \"$tools/postsave.exit\")\"\n"
                  "cp -R \"$tools/stage/.\" \"$out/\"\n",
                  true);
        QDir().mkpath(tool("stage"));

        Preferences& preferences = Preferences::instance();
        preferences.setMeshEditorPath(tool("editor.sh"));
        preferences.setMeshEditorCommand({"%DIR%/working.blend"});
        preferences.setMeshEditorPreLaunch(
            {tool("prelaunch.sh"), tools.path(), "%DIR%", "%APP%", "two words", "$(touch injected)", "%dir%"});
        preferences.setMeshEditorPostSave({tool("postsave.sh"), tools.path(), "%DIR%/output"});
        preferences.setMeshEditorWatchFiles({"%DIR%/working.blend"});
    }

    ~EditMeshExternallyTest() override
    {
        setCurrentDocument(nullptr);
        // Ends the stand-in editor before the fixture's folders go.
        for (QProcess* process : document->findChildren<QProcess*>()) {
            process->closeWriteChannel();
            process->waitForFinished(signalWait);
        }
    }

    QString tool(const QString& name) const { return tools.filePath(name); }
    QString workingDir() const { return QString::fromUtf8(readAll(tool("prelaunch.args")).split('\n').value(1)); }
    QString id(const urdf::Body* body) const { return uuidText(body->uuid()); }

    Eigen::Isometry3d worldPose(const urdf::Body* body) const
    {
        return dynamic_cast<const urdf::Link*>(body->parent())->transform(document->state()) * body->origin();
    }

    // Puts a mesh and its side file into the stage under the given stem.
    void stage(const QString& stem, double size, const Eigen::Isometry3d& pose)
    {
        std::string error;
        ASSERT_TRUE(rm::saveMesh(*triangle(size), tool("stage/" + stem + ".glb").toStdString(), error)) << error;
        QString sideError;
        ASSERT_TRUE(writeSideFile(tool("stage/" + stem + ".json"), pose, sideError)) << sideError.toStdString();
    }
    void clearStage()
    {
        QDir(tool("stage")).removeRecursively();
        QDir().mkpath(tool("stage"));
    }

    // Runs the action on the selection; answers the started editor, or null.
    QProcess* launch(const QList<tamsor::ProjectItem*>& selection)
    {
        document->viewState().setSelection(selection);
        editMeshExternally(meshEditorSettings(Preferences::instance()));
        QProcess* process = document->findChild<QProcess*>();
        if (process) {
            EXPECT_TRUE(process->waitForStarted(signalWait));
        }
        return process;
    }

    // One save in the editor; returns once the read-back has run.
    void save(QProcess* process)
    {
        auto* watcher = process->findChild<QFileSystemWatcher*>();
        ASSERT_NE(watcher, nullptr);
        QSignalSpy changed(watcher, &QFileSystemWatcher::fileChanged);
        process->write("save\n");
        ASSERT_TRUE(changed.wait(signalWait));
    }

    // Presses Cancel in the busy dialog once the command has begun to hang.
    void cancelWhenHanging(const QString& command)
    {
        const QString marker = tool(command + ".hanging");
        QFile::remove(marker);
        whenCommandBusyDialogShows([marker](QDialog& dialog) {
            auto* hanging = new QTimer(&dialog);
            QObject::connect(hanging, &QTimer::timeout, &dialog, [&dialog, hanging, marker] {
                if (!QFileInfo::exists(marker))
                    return;
                hanging->stop();
                dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
            });
            hanging->start(20);
        });
    }

    QTemporaryDir tools;
    IsolatedSettings settings;
    ScriptedAnswers answers;
};

// A command that never ends (a licence prompt, an endless script) is stopped
// at the time-out of the preferences or by Cancel, and the run ends as a
// failed command does.
struct HangingCommandCase
{
    const char* what;
    int timeout;
    bool cancel;
    const char* message;
};
const HangingCommandCase hangingPreLaunch[] = {
    {"time-out", 1, false, "The pre-launch command did not finish within 1 s and was stopped."},
    {"cancel", 600, true, "The pre-launch command was cancelled."},
};
const HangingCommandCase hangingPostSave[] = {
    {"time-out", 1, false, "The post-save command did not finish within 1 s and was stopped."},
    {"cancel", 600, true, "The post-save command was cancelled."},
};

TEST_F(EditMeshExternallyTest, onlyANonEmptySelectionOfMeshBodiesCanBeEdited)
{
    const std::vector<std::pair<QList<tamsor::ProjectItem*>, bool>> cases = {
        {{baseVisual}, true},
        {{lowerCollision, baseVisual2}, true},
        {{}, false},
        {{baseVisual, base}, false},
    };
    for (const auto& [selection, expected] : cases) {
        document->viewState().setSelection(selection);
        EXPECT_EQ(canEditMeshExternally(), expected) << selection.size();
    }
    push(new SetBodyShape(document.get(), baseVisual, std::make_unique<rm::Box>(Eigen::Vector3d(1, 1, 1))));
    document->viewState().setSelection({baseVisual2, baseVisual});
    EXPECT_FALSE(canEditMeshExternally());
    setCurrentDocument(nullptr);
    EXPECT_FALSE(canEditMeshExternally());
}

TEST_F(EditMeshExternallyTest, withoutAMeshEditorTheUserMayOnlyOpenItsPreferences)
{
    settings.setEnvironment("PATH", settings.path("no-bin"));
    Preferences::instance().setMeshEditorPath(QString());
    if (!Preferences::instance().meshEditorPath().isEmpty())
        GTEST_SKIP() << "a mesh editor is installed on this machine";
    std::vector<PreferencesPage> opened;
    const PreferencesPageOpener previous =
        setPreferencesPageOpener([&](PreferencesPage page) { opened.push_back(page); });
    for (const bool yes : {false, true}) {
        answers.log.reply = yes;
        EXPECT_EQ(launch({baseVisual}), nullptr);
        EXPECT_FALSE(QFileInfo::exists(tool("prelaunch.args")));
    }
    setPreferencesPageOpener(previous);
    EXPECT_EQ(answers.log.questions,
              QStringList(2, "No mesh editor configured: There is no mesh editing application configured. Would you "
                             "like to configure one now?"));
    EXPECT_EQ(opened, std::vector<PreferencesPage>{PreferencesPage::MeshEditor});
    EXPECT_EQ(stack().count(), 0);
}

TEST_F(EditMeshExternallyTest, exportWritesMeshesAndWorldPosesAndRunsThePreLaunchCommandOnce)
{
    QProcess* process = launch({lowerCollision, baseVisual});
    ASSERT_NE(process, nullptr);
    const QString dir = workingDir();
    EXPECT_TRUE(QFileInfo(dir).isDir());
    EXPECT_EQ(QFileInfo(dir).permissions()
                  & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                     | QFile::ExeOther),
              QFile::Permissions());

    // Every placeholder replaced inside its own argument; no shell saw any of them.
    EXPECT_EQ(readAll(tool("prelaunch.args")),
              (QStringList{tools.path(), dir, tool("editor.sh"), "two words", "$(touch injected)", "%dir%", ""}
                   .join('\n')
                   .toUtf8()));
    EXPECT_FALSE(QFileInfo::exists(tool("injected")));

    QStringList expected{id(lowerCollision) + ".glb", id(lowerCollision) + ".json", id(baseVisual) + ".glb",
                         id(baseVisual) + ".json"};
    expected.sort();
    EXPECT_EQ(QDir(tool("input")).entryList(QDir::Files, QDir::Name), expected);
    // lower hangs below j1, 100 along x, with nothing turned.
    EXPECT_EQ(readAll(tool("input/" + id(lowerCollision) + ".json")),
              R"({"origin":[1E2,0E0,0E0],"rotation":[1E0,0E0,0E0,0E0]})");
    EXPECT_TRUE(answers.log.warnings.isEmpty()) << answers.log.warnings.join('\n').toStdString();

    // The editor ends: process, watcher and working folder go with it.
    QSignalSpy destroyed(process, &QObject::destroyed);
    process->closeWriteChannel();
    ASSERT_TRUE(destroyed.wait(signalWait));
    EXPECT_FALSE(QFileInfo::exists(dir));
}

TEST_F(EditMeshExternallyTest, readBacksReplaceMeshesAddObjectsAndStayOneStepOnTop)
{
    QProcess* process = launch({lowerCollision, baseVisual});
    ASSERT_NE(process, nullptr);
    const int lowerRow = lowerCollision->indexInParent();
    const int baseChildren = static_cast<int>(base->childCount());

    const Eigen::Isometry3d replaced =
        Eigen::Translation3d(110, 5, -2) * Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitZ());
    const Eigen::Isometry3d split = Eigen::Isometry3d(Eigen::Translation3d(0, 0, 40));
    const Eigen::Isometry3d cube = Eigen::Isometry3d(Eigen::Translation3d(120, 0, 0));
    stage(id(lowerCollision), 2.0, replaced);
    stage(id(baseVisual) + ".001", 3.0, split);
    stage("Cube", 4.0, cube);
    // Not meshes to read back: wrong letter case, another type, a folder.
    QFile::copy(tool("stage/Cube.glb"), tool("stage/" + id(baseVisual2) + ".GLB"));
    writeFile(tool("stage/notes.txt"), "x");
    QDir().mkpath(tool("stage/" + id(baseVisual2) + ".glb"));
    save(process);

    ASSERT_TRUE(answers.log.warnings.isEmpty()) << answers.log.warnings.join('\n').toStdString();
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Edit mesh externally");
    EXPECT_EQ(firstCorner(lowerCollision), 2.0);
    // The editor's file names are lookup keys only; the cell names its meshes itself.
    const auto namedByTheCell = [&](const urdf::Body* body) {
        const std::string name = dynamic_cast<const rm::Mesh*>(body->shape())->filename();
        return name.starts_with("meshes/") && name.ends_with(".glb") && name.find("Cube") == std::string::npos
               && name.find(id(body).toStdString()) == std::string::npos
               && name.find(id(baseVisual).toStdString()) == std::string::npos;
    };
    EXPECT_TRUE(namedByTheCell(lowerCollision));
    EXPECT_TRUE(worldPose(lowerCollision).isApprox(replaced, 1e-9));
    // ".001" adds a body of the same kind ahead of the one it came from, which keeps its mesh.
    ASSERT_EQ(static_cast<int>(base->childCount()), baseChildren + 1);
    const auto* added = dynamic_cast<const urdf::Body*>(base->children()[baseVisual->indexInParent() - 1]);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->kind(), urdf::Body::Visual);
    EXPECT_EQ(firstCorner(added), 3.0);
    EXPECT_TRUE(namedByTheCell(added));
    EXPECT_TRUE(worldPose(added).isApprox(split, 1e-9));
    EXPECT_EQ(firstCorner(baseVisual), 1.0);
    EXPECT_EQ(firstCorner(baseVisual2), 1.0);
    // "Cube" names no body: it goes beside the first edited body, as a collision body on lower.
    ASSERT_EQ(lower->childCount(), 2u);
    const auto* beside = dynamic_cast<const urdf::Body*>(lower->children()[lowerRow]);
    ASSERT_NE(beside, nullptr);
    EXPECT_EQ(beside->kind(), urdf::Body::Collision);
    EXPECT_EQ(firstCorner(beside), 4.0);
    EXPECT_TRUE(worldPose(beside).isApprox(cube, 1e-9));
    EXPECT_TRUE(namedByTheCell(beside));

    // A second save replaces the first read-back.
    clearStage();
    const Eigen::Isometry3d again = Eigen::Isometry3d(Eigen::Translation3d(100, 0, 7));
    stage(id(lowerCollision), 6.0, again);
    save(process);
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(lower->childCount(), 1u);
    EXPECT_EQ(static_cast<int>(base->childCount()), baseChildren);
    EXPECT_EQ(firstCorner(lowerCollision), 6.0);
    EXPECT_TRUE(worldPose(lowerCollision).isApprox(again, 1e-9));

    // Undo brings back the cell as it was at launch.
    stack().undo();
    EXPECT_EQ(firstCorner(lowerCollision), 1.0);
    EXPECT_TRUE(lowerCollision->origin().isApprox(Eigen::Isometry3d::Identity()));

    // An edit made after a read-back is never discarded: the next one goes on top.
    stack().redo();
    push(new SetBodyTransform(document.get(), baseVisual2, Eigen::Isometry3d(Eigen::Translation3d(0, 9, 0))));
    save(process);
    ASSERT_EQ(stack().count(), 3);
    EXPECT_EQ(stack().index(), 3);
    EXPECT_EQ(baseVisual2->origin().translation(), Eigen::Vector3d(0, 9, 0));
    EXPECT_EQ(firstCorner(lowerCollision), 6.0);
    EXPECT_EQ(QFile(tool("postsave.runs")).size(), 3 * 4);
}

TEST_F(EditMeshExternallyTest, aFailedReadBackKeepsThePreviousResultAndTheFileWatched)
{
    QProcess* process = launch({lowerCollision, baseVisual});
    ASSERT_NE(process, nullptr);
    const Eigen::Isometry3d good = Eigen::Isometry3d(Eigen::Translation3d(100, 0, 3));
    stage(id(lowerCollision), 2.0, good);
    save(process);
    ASSERT_EQ(stack().count(), 1);

    const QString side = tool("stage/" + id(baseVisual) + ".json");
    const std::vector<std::pair<const char*, std::function<void()>>> failures = {
        {"Blender could not export", [&] { writeFile(tool("postsave.exit"), "3"); }},
        {"cannot be used",
         [&] {
             stage(id(baseVisual), 3.0, good);
             QFile::remove(side);
         }},
        {"cannot be used",
         [&] {
             stage(id(baseVisual), 3.0, good);
             writeFile(side, R"({"origin":[0,0,0],"rotation":[1,0,0,0]})");
         }},
        {"cannot be used",
         [&] {
             stage(id(baseVisual), 3.0, good);
             writeFile(side, R"({"origin":[0.0,0.0,0.0],"rotation":[0.0,0.0,0.0,0.0]})");
         }},
        {"cannot be read",
         [&] {
             stage(id(baseVisual), 3.0, good);
             writeFile(tool("stage/" + id(baseVisual) + ".glb"), "not a mesh at all");
         }},
    };
    for (const auto& [message, breakIt] : failures) {
        SCOPED_TRACE(message);
        answers.log.warnings.clear();
        breakIt();
        save(process);
        ASSERT_EQ(answers.log.warnings.size(), 1);
        EXPECT_TRUE(answers.log.warnings.front().startsWith("Failed to export meshes.: "));
        EXPECT_TRUE(answers.log.warnings.front().contains(message)) << answers.log.warnings.front().toStdString();
        EXPECT_EQ(stack().count(), 1);
        EXPECT_EQ(stack().index(), 1);
        EXPECT_EQ(firstCorner(lowerCollision), 2.0);
        EXPECT_EQ(firstCorner(baseVisual), 1.0);
        EXPECT_TRUE(worldPose(lowerCollision).isApprox(good, 1e-9));
        QFile::remove(tool("postsave.exit"));
        clearStage();
        stage(id(lowerCollision), 2.0, good);
    }

    // Still watched after all that: a good save comes through.
    stage(id(lowerCollision), 7.0, good);
    answers.log.warnings.clear();
    save(process);
    EXPECT_TRUE(answers.log.warnings.isEmpty()) << answers.log.warnings.join('\n').toStdString();
    EXPECT_EQ(stack().count(), 1);
    EXPECT_EQ(firstCorner(lowerCollision), 7.0);
}

// The meshes coming back are read on the thread pool behind the busy dialog: a side file that
// never comes (a pipe stands in for a hung drive) leaves the window painting, Cancel ends the
// read-back at once, and the step of the previous read-back stays as it was. Before, the read
// held the GUI thread for as long as the file took.
TEST_F(EditMeshExternallyTest, aReadBackStuckInAFileIsCancelledAndKeepsThePreviousResult)
{
    QProcess* process = launch({lowerCollision, baseVisual});
    ASSERT_NE(process, nullptr);
    const Eigen::Isometry3d good = Eigen::Isometry3d(Eigen::Translation3d(100, 0, 3));
    stage(id(lowerCollision), 2.0, good);
    save(process);
    ASSERT_EQ(stack().count(), 1);

    stage(id(baseVisual), 3.0, good);
    const QString side = tool("stage/" + id(baseVisual) + ".json");
    QFile::remove(side);
    ASSERT_EQ(::mkfifo(QFile::encodeName(side).constData(), 0600), 0);
    QString shown;
    QString stuck;
    // The read-back's own dialog comes after the post-save command's.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &shown, &stuck, this] {
        QDialog* dialog = commandBusyDialog();
        if (!dialog || dialog->findChild<QLabel*>()->text() != "Reading the edited meshes...")
            return;
        poll->stop();
        poll->deleteLater();
        shown = dialog->findChild<QLabel*>()->text();
        stuck = QDir(workingDir() + "/output").entryList({"*.json"}, QDir::System).join(',');
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    poll->start(20);
    save(process);
    EXPECT_EQ(shown, "Reading the edited meshes...");
    EXPECT_TRUE(answers.log.warnings.isEmpty()) << answers.log.warnings.join('\n').toStdString();
    EXPECT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().index(), 1);
    EXPECT_EQ(firstCorner(lowerCollision), 2.0);
    EXPECT_EQ(firstCorner(baseVisual), 1.0);
    // The copied pipe gets its end, so that the stuck read finishes.
    for (const QString& name : stuck.split(',', Qt::SkipEmptyParts)) {
        QFile end(workingDir() + "/output/" + name);
        if (end.open(QIODevice::WriteOnly))
            end.close();
    }
    EXPECT_TRUE(tamsor::userFilePool()->waitForDone(30000));
}

TEST_F(EditMeshExternallyTest, aNameOfAnotherKindOfElementIsNoBody)
{
    QProcess* process = launch({baseVisual2, lowerCollision});
    ASSERT_NE(process, nullptr);
    const Eigen::Isometry3d pose = Eigen::Isometry3d(Eigen::Translation3d(0, 30, 0));
    stage(uuidText(lower->uuid()), 2.0, pose);
    const std::size_t baseChildren = base->childCount();
    save(process);
    ASSERT_TRUE(answers.log.warnings.isEmpty()) << answers.log.warnings.join('\n').toStdString();
    EXPECT_EQ(lower->childCount(), 1u);
    ASSERT_EQ(base->childCount(), baseChildren + 1);
    const auto* added = dynamic_cast<const urdf::Body*>(base->children()[baseVisual2->indexInParent() - 1]);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(firstCorner(added), 2.0);
    EXPECT_TRUE(worldPose(added).isApprox(pose, 1e-9));
    EXPECT_EQ(firstCorner(baseVisual2), 1.0);
}

TEST_F(EditMeshExternallyTest, anObjectWithNoEditedBodyLeftIsAFailure)
{
    QProcess* process = launch({lowerCollision});
    ASSERT_NE(process, nullptr);
    removeChild(lowerCollision);
    stack().clear(); // the body is gone for good
    stage("Cube", 2.0, Eigen::Isometry3d::Identity());
    save(process);
    ASSERT_EQ(answers.log.warnings.size(), 1);
    EXPECT_TRUE(answers.log.warnings.front().contains("\"Cube.glb\" names no body of the cell"))
        << answers.log.warnings.front().toStdString();
    EXPECT_EQ(stack().count(), 0);
    EXPECT_EQ(lower->childCount(), 0u);
}

TEST_F(EditMeshExternallyTest, failuresBeforeTheEditorStartsAreReported)
{
    const QString exportFailed = "Failed to save *.glb files for editing: ";
    const QString preLaunchFailed =
        exportFailed + "Pre-launch command failed to execute. Check command line output for details.";

    writeFile(tool("prelaunch.exit"), "1");
    EXPECT_EQ(launch({baseVisual}), nullptr);
    EXPECT_EQ(answers.log.warnings, QStringList{preLaunchFailed});
    const QString dir = workingDir();
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir));

    answers.log.warnings.clear();
    QStringList missing = Preferences::instance().meshEditorPreLaunch();
    missing[0] = tool("missing.sh");
    Preferences::instance().setMeshEditorPreLaunch(missing);
    EXPECT_EQ(launch({baseVisual}), nullptr);
    EXPECT_EQ(answers.log.warnings, QStringList{preLaunchFailed});

    // An editor that cannot start says so and leaves nothing behind.
    QFile::remove(tool("prelaunch.exit"));
    missing[0] = tool("prelaunch.sh");
    Preferences::instance().setMeshEditorPreLaunch(missing);
    Preferences::instance().setMeshEditorPath(tool("no-editor"));
    answers.log.warnings.clear();
    document->viewState().setSelection({baseVisual});
    editMeshExternally(meshEditorSettings(Preferences::instance()));
    if (QProcess* process = document->findChild<QProcess*>()) {
        QSignalSpy destroyed(process, &QObject::destroyed);
        ASSERT_TRUE(destroyed.wait(signalWait));
    }
    ASSERT_EQ(answers.log.warnings.size(), 1);
    EXPECT_TRUE(answers.log.warnings.front().startsWith("Failed to start the mesh editor: "));
    EXPECT_FALSE(QFileInfo::exists(workingDir()));
    EXPECT_EQ(stack().count(), 0);
}

TEST_F(EditMeshExternallyTest, aHangingPreLaunchCommandIsStoppedAndLeavesNothingBehind)
{
    writeFile(tool("prelaunch.hang"), "");
    for (const HangingCommandCase& c : hangingPreLaunch) {
        SCOPED_TRACE(c.what);
        answers.log.warnings.clear();
        QFile::remove(tool("prelaunch.args"));
        Preferences::instance().setMeshEditorCommandTimeout(c.timeout);
        if (c.cancel)
            cancelWhenHanging("prelaunch");
        EXPECT_EQ(launch({baseVisual}), nullptr);
        EXPECT_EQ(answers.log.warnings, QStringList{QString("Failed to save *.glb files for editing: ") + c.message});
        const QString dir = workingDir();
        ASSERT_FALSE(dir.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(dir));
        EXPECT_EQ(stack().count(), 0);
        EXPECT_EQ(commandBusyDialog(), nullptr);
    }
}

TEST_F(EditMeshExternallyTest, aHangingPostSaveCommandIsStoppedAndTheCellKeepsThePreviousReadBack)
{
    const Eigen::Isometry3d good = Eigen::Isometry3d(Eigen::Translation3d(100, 0, 3));
    for (const HangingCommandCase& c : hangingPostSave) {
        SCOPED_TRACE(c.what);
        Preferences::instance().setMeshEditorCommandTimeout(c.timeout);
        QProcess* process = launch({lowerCollision});
        ASSERT_NE(process, nullptr);
        clearStage();
        stage(id(lowerCollision), 2.0, good);
        save(process);
        ASSERT_EQ(stack().count(), 1);
        ASSERT_TRUE(answers.log.warnings.isEmpty()) << answers.log.warnings.join('\n').toStdString();

        writeFile(tool("postsave.hang"), "");
        stage(id(lowerCollision), 3.0, good);
        if (c.cancel)
            cancelWhenHanging("postsave");
        save(process);
        EXPECT_EQ(answers.log.warnings, QStringList{QString("Failed to export meshes.: ") + c.message});
        EXPECT_EQ(stack().count(), 1);
        EXPECT_EQ(firstCorner(lowerCollision), 2.0);
        EXPECT_EQ(commandBusyDialog(), nullptr);

        // Still watched: the next save that the command finishes comes through.
        QFile::remove(tool("postsave.hang"));
        answers.log.warnings.clear();
        save(process);
        EXPECT_TRUE(answers.log.warnings.isEmpty()) << answers.log.warnings.join('\n').toStdString();
        EXPECT_EQ(stack().count(), 1);
        EXPECT_EQ(firstCorner(lowerCollision), 3.0);

        // This editor ends before the next case starts one.
        QSignalSpy destroyed(process, &QObject::destroyed);
        process->closeWriteChannel();
        ASSERT_TRUE(destroyed.wait(signalWait));
        stack().undo();
        stack().clear();
    }
}

} // namespace
} // namespace editor::testing
