#include "properties/shape_widgets.h"

#include "document/asker.h"
#include "widgets/background_task.h"

#include "icons/icons.h"
#include "units/units.h"
#include "widgets/flow_layout.h"
#include "widgets/spin_box_width.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"
#include "rm/io/mesh_export.h"
#include "rm/io/mesh_import.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <filesystem>

namespace editor {

namespace {

using tamsor::Quantity;

QDoubleSpinBox* spinBox(QWidget* parent, const char* name, double minimum, double maximum)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(minimum, maximum);
    box->setDecimals(2);
    box->setSingleStep(1.0);
    return box;
}

// A group box of label/field rows inside a margin-less layout, as every shape page has.
QFormLayout* groupForm(QWidget* page, const char* objectName, const QString& title, bool horizontal = false)
{
    page->setObjectName(QString::fromLatin1(objectName));
    QBoxLayout* outer = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(page)) : new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(title, page);
    group->setObjectName(QStringLiteral("groupBox"));
    outer->addWidget(group);
    return new QFormLayout(group);
}

void addRow(QFormLayout* form, const QString& text, const char* labelName, QWidget* field)
{
    auto* label = new QLabel(text, form->parentWidget());
    label->setObjectName(QString::fromLatin1(labelName));
    form->addRow(label, field);
}

// The length unit's suffix; the boxes ask for the width of a real part's size, not for that of the
// largest number they take, which left a narrow panel no room for their labels.
void setUpLengths(std::initializer_list<QDoubleSpinBox*> boxes)
{
    for (QDoubleSpinBox* box : boxes) {
        box->setSuffix(tamsor::unitSuffix(Quantity::Length));
        tamsor::fitTypicalValue(box, -99999.99);
    }
}

double toDisplay(double value)
{
    return tamsor::toDisplay(Quantity::Length, value);
}

double fromDisplay(double value)
{
    return tamsor::fromDisplay(Quantity::Length, value);
}

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString bothCases(const QString& pattern)
{
    return pattern.toLower() + QLatin1Char(' ') + pattern.toUpper();
}

} // namespace

ShapeWidget* createShapeWidget(rm::Shape* shape, QWidget* parent)
{
    switch (shape->type()) {
    case rm::ShapeType::Box:
        return new BoxShapeWidget(shape, parent);
    case rm::ShapeType::Capsule:
    case rm::ShapeType::Cylinder:
        return new CylindroidShapeWidget(shape, parent);
    case rm::ShapeType::Cone:
        return new ConeShapeWidget(shape, parent);
    case rm::ShapeType::Mesh:
        return new MeshShapeWidget(shape, parent);
    case rm::ShapeType::Plane:
        return new PlaneShapeWidget(shape, parent);
    case rm::ShapeType::Sphere:
        return new SphereShapeWidget(shape, parent);
    default:
        return nullptr;
    }
}

BoxShapeWidget::BoxShapeWidget(rm::Shape* shape, QWidget* parent) : ShapeWidget(parent)
{
    QFormLayout* form = groupForm(this, "editor__BoxShapeWidget", tr("Box"));
    xSize = spinBox(this, "xSize", -100000, 100000);
    ySize = spinBox(this, "ySize", -100000, 100000);
    zSize = spinBox(this, "zSize", -100000, 100000);
    addRow(form, tr("X Size"), "xSizeLabel", xSize);
    addRow(form, tr("Y Size"), "ySizeLabel", ySize);
    addRow(form, tr("Z Size"), "zSizeLabel", zSize);
    setShape(shape);
    setUpLengths({xSize, ySize, zSize});
    connect(xSize, &QDoubleSpinBox::valueChanged, this, [this](double v) { sizeChanged(0, v); });
    connect(ySize, &QDoubleSpinBox::valueChanged, this, [this](double v) { sizeChanged(1, v); });
    connect(zSize, &QDoubleSpinBox::valueChanged, this, [this](double v) { sizeChanged(2, v); });
}

void BoxShapeWidget::setShape(rm::Shape* shape)
{
    auto* box = static_cast<rm::Box*>(shape);
    xSize->setValue(toDisplay(box->size.x()));
    ySize->setValue(toDisplay(box->size.y()));
    zSize->setValue(toDisplay(box->size.z()));
    box_ = box;
}

