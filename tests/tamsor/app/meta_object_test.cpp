/*
 * Pins down the names by which other code reaches these classes at run time: class names, direct
 * bases, and signals and slots looked up as strings. The compiler does not notice when such a name
 * changes; a connection or call by name would simply stop working. A table holds the expected
 * names and one test compares each row with the class's static meta-object. A second test covers
 * what a table cannot show, such as default arguments, inherited signals and parameter types.
 */
#include "tamsor/app/app_test_support.h"

#include "app/crash_reporter_dialog.h"
#include "app/kestrune_main_window.h"
#include "app/licenses_dialog.h"
#include "app/update_checker.h"
#include "itemmodels/list_proxy_model.h"
#include "script/script_template_expander.h"
#include "widgets/dialog_geometry_saver.h"
#include "widgets/editable_label.h"
#include "widgets/expanding_plain_text_edit.h"
#include "widgets/expression_editor.h"
#include "widgets/hinted_double_spin_box.h"
#include "widgets/hinted_scroll_area.h"
#include "widgets/json_editor.h"
#include "widgets/keybind_editor.h"
#include "widgets/led_widget.h"
#include "widgets/numeric_list_editor.h"
#include "widgets/parameter_editor.h"
#include "widgets/percentage_distance_field.h"
#include "widgets/ribbon_widget.h"
#include "widgets/searchable_combo_box.h"
#include "widgets/slider_spin_sync.h"
#include "widgets/spin_box_delegate.h"
#include "widgets/string_list_editor.h"
#include "widgets/undo_eater.h"
#include "widgets/vector_widget.h"

#include <QMetaMethod>

#include <gtest/gtest.h>

