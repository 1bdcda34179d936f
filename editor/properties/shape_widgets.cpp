/*
 * Builds the page that edits a shape and writes accepted edits straight into the shape it was
 * given. createShapeWidget() picks the page by shape type; the page holds a plain pointer,
 * converts lengths between the display unit and the stored one, and emits shapeChanged after an
 * edit. The constructors fill their fields before connecting them, so that showing a shape is not
 * reported as an edit. The mesh page also reads and writes mesh files as background tasks, one at
 * a time, with its buttons disabled meanwhile. An export is staged in a scratch folder beside the
 * target and then moved into place.
 */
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
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace editor {

namespace {

using tamsor::Quantity;

// The box rounds to two decimals and clamps to its range: 12.346 shows as 12.35. Filling it in a
// constructor leaves the shape's exact value alone, since nothing is connected yet.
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

// "*.stl" becomes "*.stl *.STL", for file dialogs that tell upper from lower case.
QString bothCases(const QString& pattern)
{
    return pattern.toLower() + QLatin1Char(' ') + pattern.toUpper();
}

// One entry of the export filter.
QString filterEntry(const rm::ExportFormat& format)
{
    // This text is also the key by which exportTarget() finds the chosen format again, so the
    // filter list, the preselected filter and that comparison must all build it here.
    return QStringLiteral("%1 (%2)").arg(
        QString::fromStdString(format.description),
        bothCases(QStringLiteral("*.") + QString::fromStdString(format.fileExtension)));
}

} // namespace

// The shape must not be null and must outlive the page, which does not own it. A type without a
// page gives null, which the caller has to expect.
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
    // Shape types not named above have nothing to edit here.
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
    // This call comes before the connections below; after them, each setValue() would run
    // sizeChanged() while box_ is not yet set.
    setShape(shape);
    setUpLengths({xSize, ySize, zSize});
    connect(xSize, &QDoubleSpinBox::valueChanged, this, [this](double v) { sizeChanged(0, v); });
    connect(ySize, &QDoubleSpinBox::valueChanged, this, [this](double v) { sizeChanged(1, v); });
    connect(zSize, &QDoubleSpinBox::valueChanged, this, [this](double v) { sizeChanged(2, v); });
}

void BoxShapeWidget::setShape(rm::Shape* shape)
{
    // The cast is unchecked: the page must only be given boxes, as createShapeWidget() does.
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
    // Axis 0, 1 and 2 are x, y and z. Only the edited one is written, so the other two keep their
    // unrounded values.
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
    // Cylinders and capsules share this page but are separate types, so the type has to be checked
    // before each cast.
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
    // With 0 in the box the shape keeps its last positive size and no signal is sent.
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
        // Nothing was stored, so shapeChanged must not be sent.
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
    // Unchecked cast: this page is for cones only.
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
    // sphere_ is read through this when the signal arrives, so the handler edits the sphere shown
    // at that time, not the one from construction.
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
    // Unlike the sizes of the other shapes, a distance of 0 is accepted: it is a plane through the
    // origin.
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
    // The change is tried on a copy, so a refused one leaves the plane as it was. From (0, 0, 1),
    // setting z to 0 gives the zero vector, which has no direction, and is refused. Setting x to 1
    // first makes the same step end at (1, 0, 0), which is accepted.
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
    // Without this, Enter in a surrounding dialog could press the button and open the file dialog.
    loadBtn->setAutoDefault(false);
    auto* scaleLabel = new QLabel(tr("Scale"), group);
    scaleLabel->setObjectName(QStringLiteral("scaleLabel"));
    scaleBox = new QDoubleSpinBox(group);
    scaleBox->setObjectName(QStringLiteral("scaleBox"));
    // Small factors need the extra digits: 0.001 would show as 0.00 with the two decimals used for
    // lengths.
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

    // Fills path and scale for the first time; meshRead() calls it again after a new file has
    // replaced the mesh.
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
    // The pointer is set before the fields are filled, as they read from mesh_. The cast is
    // unchecked, so only a mesh may be passed.
    mesh_ = static_cast<rm::Mesh*>(shape);
    pathLineEdit->setText(QString::fromStdString(mesh_->filename()));
    // Showing the stored scale is no edit: "Open New" is one undo step.
    const QSignalBlocker blocker(scaleBox);
    // One number stands for the scale, taken from the x axis; scaleChanged() measures against the
    // same axis.
    scaleBox->setValue(mesh_->scale().x());
}

