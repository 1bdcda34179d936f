/*
 * Drives ParametricImportDialog as a user would, with a small rail preset packed into an archive,
 * and checks the source text, error line, preview and result. The preset's template is a script
 * that turns the parameters into robot XML, and the length ends up as the x of the joint "slide",
 * so slideX() tells which values an expansion used. Expansion runs in the background: a test
 * changes a spin box, waits in settled() and only then looks. Outcomes are fetched before a dialog
 * is closed, because one made with new deletes itself on closing.
 */
#include "presetimport/parametric_import_dialog.h"

#include "cell/joint.h"
#include "cell/preset.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "persistence/zip_archive.h"
#include "presets/preset_exception.h"
#include "presets/preset_remote_sync.h"

#include "editor/presets/preset_test_archives.h"
#include "viewer/view/background.h"
#include "concurrent/computation_pool.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextBlock>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

// One real and one integer parameter give one spin box of either type, which is how lengthBox()
// and paddingBox() find theirs. A second parameter of the same type would make those lookups
// ambiguous.
const QByteArray parametricTestMetadata = R"({"name": "Rail", "author": "test", "version": "1", "type": "other",
    "parameters": [{"id": "length", "label": "Length", "type": "real", "default": 250.0, "min": 0, "max": 1000},
                   {"id": "padding", "label": "Padding", "type": "integer", "default": 0, "min": 0, "max": 500}]})";
const QByteArray parametricTestContents =
    R"({"version": 2, "components": [{"other": {"name": "rail", "group": "rail", "uuid": "5f0c6c86-2f57-4a5e-9d1b-6a2d1e9c3b7a"}}]})";
// The carriage sits at the length along x; above 900 the text is broken XML
// whose last line is "<oops"; padding adds empty lines.
const QByteArray parametricTestTemplate = R"((function () {
    if (parameters.length > 900)
        return '<robot name="rail">\n<link name="base">\n<oops';
    return '<robot name="rail"><link name="base"><visual><geometry><box size="0.1 0.1 0.1"/></geometry></visual>'
        + '</link><link name="carriage"/>'
        + '<joint name="slide" type="fixed"><parent link="base"/><child link="carriage"/>'
        + '<origin xyz="' + parameters.length + ' 0 0"/></joint>' + '\n'.repeat(parameters.padding) + '</robot>';
}))";
// The group is needed for a clean result: without one the preset still loads, but the error line
// reports that it has no JointGroups.
const QByteArray parametricTestSrdf = R"(<robot name="rail"><group name="rail"><joint name="slide"/></group></robot>)";

class ParametricImportFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp() also keeps the test body from running, so no dialog is made on a
        // platform that cannot show the preview.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "the preview needs a display (run under xvfb-run)";
        QDir().mkpath(folder.filePath(QStringLiteral("presets")));
    }

    // A rail preset in the presets folder, with the given template and SRDF.
    QString writeRail(const QByteArray& script = parametricTestTemplate, const QByteArray& srdf = parametricTestSrdf)
    {
        // Holds the loose files only until they are packed. It is removed on return, while the
        // archive stays in the fixture's folder.
        QTemporaryDir content;
        // The file closes as the lambda returns, so its bytes are on disk before the folder is
        // packed.
        const auto put = [&](const char* name, const QByteArray& bytes) {
            QFile file(content.filePath(QString::fromLatin1(name)));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        put("preset.json", parametricTestMetadata);
        put("model.json", parametricTestContents);
        put("model.urdf.js", script);
        put("model.srdf", srdf);
        // The path is the same for each call, so a test works with one rail at a time, the last
        // one written.
        const QString path = folder.filePath(QStringLiteral("presets/rail.kxpreset"));
        editor::packDirectory(content.path(), path);
        return path;
    }

    editor::PresetPackage railPackage(const QString& path) const
    {
        return editor::PresetPackage::fromArchive("./rail", path.toStdString());
    }

    // Runs until the dialog has shown a result with nothing more pending.
    static bool settled(editor::ParametricImportDialog& dialog)
    {
        // The limit of 20 s leaves room for a template that runs into its own limit of 10 s. The
        // wait only means something because a change makes the dialog busy at once; otherwise it
        // could return before the work had begun.
        return rw::test::presetTestWaitFor([&] { return !dialog.isBusy(); }, 20000);
    }

    static double slideX(const editor::urdf::Preset* preset)
    {
        const editor::urdf::Joint* slide =
            preset ? editor::urdf::findJointByName(preset->world.get(), "slide") : nullptr;
        // No preset, or one without the joint, gives -1. The length cannot go below 0, so this is
        // never mistaken for a real position.
        return slide ? slide->origin().translation().x() : -1.0;
    }

    static QDoubleSpinBox* lengthBox(QWidget& dialog) { return dialog.findChild<QDoubleSpinBox*>(); }
    static QSpinBox* paddingBox(QWidget& dialog) { return dialog.findChild<QSpinBox*>(); }
    static QPlainTextEdit* source(QWidget& dialog) { return dialog.findChild<QPlainTextEdit*>("urdf"); }
    static QWidget* errorLine(QWidget& dialog) { return dialog.findChild<QWidget*>("errorWidget"); }
    static QString errorText(QWidget& dialog) { return dialog.findChild<QLabel*>("error")->text(); }
    static bool okEnabled(QWidget& dialog)
    {
        return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
    }

    QTemporaryDir folder;
};

