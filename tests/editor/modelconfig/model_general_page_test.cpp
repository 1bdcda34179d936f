/*
 * Puts a metadata record into the general page and reads it back, then feeds the preview from a
 * function given by the caller. The page holds everything in this record except the robot list,
 * and it takes a new preview only when the button is clicked and the image is not empty.
 */
#include "support/qt_application.h"

#include "modelconfig/model_general_page.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace editor::testing {
namespace {

TEST(ModelGeneralPage, metadataAndKeptMapsReadBack)
{
    rw::test::qtApplication();
    ModelGeneralPage page(nullptr);
    tamsor::ModelProperties record;
    record.uuid = tamsor::parseUuid("f0000000-0000-4000-8000-00000000000f");
    record.name = "<cell>";
    record.version = "2.1";
    record.author = "Ann";
    record.description = "line one\n<b>two</b>";
    record.format = 1;
    record.operation = tamsor::ProcessType::Grinding;
    record.jointNames = {{"j1", "Axis 1"}};
    record.robotNames = {{"arm", "Robot"}};
    record.robots.resize(1); // lists are the dialog's
    page.setProperties(record);
    // The page is never shown, so isVisible would be false either way; isHidden tells the label's
    // own state.
    EXPECT_FALSE(page.warning()->isHidden()) << "format 1 warns";
    tamsor::ModelProperties expected = record;
    expected.robots.clear();
    EXPECT_EQ(page.properties(), expected);
    page.format()->setCurrentIndex(1);
    EXPECT_TRUE(page.warning()->isHidden());
    // Text that does not parse reads back as the nil UUID, not as the one loaded before.
    page.cellUuid()->setText(QStringLiteral("not a uuid"));
    EXPECT_EQ(page.properties().uuid, tamsor::Uuid{});
}

TEST(ModelGeneralPage, previewComesFromTheSourceAndAnEmptyCaptureKeepsIt)
{
    rw::test::qtApplication();
    ModelGeneralPage page(nullptr);
    EXPECT_FALSE(page.updatePreview()->isEnabled());
    QImage shot(4, 2, QImage::Format_RGBA8888);
    shot.fill(Qt::white);
    QImage next = shot;
    // The source captures next by reference, so assigning to it below changes what the following
    // click captures.
    page.setPreviewSource([&next] { return next; });
    EXPECT_TRUE(page.updatePreview()->isEnabled());
    page.updatePreview()->click();
    // 4 by 2 pixels give 8 entries.
    EXPECT_EQ(page.previewImage().size(), 8);
    next = QImage();
    page.updatePreview()->click();
    EXPECT_EQ(page.previewImage().size(), 8) << "a failed capture keeps the preview";
}

} // namespace
} // namespace editor::testing
