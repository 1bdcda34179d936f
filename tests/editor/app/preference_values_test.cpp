/*
 * Checks how stored preferences turn into the values that saving, importing, mesh editing and
 * documents work with. The tests share a fixture whose Preferences object keeps its secrets in an
 * in-memory map. They set preferences, call one conversion function and compare the result in its
 * target type, such as byte counts, chrono seconds or string lists. The results are snapshots,
 * except for the signing key: the save options carry a callable that reads the preferences when it
 * is called. The last test pushes preferences into a document that is already open.
 */
#include "app/preference_values.h"

#include "editor/document/document_fixture.h"
#include "editor/support/isolated_settings.h"
#include "editor/support/memory_credential_store.h"

#include "cell/mesh_resources.h"
#include "preferences/preferences.h"

#include "rm/geometry/mesh.h"
#include "rm/model/body.h"

#include <chrono>
#include <utility>

namespace editor::testing {
namespace {

class PreferenceValuesTest : public DocumentTest
{
protected:
    IsolatedSettings settings;
    // Declared before preferences, whose store is given its address. Members are destroyed in
    // reverse order, so the map outlives the store.
    QMap<QString, QString> secrets;
    Preferences preferences{std::make_unique<MemoryCredentialStore>(&secrets)};
};

TEST_F(PreferenceValuesTest, saveOptionsStartAtThePreferencesDefaults)
{
    const urdf::SaveOptions options = saveOptions(preferences);
    // Checks the callable itself before the next line calls it. A key that is not configured shows
    // as an empty result of the call, not as a missing callable.
    ASSERT_TRUE(options.signingKey);
    EXPECT_EQ(options.signingKey(), std::nullopt);
    EXPECT_EQ(options.meshFormat, urdf::defaultMeshFormatId);
    EXPECT_TRUE(options.disableBetweenFixed);
    // The operand is widened before the shift: 4 << 30 is 4 GiB, which does not fit a 32-bit int.
    EXPECT_EQ(options.extraction.maxTotalSize, quint64(4) << 30);
    EXPECT_EQ(options.templates.memoryLimit, std::size_t(1) << 30);
    EXPECT_EQ(options.meshImport.memoryLimit, std::size_t(2) << 30);
    EXPECT_EQ(options.meshImport.deadline, std::chrono::seconds(60));
    EXPECT_TRUE(options.meshImport.isolate);
}

TEST_F(PreferenceValuesTest, saveOptionsCarryThePreferencesAndReadTheKeyAtEachSave)
{
    preferences.setMeshFormatAssimpId(QStringLiteral("stlb"));
    preferences.setDisableBetweenFixed(false);
    preferences.setMaxExtractedSize(quint64(8) << 30);
    preferences.setTemplateMemoryLimit(quint64(256) << 20);
    preferences.setImportMemoryLimit(quint64(3) << 30);
    preferences.setImportDeadline(90);
    // The options are made once here and not again below, so the key found at the end can only
    // come from a read at call time.
    const urdf::SaveOptions options = saveOptions(preferences);
    EXPECT_EQ(options.meshFormat, "stlb");
    EXPECT_FALSE(options.disableBetweenFixed);
    EXPECT_EQ(options.extraction.maxTotalSize, quint64(8) << 30);
    EXPECT_EQ(options.templates.memoryLimit, std::size_t(256) << 20);
    EXPECT_EQ(options.meshImport.memoryLimit, std::size_t(3) << 30);
    EXPECT_EQ(options.meshImport.deadline, std::chrono::seconds(90));

    // Configured after the options were made: the next save signs with it.
    preferences.setPrivateKeyFile(QStringLiteral("/keys/cell.pem"));
    ASSERT_TRUE(preferences.setPrivateKeyPassphrase(QStringLiteral("secret")));
    const auto key = options.signingKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->keyFile, "/keys/cell.pem");
    EXPECT_EQ(key->passphrase, "secret");
}

// The bounds of the helpers that read mesh and STEP files: the preferences' values, and never a
// deadline of none, which would let a hanging reader hold its import for ever.
TEST_F(PreferenceValuesTest, importLimitsAreThePreferencesWithADeadlineOfOneSecondAtLeast)
{
    EXPECT_EQ(importLimits(preferences).memoryLimit, std::size_t(2) << 30);
    EXPECT_EQ(importLimits(preferences).deadline, std::chrono::seconds(60));
    preferences.setImportMemoryLimit(quint64(512) << 20);
    // Each pair is the stored number and the seconds expected: 45 passes through unchanged, while
    // 0 and -5 are both raised to 1.
    for (const auto& [stored, deadline] : {std::pair{45, 45}, std::pair{0, 1}, std::pair{-5, 1}}) {
        preferences.setImportDeadline(stored);
        const rm::HelperLimits limits = importLimits(preferences);
        EXPECT_EQ(limits.memoryLimit, std::size_t(512) << 20);
        EXPECT_EQ(limits.deadline, std::chrono::seconds(deadline)) << stored;
    }
}

TEST_F(PreferenceValuesTest, meshEditorSettingsAreThePreferencesCommandLines)
{
    preferences.setMeshEditorPath(QStringLiteral("/opt/editor"));
    // The placeholders %DIR% and %APP% must come through as written, since the settings carry the
    // command lines unexpanded.
    preferences.setMeshEditorCommand({QStringLiteral("%DIR%/a")});
    preferences.setMeshEditorPreLaunch({QStringLiteral("pre")});
    preferences.setMeshEditorPostSave({QStringLiteral("post"), QStringLiteral("%APP%")});
    preferences.setMeshEditorWatchFiles({QStringLiteral("w")});
    preferences.setMeshEditorCommandTimeout(45);
    const MeshEditorSettings editor = meshEditorSettings(preferences);
    EXPECT_EQ(editor.program, QStringLiteral("/opt/editor"));
    EXPECT_EQ(editor.command, QStringList{QStringLiteral("%DIR%/a")});
    EXPECT_EQ(editor.preLaunch, QStringList{QStringLiteral("pre")});
    EXPECT_EQ(editor.postSave, (QStringList{QStringLiteral("post"), QStringLiteral("%APP%")}));
    EXPECT_EQ(editor.watchFiles, QStringList{QStringLiteral("w")});
    EXPECT_EQ(editor.commandTimeout, std::chrono::seconds(45));
    // A bound of nothing would stop every command as it starts.
    preferences.setMeshEditorCommandTimeout(0);
    EXPECT_EQ(meshEditorSettings(preferences).commandTimeout, std::chrono::seconds(1));
}

TEST_F(PreferenceValuesTest, aNewCellIsWrittenByThePreferredAuthor)
{
    // The ö checks that the name survives the way from QString to the UTF-8 std::string of the
    // record.
    preferences.setAuthor(QStringLiteral("Jörg <j@example.com>"));
    const auto project = newProject("X", preferences);
    EXPECT_EQ(project->name(), "X");
    EXPECT_EQ(project->model()->properties.author, "Jörg <j@example.com>");
}

TEST_F(PreferenceValuesTest, anOpenDocumentTakesTheReferencePolicyAndTheMeshFormat)
{
    auto mesh = std::make_unique<rm::Mesh>();
    // Kept because ownership of the mesh moves into the body below, while its file name is read at
    // the end.
    rm::Mesh* meshOfBody = mesh.get();
    urdf::Body* body = add<urdf::Body>(upper, urdf::Body::Visual,
                                       std::make_unique<rm::Body>(std::move(mesh), Eigen::Isometry3d::Identity()));
    ASSERT_NE(body, nullptr);
    preferences.setUpdateModelReferences(UpdateOnRename | UpdateOnRemove);
    preferences.setMeshFormatAssimpId(QStringLiteral("objnomtl"));

    applyPreferences(*document, preferences);
    EXPECT_EQ(document->referenceUpdates(), UpdateModelRefs(UpdateOnRename | UpdateOnRemove));
    EXPECT_EQ(world->meshFormatId(), "objnomtl");
    // The mesh had no name set here, so applying the format also names it. The id "objnomtl" leads
    // to the extension "obj", so the id itself must not be used as the suffix.
    EXPECT_EQ(meshOfBody->filename(), "meshes/visual/upper_1.obj");
}

} // namespace
} // namespace editor::testing