TEST_F(ParametricImportFixture, ChangesAreGatheredExpandedAndPreviewed)
{
    const QString path = writeRail();
    // Not deleted by the test: the dialog owns itself through WA_DeleteOnClose. The guard turns
    // null when that happens, where the plain pointer would dangle.
    auto* dialog = new editor::ParametricImportDialog;
    QPointer<QDialog> guard(dialog);
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(okEnabled(*dialog)) << "nothing has loaded yet";
    dialog->setPackage(railPackage(path));
    dialog->show();
    ASSERT_TRUE(settled(*dialog));
    EXPECT_TRUE(okEnabled(*dialog));
    EXPECT_TRUE(errorLine(*dialog)->isHidden());
    EXPECT_EQ(dialog->previewSize(), 1u);
    EXPECT_TRUE(source(*dialog)->toPlainText().contains(R"(xyz="250 0 0")"));
    EXPECT_DOUBLE_EQ(slideX(dialog->preset()), 250.0);

    // Two quick changes: one expansion, of the last values.
    QSignalSpy reloaded(dialog, &editor::ParametricImportDialog::reloaded);
    // No event loop runs between the two changes, so the first must not have been expanded yet
    // when the second arrives. The dialog is nevertheless busy right away.
    lengthBox(*dialog)->setValue(300.0);
    EXPECT_TRUE(dialog->isBusy());
    lengthBox(*dialog)->setValue(400.5);
    ASSERT_TRUE(settled(*dialog));
    // A count of 2 would mean that the 300 was expanded as well.
    EXPECT_EQ(reloaded.count(), 1);
    EXPECT_TRUE(source(*dialog)->toPlainText().contains(R"(xyz="400.5 0 0")"));
    EXPECT_DOUBLE_EQ(slideX(dialog->preset()), 400.5);

    // Fetched first, as the dialog may be gone after accept(). The future and the preset it
    // carries outlive it.
    QFuture<std::shared_ptr<editor::urdf::Preset>> outcome = dialog->outcome();
    dialog->accept();
    // No waiting here: accept() itself must finish the future.
    ASSERT_TRUE(outcome.isFinished());
    EXPECT_DOUBLE_EQ(slideX(outcome.result().get()), 400.5);
    // The deletion is left to the event loop, so it has to run before the guard can turn null.
    EXPECT_TRUE(rw::test::presetTestWaitFor([&] { return guard.isNull(); })) << "deleted when closed";
}

