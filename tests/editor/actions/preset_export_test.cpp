/*
 * Tests exporting the current group as a preset archive, and how the preset dialog carries a
 * description through its form. The fixture scripts the dialog, the file name and the replies
 * through ScriptedAnswers. A test adjusts that script, calls saveSelectionAsPreset and then looks
 * at the logged questions and warnings and at the files in a temporary directory. The action works
 * on the current document, so the fixture sets one before each test and clears it afterwards. The
 * dialog test at the end fills a PresetDialog directly and needs no document.
 */
#include "editor/document/document_fixture.h"
#include "editor/support/isolated_settings.h"
#include "editor/support/scripted_asker.h"

#include "actions/current_document.h"
#include "actions/preset_export.h"
#include "persistence/preset_serialiser.h"
#include "app/preference_values.h"
#include "preferences/preferences.h"
#include "dialogs/preset_dialog.h"
#include "cell/group.h"
#include "cell/preset.h"
#include "cell/tree_queries.h"
#include "ids/system_uuid.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

namespace editor::testing {
namespace {

// A file that cannot be opened gives "<missing>", so a comparison tells an absent file from an
// empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The document fixture as current document, with a group "arm" over both
// joints as the current element; the preset dialog is accepted as it is.
class PresetExportTest : public DocumentTest
{
protected:
    PresetExportTest()
    {
        arm = addUndoably(world, 1, new urdf::Group("arm"));
        arm->setElements({j1, j2});
        // Adding the group went onto the undo stack; once that is cleared, count() shows the
        // effect of the export alone.
        stack().clear();
        document->viewState().setSelection({arm});
        setCurrentDocument(document.get());
        answers.log.dialog = [](QDialog&) { return true; };
        answers.log.fileName = path("arm.kxpreset");
    }
    // This body runs before the base class is destroyed, so the document stops being current while
    // it still exists.
    ~PresetExportTest() override { setCurrentDocument(nullptr); }

    QString path(const char* name) const { return work.filePath(QString::fromLatin1(name)); }

