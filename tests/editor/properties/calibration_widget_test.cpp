/*
 * Opens the measurement table of a calibration from its property page and checks the model behind
 * it: its columns, texts, edits and undo, and how long the dialog lives. The fixture puts a
 * calibration with two measurements into the Panda document, selects it and keeps the page. Each
 * test then opens a dialog and works on its model as a view would. The dialogs are watched through
 * guarded pointers, because several checks are about when they are deleted.
 */
#include "editor/document/move_fixture.h"
#include "editor/properties/panda_page_fixture.h"

#include "properties/calibration_widget.h"

#include "cell/calibration.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include <numbers>

namespace editor::testing {
namespace {

// Holds raw pointers to elements that the document owns, so they must not be used once the
// document is reset.
class CalibrationPageTest : public PandaPageTest
{
protected:
    CalibrationPageTest()
    {
        joint1 = named<urdf::Joint>("panda_joint1");
        joint2 = named<urdf::Joint>("panda_joint2");
        finger = named<urdf::Joint>("panda_finger_joint1");
        auto calibration = std::make_unique<urdf::Calibration>("cal");
        cal = calibration.get();
        for (const char* name : {"m1", "m2"})
            calibration->addChild(std::make_unique<urdf::Measurement>(name));
        // addElement takes a reference to a pointer of the base type, so ownership moves into one
        // first. The raw pointer cal, taken earlier, is the way to reach the calibration
        // afterwards.
        std::unique_ptr<urdf::Element> element = std::move(calibration);
        EXPECT_TRUE(document->addElement(element, named("panda_link0"), -1));
        m1 = static_cast<urdf::Measurement*>(cal->child(0));
        m2 = static_cast<urdf::Measurement*>(cal->child(1));
        // The finger joint is entered before joint 1, while the table must list the joints in tree
        // order. m1 has no value for joint 2 and m2 none for the finger, which gives the "(Not
        // set)" cells.
        m1->jointValues.emplace(urdf::ref::Base(finger), 10.0);
        m1->jointValues.emplace(urdf::ref::Base(joint1), 0.5);
        m2->jointValues.emplace(urdf::ref::Base(joint2), -0.25);
        m2->jointValues.emplace(urdf::ref::Base(joint1), 0.1);
        m1->pose = pose({100, 200, 300}, -0.5, {1, 0, 0});
        stack().clear();
        select({cal});
        calibrationPage = page<CalibrationWidget>();
    }
    QAbstractItemModel* openTable()
    {
        // Each call opens a further dialog and points dialog at it; an earlier one stays open.
        // Without a page the result is null, which the tests catch with an ASSERT.
        dialog = calibrationPage ? calibrationPage->openMeasurements() : nullptr;
        return dialog ? dialog->findChild<QTableView*>()->model() : nullptr;
    }
    QString cell(QAbstractItemModel* model, int row, int column, int role = Qt::DisplayRole)
    {
        return model->data(model->index(row, column), role).toString();
    }

    urdf::Joint* joint1 = nullptr;
    urdf::Joint* joint2 = nullptr;
    urdf::Joint* finger = nullptr;
    urdf::Calibration* cal = nullptr;
    urdf::Measurement* m1 = nullptr;
    urdf::Measurement* m2 = nullptr;
    CalibrationWidget* calibrationPage = nullptr;
    // Turns null when the dialog is deleted, which the lifetime test uses as its proof.
    QPointer<QDialog> dialog;
};

TEST_F(CalibrationPageTest, sharedJointColumnsInTreeOrderAndNotSet)
{
    // The expected texts contain "mm" and "rad", so the units are fixed for the length of the
    // test.
    ScopedDisplayUnits units(tamsor::LengthUnit::Millimetre, tamsor::AngleUnit::Radian);
    QAbstractItemModel* model = openTable();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Calibration measurements for cal");
    ASSERT_EQ(model->rowCount(), 2);
    // One name, six pose columns and three joints make 10. The joints are those used by either
    // measurement, so each row has at least one cell without a value.
    ASSERT_EQ(model->columnCount(), 10);
    QStringList headers;
    for (int column = 0; column < model->columnCount(); ++column)
        headers << model->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"Measurement name", "X", "Y", "Z", "R", "P", "Y", "panda_joint1", "panda_joint2",
                                    "panda_finger_joint1"}));
    EXPECT_EQ(cell(model, 0, 0), "m1");
    EXPECT_EQ(cell(model, 0, 1), "100mm");
    EXPECT_EQ(cell(model, 0, 7), "0.5rad");
    EXPECT_EQ(cell(model, 0, 8), "(Not set)");
    // For editing, a missing value reads as 0, so an editor gets a number where the table shows
    // "(Not set)".
    EXPECT_EQ(model->data(model->index(0, 8), Qt::EditRole).toDouble(), 0.0);
    EXPECT_EQ(cell(model, 1, 9), "(Not set)");
    EXPECT_EQ(cell(model, 0, 9), "10mm");

    // The cell had no entry, so this edit adds one, and undo has to remove it again instead of
    // leaving a 0.
    model->setData(model->index(0, 8), 0.3);
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(cell(model, 0, 8), "0.3rad");
    stack().undo();
    EXPECT_EQ(cell(model, 0, 8), "(Not set)") << "undo removes the entry again";
    dialog->close();
}

