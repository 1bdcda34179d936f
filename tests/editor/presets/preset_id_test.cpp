// The one rule for preset ids from outside, shared by the synchroniser and the
// main window's links and drops.
#include "presets/preset_id.h"
#include "presets/preset_remote_sync.h"

#include "support/qt_application.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PresetIdRule, SegmentsMayNotLeadAnywhereElse)
{
    struct Case
    {
        std::string id;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"gripper", true},      {"robots/arm-1", true},
        {"tools/a.b", true},    {"./gripper", true}, // an archive directly in the folder
        {"abc def", true},      {"", false},
        {"./", false},          {".", false},
        {"..", false},          {"a/../b", false},
        {"a/./b", false},       {"././a", false},
        {"/etc/passwd", false}, {"a//b", false},
        {"a/", false},          {"a\\b", false},
        {"c:b", false},         {std::string("a\0b", 3), false},
        {"a\nb", false},        {"a\x7f", false},
    };
    for (const Case& row : cases)
        EXPECT_EQ(editor::isWellFormedPresetId(row.id), row.accepted) << row.id;
}

TEST(PresetIdRule, TheArchiveLiesInsideThePresetsFolder)
{
    rw::test::qtApplication();
    QTemporaryDir outside;
    QTemporaryDir work;
    const QString folder = work.filePath("presets");
    QDir().mkpath(folder + "/robots");
    ASSERT_TRUE(QFile::link(outside.path(), folder + "/away"));

    EXPECT_EQ(editor::presetArchivePath(folder, "robots/arm"), QDir(folder).filePath("robots/arm.kxpreset"));
    EXPECT_EQ(editor::presetArchivePath(folder, "./gripper"), QDir(folder).filePath("gripper.kxpreset"));
    EXPECT_EQ(editor::presetArchivePath(folder, "new/folder/arm"), QDir(folder).filePath("new/folder/arm.kxpreset"));
    // Through a link out of the folder, or a broken id: nothing.
    EXPECT_EQ(editor::presetArchivePath(folder, "away/arm"), std::nullopt);
    EXPECT_EQ(editor::presetArchivePath(folder, "../arm"), std::nullopt);
    // Without a folder only the text is judged.
    EXPECT_EQ(editor::presetArchivePath(QString(), "robots/arm"), QString());
    EXPECT_EQ(editor::presetArchivePath(QString(), "../arm"), std::nullopt);

    // The synchroniser answers with the same rule.
    editor::PresetRemoteSync sync(QString(), folder, nullptr);
    for (const std::string id : {"robots/arm", "away/arm", "./gripper", "a/../b"})
        EXPECT_EQ(sync.presetFilePath(id), editor::presetArchivePath(folder, id)) << id;
}

} // namespace