    // Declared first, so it is in place before the other members of this class and goes after
    // them.
    IsolatedSettings settings;
    // Deleted with its contents when the fixture goes, so each test starts with an empty
    // directory.
    QTemporaryDir work;
    urdf::Group* arm = nullptr;
    // Its log is script and record at once: dialog, fileName and replies are set by a test, while
    // dialogs, fileQuestions, questions and warnings are read afterwards.
    ScriptedAnswers answers;
};

TEST_F(PresetExportTest, writesTheCurrentGroupAsTheDialogDescribesItAndLeavesTheCellAlone)
{
    // The field is looked up inside metaTab, so a field called "name" elsewhere in the dialog
    // cannot be picked by mistake.
    answers.log.dialog = [](QDialog& dialog) {
        dialog.findChild<QWidget*>(QStringLiteral("metaTab"))
            ->findChild<QLineEdit*>(QStringLiteral("name"))
            ->setText(QStringLiteral("Two-joint arm"));
        return true;
    };
    ASSERT_TRUE(canSaveSelectionAsPreset());
    saveSelectionAsPreset(Preferences::instance().presetsPath(), saveOptions(Preferences::instance()));

    EXPECT_TRUE(answers.log.warnings.isEmpty()) << answers.log.warnings.join('\n').toStdString();
    EXPECT_EQ(answers.log.dialogs, QStringList{"Export Preset"});
    EXPECT_EQ(answers.log.fileQuestions,
              QStringList{"Choose a location for this Preset | " + Preferences::instance().presetsPath()
                          + " | Rigwright Presets (*.kxpreset)"});
    EXPECT_EQ(stack().count(), 0);
    EXPECT_EQ(childNames(world), "base,arm");

    // Reading the archive back makes the checks below cover the written file rather than data
    // still in memory.
    urdf::PresetSerialiser loader(PresetPackage::fromArchive("imported", answers.log.fileName.toStdString()));
    const auto preset = urdf::Preset::load(loader);
    EXPECT_EQ(preset->contents.metadata.name, "Two-joint arm");
    ASSERT_EQ(preset->contents.components.size(), 1u);
    EXPECT_EQ(std::get<OtherProps>(preset->contents.components.front()).group, "arm");
    // The group must exist as an element of the preset's own world, not just as a name in the
    // component.
    const urdf::Group* copy = urdf::findGroupByName(preset->world.get(), "arm");
    ASSERT_NE(copy, nullptr);
    std::vector<std::string> joints;
    for (const urdf::Joint* joint : copy->getJoints())
        joints.push_back(joint->name());
    EXPECT_EQ(joints, (std::vector<std::string>{"j1", "j2"}));
    // The group lists joints only, so the link at the far end of j2 has to come along by itself.
    EXPECT_NE(urdf::findLinkByName(preset->world.get(), "lower"), nullptr);
}

TEST_F(PresetExportTest, cancellingEitherDialogWritesNothing)
{
    // Rejecting the first dialog ends the export before a file name is asked for.
    answers.log.dialog = [](QDialog&) { return false; };
    saveSelectionAsPreset(Preferences::instance().presetsPath(), saveOptions(Preferences::instance()));
    EXPECT_TRUE(answers.log.fileQuestions.isEmpty());

    // Now the dialog is accepted and the empty file name stands for a cancelled file question,
    // hence exactly one question in the log.
    answers.log.dialog = [](QDialog&) { return true; };
    answers.log.fileName.clear();
    saveSelectionAsPreset(Preferences::instance().presetsPath(), saveOptions(Preferences::instance()));
    EXPECT_EQ(answers.log.fileQuestions.size(), 1);
    EXPECT_TRUE(QDir(work.path()).isEmpty());
    EXPECT_TRUE(answers.log.warnings.isEmpty());
}

TEST_F(PresetExportTest, isOfferedOnlyForAGroupAsCurrentElement)
{
    EXPECT_TRUE(canSaveSelectionAsPreset());
    // Two steps are needed: upper becomes the current element first, and the next selection keeps
    // it current although arm is listed before it.
    document->viewState().setSelection({upper});
    document->viewState().setSelection({arm, upper}); // the link stays the current element
    EXPECT_FALSE(canSaveSelectionAsPreset());
    // The action checks the condition itself, so calling it anyway opens no dialog.
    saveSelectionAsPreset(Preferences::instance().presetsPath(), saveOptions(Preferences::instance()));
    EXPECT_TRUE(answers.log.dialogs.isEmpty());
    document->viewState().setSelection({});
    EXPECT_FALSE(canSaveSelectionAsPreset());
    document->viewState().setSelection({arm});
    // The selection still holds the group here, so the refusal comes from the absent current
    // document alone.
    setCurrentDocument(nullptr);
    EXPECT_FALSE(canSaveSelectionAsPreset());
}

TEST_F(PresetExportTest, aFailedExportIsShownAndLeavesNoHalfWrittenFile)
{
    // A previous export at the chosen path stays as it was.
    {
        // The inner scope closes the file, so its content is on disk before the export runs.
        QFile old(answers.log.fileName);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous preset");
    }
    // A group without joints has nothing to export.
    auto* empty = addUndoably(world, 2, new urdf::Group("empty"));
    document->viewState().setSelection({empty});
    saveSelectionAsPreset(Preferences::instance().presetsPath(), saveOptions(Preferences::instance()));
    // Asserted rather than expected, because front() below needs an entry.
    ASSERT_EQ(answers.log.warnings.size(), 1);
    EXPECT_EQ(answers.log.warnings.front(),
              "Error Exporting Preset: The group 'empty' has no joints to make a preset of");
    EXPECT_EQ(readFile(answers.log.fileName), "previous preset");

    // The archive cannot be written where the user asked.
    answers.log.warnings.clear();
    // The folder "missing" does not exist, so no file can be created in it.
    answers.log.fileName = path("missing/arm.kxpreset");
    document->viewState().setSelection({arm});
    saveSelectionAsPreset(Preferences::instance().presetsPath(), saveOptions(Preferences::instance()));
    ASSERT_EQ(answers.log.warnings.size(), 1);
    EXPECT_TRUE(answers.log.warnings.front().startsWith("Error Exporting Preset: Error compressing model directory."))
        << answers.log.warnings.front().toStdString();
    // AllEntries lists folders too, so neither a newly made "missing" nor a leftover working
    // folder may show up beside the earlier file.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"arm.kxpreset"});
}

// A preset file is found by its extension: a name typed without it gets it, and the file of the
// completed name is replaced only when the user says so. Before, "arm" was written as a file that
// neither the preset folder listed nor File > Open read as a preset.
TEST_F(PresetExportTest, aNameWithoutThePresetExtensionGetsIt)
{
    // Runs the whole export with the typed name as the answer to the file question; no warning may
    // come, not even when a replacement is refused.
    const auto exportAs = [&](const char* typed) {
        answers.log.fileName = path(typed);
        saveSelectionAsPreset(Preferences::instance().presetsPath(), saveOptions(Preferences::instance()));
        EXPECT_TRUE(answers.log.warnings.isEmpty()) << answers.log.warnings.join('\n').toStdString();
    };
    // "arm" becomes arm.kxpreset and "arm.v2" becomes arm.v2.kxpreset, since ".v2" is not the
    // preset extension. "ARM.KXPRESET" stays as typed, because the extension is matched without
    // regard to case.
    exportAs("arm");
    exportAs("arm.v2");
    exportAs("ARM.KXPRESET");
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files),
              (QStringList{"ARM.KXPRESET", "arm.kxpreset", "arm.v2.kxpreset"}));
    // None of the completed names was in use yet, so nothing had to be asked.
    EXPECT_TRUE(answers.log.questions.isEmpty());
    urdf::PresetSerialiser loader(PresetPackage::fromArchive("imported", path("arm.kxpreset").toStdString()));
    EXPECT_NO_THROW(urdf::Preset::load(loader));

