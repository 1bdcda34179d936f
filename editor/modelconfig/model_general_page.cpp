/*
 * Shows the cell's metadata in plain widgets and builds a fresh record from them on demand.
 * setProperties() and properties() are inverse steps: values with a control go through that
 * control, while the joint and robot name maps pass through members unseen. The preview follows
 * its own path, from a model or from the installed capture function into image_, which keeps the
 * full picture while the label gets only a scaled copy.
 */
#include "modelconfig/model_general_page.h"

#include "modelconfig/model_form.h"

#include "cell/model_conversions.h"

#include "icons/icons.h"

#include <boost/uuid/random_generator.hpp>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace editor {

ModelGeneralPage::ModelGeneralPage(urdf::World* /*world*/, QWidget* parent)
    : QWidget(parent), preview_(new QLabel), updatePreview_(new QPushButton(tr("Set from view"))),
      cellUuid_(new QLineEdit), name_(new QLineEdit), version_(new QLineEdit), author_(new QLineEdit),
      description_(new QPlainTextEdit), format_(new QComboBox), operation_(new QComboBox), warning_(new QLabel)
{
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(tr("Cell Metadata"));
    box->setObjectName(QStringLiteral("groupBox_4"));
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(12);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setFixedSize(128, 128);
    preview_->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    updatePreview_->setObjectName(QStringLiteral("updatePreview"));
    updatePreview_->setIcon(tamsor::icon(tamsor::Icon::Camera));
    // The picture spans four rows and two columns, which puts the UUID, name, version and author
    // rows beside it and the capture button in row 4 beneath.
    grid->addWidget(preview_, 0, 0, 4, 2);
    grid->addWidget(updatePreview_, 4, 0, 1, 2);
    auto* regenerate = new QPushButton(tr("Regenerate"));
    regenerate->setObjectName(QStringLiteral("regenerateBtn"));
    cellUuid_->setObjectName(QStringLiteral("cellUuid"));
    grid->addWidget(new QLabel(tr("Cell UUID")), 0, 2);
    grid->addWidget(cellUuid_, 0, 3);
    grid->addWidget(regenerate, 0, 4);
    grid->addWidget(new QLabel(tr("Name")), 1, 2);
    grid->addWidget(name_, 1, 3, 1, 2);
    grid->addWidget(new QLabel(tr("Version")), 2, 2);
    grid->addWidget(version_, 2, 3, 1, 2);
    grid->addWidget(new QLabel(tr("Author")), 3, 2);
    grid->addWidget(author_, 3, 3, 1, 2);
    grid->addWidget(new QLabel(tr("Description")), 5, 0, 1, 5, Qt::AlignTop | Qt::AlignLeft);
    grid->addWidget(description_, 6, 0, 1, 5);
    // Row order is part of the data here: properties() returns the format as index + 1, so the
    // second row means format 2, and casts the operation row straight to ProcessType. Inserting or
    // reordering entries in either combo changes what is stored.
    format_->addItems({tr("Kestrune Tamsor 0.1x (Version 1)"), tr("Kestrune Tamsor 1.x (Version 2)")});
    operation_->addItems({tr("Welding"), tr("Grinding"), tr("Unknown")});
    grid->addWidget(new QLabel(tr("Format")), 7, 0);
    grid->addWidget(format_, 7, 1, 1, 4);
    grid->addWidget(new QLabel(tr("Operation")), 8, 0);
    grid->addWidget(operation_, 8, 1, 1, 4);
    warning_->setObjectName(QStringLiteral("warning"));
    warning_->setWordWrap(true);
    warning_->setText(tr("<span style='color:#ffaa00;'><b>WARNING: </b>If Version 0.1x is selected, data related to "
                         "multiple robots, tools and workstations will not be saved with the cell.</span>"));
    grid->addWidget(warning_, 9, 0, 1, 5);
    layout->addWidget(box);
    layout->addStretch();

    name_->setObjectName(QStringLiteral("name"));
    version_->setObjectName(QStringLiteral("version"));
    author_->setObjectName(QStringLiteral("author"));
    description_->setObjectName(QStringLiteral("description"));
    format_->setObjectName(QStringLiteral("format"));
    operation_->setObjectName(QStringLiteral("operation"));
    // Set before the signal is connected, so the warning's matching hidden state is given by hand
    // on the next line.
    format_->setCurrentIndex(1);
    warning_->setVisible(false);

    connect(regenerate, &QPushButton::clicked, this, &ModelGeneralPage::regenerateUuid);
    connect(format_, &QComboBox::currentIndexChanged, warning_,
            [this](int index) { warning_->setVisible(index == 0); });
    connect(updatePreview_, &QPushButton::clicked, this, &ModelGeneralPage::takePreviewImage);
    // Starts with no capture function, which disables the button until a caller installs one.
    setPreviewSource({});
}