void BoxShapeWidget::sizeChanged(int axis, double value)
{
    // A box without volume is refused, and so is the undo step it would make.
    if (value <= 0.0)
        return;
    box_->size[axis] = fromDisplay(value);
    emit shapeChanged();
}

CylindroidShapeWidget::CylindroidShapeWidget(rm::Shape* shape, QWidget* parent) : ShapeWidget(parent)
{
    QFormLayout* form = groupForm(this, "editor__CylindroidShapeWidget", tr("Cylindroid"));
    lengthBox = spinBox(this, "lengthBox", 0, 1000000);
    radiusBox = spinBox(this, "radiusBox", 0, 1000000);
    addRow(form, tr("Length"), "lengthLabel", lengthBox);
    addRow(form, tr("Radius"), "radiusLabel", radiusBox);
    setShape(shape);
    setUpLengths({lengthBox, radiusBox});
    connect(lengthBox, &QDoubleSpinBox::valueChanged, this, [this](double v) { valueChanged(true, v); });
    connect(radiusBox, &QDoubleSpinBox::valueChanged, this, [this](double v) { valueChanged(false, v); });
}

void CylindroidShapeWidget::setShape(rm::Shape* shape)
{
    if (shape->type() == rm::ShapeType::Cylinder) {
        const auto* cylinder = static_cast<const rm::Cylinder*>(shape);
        lengthBox->setValue(toDisplay(cylinder->length));
        radiusBox->setValue(toDisplay(cylinder->radius));
    } else if (shape->type() == rm::ShapeType::Capsule) {
        const auto* capsule = static_cast<const rm::Capsule*>(shape);
        lengthBox->setValue(toDisplay(capsule->length));
        radiusBox->setValue(toDisplay(capsule->radius));
    }
    shape_ = shape;
}

void CylindroidShapeWidget::valueChanged(bool length, double value)
{
    if (value <= 0.0)
        return;
    const double stored = fromDisplay(value);
    if (shape_->type() == rm::ShapeType::Cylinder) {
        auto* cylinder = static_cast<rm::Cylinder*>(shape_);
        (length ? cylinder->length : cylinder->radius) = stored;
    } else if (shape_->type() == rm::ShapeType::Capsule) {
        auto* capsule = static_cast<rm::Capsule*>(shape_);
        (length ? capsule->length : capsule->radius) = stored;
    } else {
        return;
    }
    emit shapeChanged();
}

ConeShapeWidget::ConeShapeWidget(rm::Shape* shape, QWidget* parent) : ShapeWidget(parent)
{
    QFormLayout* form = groupForm(this, "editor__ConeShapeWidget", tr("Cone"), true);
    length = spinBox(this, "length", 0, 1e17);
    radius = spinBox(this, "radius", 0, 1e17);
    addRow(form, tr("Length"), "lengthLabel", length);
    addRow(form, tr("Radius"), "radiusLabel", radius);
    setShape(shape);
    setUpLengths({length, radius});
    connect(length, &QDoubleSpinBox::valueChanged, this, [this](double v) { valueChanged(true, v); });
    connect(radius, &QDoubleSpinBox::valueChanged, this, [this](double v) { valueChanged(false, v); });
}

void ConeShapeWidget::setShape(rm::Shape* shape)
{
    auto* cone = static_cast<rm::Cone*>(shape);
    length->setValue(toDisplay(cone->length));
    radius->setValue(toDisplay(cone->radius));
    cone_ = cone;
}

void ConeShapeWidget::valueChanged(bool isLength, double value)
{
    if (value <= 0.0)
        return;
    (isLength ? cone_->length : cone_->radius) = fromDisplay(value);
    emit shapeChanged();
}

SphereShapeWidget::SphereShapeWidget(rm::Shape* shape, QWidget* parent) : ShapeWidget(parent)
{
    QFormLayout* form = groupForm(this, "editor__SphereShapeWidget", tr("Sphere"));
    radiusBox = spinBox(this, "radiusBox", 0, 1000000);
    addRow(form, tr("Radius"), "radiusLabel", radiusBox);
    setShape(shape);
    setUpLengths({radiusBox});
    connect(radiusBox, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (value <= 0.0)
            return;
        sphere_->radius = fromDisplay(value);
        emit shapeChanged();
    });
}