TEST_F(CalibrationPageTest, eulerAnglesRoundTripAndPositionEditsKeepTheRotation)
{
    ScopedDisplayUnits units(tamsor::LengthUnit::Millimetre, tamsor::AngleUnit::Radian);
    QAbstractItemModel* model = openTable();
    ASSERT_NE(model, nullptr);
    const double r = model->data(model->index(0, 4), Qt::EditRole).toDouble();
    const double p = model->data(model->index(0, 5), Qt::EditRole).toDouble();
    const double y = model->data(model->index(0, 6), Qt::EditRole).toDouble();
    // The pose is a turn of -0.5 about x, but the angles come out as pi - 0.5 and two half turns.
    // Half turns about y and z together equal one about x, so the sum is 2 pi - 0.5, the same
    // rotation. Plus and minus pi are the same half turn, hence the absolute values.
    EXPECT_NEAR(r, std::numbers::pi - 0.5, 1e-9);
    EXPECT_NEAR(std::abs(p), std::numbers::pi, 1e-9);
    EXPECT_NEAR(std::abs(y), std::numbers::pi, 1e-9);
    const Eigen::Matrix3d rotation = m1->pose.linear();
    // Each angle is written back by itself and the rotation is put together again each time. This
    // gives three steps although no value changes.
    model->setData(model->index(0, 4), r);
    model->setData(model->index(0, 5), p);
    model->setData(model->index(0, 6), y);
    EXPECT_TRUE(m1->pose.linear().isApprox(rotation, 1e-9));
    EXPECT_EQ(stack().count(), 3);
    EXPECT_EQ(stack().text(0), "");

    // Taken after the angle edits, which may have rounded the matrix slightly, so that the
    // comparison after the position edit can be exact.
    const Eigen::Matrix3d before = m1->pose.linear();
    model->setData(model->index(0, 1), 150.0);
    EXPECT_EQ(m1->pose.linear(), before) << "exactly, not through the angles";
    EXPECT_DOUBLE_EQ(m1->pose.translation().x(), 150.0);
    dialog->close();
}

TEST_F(CalibrationPageTest, rowsSelectTheMeasurementAndTheDialogFollowsItsCalibration)
{
    QAbstractItemModel* model = openTable();
    ASSERT_NE(model, nullptr);
    auto* view = dialog->findChild<QTableView*>();
    // Row 1 is m2. The column does not matter, since a row stands for its measurement.
    view->setCurrentIndex(model->index(1, 2));
    EXPECT_EQ(document->viewState().currentElement(), m2);

    QPointer<QDialog> second = calibrationPage->openMeasurements();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, dialog) << "each press opens another";
    document->removeElements({named("panda_link0")->childrenOfType<urdf::Calibration>().front()});
    QCoreApplication::sendPostedEvents();
    // A plain sendPostedEvents does not carry out deferred deletes outside a running event loop,
    // so they are asked for by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(second.isNull());

    // Undo brings the calibration back; its new dialog closes with the document.
    stack().undo();
    // cal is used again here, which relies on undo putting the same object back and not a copy.
    select({cal});
    calibrationPage = page<CalibrationWidget>();
    openTable();
    ASSERT_FALSE(dialog.isNull());
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull()) << "a closed dialog is deleted";
    openTable();
    document.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(CalibrationPageTest, anEmptyCalibrationShowsTheSevenColumns)
{
    auto empty = std::make_unique<urdf::Calibration>("empty");
    urdf::Calibration* raw = empty.get();
    std::unique_ptr<urdf::Element> element = std::move(empty);
    ASSERT_TRUE(document->addElement(element, named("panda_link0"), -1));
    // Made without the page and without a parent, so nothing else owns this dialog and the test
    // deletes it at the end.
    QPointer<QDialog> table = createMeasurementsDialog(document.get(), raw, nullptr);
    QAbstractItemModel* model = table->findChild<QTableView*>()->model();
    EXPECT_EQ(model->rowCount(), 0);
    // Without measurements there are no joint columns, which leaves the name and the six pose
    // columns.
    EXPECT_EQ(model->columnCount(), 7);
    EXPECT_TRUE(model->insertRows(0, 2));
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(raw->child(1)->name(), "sample_2");
    delete table;
}

} // namespace
} // namespace editor::testing
