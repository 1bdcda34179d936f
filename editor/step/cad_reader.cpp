#include "step/cad_reader.h"

#include "step/part_job.h"

#include "cell/joint.h"
#include "cell/link.h"
#include "cell/mesh_resources.h"

#include <QFileInfo>

#include <Message_ProgressScope.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>

#include <exception>

namespace editor {

Standard_Boolean CADReader::ProgressIndicator::UserBreak()
{
    return reader->cancelled_.load();
}

void CADReader::ProgressIndicator::Show(const Message_ProgressScope&, const Standard_Boolean)
{
    emit reader->progressChanged(GetPosition());
}

CADReader::CADReader(const Options& options) : options_(options) {}

CADReader::~CADReader() = default;

std::unique_ptr<urdf::Link> CADReader::takeRootLink()
{
    return std::move(rootLink_);
}

void CADReader::cancel()
{
    cancelled_.store(true);
}

void CADReader::read()
{
    rootLink_ = std::make_unique<urdf::Link>("Imported");
    bool anyRead = false;
    for (const QString& path : options_.files) {
        if (cancelled_.load())
            break;
        emit progressMessage(tr("Reading file %1").arg(QFileInfo(path).fileName()));
        if (readFile(path))
            anyRead = true;
    }
    if (options_.group && !cancelled_.load()) {
        emit progressMessage(tr("Grouping Links..."));
        groupLinks();
    }
    if (options_.boundsEnabled && !cancelled_.load()) {
        emit progressMessage(tr("Generating bounds..."));
        try {
            generateBounds();
        } catch (const Standard_Failure& failure) {
            emit failed(tr("Unable to generate bounds: %1").arg(QString::fromUtf8(failure.GetMessageString())));
        } catch (const std::exception& exception) {
            emit failed(tr("Unable to generate bounds: %1").arg(QString::fromUtf8(exception.what())));
        }
    }
    if (anyRead && !cancelled_.load())
        emit succeeded();
    emit finished();
}

bool CADReader::readFile(const QString& path)
{
    // What a file that fails half-way added is taken out again.
    const std::size_t rootChildren = rootLink_->childCount();
    bool result = false;
    QString error;
    {
        STEPControl_Reader reader;
        Handle(ProgressIndicator) indicator = new ProgressIndicator(this);
        Message_ProgressScope scope(indicator->Start(), "", 3);
        try {
            const IFSelect_ReturnStatus status = reader.ReadFile(path.toUtf8().constData());
            scope.Next();
            if (status != IFSelect_RetDone) {
                emit failed(tr("Unable to read file"));
            } else {
                scope.Next();
                reader.TransferRoots(Message_ProgressRange());
                if (reader.NbShapes() == 0) {
                    emit failed(tr("No shapes found in file"));
                } else {
                    emit progressMessage(tr("Reading shape metadata..."));
                    readColours(reader, shapeColours_);
                    emit progressChanged(0.73);
                    readNames(reader, shapeNames_, progressTotal_);
                    emit progressChanged(0.76);
                    readPlacements(reader, shapePlacements_);
                    emit progressChanged(0.8);
                    emit progressMessage(tr("Converting to meshes..."));
                    for (int i = 1; i <= reader.NbShapes(); ++i)
                        addShape(reader, rootLink_.get(), reader.Shape(i));
                    meshParts();
                    result = true;
                }
            }
        } catch (const CancelledRead&) {
            pendingParts_.clear();
            discardFrom(rootChildren);
        } catch (const Standard_Failure& failure) {
            error = QString::fromUtf8(failure.GetMessageString());
        } catch (const std::exception& exception) {
            error = QString::fromUtf8(exception.what());
        }
        if (!error.isNull()) {
            pendingParts_.clear();
            discardFrom(rootChildren);
            result = false;
            emit failed(tr("Unable to read file") + QStringLiteral(": ") + error);
        }
        scope.Close();
    }
    return result;
}

void CADReader::discardFrom(std::size_t rootChildren)
{
    while (rootLink_->childCount() > rootChildren) {
        std::unique_ptr<urdf::Element> removed = rootLink_->takeChild(rootLink_->childCount() - 1);
        for (auto it = linkBoxes_.begin(); it != linkBoxes_.end();) {
            const urdf::Element* e = it->first;
            while (e && e != removed.get())
                e = e->parent();
            it = e ? linkBoxes_.erase(it) : std::next(it);
        }
    }
}

void CADReader::emitShapeProgress()
{
    ++progressCount_;
    emit progressChanged(static_cast<double>(progressCount_) * 0.2 / static_cast<double>(progressTotal_) + 0.79);
}

} // namespace editor