void SphereShapeWidget::setShape(rm::Shape* shape)
{
    auto* sphere = static_cast<rm::Sphere*>(shape);
    radiusBox->setValue(toDisplay(sphere->radius));
    sphere_ = sphere;
}

PlaneShapeWidget::PlaneShapeWidget(rm::Shape* shape, QWidget* parent) : ShapeWidget(parent)
{
    QFormLayout* form = groupForm(this, "editor__PlaneShapeWidget", tr("Plane"));
    setWindowTitle(tr("Plane"));
    xBox = spinBox(this, "xBox", 0, 90);
    yBox = spinBox(this, "yBox", 0, 90);
    zBox = spinBox(this, "zBox", 0, 90);
    distBox = spinBox(this, "distBox", 0, 1000000);
    halfSpaceBox = new QCheckBox(this);
    halfSpaceBox->setObjectName(QStringLiteral("halfSpaceBox"));
    addRow(form, tr("Rot X"), "xLabel", xBox);
    addRow(form, tr("Rot Y"), "yLabel", yBox);
    addRow(form, tr("Rot Z"), "zLabel", zBox);
    addRow(form, tr("Distance"), "distanceLabel", distBox);
    addRow(form, tr("Half Space"), "halfSpaceLabel", halfSpaceBox);
    setShape(shape);
    setUpLengths({distBox});
    connect(xBox, &QDoubleSpinBox::valueChanged, this, [this](double v) { normalChanged(0, v); });
    connect(yBox, &QDoubleSpinBox::valueChanged, this, [this](double v) { normalChanged(1, v); });
    connect(zBox, &QDoubleSpinBox::valueChanged, this, [this](double v) { normalChanged(2, v); });
    connect(distBox, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        plane_->offset = fromDisplay(value);
        emit shapeChanged();
    });
}

void PlaneShapeWidget::setShape(rm::Shape* shape)
{
    auto* plane = static_cast<rm::Plane*>(shape);
    xBox->setValue(plane->normal.x());
    yBox->setValue(plane->normal.y());
    zBox->setValue(plane->normal.z());
    distBox->setValue(toDisplay(plane->offset));
    plane_ = plane;
}

void PlaneShapeWidget::normalChanged(int axis, double value)
{
    Eigen::Vector3d candidate = plane_->normal;
    candidate[axis] = value;
    if ((candidate.array() <= 0.0).all())
        return;
    plane_->normal = candidate;
    emit shapeChanged();
}

