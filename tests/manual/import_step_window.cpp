// The STEP import dialog on an empty cell with generated STEP files, for checks by hand under X:
//   import_step_window list     - the dialog with two files listed
//   import_step_window fail     - an import of a file that is not STEP: the message in red
//   import_step_window progress - an import of a 1,600-part assembly, running
// After an import the cell's tree is printed; the window closes itself after 20 seconds.
#include "editor/document/document_fixture.h"
#include "editor/step/step_fixtures.h"
#include "editor/support/isolated_settings.h"

#include "cell/link.h"
#include "cell/tree_queries.h"
#include "dialogs/import_step_dialog.h"
#include "document/document.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QTemporaryDir>
#include <QTimer>

#include <iostream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("list");
    editor::testing::IsolatedSettings settings;
    QTemporaryDir dir;
    const QString arms = dir.filePath(QStringLiteral("two_arms.step"));
    editor::testing::writeStepAssembly(arms, editor::testing::stepFixtureTwoArms());
    const QString metres = dir.filePath(QStringLiteral("two_arms_metres.STP"));
    editor::testing::writeStepAssembly(metres, editor::testing::stepFixtureTwoArms(), "M");

    editor::Document document(editor::testing::emptyProject());
    editor::ImportStepDialog dialog(&document);
    if (mode == QStringLiteral("fail")) {
        const QString bad = dir.filePath(QStringLiteral("notes.step"));
        QFile file(bad);
        file.open(QIODevice::WriteOnly);
        file.write("not a STEP file\n");
        file.close();
        dialog.appendFiles({bad});
        QTimer::singleShot(500, &dialog, &editor::ImportStepDialog::import);
    } else if (mode == QStringLiteral("progress")) {
        const QString grid = dir.filePath(QStringLiteral("grid_1600.step"));
        editor::testing::writeStepAssembly(grid, editor::testing::stepFixtureGrid(1600));
        dialog.appendFiles({grid});
        dialog.findChild<QGroupBox*>(QStringLiteral("hull"))->setChecked(true);
        QTimer::singleShot(500, &dialog, &editor::ImportStepDialog::import);
    } else {
        dialog.appendFiles({metres, arms});
    }
    QTimer::singleShot(20000, &dialog, &QDialog::reject);
    const int result = dialog.exec();
    std::cout << "result " << result << "\n";
    for (const editor::urdf::Link* link :
         editor::urdf::descendantsOfType<editor::urdf::Link>(document.project()->world()))
        std::cout << link->name() << "\n";
    return 0;
}
