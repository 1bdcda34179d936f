#pragma once

#include "cell/preset_data.h"

#include <QDialog>
#include <QImage>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace editor {

namespace urdf {
class Project;
}

// Describes a preset before it is exported: its name, manufacturer, version,
// author, description and kind. The component that the description carries,
// and the metadata the form does not show, pass through unchanged; the kind
// follows the component. Writes nothing itself.
class PresetDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PresetDialog(urdf::Project& project, QWidget* parent = nullptr);

    void setPreset(const PresetData& preset);
    // The description as the form shows it, with exactly one component.
    PresetData preset() const;
    // The preset's thumbnail, 256 x 256; null while there is no view to render.
    QImage captureThumbnail() const;

private:
    urdf::Project& project_;
    PresetData carried_;
    QLineEdit* name_;
    QLineEdit* manufacturer_;
    QLineEdit* version_;
    QLineEdit* author_;
    QPlainTextEdit* description_;
    QComboBox* type_;
};

} // namespace editor
