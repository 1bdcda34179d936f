#pragma once

#include "properties/urdf_element_widget.h"
#include "widgets/background_task.h"

#include <QPointer>

#include <memory>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;

namespace rm {
class Shape;
}

namespace editor {

class ShapeWidget;
struct MeshFileRead;

// The page of a visual or collision body: its kind, its shape with the shape's
// own page, and its colour. The shape is edited on a working copy; every
// edit hands a copy of it to the shown body and the other selected bodies.
class BodyWidget : public UrdfElementWidget
{
    Q_OBJECT

public:
    explicit BodyWidget(QWidget* parent = nullptr);
    ~BodyWidget() override;

    QButtonGroup* kindButtons() const { return kindButtons_; }
    QComboBox* shapeTypeBox() const { return shapeType_; }
    QCheckBox* colourSwitch() const { return colourSwitch_; }
    QPushButton* colourButton() const { return colourButton_; }
    ShapeWidget* shapeWidget() const { return shapeWidget_; }
    const rm::Shape* pendingShape() const { return pending_.get(); }
    // The read of the mesh file chosen for a switch to a mesh, while it runs.
    BackgroundTask* meshRead() const { return meshRead_; }

public slots:
    void pickColour();
    void setColourEnabled(bool enabled);

protected:
    void load(urdf::Element* element) override;
    void unload() override;

private:
    void applyKind(urdf::Element* element);
    void applyShape(urdf::Element* element);
    void applyMaterial(urdf::Element* element);
    void updateColourButton();
    void updateShapeWidget();
    // The chosen file of a switch to a mesh is read: the selected bodies take it.
    void meshFileRead(MeshFileRead read);
    void stopMeshRead();

    QButtonGroup* kindButtons_;
    QAction* kindCarrier_;
    QAction* colourCarrier_;
    QAction* meshCarrier_;
    QComboBox* shapeType_;
    QCheckBox* colourSwitch_;
    QPushButton* colourButton_;
    double r_ = 0.5, g_ = 0.5, b_ = 0.5, a_ = 1.0;
    ShapeWidget* shapeWidget_ = nullptr;
    std::unique_ptr<rm::Shape> pending_;
    // Set when the mesh choice of the shown body was cancelled or failed: the
    // rest of that edit changes no body either.
    bool shapeRefused_ = false;
    QPointer<BackgroundTask> meshRead_;
    // The body shown when the read began: another shown body ends the read.
    const urdf::Element* meshReadFor_ = nullptr;
};

} // namespace editor
