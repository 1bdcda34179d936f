/*
 * Checks thumbnails drawn by a real OpenGL view, both inside the preset dialog and in the preset
 * archive written from a selection. The fixture skips a test unless it runs on X with OpenGL, then
 * registers the thumbnails and builds a Panda cell. One helper shows a dialog and waits for its
 * view to be ready; the export test passes it to the scripted answers, so the dialog is shown in
 * the middle of the export. The written archive is then read back, and its preview image is
 * checked pixel by pixel.
 */
#include "app/preset_thumbnails.h"

#include "editor/cell/description_worlds.h"
#include "editor/support/scripted_asker.h"

#include "actions/current_document.h"
#include "actions/preset_export.h"
#include "cell/group.h"
#include "cell/project.h"
#include "dialogs/preset_dialog.h"
#include "document/document.h"
#include "models/view_state.h"
#include "persistence/save_options.h"
#include "persistence/zip_archive.h"
#include "view/simulation_widget.h"

#include "viewer/view/open_cascade_view.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace editor::testing {
namespace {

constexpr tamsor::Uuid thumbnailTestUuid = tamsor::parseUuid("7a0b0000-0000-4000-8000-00000000cafe");

// Shows the dialog and waits until its thumbnail view has been set up.
bool showThumbnailDialog(PresetDialog& dialog)
{
    tamsor::OpenCascadeView* view = dialog.thumbnailView();
    QSignalSpy initialised(view, &tamsor::OpenCascadeView::initialised);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return false;
    // wait() counts only a signal that arrives while it runs, so a view already set up during
    // show() must be recognised first, or the full 10 seconds would pass and end in failure.
    if (!view->isInitialised() && !initialised.wait(10000))
        return false;
    // A user looks at the dialog before exporting: let the view draw once.
    QTest::qWait(300);
    return true;
}

int thumbnailNonWhite(const QImage& image, const QRect& area)
{
    int count = 0;
    // QRect's bottom() and right() are the last pixels inside the area, hence <=: QRect(96, 96,
    // 64, 64) covers 96 to 159. The mask drops alpha, so only the colour decides.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += (image.pixel(x, y) & 0xffffff) != 0xffffff;
    return count;
}

// White corners and a drawn middle, 256 x 256.
void expectGroupOnWhite(const QImage& image)
{
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(256, 256));
    for (const QPoint corner : {QPoint(0, 0), QPoint(255, 0), QPoint(0, 255), QPoint(255, 255)})
        EXPECT_EQ(image.pixel(corner) & 0xffffff, 0xffffffu) << corner.x() << "," << corner.y();
    // The middle holds 4096 pixels and the integer division gives 409, so at least 410 must be
    // drawn.
    EXPECT_GT(thumbnailNonWhite(image, QRect(96, 96, 64, 64)), 64 * 64 / 10);
}

class PresetThumbnailGl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !openGlViewsAvailable())
            GTEST_SKIP() << "needs an X display with OpenGL (run under xvfb-run)";
        registerPresetThumbnails();
        project = urdf::testing::pandaCell();
    }

    // Stays null when SetUp skips; the export test moves it into its document.
    std::unique_ptr<urdf::Project> project;
};

TEST_F(PresetThumbnailGl, theMetadataTabFollowsTheFirstThumbnailOnly)
{
    PresetDialog dialog(*project);
    PresetData given;
    given.components = {OtherProps{"Arm", "arm", thumbnailTestUuid}};
    dialog.setPreset(given);
    auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("tabs"));
    EXPECT_EQ(tabs->currentIndex(), 2);
    ASSERT_TRUE(showThumbnailDialog(dialog));
    EXPECT_EQ(tabs->currentIndex(), 0);

    // Later rebuilds leave the tab alone.
    tabs->setCurrentIndex(3);
    // Tab 3 is neither the initial 2 nor the 0 chosen by the first thumbnail, so a jump to either
    // would show.
    given.components = {OtherProps{"Gone", "no_such_group", thumbnailTestUuid}};
    dialog.setPreset(given);
    EXPECT_EQ(tabs->currentIndex(), 3);
}

TEST_F(PresetThumbnailGl, exportAsPresetStoresThePreviewOnlyWhenItWasRendered)
{
    auto document = std::make_unique<Document>(std::move(project));
    urdf::Group* arm = urdf::findGroupByName(document->project()->world(), "arm");
    ASSERT_NE(arm, nullptr);
    document->viewState().setSelection({arm});
    setCurrentDocument(document.get());
    QTemporaryDir folder;
    ScriptedAnswers answers;

    struct Case
    {
        const char* file;
        bool shown;
    };
    for (const Case& c : {Case{"shown.kxpreset", true}, Case{"never_shown.kxpreset", false}}) {
        // A file per case keeps the second from finding the first one's preview.
        answers.log.fileName = folder.filePath(QString::fromLatin1(c.file));
        // shown is copied because the callback is kept in answers beyond the loop pass that sets
        // it.
        answers.log.dialog = [shown = c.shown](QDialog& dialog) {
            return !shown || showThumbnailDialog(static_cast<PresetDialog&>(dialog));
        };
        saveSelectionAsPreset(folder.path(), urdf::SaveOptions{});
        EXPECT_TRUE(answers.log.warnings.isEmpty()) << answers.log.warnings.join('\n').toStdString();
        const std::optional<QByteArray> png =
            readArchiveEntry(answers.log.fileName, QStringLiteral("preview.png"), 16 << 20);
        // Checked in both cases, so that a missing preview cannot simply mean that no archive was
        // written.
        EXPECT_TRUE(readArchiveEntry(answers.log.fileName, QStringLiteral("preset.json"), 1 << 20).has_value())
            << c.file;
        if (c.shown) {
            ASSERT_TRUE(png.has_value()) << c.file;
            expectGroupOnWhite(QImage::fromData(*png));
        } else {
            EXPECT_FALSE(png.has_value()) << "a failed render writes no preview";
        }
    }
    // The document is destroyed when the test returns, so it must stop being the current one
    // first.
    setCurrentDocument(nullptr);
}

} // namespace
} // namespace editor::testing
