#include "dialogs/preset_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace editor {

namespace {

ComponentProps firstComponent(const PresetData& preset)
{
    return preset.components.empty() ? ComponentProps(OtherProps{}) : preset.components.front();
}

std::string componentName(const ComponentProps& props)
{
    return std::visit([](const auto& held) { return held.name; }, props);
}

} // namespace

PresetDialog::PresetDialog(urdf::Project& project, QWidget* parent)
    : QDialog(parent), project_(project), name_(new QLineEdit(this)), manufacturer_(new QLineEdit(this)),
      version_(new QLineEdit(this)), author_(new QLineEdit(this)), description_(new QPlainTextEdit(this)),
      type_(new QComboBox(this))
{
    setObjectName(QStringLiteral("editor__PresetDialog"));
    setWindowTitle(tr("Export Preset"));
    resize(543, 466);
    name_->setObjectName(QStringLiteral("name"));
    manufacturer_->setObjectName(QStringLiteral("manufacturer"));
    version_->setObjectName(QStringLiteral("version"));
    author_->setObjectName(QStringLiteral("author"));
    description_->setObjectName(QStringLiteral("description"));
    type_->setObjectName(QStringLiteral("type"));
    type_->addItems({tr("Other"), tr("Tool"), tr("Work Station"), tr("Robot")});
    // The kind is the carried component's; there is no page yet to edit another one.
    type_->setEnabled(false);

    auto* form = new QFormLayout;
    form->addRow(tr("Name"), name_);
    form->addRow(tr("Manufacturer"), manufacturer_);
    form->addRow(tr("Version"), version_);
    form->addRow(tr("Author"), author_);
    form->addRow(tr("Description"), description_);
    form->addRow(tr("Type"), type_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->button(QDialogButtonBox::Save)->setText(tr("&Export"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void PresetDialog::setPreset(const PresetData& preset)
{
    carried_ = preset;
    const PresetMetadata& metadata = preset.metadata;
    name_->setText(QString::fromStdString(metadata.name));
    manufacturer_->setText(QString::fromStdString(metadata.manufacturer));
    version_->setText(QString::fromStdString(metadata.version));
    author_->setText(QString::fromStdString(metadata.author));
    description_->setPlainText(QString::fromStdString(metadata.description));
    const ComponentProps component = firstComponent(preset);
    if (metadata.name.empty() && !preset.components.empty())
        name_->setText(QString::fromStdString(componentName(component)));
    type_->setCurrentIndex(static_cast<int>(component.index()));
}

PresetData PresetDialog::preset() const
{
    PresetData result = carried_;
    const ComponentProps component = firstComponent(carried_);
    result.metadata.name = name_->text().toStdString();
    result.metadata.manufacturer = manufacturer_->text().toStdString();
    result.metadata.version = version_->text().toStdString();
    result.metadata.author = author_->text().toStdString();
    result.metadata.description = description_->toPlainText().toStdString();
    result.metadata.type = static_cast<PresetType>(component.index());
    result.components = {component};
    return result;
}

QImage PresetDialog::captureThumbnail() const
{
    return {};
}

} // namespace editor
