/*
 * Checks that the licences dialog lists the right components in a fixed order and shows a text for
 * each of them. Choosing a row drives the browser: the row carries the location of its page, the
 * page is loaded, and the browser is hidden when loading fails.
 */
#include "tamsor/app/app_test_support.h"

#include "app/licenses_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using tamsor::LicensesDialog;

// Takes the names in the order of the rows, without sorting, so that the order itself can be
// tested.
QStringList listed(const LicensesDialog& dialog)
{
    QStringList names;
    for (int i = 0; i < dialog.list()->count(); ++i)
        names << dialog.list()->item(i)->text();
    return names;
}

TEST(LicensesDialog, listsTheShippedComponentsInCodeUnitOrder)
{
    LicensesDialog dialog;
    const QStringList names = listed(dialog);
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end()); // QString compares UTF-16 code units
    EXPECT_EQ(names, sorted);
    for (const char* shipped : {"Qt", "Boost", "Breeze Icons", "OpenCASCADE Technology (OCCT)", "OpenSSL", "nanoflann",
                                "V-HACD", "OctoMap", "QtKeychain", "quazip", "zlib"})
        EXPECT_TRUE(names.contains(shipped)) << shipped;
    for (const char* absent : {"Breakpad", "Point Cloud Library (PCL)", "LibreSSL", "SingleApplication"})
        EXPECT_FALSE(names.contains(absent)) << absent;
    // Capitals sort before lower case: the lower-case names close the list.
    EXPECT_EQ(names.last(), "zlib");
    // This is where capitals give way to lower case: "V" is code unit 0x56 and "n" is 0x6e. A sort
    // that ignored case would put nanoflann well before V-HACD.
    EXPECT_EQ(names.indexOf("V-HACD") + 1, names.indexOf("nanoflann"));
    EXPECT_EQ(dialog.windowTitle(), "Licenses");
    EXPECT_EQ(dialog.size(), QSize(400, 800));
}

TEST(LicensesDialog, choosingAnItemShowsItsTextAndAMissingOneHidesTheBrowser)
{
    LicensesDialog dialog;
    // isVisible() is false for every child of a hidden window, so the dialog must be on screen for
    // the checks on the browser to mean anything.
    dialog.show();
    EXPECT_FALSE(dialog.licenseBrowser()->isVisible()) << "no text before a choice";
    EXPECT_FALSE(dialog.findChild<QTextBrowser*>("eula")->toPlainText().isEmpty());

    dialog.list()->setCurrentItem(dialog.list()->findItems("Boost", Qt::MatchExactly).value(0));
    EXPECT_TRUE(dialog.licenseBrowser()->isVisible());
    EXPECT_TRUE(dialog.licenseBrowser()->toPlainText().contains("Boost Software License - Version 1.0"));
    // Goes through the whole list, so a component added without its page is caught here by name.
    for (int i = 0; i < dialog.list()->count(); ++i) {
        dialog.list()->setCurrentRow(i);
        EXPECT_TRUE(dialog.licenseBrowser()->isVisible()) << dialog.list()->item(i)->text().toStdString();
        // The lower bound tells a real licence text from an empty page or a stub.
        EXPECT_GT(dialog.licenseBrowser()->toPlainText().size(), 100);
    }
    dialog.list()->setCurrentRow(dialog.list()->row(dialog.list()->findItems("zlib", Qt::MatchExactly).value(0)));
    EXPECT_TRUE(dialog.licenseBrowser()->toPlainText().contains("zlib"));
    // The icon themes are drawn from the Breeze icons, under the LGPL.
    dialog.list()->setCurrentItem(dialog.list()->findItems("Breeze Icons", Qt::MatchExactly).value(0));
    EXPECT_TRUE(dialog.licenseBrowser()->toPlainText().contains("breeze-icons"));
    EXPECT_TRUE(dialog.licenseBrowser()->toPlainText().contains("LGPL-3"));

    // Adds a row whose page does not exist. The browser is visible from the choice before, so the
    // check proves that it is hidden again and not merely left hidden.
    auto* missing = new QListWidgetItem("Gone", dialog.list());
    missing->setData(Qt::UserRole, ":/licenses/gone.html");
    dialog.list()->setCurrentItem(missing);
    EXPECT_FALSE(dialog.licenseBrowser()->isVisible());
    // Links leave the dialog for the system's browser.
    EXPECT_TRUE(dialog.licenseBrowser()->openExternalLinks());
}

} // namespace
