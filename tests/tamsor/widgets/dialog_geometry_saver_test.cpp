/*
 * Runs dialogs through a geometry saver and checks what a later dialog gets back from QSettings.
 * finishAt writes an entry by ending a shown dialog, and restored reads it by opening a fresh
 * dialog on the same key. The two share nothing but the store, which SetUp points at the fixture's
 * temporary directory.
 */
#include "widgets/dialog_geometry_saver.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

class DialogGeometrySaverTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { rw::test::qtApplication(); }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
        QCoreApplication::setApplicationName(QStringLiteral("RigwrightWidgetTests"));
        // setPath affects only QSettings objects constructed afterwards, so it has to run before a
        // test body touches the store.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    }

    // Shows a dialog with a saver on the key at the given geometry, then ends it.
    void finishAt(const QRect& geometry, bool accept)
    {
        QDialog dialog;
        auto* saver = new DialogGeometrySaver(&dialog, key);
        // Restoring comes before setGeometry, so an entry left by an earlier round cannot replace
        // the geometry under test.
        saver->restore();
        QSignalSpy saved(saver, &DialogGeometrySaver::geometrySaved);
        dialog.setGeometry(geometry);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        accept ? dialog.accept() : dialog.reject();
        EXPECT_EQ(saved.count(), 1);
    }
    // The geometry a new dialog gets from the store.
    static QRect restored(QSize defaultSize = {200, 100})
    {
        QDialog dialog;
        dialog.resize(defaultSize);
        // Set before restore, so a result of (40, 30, 200, 100) means that nothing came from the
        // store.
        dialog.move(40, 30);
        (new DialogGeometrySaver(&dialog, key))->restore();
        return dialog.geometry();
    }

    static inline const QString key = QStringLiteral("BoundingBoxDialog");
    // GoogleTest builds a new fixture for each test, so each one starts with an empty directory.
    QTemporaryDir dir;
};

TEST_F(DialogGeometrySaverTest, aFirstOpeningKeepsTheDefaultGeometry)
{
    EXPECT_EQ(restored(), QRect(40, 30, 200, 100));
    EXPECT_FALSE(QSettings().contains(key));
}

TEST_F(DialogGeometrySaverTest, cancellingStoresTheGeometryLikeAccepting)
{
    for (const bool accept : {true, false}) {
        // The rounds differ in x and width, 100 and 321 against 120 and 333, so a cancel that
        // stored nothing would leave the accepted values in place and fail the comparison.
        const QRect where(accept ? 100 : 120, 80, accept ? 321 : 333, 234);
        finishAt(where, accept);
        EXPECT_TRUE(QSettings().value(key).toByteArray().size() > 0);
        EXPECT_EQ(restored().size(), where.size()) << accept;
        EXPECT_EQ(restored().topLeft(), where.topLeft()) << accept;
    }
}

TEST_F(DialogGeometrySaverTest, dialogsSharingAKeyRememberTheLastToFinish)
{
    QDialog first;
    QDialog second;
    (new DialogGeometrySaver(&first, key))->restore();
    (new DialogGeometrySaver(&second, key))->restore();
    first.setGeometry(60, 60, 250, 150);
    second.setGeometry(70, 70, 280, 170);
    first.show();
    second.show();
    // second ends first, so first writes last and its 250 by 150 stays in the store, although it
    // was created and shown earlier.
    second.reject();
    first.accept();
    EXPECT_EQ(restored().size(), QSize(250, 150));
}

TEST_F(DialogGeometrySaverTest, aGeometryOffTheScreensComesBackOntoOne)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect cases[] = {
        // Saved on a monitor to the right that is gone now.
        {available.right() + 500, available.top() + 50, 300, 200},
        // Saved on a larger desktop: bigger than the screen and partly off it.
        {available.left() - 100, available.top() - 80, available.width() + 400, available.height() + 300},
    };
    for (const QRect& where : cases) {
        QDialog dialog;
        dialog.setGeometry(where);
        // The entry is the plain saveGeometry array under the key, so it can be written without
        // showing the dialog or using a saver.
        QSettings().setValue(key, dialog.saveGeometry());
        const QRect back = restored();
        EXPECT_TRUE(available.contains(back))
            << back.x() << "," << back.y() << " " << back.width() << "x" << back.height();
        // The second case is 400 wider than the available area and has to shrink, so only the
        // first must keep its size.
        if (where.width() < available.width()) {
            EXPECT_EQ(back.size(), where.size());
        }
    }
}

} // namespace
} // namespace tamsor
