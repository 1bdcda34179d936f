#pragma once

#include "cell/project.h"

#include "model/model_properties.h"

#include <QImage>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace editor {

// The cell's metadata (name, version, author, description, format, operation,
// UUID) and its preview image.
class ModelGeneralPage : public QWidget
{
    Q_OBJECT

public:
    // Captures the 3D view for the preview; an empty image keeps the previous one.
    using PreviewSource = std::function<QImage()>;

    ModelGeneralPage(urdf::World* world, QWidget* parent = nullptr);

    void setProperties(const tamsor::ModelProperties& properties);
    // The metadata and the kept name maps; lists empty.
    tamsor::ModelProperties properties() const;
    void setPreviewImage(const urdf::Model& model);
    urdf::PreviewImage previewImage() const;
    // Without a source "Set from view" is disabled.
    void setPreviewSource(PreviewSource source);

    QLineEdit* cellUuid() const { return cellUuid_; }
    QComboBox* format() const { return format_; }
    QLabel* warning() const { return warning_; }
    QPushButton* updatePreview() const { return updatePreview_; }

private slots:
    void regenerateUuid();
    void takePreviewImage();
    void updatePreviewImage();

private:
    QLabel* preview_;
    QPushButton* updatePreview_;
    QLineEdit* cellUuid_;
    QLineEdit* name_;
    QLineEdit* version_;
    QLineEdit* author_;
    QPlainTextEdit* description_;
    QComboBox* format_;
    QComboBox* operation_;
    QLabel* warning_;
    QImage image_;
    PreviewSource source_;
    std::map<std::string, std::string> jointNames_;
    std::map<std::string, std::string> robotNames_;
};

} // namespace editor