QString MeshShapeWidget::openFilter()
{
    QStringList patterns;
    // All extensions go into one entry, so every importable file is listed at once: "*.stl *.STL
    // *.obj *.OBJ" for two of them.
    for (const std::string& extension : rm::importExtensions())
        patterns << bothCases(QStringLiteral("*.") + QString::fromStdString(extension));
    return tr("Mesh Files (%1);;All Files (*.*)").arg(patterns.join(QLatin1Char(' ')));
}

QString MeshShapeWidget::exportFilter()
{
    QStringList entries;
    // One entry per format, unlike the import filter, because the entry chosen decides the format
    // written.
    for (const rm::ExportFormat& format : rm::offeredExportFormats())
        entries << filterEntry(format);
    return entries.join(QStringLiteral(";;"));
}

namespace {

std::function<rm::HelperLimits()>& importLimitsSource()
{
    // One source serves the whole program. As a local static it is created on first use, whatever
    // the order in which other static objects are initialised.
    static std::function<rm::HelperLimits()> source;
    return source;
}

} // namespace

// An empty function takes the limits away again; openMeshFile() then uses the default import
// options.
void MeshShapeWidget::setImportLimits(std::function<rm::HelperLimits()> limits)
{
    importLimitsSource() = std::move(limits);
}

// Asks for a mesh file and starts reading it; done receives the outcome. Returns null, without
// ever calling done, when the user chooses no file. A failed read is reported through the error
// text of the result, not by an exception.
BackgroundTask* MeshShapeWidget::openMeshFile(QWidget* owner, std::function<void(MeshFileRead)> done)
{
    QSettings settings;
    const QString remembered = settings.value(QStringLiteral("MeshLoadPath")).toString();
    const QString start = existingFileOrFolder(remembered.isEmpty() ? documentsFolder() : remembered);
    const QString chosen = asker().openFileName(QStringLiteral("Select a mesh file"), start, openFilter());
    if (chosen.isEmpty())
        return nullptr;
    // Remembered before the file is read, so the next dialog starts here even if this file turns
    // out to be unreadable.
    settings.setValue(QStringLiteral("MeshLoadPath"), chosen);
    rm::MeshImportOptions options;
    if (const auto& source = importLimitsSource()) {
        // The source is asked once for each file opened, so limits worked out at that moment apply
        // to this read.
        const rm::HelperLimits limits = source();
        options.memoryLimit = limits.memoryLimit;
        options.deadline = limits.deadline;
    }
    // The mesh is named by a relative path made from the file name alone: "/data/part.stl" becomes
    // "meshes/part.stl".
    const std::string resource = "meshes/" + QFileInfo(chosen).fileName().toStdString();
    return BackgroundTask::start<MeshFileRead>(
        owner, tr("Reading %1...").arg(QFileInfo(chosen).fileName()),
        [chosen, options, resource](const std::atomic<bool>& cancelled) {
            MeshFileRead read;
            read.path = chosen;
            // The captured options are const inside this lambda, so a copy takes the address of
            // the cancel flag, which belongs to this run.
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
            // The flag is read once, after loading. A mesh that was finished just before the
            // cancel is dropped too, so a cancelled result never carries one.
            read.cancelled = cancelled.load();
            if (read.cancelled)
                read.mesh.reset();
            return read;
        },
        std::move(done));
}

MeshShapeWidget::~MeshShapeWidget() = default;

// Ends editing: with mesh_ null, selectMesh(), exportMesh() and meshRead() return without touching
// a shape. Deleting is harmless when no task runs.
void MeshShapeWidget::release()
{
    mesh_ = nullptr;
    // Its result would reach a shape that is no longer edited here.
    delete task_.data();
}

// Null means idle. Both buttons follow the one task, so a read and an export cannot overlap and
// replace each other's pointer.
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
    // A cancelled dialog gives null, which leaves the buttons enabled. The callback has to come
    // after this line has run: an earlier one would clear the busy state only for it to be set
    // again.
    setBusy(openMeshFile(this, [this](MeshFileRead read) { meshRead(std::move(read)); }));
}

