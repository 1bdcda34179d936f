/*
 * Operates the clip planes dialog on a real view and compares three things: the widgets in its
 * table, the equations of the planes, and the rendered picture. The planes belong to the view's
 * own sequence, so a dialog shows those that were there before it opened, and edits in a row reach
 * the plane itself. Distances are shown in the global length unit but stored in millimetres. The
 * fixture therefore fixes that unit for the test and restores it afterwards.
 */
#include "view_fixture.h"

#include "units/units.h"
#include "viewer/dialogs/clip_planes_dialog.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

namespace tamsor::test {
namespace {

class ClipPlanesDialogGl : public ViewFixture
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        savedLength = lengthUnit();
        setLengthUnit(LengthUnit::Millimetre);
    }
    void TearDown() override
    {
        setLengthUnit(savedLength);
        ViewFixture::TearDown();
    }

    // Column 0 holds the three normal components and column 1 the distance, so the result reads as
    // the equation does: indices 0 to 2 are x, y, z and index 3 is the distance.
    static QList<QDoubleSpinBox*> boxes(const ClipPlanesDialog& dialog, int row)
    {
        QList<QDoubleSpinBox*> result = dialog.table()->cellWidget(row, 0)->findChildren<QDoubleSpinBox*>();
        result.append(qobject_cast<QDoubleSpinBox*>(dialog.table()->cellWidget(row, 1)));
        return result;
    }
    // Looks the button up by object name in the row as it stands now. Rows move up after a
    // removal, so a button should be fetched anew after one.
    static QToolButton* button(const ClipPlanesDialog& dialog, int row, const char* name)
    {
        return dialog.table()->cellWidget(row, 2)->findChild<QToolButton*>(QString::fromLatin1(name));
    }

    LengthUnit savedLength{};
};

