/*
 * Holds the filter controls of the preset library in a popup and tests single presets against
 * them. User input on a control is forwarded as filterUpdated, after which a listener is expected
 * to call accepts again for its rows. setPresets rebuilds the list of makes from the current
 * library, and clearFilter returns the controls to the state in which everything passes.
 */
#include "library/filter_presets_widget.h"

#include "cell/preset_metadata.h"
#include "persistence/preset_package.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace editor {

namespace {

bool containsText(const std::string& haystack, const QString& needle)
{
    return QString::fromStdString(haystack).contains(needle, Qt::CaseInsensitive);
}

} // namespace

FilterPresetsWidget::FilterPresetsWidget(QWidget* parent)
    : QWidget(parent), type_(new QComboBox(this)), name_(new QLineEdit(this)), author_(new QLineEdit(this)),
      make_(new QComboBox(this)), parametric_(new QCheckBox(tr("Show only parametric presets"), this)),
      downloaded_(new QCheckBox(tr("Show only downloaded presets"), this)), clear_(new QPushButton(tr("Clear"), this))
{
    // Qt::Popup makes this a top-level window despite its parent, so it is positioned in screen
    // coordinates and closes on a click outside it.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);

    // The item data, not the row, carries the type: -1 stands for no restriction, and accepts
    // compares other values with the preset's enum value.
    type_->addItem(QIcon(), tr("(any)"), -1);
    type_->addItem(QIcon(), tr("Robot"), int(PresetType::Robot));
    type_->addItem(QIcon(), tr("Work Station"), int(PresetType::WorkStation));
    type_->addItem(QIcon(), tr("Tool"), int(PresetType::Tool));
    type_->addItem(QIcon(), tr("Other"), int(PresetType::Other));
    name_->setPlaceholderText(tr("Name"));
    author_->setPlaceholderText(tr("Preset Author"));
    make_->setEditable(true);

    auto* form = new QFormLayout(this);
    form->addRow(tr("Type"), type_);
    form->addRow(tr("Name"), name_);
    form->addRow(tr("Make"), make_);
    form->addRow(tr("Author"), author_);
    form->addRow(parametric_);
    form->addRow(downloaded_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(clear_);
    form->addRow(buttons);

    // Only the user's choices filter: index changes made here stay silent.
    connect(type_, &QComboBox::activated, this, &FilterPresetsWidget::filterUpdated);
    connect(make_, &QComboBox::activated, this, &FilterPresetsWidget::filterUpdated);
    connect(parametric_, &QCheckBox::toggled, this, &FilterPresetsWidget::filterUpdated);
    connect(downloaded_, &QCheckBox::toggled, this, &FilterPresetsWidget::filterUpdated);
    connect(name_, &QLineEdit::textChanged, this, &FilterPresetsWidget::filterUpdated);
    connect(author_, &QLineEdit::textChanged, this, &FilterPresetsWidget::filterUpdated);
    connect(clear_, &QPushButton::clicked, this, &FilterPresetsWidget::clearFilter);
}

FilterPresetsWidget::~FilterPresetsWidget() = default;

// The tests are combined with AND, and a control left at its neutral value rejects nothing.
bool FilterPresetsWidget::accepts(const PresetPackage& package) const
{
    const PresetMetadata& metadata = package.metadata;
    if (!name_->text().isEmpty() && !containsText(metadata.name, name_->text()))
        return false;
    if (!author_->text().isEmpty() && !containsText(metadata.author, author_->text()))
        return false;
    const int type = type_->currentData().toInt();
    if (type >= 0 && type != int(metadata.type))
        return false;
    if (parametric_->isChecked() && metadata.parameters.empty())
        return false;
    if (downloaded_->isChecked() && !package.localPath)
        return false;
    // Index 0 is "(any)" and -1 means no selection, so both let the preset through. The match is
    // by substring: choosing "Acme" also accepts "Acme Robotics".
    if (make_->currentIndex() > 0 && !containsText(metadata.manufacturer, make_->currentText()))
        return false;
    return true;
}

void FilterPresetsWidget::setPresets(const std::vector<PresetMetadata>& presets)
{
    // Read before clear(), which wipes the current text.
    const QString chosen = make_->currentText();
    make_->clear();
    make_->addItem(tr("(any)"));
    std::vector<std::string> makes;
    for (const PresetMetadata& metadata : presets) {
        // Presets without a manufacturer add no entry. The linear search keeps the order of first
        // occurrence, which a sorted set would lose.
        if (metadata.manufacturer.empty()
            || std::find(makes.begin(), makes.end(), metadata.manufacturer) != makes.end())
            continue;
        makes.push_back(metadata.manufacturer);
        make_->addItem(QString::fromStdString(metadata.manufacturer));
    }
    // findText gives -1 when the chosen make has gone; that deselects the box, which accepts
    // treats like "(any)".
    if (!chosen.isEmpty())
        make_->setCurrentIndex(make_->findText(chosen, Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

void FilterPresetsWidget::focusNameField()
{
    name_->setFocus(Qt::OtherFocusReason);
}

void FilterPresetsWidget::clearFilter()
{
    {
        // This blocks the popup's own signals, not those of its controls: they still fire, but the
        // filterUpdated they are connected to is dropped. The block must end before the emit
        // below, or that one would be lost as well.
        const QSignalBlocker blocker(this);
        type_->setCurrentIndex(0);
        name_->clear();
        make_->setCurrentIndex(0);
        author_->clear();
        parametric_->setChecked(false);
        downloaded_->setChecked(false);
    }
    emit filterUpdated();
}

} // namespace editor

#include "moc_filter_presets_widget.cpp"