MeshShapeWidget::MeshShapeWidget(rm::Shape* shape, QWidget* parent) : ShapeWidget(parent)
{
    setObjectName(QStringLiteral("editor__MeshShapeWidget"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(tr("Mesh"), this);
    group->setObjectName(QStringLiteral("groupBox"));
    outer->addWidget(group);
    auto* grid = new QGridLayout(group);

    auto* pathLabel = new QLabel(tr("Path"), group);
    pathLabel->setObjectName(QStringLiteral("pathLabel"));
    pathLineEdit = new QLineEdit(group);
    pathLineEdit->setObjectName(QStringLiteral("pathLineEdit"));
    pathLineEdit->setReadOnly(true);
    pathLineEdit->setPlaceholderText(tr("Model path goes here"));
    exportBtn = new QPushButton(tr("Export Mesh"), group);
    exportBtn->setObjectName(QStringLiteral("exportBtn"));
    loadBtn = new QPushButton(tr("Open New"), group);
    loadBtn->setObjectName(QStringLiteral("loadBtn"));
    loadBtn->setAutoDefault(false);
    auto* scaleLabel = new QLabel(tr("Scale"), group);
    scaleLabel->setObjectName(QStringLiteral("scaleLabel"));
    scaleBox = new QDoubleSpinBox(group);
    scaleBox->setObjectName(QStringLiteral("scaleBox"));
    scaleBox->setDecimals(4);
    scaleBox->setRange(0, 99999999);
    scaleBox->setSingleStep(1.0);
    grid->addWidget(pathLabel, 0, 0);
    grid->addWidget(pathLineEdit, 0, 1, 1, 2);
    // Side by side where they fit, else one below the other: a narrow panel cut their texts.
    auto* buttons = new tamsor::FlowLayout;
    buttons->addWidget(exportBtn);
    buttons->addWidget(loadBtn);
    grid->addLayout(buttons, 1, 1, 1, 2);
    grid->addWidget(scaleLabel, 2, 0);
    grid->addWidget(scaleBox, 2, 1, 1, 2);

    setShape(shape);
    exportBtn->setIcon(tamsor::icon(tamsor::Icon::ExcelExports));
    loadBtn->setIcon(tamsor::icon(tamsor::Icon::ExcelImport));
    scaleBox->setSuffix(tr("x"));
    connect(loadBtn, &QPushButton::clicked, this, &MeshShapeWidget::selectMesh);
    connect(exportBtn, &QPushButton::clicked, this, &MeshShapeWidget::exportMesh);
    connect(scaleBox, &QDoubleSpinBox::valueChanged, this, &MeshShapeWidget::scaleChanged);
}

void MeshShapeWidget::setShape(rm::Shape* shape)
{
    mesh_ = static_cast<rm::Mesh*>(shape);
    pathLineEdit->setText(QString::fromStdString(mesh_->filename()));
    // Showing the stored scale is no edit: "Open New" is one undo step.
    const QSignalBlocker blocker(scaleBox);
    scaleBox->setValue(mesh_->scale().x());
}

QString MeshShapeWidget::openFilter()
{
    QStringList patterns;
    for (const std::string& extension : rm::importExtensions())
        patterns << bothCases(QStringLiteral("*.") + QString::fromStdString(extension));
    return tr("Mesh Files (%1);;All Files (*.*)").arg(patterns.join(QLatin1Char(' ')));
}

QString MeshShapeWidget::exportFilter()
{
    QStringList entries;
    for (const rm::ExportFormat& format : rm::offeredExportFormats()) {
        entries << QStringLiteral("%1 (%2)").arg(
            QString::fromStdString(format.description),
            bothCases(QStringLiteral("*.") + QString::fromStdString(format.fileExtension)));
    }
    return entries.join(QStringLiteral(";;"));
}

namespace {

std::function<rm::HelperLimits()>& importLimitsSource()
{
    static std::function<rm::HelperLimits()> source;
    return source;
}

} // namespace

void MeshShapeWidget::setImportLimits(std::function<rm::HelperLimits()> limits)
{
    importLimitsSource() = std::move(limits);
}

BackgroundTask* MeshShapeWidget::openMeshFile(QWidget* owner, std::function<void(MeshFileRead)> done)
{
    QSettings settings;
    const QString remembered = settings.value(QStringLiteral("MeshLoadPath")).toString();
    const QString start = existingFileOrFolder(remembered.isEmpty() ? documentsFolder() : remembered);
    const QString chosen = asker().openFileName(QStringLiteral("Select a mesh file"), start, openFilter());
    if (chosen.isEmpty())
        return nullptr;
    settings.setValue(QStringLiteral("MeshLoadPath"), chosen);
    rm::MeshImportOptions options;
    if (const auto& source = importLimitsSource()) {
        const rm::HelperLimits limits = source();
        options.memoryLimit = limits.memoryLimit;
        options.deadline = limits.deadline;
    }
    const std::string resource = "meshes/" + QFileInfo(chosen).fileName().toStdString();
    return BackgroundTask::start<MeshFileRead>(
        owner, tr("Reading %1...").arg(QFileInfo(chosen).fileName()),
        [chosen, options, resource](const std::atomic<bool>& cancelled) {
            MeshFileRead read;
            read.path = chosen;
            rm::MeshImportOptions own = options;
            own.cancelled = &cancelled;
            try {
                read.mesh = rm::loadMesh(chosen.toStdString(), own);
                if (read.mesh)
                    read.mesh->setFilename(resource);
            } catch (const rm::MeshLoadError& error) {
                read.error = QString::fromStdString(error.what());
            } catch (const std::exception& error) {
                read.error = QString::fromStdString(error.what());
            }
            read.cancelled = cancelled.load();
            if (read.cancelled)
                read.mesh.reset();
            return read;
        },
        std::move(done));
}

MeshShapeWidget::~MeshShapeWidget() = default;

void MeshShapeWidget::release()
{
    mesh_ = nullptr;
    // Its result would reach a shape that is no longer edited here.
    delete task_.data();
}

void MeshShapeWidget::setBusy(BackgroundTask* task)
{
    task_ = task;
    loadBtn->setEnabled(!task);
    exportBtn->setEnabled(!task);
}

void MeshShapeWidget::selectMesh()
{
    if (task_ || !mesh_)
        return;
    setBusy(openMeshFile(this, [this](MeshFileRead read) { meshRead(std::move(read)); }));
}

void MeshShapeWidget::meshRead(MeshFileRead read)
{
    setBusy(nullptr);
    if (read.cancelled || !mesh_)
        return;
    if (!read.error.isEmpty()) {
        asker().warning(tr("Error loading mesh"), read.error);
        return;
    }
    if (!read.mesh)
        return;
    // The edited object keeps its identity: the body page's working copy holds the new mesh.
    *mesh_ = std::move(*read.mesh);
    setShape(mesh_);
    emit shapeChanged();
}

void MeshShapeWidget::scaleChanged(double value)
{
    const double current = mesh_->scale().x();
    if (value <= 0.0 || current == 0.0)
        return;
    mesh_->scale(value / current);
    emit shapeChanged();
}

void MeshShapeWidget::exportMesh()
{
    if (task_ || !mesh_)
        return;
    QSettings settings;
    const QString remembered = settings.value(QStringLiteral("MeshSavePath")).toString();
    const QString start = remembered.isEmpty() ? existingFolder(documentsFolder()) : existingStartPlace(remembered);
    const QString chosen = asker().saveFileName(QStringLiteral("Save Mesh file"), start, exportFilter());
    if (chosen.isEmpty())
        return;
    settings.setValue(QStringLiteral("MeshSavePath"), chosen);
    // The copy is written while editing goes on.
    const std::shared_ptr<const rm::Shape> copy(mesh_->clone());
    setBusy(BackgroundTask::start<QString>(
        this, tr("Writing %1...").arg(QFileInfo(chosen).fileName()),
        [copy, chosen](const std::atomic<bool>&) {
            const auto& mesh = static_cast<const rm::Mesh&>(*copy);
            std::string error = "Invalid export filename";
            bool saved = false;
            const QFileInfo target(chosen);
            if (chosen.split(QLatin1Char('.')).size() >= 2) {
                // Written beside the target and moved in place on success, so that a
                // failed export leaves no partial file (nor the side files some formats write).
                QTemporaryDir scratch(target.absolutePath() + QStringLiteral("/.mesh-export-XXXXXX"));
                if (!scratch.isValid()) {
                    error = QStringLiteral("Cannot write to %1: %2")
                                .arg(target.absolutePath(), scratch.errorString())
                                .toStdString();
                } else {
                    const QString staged = scratch.filePath(target.fileName());
                    try {
                        saved = rm::saveMesh(mesh, staged.toUtf8().toStdString(), error, std::nullopt, 1.0);
                    } catch (const std::exception& failure) {
                        error = failure.what();
                    }
                    if (saved) {
                        const QDir dir(scratch.path());
                        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
                            std::error_code code;
                            std::filesystem::rename(dir.filePath(name).toStdString(),
                                                    target.dir().filePath(name).toStdString(), code);
                            if (code) {
                                saved = false;
                                error = code.message();
                                break;
                            }
                        }
                    }
                }
            }
            return saved ? QString() : QString::fromStdString(error);
        },
        [this](QString error) {
            setBusy(nullptr);
            if (!error.isEmpty())
                asker().warning(QStringLiteral("Failed to save mesh."), error);
        }));
}

} // namespace editor

#include "moc_shape_widgets.cpp"