namespace {

// One core-library class as other code relies on it: its meta-object name,
// its base and its own signals and slots by normalised signature. Later
// classes add their rows when they land.
struct ClassRow
{
    // The static meta-object, so that a class can be checked without creating an instance of it.
    const QMetaObject* metaObject;
    // With the namespace where there is one, as className() reports it and inherits() expects it.
    const char* name;
    // The direct base alone; a class put in between would break the row.
    const char* base;
    // Normalised means without spaces and with "const QString&" written as "QString".
    // indexOfMethod compares text, so a signature written in another form is not found.
    std::vector<const char*> signalList;
    std::vector<const char*> slotList;
};

// The rows are built on the first call and kept for the life of the program, so the reference
// handed out stays valid. An empty list means that nothing beyond name and base is checked, not
// that the class has no signals or slots. A slot with a default argument has two entries, one for
// each way to call it, as with "setBlinking(bool)" and "setBlinking()".
const std::vector<ClassRow>& classTable()
{
    static const std::vector<ClassRow> rows{
        {&KestruneApplication::staticMetaObject, "KestruneApplication", "SingleApplication", {}, {"updateIconTheme()"}},
        {&KestruneMainWindow::staticMetaObject,
         "KestruneMainWindow",
         "QMainWindow",
         {"themeChanged()"},
         {"promptForAutomaticUpdates()", "checkForUpdates(bool)", "automaticUpdateCheck()", "updateCheckTriggered()"}},
        {&tamsor::UpdateChecker::staticMetaObject,
         "tamsor::UpdateChecker",
         "QObject",
         {"finished(UpdateInformation)"},
         {"checkForUpdate()", "handleReply()"}},
        {&tamsor::UpdateDialog::staticMetaObject,
         "tamsor::UpdateDialog",
         "QDialog",
         {},
         {"on_download_clicked()", "on_skip_clicked()", "on_remind_clicked()"}},
        {&tamsor::CrashReporterDialog::staticMetaObject,
         "tamsor::CrashReporterDialog",
         "QDialog",
         {},
         {"on_buttons_clicked(QAbstractButton*)", "requestFinished()"}},
        {&tamsor::LicensesDialog::staticMetaObject,
         "tamsor::LicensesDialog",
         "QDialog",
         {},
         {"chooseLicense(QListWidgetItem*)"}},
        {&tamsor::ScriptTemplateExpander::staticMetaObject, "tamsor::ScriptTemplateExpander", "QObject", {}, {}},
        {&tamsor::ParameterEditor::staticMetaObject, "tamsor::ParameterEditor", "QWidget", {"changed()"}, {}},
        {&JsonEditor::staticMetaObject, "JsonEditor", "QTextEdit", {}, {}},
        {&tamsor::RibbonWidget::staticMetaObject, "tamsor::RibbonWidget", "QWidget", {}, {}},
        {&tamsor::RibbonGroup::staticMetaObject, "tamsor::RibbonGroup", "QWidget", {}, {}},
        {&tamsor::RibbonActionGroup::staticMetaObject, "tamsor::RibbonActionGroup", "QWidget", {}, {}},
        {&tamsor::StackedRibbonWidget::staticMetaObject, "tamsor::StackedRibbonWidget", "QWidget", {}, {}},
        {&tamsor::DialogGeometrySaver::staticMetaObject,
         "tamsor::DialogGeometrySaver",
         "QObject",
         {"geometrySaved()"},
         {"dialogFinished()"}},
        {&tamsor::EditableLabel::staticMetaObject,
         "tamsor::EditableLabel",
         "QWidget",
         {"textChanged(QString)", "editingFinished(QString)"},
         {"startEditing()", "finishEditing()"}},
        {&tamsor::ExpandingPlainTextEdit::staticMetaObject,
         "tamsor::ExpandingPlainTextEdit",
         "QPlainTextEdit",
         {},
         {"updateMaxHeight()"}},
        {&tamsor::ExpressionEditor::staticMetaObject,
         "tamsor::ExpressionEditor",
         "QLineEdit",
         {"expressionChanged(QString)", "error(QString)"},
         {"validate(QString)"}},
        {&tamsor::HintedDoubleSpinBox::staticMetaObject,
         "tamsor::HintedDoubleSpinBox",
         "QDoubleSpinBox",
         {},
         // The kit names its value slot apart from the inherited valueChanged signal, which a slot
         // of the same name would hide from owners that connect by name.
         {"setValue(double)", "takeValue(double)", "restrictSelection()"}},
        {&tamsor::HintedScrollArea::staticMetaObject, "tamsor::HintedScrollArea", "QScrollArea", {}, {}},
        {&tamsor::KeybindEditor::staticMetaObject,
         "tamsor::KeybindEditor",
         "QWidget",
         {"keybindsChanged()"},
         {"updateKeybinds()", "actionKeybindsChanged()", "resetKeybinds()", "refreshSearch()"}},
        {&tamsor::LedWidget::staticMetaObject,
         "tamsor::LedWidget",
         "QWidget",
         {},
         // Declared with its qualified enumeration, so that callers outside the class can
         // invoke it by name (queued) with Q_ARG(tamsor::LedWidget::State, ...).
         {"setState(tamsor::LedWidget::State)", "setBlinking(bool)", "setBlinking()", "blink()"}},
        {&tamsor::ListProxyModel::staticMetaObject,
         "tamsor::ListProxyModel",
         "QAbstractProxyModel",
         {},
         {"onRowsInserted(QModelIndex,int,int)", "onRowsAboutToBeRemoved(QModelIndex,int,int)",
          "onDataChanged(QModelIndex,QModelIndex,QList<int>)", "onRowsMoved()", "onLayoutChanged()", "onModelReset()"}},
        {&tamsor::NumericListEditor::staticMetaObject, "tamsor::NumericListEditor", "QWidget", {}, {}},
        {&tamsor::PercentageDistanceField::staticMetaObject,
         "tamsor::PercentageDistanceField",
         "QWidget",
         {"valueChanged()"},
         {"changeFieldUnit(bool)", "updateField()", "boxValueChanged()"}},
        {&tamsor::SearchableComboBox::staticMetaObject,
         "tamsor::SearchableComboBox",
         "QComboBox",
         {},
         {"onCurrentTextChanged(QString)", "onEditingFinished()"}},
        {&tamsor::SliderSpinSync::staticMetaObject,
         "tamsor::SliderSpinSync",
         "QObject",
         {},
         {"onSliderChanged(int)", "onSpinnerChanged(double)", "updateHandle(double)"}},
        {&tamsor::SpinBoxDelegate::staticMetaObject, "tamsor::SpinBoxDelegate", "QStyledItemDelegate", {}, {}},
        {&tamsor::StringListEditor::staticMetaObject, "tamsor::StringListEditor", "QWidget", {}, {}},
        {&tamsor::UndoEater::staticMetaObject, "tamsor::UndoEater", "QObject", {}, {}},
        {&tamsor::VectorWidget::staticMetaObject,
         "tamsor::VectorWidget",
         "QWidget",
         {"vectorChanged()"},
         {"updateTheme()", "updateUi()", "changeVector(int,double)"}},
    };
    return rows;
}

TEST(MetaObjects, everyCoreLibraryClassHasItsNameBaseSignalsAndSlots)
{
    for (const ClassRow& row : classTable()) {
        const QMetaObject* mo = row.metaObject;
        EXPECT_STREQ(mo->className(), row.name);
        // Stops the test here, since the next line goes through this pointer.
        ASSERT_NE(mo->superClass(), nullptr) << row.name;
        EXPECT_STREQ(mo->superClass()->className(), row.base) << row.name;
        // indexOfMethod also searches the base classes, and methodOffset() is the index of the
        // first method the class declares itself. One comparison therefore catches both a missing
        // method, with index -1, and one that is merely inherited.
        const auto expect = [&](const char* signature, QMetaMethod::MethodType type) {
            const int index = mo->indexOfMethod(signature);
            EXPECT_GE(index, mo->methodOffset()) << row.name << "::" << signature << " is not its own method";
            // The expectation above does not stop the test, so a missing method must be kept away
            // from method().
            if (index >= 0) {
                // Tells signals from slots: a method that changed from one kind to the other would
                // still be found by its signature.
                EXPECT_EQ(mo->method(index).methodType(), type) << row.name << "::" << signature;
            }
        };
        for (const char* signal : row.signalList)
            expect(signal, QMetaMethod::Signal);
        for (const char* slot : row.slotList)
            expect(slot, QMetaMethod::Slot);
    }
}

TEST(MetaObjects, defaultArgumentsAndSignalLikeSlotsBehaveAsListed)
{
    tamsor::LedWidget led;
    // Called without an argument, so this goes to the "setBlinking()" entry that the default
    // argument creates. That the LED then blinks shows the default to be true.
    ASSERT_TRUE(QMetaObject::invokeMethod(&led, "setBlinking"));
    EXPECT_TRUE(led.isBlinking());
    // checkForUpdates has no default: invoked without its flag it is not found.
    EXPECT_EQ(KestruneMainWindow::staticMetaObject.indexOfMethod("checkForUpdates()"), -1);
    // The spin box's inherited valueChanged signal stays reachable by name.
    const QMetaObject& spin = tamsor::HintedDoubleSpinBox::staticMetaObject;
    // The search starts in the class itself and goes on to its bases. A slot valueChanged(double)
    // declared in the spin box would be found first and would hide the signal.
    const int valueChanged = spin.indexOfMethod("valueChanged(double)");
    ASSERT_GE(valueChanged, 0);
    EXPECT_EQ(spin.method(valueChanged).methodType(), QMetaMethod::Signal);
    // An index below the class's own offset belongs to a base, so this is the inherited signal.
    EXPECT_LT(valueChanged, spin.methodOffset());
    // Casts by name use the full meta-object names.
    JsonEditor editor;
    // JsonEditor is in no namespace, so its name stands bare, unlike that of the LED widget.
    EXPECT_TRUE(editor.inherits("JsonEditor"));
    EXPECT_TRUE(led.inherits("tamsor::LedWidget"));
    EXPECT_TRUE(rw::test::testApplication().inherits("KestruneApplication"));
    EXPECT_TRUE(rw::test::testApplication().inherits("SingleApplication"));
    // The update record travels by value, also across queued connections.
    const QMetaObject& checker = tamsor::UpdateChecker::staticMetaObject;
    // The signature spells the type as "UpdateInformation", without its namespace. Comparing the
    // meta types shows that the parameter is still known as tamsor::UpdateInformation, which a
    // queued connection needs in order to copy it.
    EXPECT_EQ(checker.method(checker.indexOfSignal("finished(UpdateInformation)")).parameterMetaType(0),
              QMetaType::fromType<tamsor::UpdateInformation>());
}

} // namespace