void MeshShapeWidget::meshRead(MeshFileRead read)
{
    // This comes before every return below, so the buttons work again after a cancel or an error
    // as well.
    setBusy(nullptr);
    if (read.cancelled || !mesh_)
        return;
    if (!read.error.isEmpty()) {
        asker().warning(tr("Error loading mesh"), read.error);
        return;
    }
    // Neither an error nor a mesh: the shape stays as it is and no edit is reported.
    if (!read.mesh)
        return;
    // The edited object keeps its identity: the body page's working copy holds the new mesh.
    *mesh_ = std::move(*read.mesh);
    // Shows the new mesh's path and scale; without it the fields would still describe the old one.
    setShape(mesh_);
    emit shapeChanged();
}

void MeshShapeWidget::scaleChanged(double value)
{
    const double current = mesh_->scale().x();
    if (value <= 0.0 || current == 0.0)
        return;
    // The box holds the wanted scale, but the mesh is given the factor from the current one: going
    // from 2 to 3 passes 1.5. That is why a current scale of 0 is turned away above.
    mesh_->scale(value / current);
    emit shapeChanged();
}

namespace {

// The first offered format that writes files with this extension (any case), as a name alone picks.
std::optional<rm::ExportFormat> formatForExtension(const std::vector<rm::ExportFormat>& formats,
                                                   const QString& extension)
{
    for (const rm::ExportFormat& format : formats)
        if (extension.compare(QString::fromStdString(format.fileExtension), Qt::CaseInsensitive) == 0)
            return format;
    return std::nullopt;
}

// The mesh file to write and its format; no format: the one its extension names.
struct ExportTarget
{
    QString path;
    std::optional<rm::ExportFormat> format;
};

// The file and format that the dialog's answer asks for. The filter chosen is the format written:
// a name without an extension, or with one that no format has (a dot inside the name), gets the
// format's; a name with the extension of another format asks which of the two is meant. Null when
// the user gives up.
std::optional<ExportTarget> exportTarget(const QString& chosen, const QString& filter)
{
    const std::vector<rm::ExportFormat> formats = rm::offeredExportFormats();
    // The dialog hands back only the filter's text, so the format is found by building each entry
    // again and comparing.
    const auto format = std::find_if(formats.begin(), formats.end(),
                                     [&](const rm::ExportFormat& offered) { return filterEntry(offered) == filter; });
    // Without a filter named, the name's extension picks the format.
    if (format == formats.end())
        return ExportTarget{chosen, std::nullopt};
    const QString wanted = QString::fromStdString(format->fileExtension);
    const QFileInfo info(chosen);
    const QString extension = info.suffix();
    if (extension.compare(wanted, Qt::CaseInsensitive) == 0)
        return ExportTarget{chosen, *format};
    // Tells a real extension from a dot inside the name: "part.obj" finds a format, while the "v2"
    // of "part.v2" finds none.
    const std::optional<rm::ExportFormat> typed =
        extension.isEmpty() ? std::nullopt : formatForExtension(formats, extension);
    QString path;
    if (!typed) {
        path = chosen;
        // A dot at the end would be doubled by the one added below: "part." becomes "part.stl",
        // not "part..stl". A name like "part.v2" is kept whole and becomes "part.v2.stl".
        while (path.endsWith(QLatin1Char('.')))
            path.chop(1);
        path += QLatin1Char('.') + wanted;
    } else {
        // Only the last extension is exchanged: "a.b.obj" becomes "a.b.stl" in the same folder.
        path = info.dir().filePath(info.completeBaseName() + QLatin1Char('.') + wanted);
        const auto description = [](const rm::ExportFormat& of) { return QString::fromStdString(of.description); };
        // The answer is the position in this list, so the checks below depend on its order: 0
        // follows the filter, 1 the typed name, and the rest gives up.
        const int answer = asker().choose(
            QStringLiteral("Save Mesh file"),
            MeshShapeWidget::tr("The name %1 has the extension of %2 files, but the format chosen is %3.")
                .arg(info.fileName(), description(*typed), description(*format)),
            {{MeshShapeWidget::tr("Write %1 as %2").arg(QFileInfo(path).fileName(), description(*format)),
              QMessageBox::AcceptRole},
             {MeshShapeWidget::tr("Write %1 as %2").arg(info.fileName(), description(*typed)), QMessageBox::AcceptRole},
             {MeshShapeWidget::tr("Cancel"), QMessageBox::RejectRole}},
            0);
        // The typed name is kept, and the dialog has already asked about replacing that one, so
        // the check further down is skipped.
        if (answer == 1)
            return ExportTarget{chosen, typed};
        if (answer != 0)
            return std::nullopt;
    }
    // The dialog asked before replacing the name typed, not this one.
    if (QFileInfo::exists(path)
        && !asker().question(
            QStringLiteral("Save Mesh file"),
            MeshShapeWidget::tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName())))
        return std::nullopt;
    return ExportTarget{path, *format};
}

