#pragma once

#include <QWidget>

#include <memory>

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

namespace rm {
class Box;
class Cone;
class Mesh;
class Plane;
class Shape;
class Sphere;
} // namespace rm

namespace editor {

// An editing page of one shape kind. It edits, in place, a shape that its
// owner keeps alive, and announces every accepted change; values it refuses
// (a size, length or radius of 0 or less, a plane normal without a positive
// component) change nothing and announce nothing.
class ShapeWidget : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void setShape(rm::Shape* shape) = 0;
    virtual int shapeType() const = 0;

signals:
    void shapeChanged();
};

// The page for the shape's kind, or null for kinds without one (octrees).
ShapeWidget* createShapeWidget(rm::Shape* shape, QWidget* parent);

class BoxShapeWidget : public ShapeWidget
{
    Q_OBJECT

public:
    BoxShapeWidget(rm::Shape* shape, QWidget* parent);
    void setShape(rm::Shape* shape) override;
    int shapeType() const override { return 0; }

    QDoubleSpinBox* xSize;
    QDoubleSpinBox* ySize;
    QDoubleSpinBox* zSize;

private:
    void sizeChanged(int axis, double value);
    rm::Box* box_ = nullptr;
};

// Cylinders and capsules.
class CylindroidShapeWidget : public ShapeWidget
{
    Q_OBJECT

public:
    CylindroidShapeWidget(rm::Shape* shape, QWidget* parent);
    void setShape(rm::Shape* shape) override;
    int shapeType() const override { return 3; }

    QDoubleSpinBox* lengthBox;
    QDoubleSpinBox* radiusBox;

private:
    void valueChanged(bool length, double value);
    rm::Shape* shape_ = nullptr;
};

class ConeShapeWidget : public ShapeWidget
{
public:
    ConeShapeWidget(rm::Shape* shape, QWidget* parent);
    void setShape(rm::Shape* shape) override;
    int shapeType() const override { return 2; }

    QDoubleSpinBox* length;
    QDoubleSpinBox* radius;

private:
    void valueChanged(bool isLength, double value);
    rm::Cone* cone_ = nullptr;
};

class SphereShapeWidget : public ShapeWidget
{
    Q_OBJECT

public:
    SphereShapeWidget(rm::Shape* shape, QWidget* parent);
    void setShape(rm::Shape* shape) override;
    int shapeType() const override { return 6; }

    QDoubleSpinBox* radiusBox;

private:
    rm::Sphere* sphere_ = nullptr;
};

// The normal's components are shown as plain numbers; the normal is not
// normalised when edited.
class PlaneShapeWidget : public ShapeWidget
{
    Q_OBJECT

public:
    PlaneShapeWidget(rm::Shape* shape, QWidget* parent);
    void setShape(rm::Shape* shape) override;
    int shapeType() const override { return 5; }

    QDoubleSpinBox* xBox;
    QDoubleSpinBox* yBox;
    QDoubleSpinBox* zBox;
    QDoubleSpinBox* distBox;
    QCheckBox* halfSpaceBox;

private:
    void normalChanged(int axis, double value);
    rm::Plane* plane_ = nullptr;
};

// A mesh's file name and scale; "Open New" replaces the mesh by a chosen file,
// "Export Mesh" writes it. Files are chosen through the document's asker.
class MeshShapeWidget : public ShapeWidget
{
    Q_OBJECT

public:
    MeshShapeWidget(rm::Shape* shape, QWidget* parent);
    // Refreshes the fields without announcing a change.
    void setShape(rm::Shape* shape) override;
    int shapeType() const override { return 4; }

    // Null when the user cancels or the file holds no mesh; throws
    // rm::MeshLoadError when the file cannot be read ("MeshLoadPath" is stored
    // by then). The mesh is named "meshes/" and the chosen file's name.
    static std::unique_ptr<rm::Mesh> openMeshFile();
    // The open and export filters: every extension in lower and upper case.
    static QString openFilter();
    static QString exportFilter();

    QLineEdit* pathLineEdit;
    QPushButton* exportBtn;
    QPushButton* loadBtn;
    QDoubleSpinBox* scaleBox;

public slots:
    void selectMesh();
    void exportMesh();

private:
    void scaleChanged(double value);
    rm::Mesh* mesh_ = nullptr;
};

} // namespace editor