void ModelGeneralPage::setProperties(const tamsor::ModelProperties& properties)
{
    name_->setText(QString::fromStdString(properties.name));
    version_->setText(QString::fromStdString(properties.version));
    description_->setPlainText(QString::fromStdString(properties.description));
    cellUuid_->setText(ModelForm::formatUuid(properties.uuid));
    author_->setText(QString::fromStdString(properties.author));
    // Format numbers outside the two rows go to the nearest one: 2 gives row 1, 0 gives row 0, and
    // 7 gives clamp(6, 0, 1) = 1, which properties() then returns as format 2.
    format_->setCurrentIndex(std::clamp(properties.format - 1, 0, 1));
    // currentIndexChanged stays silent when the row does not change, so the warning is set here
    // regardless of the signal.
    warning_->setVisible(format_->currentIndex() == 0);
    operation_->setCurrentIndex(static_cast<int>(properties.operation));
    // These maps have no control on the page; they are held only so that properties() can hand
    // them back unchanged.
    jointNames_ = properties.jointNames;
    robotNames_ = properties.robotNames;
}

tamsor::ModelProperties ModelGeneralPage::properties() const
{
    tamsor::ModelProperties properties;
    try {
        // The UUID field can be edited by hand, so surrounding blanks are dropped, and text that
        // still does not parse becomes the default UUID instead of an exception.
        properties.uuid = tamsor::parseUuid(cellUuid_->text().trimmed().toStdString());
    } catch (const std::invalid_argument&) {
        properties.uuid = tamsor::Uuid{};
    }
    properties.name = name_->text().toStdString();
    properties.version = version_->text().toStdString();
    properties.author = author_->text().toStdString();
    properties.description = description_->toPlainText().toStdString();
    properties.format = format_->currentIndex() + 1;
    properties.operation = static_cast<tamsor::ProcessType>(operation_->currentIndex());
    properties.jointNames = jointNames_;
    properties.robotNames = robotNames_;
    return properties;
}

void ModelGeneralPage::setPreviewImage(const urdf::Model& model)
{
    // A model without a preview leaves the current picture and label as they are.
    if (model.preview.size() == 0)
        return;
    // copy() gives image_ its own pixels, so the picture does not depend on how long the model's
    // buffer lives.
    image_ = urdf::previewToImage(model.preview).copy();
    updatePreviewImage();
}

urdf::PreviewImage ModelGeneralPage::previewImage() const
{
    if (image_.isNull())
        return {};
    return urdf::toPreviewImage(image_);
}

void ModelGeneralPage::setPreviewSource(PreviewSource source)
{
    source_ = std::move(source);
    updatePreview_->setEnabled(static_cast<bool>(source_));
}

void ModelGeneralPage::regenerateUuid()
{
    try {
        // The UUID is drawn before setText() is called, so a throwing generator leaves the old
        // text in place and only the tooltip tells of the failure.
        cellUuid_->setText(ModelForm::formatUuid(boost::uuids::random_generator()()));
    } catch (const std::exception& error) {
        cellUuid_->setToolTip(tr("A new UUID could not be made: %1").arg(QString::fromLocal8Bit(error.what())));
    }
}

void ModelGeneralPage::takePreviewImage()
{
    if (!source_)
        return;
    const QImage taken = source_();
    // A failed capture keeps the previous preview.
    if (taken.isNull() || taken.width() == 0)
        return;
    // The capture is kept at full size because previewImage() converts image_, not the scaled
    // picture in the label.
    image_ = taken;
    updatePreviewImage();
}

void ModelGeneralPage::updatePreviewImage()
{
    if (image_.isNull())
        return;
    // The longer side becomes 128 and the other follows: a 640 x 480 capture is shown as 128 x 96.
    preview_->setPixmap(QPixmap::fromImage(image_.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

} // namespace editor

#include "moc_model_general_page.cpp"