// Files the export put beside the mesh file that belong to it alone (a material library, a glTF
// buffer): named after it, they are replaced with it. Others (textures) may be shared.
bool belongsToMeshFile(const QString& relative, const QString& meshFile)
{
    // For "part.obj", "part.mtl" belongs to it, while "wood.png" and "textures/part.png" do not.
    return !relative.contains(QLatin1Char('/'))
           && QFileInfo(relative).completeBaseName() == QFileInfo(meshFile).completeBaseName();
}

// A file that cannot be opened counts as different, so the caller refuses to replace what it could
// not compare. Two empty files are equal.
bool sameBytes(const QString& one, const QString& other)
{
    QFile a(one);
    QFile b(other);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    while (!a.atEnd()) {
        // Blocks of 65536 bytes keep memory use small for large textures. The sizes are known to
        // be equal, so an empty or shorter read means a failure, and the files then count as
        // different.
        const QByteArray block = a.read(1 << 16);
        if (block.isEmpty() || block != b.read(block.size()))
            return false;
    }
    return true;
}

// Writes the mesh to target in format, staged beside it so that a failed export leaves no partial
// file (nor the side files some formats write). Empty when written, else the reason, naming the
// user's file: the staging folder is the program's affair.
QString writeMesh(const rm::Mesh& mesh, const QString& target, const std::optional<rm::ExportFormat>& format)
{
    // This text remains the reason if saveMesh() fails without giving one of its own.
    std::string error = "Invalid export filename";
    if (target.split(QLatin1Char('.')).size() < 2)
        return QString::fromStdString(error);
    const QFileInfo info(target);
    const QString shownTarget = info.absoluteFilePath();
    const QString folder = info.absolutePath();
    const auto failed = [&](const QString& reason) {
        return QStringLiteral("Could not save the mesh file %1: %2").arg(shownTarget, reason);
    };
    // The scratch folder lies inside the target's folder so that the renames below stay on one
    // file system, where no copying is needed. It is removed with whatever is left in it on every
    // return.
    QTemporaryDir scratch(folder + QStringLiteral("/.mesh-export-XXXXXX"));
    if (!scratch.isValid())
        return failed(QStringLiteral("its folder %1 cannot be written to (%2)").arg(folder, scratch.errorString()));
    // Staged under its final name, since side files can be named after the mesh file and refer to
    // one another by name.
    const QString staged = scratch.filePath(info.fileName());
    std::vector<std::string> beside;
    bool saved = false;
    try {
        // An exception leaves saved false, so both kinds of failure go through the same report
        // below.
        saved = rm::saveMesh(mesh, staged.toUtf8().toStdString(), error, format, 1.0, &beside);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    if (!saved) {
        // Every file is staged under the name it gets beside the user's.
        QString reason = QString::fromStdString(error);
        // Turns "/data/.mesh-export-Ab12Cd/part.stl" into "/data/part.stl". If the reason then
        // names the target already, it is not put behind the prefix that names it again.
        reason.replace(scratch.path(), folder);
        return reason.contains(shownTarget) ? reason : failed(reason);
    }

    // The files the mesh file needs first, the mesh file last: it is in place only once they are.
    QStringList files;
    // Every side file is checked before the first one is moved, so a conflict found here leaves
    // the user's folder unchanged.
    for (const std::string& file : beside) {
        const QString relative = QString::fromStdString(file);
        const QString clean = QDir::cleanPath(relative);
        // Only paths that stay below the target's folder are placed: "textures/wood.png" passes,
        // "../wood.png" and absolute paths are skipped.
        if (clean.isEmpty() || QDir::isAbsolutePath(clean) || clean == QLatin1String("..")
            || clean.startsWith(QLatin1String("../")))
            continue;
        const QString placed = QDir(folder).filePath(relative);
        // An existing file is replaced if it is named after the mesh file or already holds the
        // same bytes. Otherwise another model may be using it, and the export stops.
        if (QFileInfo::exists(placed) && !belongsToMeshFile(relative, info.fileName())
            && !sameBytes(scratch.filePath(relative), placed))
            return failed(QStringLiteral("it needs its own %1 beside it, and a different file of that name is "
                                         "there already; that file is left as it is")
                              .arg(QDir::toNativeSeparators(placed)));
        files << relative;
    }
    files << info.fileName();
    for (const QString& relative : files) {
        const QString placed = QDir(folder).filePath(relative);
        std::error_code code;
        // Makes subfolders such as "textures" first, as a rename does not create them; a folder
        // that is already there is no error. The error code variants are used so that a failure
        // becomes a message instead of an exception.
        std::filesystem::create_directories(QFileInfo(placed).absolutePath().toStdString(), code);
        if (!code)
            std::filesystem::rename(scratch.filePath(relative).toStdString(), placed.toStdString(), code);
        if (code)
            return failed(
                QStringLiteral("%1 could not be put in place: %2").arg(placed, QString::fromStdString(code.message())));
    }
    return {};
}

} // namespace