TEST_F(ParametricImportFixture, BrokenValuesShowTheErrorMarkTheLineAndKeepTheLastGoodPreset)
{
    const QString path = writeRail();
    auto* dialog = new editor::ParametricImportDialog;
    dialog->setPackage(railPackage(path));
    ASSERT_TRUE(settled(*dialog));
    // Above 900 the template returns broken XML, though the expansion itself succeeds. This is a
    // failure to read the text, not to make it.
    lengthBox(*dialog)->setValue(950.0);
    ASSERT_TRUE(settled(*dialog));
    EXPECT_FALSE(errorLine(*dialog)->isHidden());
    EXPECT_FALSE(errorText(*dialog).isEmpty());
    const QList<QTextEdit::ExtraSelection> marks = source(*dialog)->extraSelections();
    ASSERT_EQ(marks.size(), 1);
    // The marked line must be the one the parser stopped at, the third and last of the broken
    // text.
    EXPECT_EQ(marks.front().cursor.block().text(), "<oops");
    EXPECT_EQ(marks.front().format.background().color(), QColor(252, 109, 109));
    // The preview empties so that it does not show a robot that differs from the text, but the
    // preset from length 250 is kept and can still be imported.
    EXPECT_EQ(dialog->previewSize(), 0u);
    EXPECT_TRUE(okEnabled(*dialog)) << "the last preset that loaded is still there";
    EXPECT_DOUBLE_EQ(slideX(dialog->preset()), 250.0);

    lengthBox(*dialog)->setValue(500.0);
    ASSERT_TRUE(settled(*dialog));
    EXPECT_TRUE(source(*dialog)->extraSelections().isEmpty());
    EXPECT_TRUE(errorLine(*dialog)->isHidden());
    EXPECT_EQ(dialog->previewSize(), 1u);

    // Breaks it once more after a good 500. Accepting must then give 500: not the 999 in the box,
    // nor the 250 kept the first time.
    lengthBox(*dialog)->setValue(999.0);
    ASSERT_TRUE(settled(*dialog));
    QFuture<std::shared_ptr<editor::urdf::Preset>> outcome = dialog->outcome();
    dialog->accept();
    EXPECT_DOUBLE_EQ(slideX(outcome.result().get()), 500.0);
}