TEST_F(ClipPlanesDialogGl, theLimitLabelAndAddButtonFollowTheCap)
{
    auto* dialog = new ClipPlanesDialog(view->view(), nullptr, 2);
    EXPECT_EQ(dialog->planeLimit(), 2);
    EXPECT_EQ(dialog->limitLabel()->text(), QStringLiteral("You can create up to 2 clip planes"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Clip Planes"));
    dialog->add();
    EXPECT_TRUE(dialog->addButton()->isEnabled());
    dialog->add();
    EXPECT_FALSE(dialog->addButton()->isEnabled());
    EXPECT_EQ(view->view()->ClipPlanes()->Size(), 2);
    button(*dialog, 0, "remove")->click();
    EXPECT_TRUE(dialog->addButton()->isEnabled());
    EXPECT_EQ(view->view()->ClipPlanes()->Size(), 1);
    // The first dialog is destroyed here, so that it is gone before another opens on the same
    // view.
    delete dialog;

    // Without a cap argument the limit is the one the view itself reports.
    ClipPlanesDialog uncapped(view->view());
    EXPECT_EQ(uncapped.planeLimit(), view->view()->PlaneLimit());
}

TEST_F(ClipPlanesDialogGl, aNewPlaneCutsAlongZZeroAndFlippingShowsTheOtherHalf)
{
    showRedCube();
    const QColor black(0, 0, 0);
    // Looking along +X: screen up is +Z.
    const QPoint upper(kWidth / 2, kHeight / 2 - 30);
    // Pixel rows count downwards, so adding 30 goes towards the bottom of the picture and towards
    // -Z.
    const QPoint lower(kWidth / 2, kHeight / 2 + 30);
    ASSERT_TRUE(isRed(render().pixelColor(upper)));

    ClipPlanesDialog dialog(view->view());
    // The spy has to exist before the plane is added, or the first signal would be missed.
    QSignalSpy changed(&dialog, &ClipPlanesDialog::changed);
    dialog.add();
    EXPECT_EQ(changed.count(), 1);
    const QList<QDoubleSpinBox*> row = boxes(dialog, 0);
    ASSERT_EQ(row.size(), 4);
    EXPECT_EQ(row[2]->value(), 1.0);
    EXPECT_EQ(row[3]->value(), 0.0);
    EXPECT_EQ(row[3]->suffix(), unitSuffix(Quantity::Length));
    view->invalidate();
    settle();
    QImage image = render();
    // The plane keeps n . x + d >= 0: the upper half stays.
    EXPECT_TRUE(isRed(image.pixelColor(upper)));
    EXPECT_TRUE(isBackground(image.pixelColor(lower), black));

    button(dialog, 0, "flip")->click();
    // Flipping touches several boxes of the row but must be announced once, not once for each box.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(row[2]->value(), -1.0);
    view->invalidate();
    settle();
    image = render();
    EXPECT_TRUE(isBackground(image.pixelColor(upper), black));
    EXPECT_TRUE(isRed(image.pixelColor(lower)));
}

TEST_F(ClipPlanesDialogGl, flippingReversesThePlaneWithItsDistance)
{
    ClipPlanesDialog dialog(view->view());
    dialog.add();
    const opencascade::handle<Graphic3d_ClipPlane> plane = dialog.clipPlanes().front();
    plane->SetEquation(Graphic3d_Vec4d(0, 0, 1, 10));
    // The equation was changed directly on the plane, past the first dialog. A new dialog reads it
    // afresh, so its row starts from the distance of 10.
    ClipPlanesDialog reopened(view->view());
    QSignalSpy changed(&reopened, &ClipPlanesDialog::changed);
    const QList<QDoubleSpinBox*> row = boxes(reopened, 0);
    button(reopened, 0, "flip")->click();
    EXPECT_EQ(changed.count(), 1);
    const Graphic3d_Vec4d equation = plane->GetEquation();
    // All four numbers change sign. The plane kept z >= -10 before and keeps z <= -10 now, so the
    // cut stays in place and the halves swap. Negating the normal alone would move the cut to z =
    // 10.
    EXPECT_EQ(equation, Graphic3d_Vec4d(0, 0, -1, -10));
    EXPECT_EQ(row[2]->value(), -1.0);
    EXPECT_EQ(row[3]->value(), -10.0);
}

TEST_F(ClipPlanesDialogGl, existingPlanesShowInDisplayUnitsAndAZeroNormalIsIgnored)
{
    setLengthUnit(LengthUnit::Metre);
    // The normal does not have unit length and must stay as given. Just the distance is converted:
    // 250 mm appear as 0.25 m, and the 0.5 entered below is stored as 500.
    opencascade::handle<Graphic3d_ClipPlane> existing = new Graphic3d_ClipPlane(Graphic3d_Vec4d(-0.5, 0, 0.5, 250));
    view->view()->AddClipPlane(existing);
    ClipPlanesDialog dialog(view->view());
    QList<QDoubleSpinBox*> row = boxes(dialog, 0);
    EXPECT_EQ(row[0]->text(), QStringLiteral("-0.50"));
    EXPECT_DOUBLE_EQ(row[3]->value(), 0.25);
    EXPECT_EQ(row[3]->suffix(), unitSuffix(Quantity::Length));

    QSignalSpy changed(&dialog, &ClipPlanesDialog::changed);
    row[3]->setValue(0.5);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(existing->GetEquation(), Graphic3d_Vec4d(-0.5, 0, 0.5, 500));

    row[0]->setValue(0);
    row[2]->setValue(0);
    // (0, 0, 0.5) was still a plane; the all-zero normal that follows is not.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(existing->GetEquation(), Graphic3d_Vec4d(0, 0, 0.5, 500));
}

TEST_F(ClipPlanesDialogGl, removalFindsTheRowsPlaneWhenClicked)
{
    ClipPlanesDialog dialog(view->view(), nullptr, 3);
    dialog.add();
    dialog.add();
    dialog.add();
    // This copy keeps the original order, so the planes can still be identified after rows have
    // been removed.
    const auto planes = dialog.clipPlanes();
    button(dialog, 0, "remove")->click();
    QCoreApplication::processEvents();
    // The former last row is row 1 now; its button must remove the third plane.
    button(dialog, 1, "remove")->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(dialog.clipPlanes().size(), 1u);
    // The first click removed planes[0] and the second planes[2], leaving the middle one. A button
    // that remembered its row from creation would have pointed at row 2, which no longer exists.
    EXPECT_EQ(dialog.clipPlanes().front(), planes[1]);
    EXPECT_EQ(dialog.table()->rowCount(), 1);
    ASSERT_EQ(view->view()->ClipPlanes()->Size(), 1);
    EXPECT_EQ(view->view()->ClipPlanes()->First(), planes[1]);
}

} // namespace
} // namespace tamsor::test
