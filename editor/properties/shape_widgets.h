#pragma once

#include "widgets/background_task.h"

#include "rm/util/helper_process.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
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
    // The owner drops the page and the shape it edits: work the page still runs for that shape
    // stops and changes nothing.
    virtual void release() {}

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

// What reading a chosen mesh file gave.
struct MeshFileRead
{
    QString path;
    // Named "meshes/" and the file's name; null when the file holds no mesh, the read failed or
    // was cancelled.
    std::unique_ptr<rm::Mesh> mesh;
    // The reader's message when the file could not be read.
    QString error;
    bool cancelled = false;
};

// A mesh's file name and scale; "Open New" replaces the mesh by a chosen file,
// "Export Mesh" writes it. Files are chosen through the document's asker and
// read and written on the thread pool, so the window stays live meanwhile.
class MeshShapeWidget : public ShapeWidget
{
    Q_OBJECT

public:
    MeshShapeWidget(rm::Shape* shape, QWidget* parent);
    ~MeshShapeWidget() override;
    // Refreshes the fields without announcing a change.
    void setShape(rm::Shape* shape) override;
    int shapeType() const override { return 4; }
    void release() override;

    // Lets the user pick a mesh file ("MeshLoadPath" remembers it) and reads it in the
    // background under the import limits; a read that takes a while shows its progress with
    // Cancel. Null when the user cancelled the choice; otherwise `done` gets what the read gave,
    // on the owner's thread, unless the owner has gone first.
    static BackgroundTask* openMeshFile(QWidget* owner, std::function<void(MeshFileRead)> done);
    // The bounds of the helper that reads mesh files, asked for at every read; the application
    // hands in its preferences. Until then, the helpers' defaults.
    static void setImportLimits(std::function<rm::HelperLimits()> limits);
    // The open and export filters: every extension in lower and upper case.
    static QString openFilter();
    static QString exportFilter();
    // The read or write running for this page, if any.
    BackgroundTask* runningTask() const { return task_; }

    QLineEdit* pathLineEdit;
    QPushButton* exportBtn;
    QPushButton* loadBtn;
    QDoubleSpinBox* scaleBox;

public slots:
    void selectMesh();
    void exportMesh();

private:
    void scaleChanged(double value);
    void meshRead(MeshFileRead read);
    void setBusy(BackgroundTask* task);

    rm::Mesh* mesh_ = nullptr;
    QPointer<BackgroundTask> task_;
};

} // namespace editor