    QFile old(path("arm.kxpreset"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
    old.write("previous preset");
    old.close();
    // The reply to the replace question: false keeps the old file, true further down overwrites
    // it.
    answers.log.replies = {false};
    exportAs("arm");
    EXPECT_EQ(
        answers.log.questions,
        QStringList{"Choose a location for this Preset: arm.kxpreset already exists.\nDo you want to replace it?"});
    EXPECT_EQ(readFile(path("arm.kxpreset")), "previous preset");
    answers.log.replies = {true};
    exportAs("arm");
    EXPECT_NE(readFile(path("arm.kxpreset")), "previous preset");
}

TEST(PresetDialogTest, carriesTheDescriptionThroughWithTheFormsTexts)
{
    // Widgets need the application object, and a plain TEST has no fixture to provide it.
    rw::test::qtApplication();
    urdf::Project project("cell");
    PresetDialog dialog(project);
    PresetData given;
    given.metadata.uuid = tamsor::newSystemUuid();
    given.metadata.author = "me";
    given.metadata.tags = {"a"};
    given.metadata.jointNames = {{"j1", "A1"}};
    tamsor::ToolProps tool;
    tool.name = "gripper";
    tool.group = "hand";
    given.components = {tool, OtherProps{}};
    dialog.setPreset(given);

    // An empty name takes the component's.
    EXPECT_EQ(
        dialog.findChild<QWidget*>(QStringLiteral("metaTab"))->findChild<QLineEdit*>(QStringLiteral("name"))->text(),
        "gripper");
    // Typed after setPreset, so the result has to join the form's text with the data given before.
    dialog.findChild<QLineEdit*>(QStringLiteral("version"))->setText(QStringLiteral("3"));
    const PresetData result = dialog.preset();
    EXPECT_EQ(result.metadata.name, "gripper");
    EXPECT_EQ(result.metadata.version, "3");
    EXPECT_EQ(result.metadata.author, "me");
    // The type was not set in the given data; it agrees with the tool component.
    EXPECT_EQ(result.metadata.type, PresetType::Tool);
    EXPECT_EQ(result.metadata.uuid, given.metadata.uuid);
    EXPECT_EQ(result.metadata.tags, given.metadata.tags);
    EXPECT_EQ(result.metadata.jointNames, given.metadata.jointNames);
    // Two components went in and one comes back: the tool, unchanged, without the OtherProps
    // entry.
    ASSERT_EQ(result.components.size(), 1u);
    EXPECT_EQ(std::get<tamsor::ToolProps>(result.components.front()), tool);
    EXPECT_TRUE(dialog.captureThumbnail().isNull());
}

} // namespace
} // namespace editor::testing
