/*
 * Shows the stored preferences in a tabbed dialog and writes them back when the user accepts. The
 * constructor fills the choice lists, then read() copies the store into the widgets, and save()
 * copies the widgets into the store and closes the dialog. The browse methods change form fields,
 * so what they pick reaches the store through save(); restoreDefaults() instead resets the store
 * at once and calls read() again. A stored choice that its list has no entry for lives in a kept
 * value beside the combo box, so that opening and accepting the dialog does not alter it.
 */
#include "dialogs/preferences_dialog.h"

#include "ui_preferences_dialog.h"

#include "constants/shortcuts.h"
#include "document/asker.h"
#include "preferences/preferences.h"
#include "preferences/tool_discovery.h"

#include "rm/io/mesh_export.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStandardPaths>

namespace editor {

namespace {

// Position of the tab that is hidden when no update setting is passed. It must follow the tab
// order in the form.
constexpr int updatesPage = 2;
// Dynamic property on the manual colour button that holds the chosen colour. setSwatch() writes
// it; save() and the colour picker read it.
const char* const selectedColourProperty = "selectedColour";
// The swatch while no colour is stored.
const QColor defaultSwatch(64, 64, 64);

// Selects the entry holding value; none when no entry does. Answers whether one did.
bool selectByData(QComboBox* combo, const QVariant& value)
{
    // findData() gives -1 when nothing matches, and setting that index leaves the box blank, the
    // state shownOrKept() tests for.
    const int index = combo->findData(value);
    combo->setCurrentIndex(index);
    return index >= 0;
}

// Returns the value when the box cannot show it, and nothing when it can. With entries 0 to 2 and
// a stored 5, the box goes blank and 5 is returned; with a stored 1, the entry is selected and the
// result is empty.
template <typename T>
std::optional<T> keptUnlessShown(QComboBox* combo, T value)
{
    if (selectByData(combo, QVariant::fromValue(value)))
        return std::nullopt;
    return value;
}

// Counterpart of keptUnlessShown() for saving. The kept value wins over whatever the box shows, so
// it has to be reset as soon as another entry is chosen.
template <typename T>
T shownOrKept(const QComboBox* combo, const std::optional<T>& kept)
{
    if (kept)
        return *kept;
    // A blank box with nothing kept yields a default value, such as 0 for a number.
    return combo->currentIndex() < 0 ? T() : combo->currentData().value<T>();
}

} // namespace

// The entries must be in place before read() runs, since it selects them by their data.
PreferencesDialog::PreferencesDialog(Preferences& store, std::optional<UpdateCheckSetting> updateCheck, QWidget* parent)
    : QDialog(parent), form_(std::make_unique<Ui::PreferencesDialog>()), store_(store),
      updateCheck_(std::move(updateCheck))
{
    form_->setupUi(this);
    connect(form_->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // toggled is emitted on a change of state alone, so read() sets the enabled state itself as
    // well.
    connect(form_->autosave, &QCheckBox::toggled, form_->autosaveInterval, &QWidget::setEnabled);
    form_->tabWidget->setCurrentIndex(0);
    // Without an update setting the page is hidden, and read() and save() skip its check box.
    if (!updateCheck_)
        form_->tabWidget->setTabVisible(updatesPage, false);

    // The keybind editor works with plain integers, so actions are cast to int here and in read(),
    // and back to ShortcutAction in save().
    QList<tamsor::KeybindEditor::Category> categories;
    for (const ShortcutCategory& category : shortcutCategories) {
        QList<int> ids;
        for (const ShortcutAction action : category.actions)
            ids.append(static_cast<int>(action));
        categories.append({QCoreApplication::translate("shortcuts", category.name), ids});
    }
    QMap<int, QString> names;
    QMap<int, QString> defaults;
    // Relies on the action values running from 0 to shortcutActionCount - 1 without gaps.
    for (int id = 0; id < shortcutActionCount; ++id) {
        names.insert(id, shortcutName(ShortcutAction(id)));
        defaults.insert(id, shortcutDefaultKey(ShortcutAction(id)));
    }
    form_->keybindEditor->setActions(categories);
    form_->keybindEditor->setNames(names);
    form_->keybindEditor->setDefaultKeybinds(defaults);

    // The number beside the text is what gets stored, not the row: "Solid Colour" is row 1 but
    // saves 0. read() and save() cast these numbers from and to the tamsor enums, so they must
    // agree with the enum values.
    form_->backgroundType->addItem(tr("Gradient"), 1);
    form_->backgroundType->addItem(tr("Solid Colour"), 0);
    form_->multisampling->addItem(tr("Automatic (off with software rendering)"), 0);
    form_->multisampling->addItem(tr("Off"), 1);
    form_->multisampling->addItem(tr("4x multisampling"), 2);
    form_->backgroundColour->setId(form_->backgroundColourSystem, 0);
    form_->backgroundColour->setId(form_->backgroundColourManual, 1);

    form_->distanceUnitComboBox->addItem(tr("metre"), 0);
    form_->distanceUnitComboBox->addItem(tr("millimetre"), 1);
    form_->distanceUnitComboBox->addItem(tr("inch"), 2);
    form_->angleUnitComboBox->addItem(tr("radians"), 0);
    form_->angleUnitComboBox->addItem(tr("degrees"), 1);

    // The format's id is the entry's data. Passing both texts to one arg() call keeps a percent
    // sign in the description from being taken for a placeholder.
    for (const rm::ExportFormat& format : rm::offeredExportFormats()) {
        form_->meshFormat->addItem(
            QStringLiteral("%1 (*.%2)")
                .arg(QString::fromStdString(format.description), QString::fromStdString(format.fileExtension)),
            QString::fromStdString(format.id));
    }

    // The values combine as bits: 1 for renamed, 2 for removed, and 3 for both. They are unsigned
    // like the type read() looks them up with.
    form_->updateModelReferences->addItem(tr("never"), 0U);
    form_->updateModelReferences->addItem(tr("when renamed"), 1U);
    form_->updateModelReferences->addItem(tr("when removed"), 2U);
    form_->updateModelReferences->addItem(tr("when renamed or removed"), 3U);

    // "(none)" stands for no distribution and is stored as an empty version.
    form_->rosVersion->setItemData(0, QString());

    // A value kept for want of an entry gives way to the entry the user picks.
    connect(form_->distanceUnitComboBox, &QComboBox::activated, this, [this] { keptDistanceUnit_.reset(); });
    // activated is emitted when the user picks an entry, not when code sets the index, so the
    // selections made in read() do not clear a kept value.
    connect(form_->angleUnitComboBox, &QComboBox::activated, this, [this] { keptAngleUnit_.reset(); });
    connect(form_->updateModelReferences, &QComboBox::activated, this, [this] { keptModelReferences_.reset(); });
    connect(form_->backgroundType, &QComboBox::activated, this, [this] { keptBackgroundType_.reset(); });
    connect(form_->multisampling, &QComboBox::activated, this, [this] { keptMultisampling_.reset(); });
    connect(form_->rosVersion, &QComboBox::activated, this, [this] { keptRosVersion_.reset(); });

    // Needs the entries added above.
    read();

    // Goes to save() rather than accept(); save() closes the dialog itself once the values are
    // stored.
    connect(form_->buttonBox, &QDialogButtonBox::accepted, this, &PreferencesDialog::save);
    connect(form_->restore, &QPushButton::clicked, this, &PreferencesDialog::restoreDefaults);
    connect(form_->tamsorBrowseBtn, &QToolButton::clicked, this, &PreferencesDialog::browseTamsor);
    connect(form_->meshEditorBrowseBtn, &QToolButton::clicked, this, &PreferencesDialog::browseMeshEditor);
    connect(form_->privateKeyBrowseBtn, &QToolButton::clicked, this, &PreferencesDialog::browsePrivateKey);
    connect(form_->robotBrowseBtn, &QToolButton::clicked, this, &PreferencesDialog::browsePresets);
    connect(form_->catkinBrowseBtn, &QToolButton::clicked, this, &PreferencesDialog::browseCatkin);
    connect(form_->rosBrowseBtn, &QToolButton::clicked, this, &PreferencesDialog::browseRos);
    // A typed location lists its own distributions, as a chosen one does.
    connect(form_->rosLocation, &QLineEdit::textEdited, this, &PreferencesDialog::offerRosVersionsOf);
}

// Defined here because the unique_ptr needs the complete form type, which the ui header provides,
// to delete it.
PreferencesDialog::~PreferencesDialog() = default;

// A hidden or nonexistent tab is ignored and the current one stays. Asking for page 2 without an
// update setting therefore leaves the first tab open.
void PreferencesDialog::setCurrentTab(int index)
{
    if (form_->tabWidget->isTabVisible(index))
        form_->tabWidget->setCurrentIndex(index);
}

// Overwrites whatever the widgets hold, unsaved edits included, and recomputes the kept values, so
// it can run again after a reset.
void PreferencesDialog::read()
{
    QMap<int, QString> bindings;
    for (const auto& [action, keys] : store_.keybinds())
        bindings.insert(static_cast<int>(action), keys);
    form_->keybindEditor->setKeybinds(bindings);
    form_->keybindEditor->updateKeybinds();

    form_->tamsorDirectory->setText(store_.tamsorPath());
    form_->robotDirectory->setText(store_.presetsPath());
    form_->catkinDirectories->setText(store_.catkinPaths().join(QLatin1Char(':')));
    form_->meshEditorPath->setText(store_.meshEditorPath());
    // Lists are shown as one line: the arguments "-a" and "b" appear as "-a;b", and save() splits
    // them at the same character.
    form_->meshEditorArguments->setText(store_.meshEditorCommand().join(QLatin1Char(';')));
    form_->meshEditorPreCommand->setText(store_.meshEditorPreLaunch().join(QLatin1Char(';')));
    form_->meshEditorPostCommand->setText(store_.meshEditorPostSave().join(QLatin1Char(';')));
    form_->meshEditorWatchFiles->setText(store_.meshEditorWatchFiles().join(QLatin1Char(';')));

    // Here an unmatched value is not kept: the box stays blank and save() falls back to its
    // default id.
    selectByData(form_->meshFormat, store_.meshFormatAssimpId());
    keptModelReferences_ =
        keptUnlessShown(form_->updateModelReferences, static_cast<unsigned>(store_.updateModelReferences().toInt()));
    keptDistanceUnit_ = keptUnlessShown(form_->distanceUnitComboBox, store_.distanceUnit());
    keptAngleUnit_ = keptUnlessShown(form_->angleUnitComboBox, store_.angleUnit());
    keptBackgroundType_ = keptUnlessShown(form_->backgroundType, static_cast<int>(store_.backgroundType()));
    keptMultisampling_ = keptUnlessShown(form_->multisampling, static_cast<int>(store_.multisampling()));

    // No colour means the system background. setChecked() does not emit clicked, so selecting the
    // manual button here does not open the colour picker.
    const std::optional<QColor> colour = store_.backgroundColour();
    (colour ? form_->backgroundColourManual : form_->backgroundColourSystem)->setChecked(true);
    // Without a stored colour the grey default also becomes the picker's starting colour.
    setSwatch(colour.value_or(defaultSwatch));

    form_->autosave->setChecked(store_.autosaveEnabled());
    // If the check box already had this state, setChecked() emitted nothing and the interval field
    // would keep its old enabled state.
    form_->autosaveInterval->setEnabled(form_->autosave->isChecked());
    form_->autosaveInterval->setValue(store_.autosaveInterval());
    form_->authorNameLineEdit->setText(store_.author());
    form_->disableBetweenFixed->setChecked(store_.disableBetweenFixed());
    if (updateCheck_)
        form_->automaticUpdates->setChecked(updateCheck_->enabled());

    const QStringList distributions = store_.rosVersions();
    const QString version = store_.rosVersion();
    // Refilling clears the list, so it has to come before the selection. If the stored version is
    // not among the distributions, the box goes blank and the version is kept for save().
    fillRosVersions(distributions);
    keptRosVersion_ = keptUnlessShown(form_->rosVersion, version);
    form_->rosLocation->setText(store_.rosLocation());
    form_->privateKeyFile->setText(store_.privateKeyFile());
    // The held passphrase is not shown. The field is left empty, which save() takes as no change.
    form_->privateKeyPassphrase->clear();
}

// Writes the fields without validating them and then closes the dialog. A passphrase that cannot
// be stored leads to a warning; the other values stay saved and the dialog still closes.
void PreferencesDialog::save()
{
    std::map<ShortcutAction, QString> bindings;
    const QMap<int, QString> edited = form_->keybindEditor->keybinds();
    for (auto it = edited.cbegin(); it != edited.cend(); ++it)
        bindings.emplace(ShortcutAction(it.key()), it.value());
    store_.setKeybinds(bindings);

    store_.setTamsorPath(form_->tamsorDirectory->text());
    store_.setPresetsPath(form_->robotDirectory->text());
    // Passed on as one string joined with ':', whereas the ';' lists below are split here.
    store_.setCatkinPaths(form_->catkinDirectories->text());
    store_.setMeshEditorPath(form_->meshEditorPath->text());
    const QChar separator(QLatin1Char(';'));
    store_.setMeshEditorCommand(form_->meshEditorArguments->text().split(separator));
    store_.setMeshEditorPreLaunch(form_->meshEditorPreCommand->text().split(separator));
    store_.setMeshEditorPostSave(form_->meshEditorPostCommand->text().split(separator));
    store_.setMeshEditorWatchFiles(form_->meshEditorWatchFiles->text().split(separator));
    // An id no exporter offers would leave mesh files unwritable: back to the default.
    store_.setMeshFormatAssimpId(form_->meshFormat->currentIndex() < 0 ? QStringLiteral("glb2")
                                                                       : form_->meshFormat->currentData().toString());
    store_.setUpdateModelReferences(
        UpdateModelRefs::fromInt(shownOrKept(form_->updateModelReferences, keptModelReferences_)));
    store_.setAuthor(form_->authorNameLineEdit->text());
    store_.setDistanceUnit(shownOrKept(form_->distanceUnitComboBox, keptDistanceUnit_));
    store_.setAngleUnit(shownOrKept(form_->angleUnitComboBox, keptAngleUnit_));
    store_.setBackgroundType(
        static_cast<tamsor::BackgroundType>(shownOrKept(form_->backgroundType, keptBackgroundType_)));
    store_.setMultisampling(static_cast<tamsor::Multisampling>(shownOrKept(form_->multisampling, keptMultisampling_)));
    // The colour comes from the button's property, since the icon is just a picture of it. With
    // the system choice selected, no colour is stored and a picked one is dropped.
    if (form_->backgroundColourManual->isChecked())
        store_.setBackgroundColour(form_->backgroundColourManual->property(selectedColourProperty).value<QColor>());
    else
        store_.setBackgroundColour(std::nullopt);
    store_.setAutosaveEnabled(form_->autosave->isChecked());
    store_.setAutosaveInterval(form_->autosaveInterval->value());
    if (updateCheck_)
        updateCheck_->setEnabled(form_->automaticUpdates->isChecked());
    store_.setRosLocation(form_->rosLocation->text());
    store_.setRosVersion(shownOrKept(form_->rosVersion, keptRosVersion_));
    store_.setPrivateKeyFile(form_->privateKeyFile->text());
    store_.setDisableBetweenFixed(form_->disableBetweenFixed->isChecked());
    // An empty field keeps the passphrase held; it goes nowhere but the credential store.
    const QString passphrase = form_->privateKeyPassphrase->text();
    // The empty check comes first, so the setter is not called with an empty passphrase, and the
    // warning appears just when storing a typed one failed.
    if (!passphrase.isEmpty() && !store_.setPrivateKeyPassphrase(passphrase)) {
        asker().warning(tr("Passphrase not saved"),
                        tr("The passphrase could not be kept in the system's credential store. It was not saved; "
                           "Rigwright will ask for it when a cell is signed."));
    }
    // Comes last, so the warning above is shown while the dialog is still open.
    accept();
}

// Has no explicit connect: setupUi() links slots by the pattern on_object_signal, so renaming the
// button or this method breaks the link.
void PreferencesDialog::on_backgroundColourManual_clicked()
{
    const QColor current = form_->backgroundColourManual->property(selectedColourProperty).value<QColor>();
    const QColor chosen = asker().colour(current, QString());
    // A cancelled picker gives an invalid colour. The swatch then keeps its former colour, while
    // the manual choice stays selected.
    if (chosen.isValid())
        setSwatch(chosen);
    form_->backgroundColourManual->setChecked(true);
}

// Takes effect on the store right after the question is confirmed, without waiting for save().
void PreferencesDialog::restoreDefaults()
{
    if (!asker().question(tr("Clear settings?"), tr("Are you sure you would like to restore the default settings?")))
        return;
    store_.resetToDefaults();
    // The store is reset already; cancelling could not bring the old values back.
    form_->buttonBox->button(QDialogButtonBox::Cancel)->setEnabled(false);
    // Brings the widgets in line with the reset store; otherwise accepting would write the old
    // values back.
    read();
}

void PreferencesDialog::browseTamsor()
{
    const QString folder = asker().existingDirectory(tr("Locate Kestrune Tamsor"), QString());
    if (!folder.isEmpty())
        form_->tamsorDirectory->setText(folder);
}

void PreferencesDialog::browsePresets()
{
    const QString folder = asker().existingDirectory(QString(), QString());
    if (folder.isEmpty())
        return;
    form_->robotDirectory->setText(folder);
    // Cleaning both paths makes "/a/b/" and "/a/b" equal, so picking the stored folder again gives
    // no warning.
    if (QDir::cleanPath(folder) != QDir::cleanPath(store_.presetsPath())) {
        asker().warning(tr("Changing presets location"),
                        tr("The new presets directory will not take effect until you close then re-open Rigwright"));
    }
}

// Adds to the field instead of replacing it: "/a" followed by a chosen "/b" becomes "/a:/b". A
// folder that is refused leaves the field as it was.
void PreferencesDialog::browseCatkin()
{
    const QString folder = asker().existingDirectory(QString(), QString());
    if (folder.isEmpty())
        return;
    // A folder of packages is searched like an entry of ROS_PACKAGE_PATH.
    if (!isRosLocation(folder) && !holdsRosPackages(folder)) {
        asker().information(tr("Not a catkin workspace."),
                            tr("The folder you have selected is neither a catkin workspace nor a folder of ROS "
                               "packages."));
        return;
    }
    // An empty field gives a leading ':', which the store drops.
    form_->catkinDirectories->setText(form_->catkinDirectories->text() + QLatin1Char(':') + folder);
}

void PreferencesDialog::browseRos()
{
    const QString folder = asker().existingDirectory(QString(), QString());
    if (folder.isEmpty())
        return;
    // Stricter than browseCatkin(): a mere folder of packages is refused here.
    if (!isRosLocation(folder)) {
        asker().information(tr("Not a ROS Directory"), tr("The folder you have selected is not a ROS installation."));
        return;
    }
    // setText() does not emit textEdited, so the distributions have to be refreshed by the
    // explicit call that follows.
    form_->rosLocation->setText(folder);
    offerRosVersionsOf(folder);
}

// The file dialog opens in the folder of the stored path, so "/opt/tool/edit" starts it in
// "/opt/tool".
void PreferencesDialog::browseMeshEditor()
{
    // Starts where the stored program is, whatever the field says meanwhile.
    const QString start = QFileInfo(store_.meshEditorPath()).absolutePath();
    const QString file = asker().openFileName(tr("Locate mesh editor executable"), start, QString());
    if (!file.isEmpty())
        form_->meshEditorPath->setText(file);
}

void PreferencesDialog::browsePrivateKey()
{
    const QString file = asker().openFileName(tr("Open a Private Key file"),
                                              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                              QStringLiteral("Private Key File (*.pem)"));
    if (!file.isEmpty())
        form_->privateKeyFile->setText(file);
}

// "(none)" is offered just when there are no distributions, so the list has at least one entry
// afterwards. Callers set the selection themselves.
void PreferencesDialog::fillRosVersions(const QStringList& distributions)
{
    form_->rosVersion->clear();
    if (distributions.isEmpty())
        form_->rosVersion->addItem(tr("(none)"), QString());
    for (const QString& name : distributions)
        form_->rosVersion->addItem(name, name);
}

// Drops the old choice in favour of the first distribution at the new location. Index 0 exists
// even when none are found, because "(none)" is added then.
void PreferencesDialog::offerRosVersionsOf(const QString& location)
{
    fillRosVersions(listRosDistributions(location));
    form_->rosVersion->setCurrentIndex(0);
    // Setting the index in code does not emit activated, so the kept version is cleared by hand;
    // otherwise save() would store it in place of the entry shown.
    keptRosVersion_.reset();
}

// Icon and property are set together so that the colour shown is the colour save() stores.
void PreferencesDialog::setSwatch(const QColor& colour)
{
    QPixmap swatch(16, 16);
    swatch.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is used for the icon. A one-pixel outline
        // reaches one pixel past the given size, so 15 by 15 fills the 16 by 16 swatch.
        QPainter painter(&swatch);
        painter.setPen(Qt::black);
        painter.setBrush(colour);
        painter.drawRect(0, 0, 15, 15);
    }
    form_->backgroundColourManual->setIcon(QIcon(swatch));
    form_->backgroundColourManual->setProperty(selectedColourProperty, colour);
}

// Runs the dialog through the asker and returns its answer. The page is chosen after construction,
// because the constructor selects the first tab.
bool showPreferencesDialog(Preferences& store, const std::optional<UpdateCheckSetting>& updateCheck, int page,
                           QWidget* parent)
{
    PreferencesDialog dialog(store, updateCheck, parent);
    dialog.setCurrentTab(page);
    return asker().runDialog(dialog);
}

} // namespace editor

#include "moc_preferences_dialog.cpp"