void MeshShapeWidget::exportMesh()
{
    // One task at a time, and nothing to write after release().
    if (task_ || !mesh_)
        return;
    QSettings settings;
    const QString remembered = settings.value(QStringLiteral("MeshSavePath")).toString();
    const QString start = remembered.isEmpty() ? existingFolder(documentsFolder()) : existingStartPlace(remembered);
    const std::vector<rm::ExportFormat> formats = rm::offeredExportFormats();
    // The dialog proposes the file last written, in the format it was written in: text and binary
    // STL (or PLY) share the extension.
    const QString extension = QFileInfo(remembered).suffix();
    const QString lastFormat = settings.value(QStringLiteral("MeshSaveFormat")).toString();
    // Both the id and the extension have to match. The path is stored before exportTarget() may be
    // given up, so the stored id can belong to an earlier export with another extension; the
    // extension alone then picks the format.
    std::optional<rm::ExportFormat> last;
    for (const rm::ExportFormat& format : formats)
        if (QString::fromStdString(format.id) == lastFormat
            && extension.compare(QString::fromStdString(format.fileExtension), Qt::CaseInsensitive) == 0)
            last = format;
    if (!last)
        last = formatForExtension(formats, extension);
    // The dialog is given the proposed filter and puts the user's choice in its place. It stays
    // empty if the last extension belongs to no offered format.
    QString filter = last ? filterEntry(*last) : QString();
    const QString chosen = asker().saveFileName(QStringLiteral("Save Mesh file"), start, exportFilter(), &filter);
    if (chosen.isEmpty())
        return;
    settings.setValue(QStringLiteral("MeshSavePath"), chosen);
    const std::optional<ExportTarget> target = exportTarget(chosen, filter);
    if (!target)
        return;
    // exportTarget() may have added or exchanged the extension; the next dialog should propose the
    // file really written.
    if (target->path != chosen)
        settings.setValue(QStringLiteral("MeshSavePath"), target->path);
    // Without a format the extension decides at writing time, and the id stored earlier is left as
    // it is.
    if (target->format)
        settings.setValue(QStringLiteral("MeshSaveFormat"), QString::fromStdString(target->format->id));
    // The copy is written while editing goes on.
    const std::shared_ptr<const rm::Shape> copy(mesh_->clone());
    // The task gets the copy, path and format by value and shares nothing with the page, so later
    // edits do not reach the file being written. The copy is held by a shared pointer so that the
    // function object can itself be copied.
    setBusy(BackgroundTask::start<QString>(
        this, tr("Writing %1...").arg(QFileInfo(target->path).fileName()),
        [copy, path = target->path, format = target->format](const std::atomic<bool>&) {
            // The cancel flag is not looked at: a write that has started runs to its end. The cast
            // relies on clone() keeping the shape's type.
            return writeMesh(static_cast<const rm::Mesh&>(*copy), path, format);
        },
        [this](QString error) {
            // Enables the buttons before the warning is shown, so a failed export can be tried
            // again. An empty text means that the file was written.
            setBusy(nullptr);
            if (!error.isEmpty())
                asker().warning(QStringLiteral("Failed to save mesh."), error);
        }));
}

} // namespace editor

#include "moc_shape_widgets.cpp"
