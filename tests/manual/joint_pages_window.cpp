// The world tree and the property panel over the Panda cell, for looking at
// the joint, group, group-state, mimic and calibration pages by hand. The
// argument is the number of steps to run before the window waits:
//   1 panda_joint4 to fixed and back to revolute
//   2 a state "open" of the hand, the finger pinned at 15 mm
//   3 panda_joint7 added to the hand      4 the mimic doubled, "open" shown
//   5 the group page of the hand          6 the mimic page
//   7 a calibration with two measurements and its table
// With a second argument the program saves a picture of the whole screen to
// that file a moment later and ends.
#include "editor/cell/description_worlds.h"
#include "editor/panels/panel_fixture.h"
#include "editor/support/scripted_asker.h"

#include "panels/element_pages.h"
#include "properties/calibration_widget.h"
#include "properties/group_state_widget.h"
#include "properties/group_widget.h"
#include "properties/joint_editors.h"
#include "properties/joint_widget.h"
#include "properties/mimic_widget.h"
#include "widgets/multiple_element_selector.h"

#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/mimic.h"

#include "widgets/expression_editor.h"

#include "rm/model/state.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QUndoStack>

#include <cstdlib>
#include <iostream>

using namespace editor;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "xcb" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int steps = argc > 1 ? std::atoi(argv[1]) : 0;
    tamsor::registerIconThemes();
    QIcon::setThemeName(tamsor::lightIconTheme);
    registerElementPages();
    editor::testing::ScriptedAnswers answers;

    Document document(urdf::testing::pandaCell());
    setCurrentDocument(&document);
    editor::testing::PanelTestWindow window;
    window.setDocument(&document);
    window.properties->setMinimumWidth(440);
    window.resize(1280, 750);
    window.showActive();
    const auto named = [&document](const std::string& name) -> urdf::Element* {
        for (urdf::Element* element : urdf::descendantElements(document.project()->world()))
            if (element->name() == name)
                return element;
        return nullptr;
    };
    const auto select = [&document](urdf::Element* element) {
        document.viewState().setSelection({});
        document.viewState().setSelection({element});
    };
    const auto current = [&window] { return window.properties->stack().currentPage(); };
    auto* finger1 = static_cast<urdf::Joint*>(named("panda_finger_joint1"));
    auto* finger2 = static_cast<urdf::Joint*>(named("panda_finger_joint2"));
    urdf::GroupState* open = nullptr;

    select(named("panda_joint4"));
    if (steps >= 1) {
        auto* page = dynamic_cast<JointWidget*>(current());
        page->typeBox()->setCurrentIndex(page->typeBox()->findData(urdf::JointType::Fixed));
        page->typeBox()->setCurrentIndex(page->typeBox()->findData(urdf::JointType::Revolute));
    }
    if (steps >= 2) {
        std::unique_ptr<urdf::Element> state = std::make_unique<urdf::GroupState>("open");
        open = static_cast<urdf::GroupState*>(state.get());
        document.addElement(state, named("hand"), -1);
        select(open);
        auto* page = dynamic_cast<GroupStateWidget*>(current());
        page->pinBox(finger1)->click();
        page->valueWidget(finger1)->spinBox()->setValue(15.0);
    }
    if (steps >= 3) {
        select(named("hand"));
        dynamic_cast<GroupWidget*>(current())->contentsList()->setNames({"panda_finger_joint1", "panda_joint7"});
        select(open);
    }
    if (steps >= 4) {
        select(finger2->mimic());
        dynamic_cast<MimicWidget*>(current())->expressionEditor()->setText("2*x");
        select(named("panda_joint4"));
        select(open);
    }
    if (steps >= 5)
        select(named("hand"));
    if (steps >= 6)
        select(finger2->mimic());
    if (steps >= 7) {
        auto calibration = std::make_unique<urdf::Calibration>("cal");
        auto* cal = calibration.get();
        for (const char* name : {"m1", "m2"})
            calibration->addChild(std::make_unique<urdf::Measurement>(name));
        static_cast<urdf::Measurement*>(cal->child(0))->jointValues.emplace(urdf::ref::Base(finger1), 10.0);
        static_cast<urdf::Measurement*>(cal->child(1))
            ->jointValues.emplace(urdf::ref::Base(named("panda_joint1")), 0.5);
        std::unique_ptr<urdf::Element> element = std::move(calibration);
        document.addElement(element, named("panda_link0"), -1);
        select(cal);
        QDialog* dialog = dynamic_cast<CalibrationWidget*>(current())->openMeasurements();
        dialog->move(window.geometry().left() + 100, window.geometry().top() + 400);
    }
    const rm::State& state = document.state();
    std::cout << "finger1 " << state.jointPositions(finger1->modelJoint())[0] << " finger2 "
              << state.jointPositions(finger2->modelJoint())[0] << "\nundo steps:";
    for (int i = 0; i < document.undoStack()->count(); ++i)
        std::cout << " [" << document.undoStack()->text(i).toStdString() << "]";
    std::cout << std::endl;
    if (argc > 2) {
        const QString file = QString::fromLocal8Bit(argv[2]);
        QTimer::singleShot(1500, &app, [file] {
            QGuiApplication::primaryScreen()->grabWindow(0).save(file);
            QCoreApplication::quit();
        });
    }
    return app.exec();
}