// An error line does not always forbid the import. A preset that loads but has no groups or no
// content can be accepted, while a failing template leaves nothing to accept.
TEST_F(ParametricImportFixture, WhatIsWrongWithAPresetShowsInTheErrorLine)
{
    struct Case
    {
        const char* what;
        QByteArray script;
        QByteArray srdf;
        QString message;
        bool ok;
    };
    const Case cases[] = {
        {"no groups", parametricTestTemplate, R"(<robot name="rail"/>)",
         "This preset has no JointGroups. (Add some in <em>model.srdf</em>)", true},
        {"nothing in it", R"((function () { return '<robot name="rail"/>'; }))", R"(<robot name="rail"/>)",
         "There's nothing in this preset! (Check <em>model.urdf</em>)", true},
        {"failing template", R"((function () { throw new Error("no rail today"); }))", parametricTestSrdf,
         "Could not expand template model.urdf.js", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const QString path = writeRail(test.script, test.srdf);
        editor::ParametricImportDialog dialog;
        // This dialog lives on the stack, so it must not delete itself when closed.
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        dialog.setPackage(railPackage(path));
        ASSERT_TRUE(settled(dialog));
        EXPECT_FALSE(errorLine(dialog)->isHidden());
        // Only the start is compared, which leaves room for details after the message.
        EXPECT_TRUE(errorText(dialog).startsWith(test.message)) << errorText(dialog).toStdString();
        EXPECT_EQ(okEnabled(dialog), test.ok);
    }
}

TEST_F(ParametricImportFixture, TheSourceKeepsItsScrollPositionWithinTheNewText)
{
    const QString path = writeRail();
    editor::ParametricImportDialog dialog;
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.show();
    dialog.setPackage(railPackage(path));
    ASSERT_TRUE(settled(dialog));
    paddingBox(dialog)->setValue(400);
    ASSERT_TRUE(settled(dialog));
    QScrollBar* bar = source(dialog)->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 300);
    bar->setValue(300);
    // Replaces the text by one with the same number of lines. Setting new text would normally put
    // the view back at the top, so the dialog has to restore the 300.
    lengthBox(dialog)->setValue(260.0);
    ASSERT_TRUE(settled(dialog));
    EXPECT_EQ(bar->value(), 300);
    paddingBox(dialog)->setValue(100);
    ASSERT_TRUE(settled(dialog));
    EXPECT_LT(bar->maximum(), 300);
    // With 100 empty lines there is no position 300 any more, so the view ends at the last one
    // that exists.
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(ParametricImportFixture, CancellingStopsARunningExpansionAndFailsTheImport)
{
    // This template never returns by itself; the dialog stays busy until the work is stopped from
    // outside.
    const QString path = writeRail(R"((function () { for (;;) {} }))");
    auto* dialog = new editor::ParametricImportDialog;
    dialog->setPackage(railPackage(path));
    QFuture<std::shared_ptr<editor::urdf::Preset>> outcome = dialog->outcome();
    QThread::msleep(500); // the helper is running the template now
    dialog->reject();
    // The import fails as soon as the dialog is rejected, without waiting for the template to
    // stop.
    ASSERT_TRUE(outcome.isFinished());
    try {
        // A failed future throws its stored exception here, so reaching the next line means that
        // it did not fail.
        outcome.waitForFinished();
        ADD_FAILURE() << "not failed";
    } catch (const editor::PresetException& e) {
        EXPECT_EQ(e.code(), editor::PresetException::ImportCancelled);
    }
    QElapsedTimer clock;
    clock.start();
    // Five seconds is less than the template's own limit, so the pool can only be empty in time if
    // rejecting stopped the work.
    EXPECT_TRUE(tamsor::computationPool()->waitForDone(5000)) << "the template's own limit is 10 s";
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(ParametricImportFixture, TheSynchroniserImportsThroughTheDialog)
{
    writeRail();
    // There is no network manager, and only local synchronisation is used: the preset comes from
    // the archive in the presets folder.
    QNetworkAccessManager* network = nullptr;
    editor::PresetRemoteSync sync(QString(), folder.filePath(QStringLiteral("presets")), network);
    editor::installParametricImportDialog(
        sync, [] { return nullptr; }, tamsor::BackgroundType::SolidColour);
    sync.synchroniseLocal();
    // The preset has to be known before it can be imported, so wait for its entry as well as for
    // the end of the work.
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return sync.entry("./rail").has_value() && !sync.isBusy(); }));

    // The synchroniser makes the dialog itself, so the test has to look for it among the top level
    // windows. It answers null if none shows up in time, and otherwise waits until the first
    // expansion is done.
    const auto openDialog = [] {
        editor::ParametricImportDialog* found = nullptr;
        rw::test::presetTestWaitFor(
            [&] {
                // Only a visible one counts: when the second import opens its dialog, the first
                // may be closed but not yet deleted.
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* dialog = qobject_cast<editor::ParametricImportDialog*>(widget);
                        dialog && dialog->isVisible())
                        found = dialog;
                return found && !found->isBusy();
            },
            20000);
        return found;
    };

    QFuture<const editor::urdf::Preset*> first = sync.importPreset("./rail");
    editor::ParametricImportDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // The import stays open as long as the user has not decided.
    EXPECT_FALSE(first.isFinished());
    lengthBox(*dialog)->setValue(400.0);
    ASSERT_TRUE(settled(*dialog));
    // A synchronisation while the dialog is open keeps the chosen values.
    sync.synchroniseLocal();
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return !sync.isBusy(); }));
    // The synchronisation may have set the dialog to work again, so let it settle before looking
    // at the box.
    ASSERT_TRUE(settled(*dialog));
    EXPECT_DOUBLE_EQ(lengthBox(*dialog)->value(), 400.0);
    dialog->accept();
    // Unlike the dialog's own outcome, this future is waited for, since the synchroniser has still
    // to take the preset over.
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return first.isFinished(); }));
    const editor::urdf::Preset* imported = first.result();
    ASSERT_EQ(sync.loadedPresets().count("./rail"), 1u);
    // The result is a plain pointer to the preset in the synchroniser's cache, not a copy, so it
    // lasts only as long as that entry does.
    EXPECT_EQ(imported, sync.loadedPresets().at("./rail").get());
    EXPECT_DOUBLE_EQ(slideX(imported), 400.0);

    // The preset is in the cache already, but it was made for one length. The user is asked again
    // instead of being given the old one.
    QFuture<const editor::urdf::Preset*> second = sync.importPreset("./rail");
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr) << "a parametric preset always goes through the dialog";
    dialog->reject();
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return second.isFinished(); }));
    try {
        second.waitForFinished();
        ADD_FAILURE() << "not failed";
    } catch (const editor::PresetException& e) {
        EXPECT_EQ(e.code(), editor::PresetException::ImportCancelled);
    }
    // The same object, not just an equal one: a cancelled import must not replace the entry, or
    // pointers handed out earlier would dangle.
    EXPECT_EQ(sync.loadedPresets().at("./rail").get(), imported) << "the cache is as it was";
}

} // namespace
