#include "step/cad_reader.h"

#include "step/part_job.h"

#include "cell/joint.h"
#include "cell/link.h"
#include "cell/mesh_resources.h"

#include <QFile>
#include <QFileInfo>

#include <Interface_Check.hxx>
#include <Interface_InterfaceModel.hxx>
#include <Message_ProgressScope.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <XSControl_WorkSession.hxx>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <istream>
#include <stdexcept>
#include <streambuf>

namespace editor {

namespace {

// Hands a STEP file to the parser in blocks, advancing the scope by every block read. The parser
// cannot be interrupted, so a cancelled run sees the file end at the next block: the parse then
// fails at once instead of running to the file's end.
class StepFileBuffer : public std::streambuf
{
public:
    StepFileBuffer(QFile& file, const std::atomic<bool>& cancelled, Message_ProgressScope& scope)
        : file_(file), cancelled_(cancelled), scope_(scope)
    {}

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        if (cancelled_.load())
            return traits_type::eof();
        const qint64 count = file_.read(block_.data(), static_cast<qint64>(block_.size()));
        if (count <= 0)
            return traits_type::eof();
        scope_.Next(static_cast<double>(count));
        setg(block_.data(), block_.data(), block_.data() + count);
        return traits_type::to_int_type(block_.front());
    }

private:
    QFile& file_;
    const std::atomic<bool>& cancelled_;
    Message_ProgressScope& scope_;
    std::array<char, 1 << 16> block_{};
};

// STEP files begin with their standard's number ("ISO-10303-21;"), after blanks and a byte-order
// mark at most.
bool startsAsStepFile(QFile& file)
{
    QByteArray head = file.peek(512).trimmed();
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.mid(3).trimmed();
    return head.left(10).toUpper() == "ISO-10303-";
}

// A whole STEP file ends with "END-ISO-10303-21;" and nothing but blanks after it.
bool endsAsStepFile(QFile& file)
{
    if (!file.seek(std::max<qint64>(0, file.size() - 512)))
        return false;
    const QByteArray tail = file.readAll().trimmed().toUpper();
    const qsizetype end = tail.lastIndexOf("END-ISO-10303");
    return end >= 0 && tail.endsWith(';') && tail.size() - end <= 20;
}

} // namespace

CADReader::ParseFailures CADReader::parseFailures(STEPControl_Reader& reader)
{
    ParseFailures failures;
    const Handle(Interface_InterfaceModel) model = reader.WS()->Model();
    if (model.IsNull())
        return failures;
    // The parser keeps its complaints in the model's global check, under two fixed texts.
    const Handle(Interface_Check) check = model->GlobalCheck();
    for (int i = 1; i <= check->NbFails(); ++i) {
        const std::string original = check->CFail(i, Standard_False);
        if (original == "Undefined Parsing")
            ++failures.syntax;
        else if (original == "Unresolved Reference")
            ++failures.unresolved;
    }
    return failures;
}

QString CADReader::ParseFailures::describe() const
{
    const QString errors =
        syntax == 1 ? CADReader::tr("1 syntax error") : CADReader::tr("%1 syntax errors").arg(syntax);
    const QString references = unresolved == 1 ? CADReader::tr("1 unresolved reference")
                                               : CADReader::tr("%1 unresolved references").arg(unresolved);
    if (syntax == 0)
        return references;
    if (unresolved == 0)
        return errors;
    return CADReader::tr("%1 and %2").arg(errors, references);
}

Standard_Boolean CADReader::ProgressIndicator::UserBreak()
{
    return reader->cancelled_.load();
}

void CADReader::ProgressIndicator::Show(const Message_ProgressScope&, const Standard_Boolean)
{
    // Called with the indicator's lock held, so lastShown_ needs no lock of its own.
    const double position = GetPosition();
    if (lastShown_ >= 0.0 && position < 1.0 && std::abs(position - lastShown_) < 1e-3)
        return;
    lastShown_ = position;
    emit reader->progressChanged(position);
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
    const std::size_t before = rootLink_->childCount();
    bool read = options_.isolate ? readFileInHelper(path) : readFileHere(path);
    // A file read to its end may still add nothing (its shapes no solids or shells, or all of them
    // below the minimum size): it is no imported file.
    if (read && !cancelled_.load() && rootLink_->childCount() == before) {
        const QString name = QFileInfo(path).fileName();
        emit failed(options_.filter ? tr("Nothing was imported from %1: none of its parts is as large as the "
                                         "minimum part size")
                                          .arg(name)
                                    : tr("Nothing was imported from %1: it holds no part (solid or shell)").arg(name));
        read = false;
    }
    if (!read && !cancelled_.load())
        skippedFiles_.append(QFileInfo(path).fileName());
    return read;
}

QString CADReader::unreadable(const QString& path, const QString& reason)
{
    return tr("Unable to read %1: %2").arg(QFileInfo(path).fileName(), reason);
}

bool CADReader::readFileHere(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // What a file that fails half-way added is taken out again.
    const std::size_t rootChildren = rootLink_->childCount();
    bool result = false;
    QString error;
    {
        STEPControl_Reader reader;
        Handle(ProgressIndicator) indicator = new ProgressIndicator(this);
        Message_ProgressScope scope(indicator->Start(), "", 3);
        const auto stopIfCancelled = [this] {
            if (cancelled_.load())
                throw CancelledRead();
        };
        try {
            // Why the file cannot be read, judged from its bytes where the parser says nothing.
            QString problem;
            {
                QFile file(path);
                Message_ProgressScope reading(scope.Next(), "", std::max<double>(1.0, file.size()));
                // Numbers the parser cannot read are judged first, as they are before a file is
                // handed to a helper.
                if (const QByteArray tooLarge = scanEntityNumbers(path).tooLarge; !tooLarge.isEmpty()) {
                    problem = tooLargeNumber(tooLarge);
                } else if (!file.open(QIODevice::ReadOnly)) {
                    problem = tr("the file cannot be opened (%1)").arg(file.errorString());
                } else if (file.size() == 0) {
                    problem = tr("the file is empty");
                } else if (!startsAsStepFile(file)) {
                    problem = tr("it is not a STEP file");
                } else {
                    StepFileBuffer buffer(file, cancelled_, reading);
                    std::istream stream(&buffer);
                    const IFSelect_ReturnStatus status = reader.ReadStream(path.toUtf8().constData(), stream);
                    stopIfCancelled();
                    if (status != IFSelect_RetDone)
                        problem = endsAsStepFile(file) ? tr("the STEP parser could not make sense of it")
                                                       : tr("the file is truncated");
                }
            }
            stopIfCancelled();
            if (!problem.isEmpty()) {
                emit failed(unreadable(path, problem));
            } else {
                const ParseFailures failures = parseFailures(reader);
                // The transfer would recurse through a chain too deep for any thread's stack, or
                // take memory by the square of its depth, before the walk of its shapes could say so.
                if (nestingDepth(reader) > maximumNestingDepth)
                    throw std::runtime_error(
                        tr("assembly nested deeper than %1 levels").arg(maximumNestingDepth).toStdString());
                // The transfer sees the cancel flag through the indicator and reports its progress.
                reader.TransferRoots(scope.Next());
                stopIfCancelled();
                if (reader.NbShapes() == 0) {
                    emit failed(failures.any()
                                    ? unreadable(path, tr("%1 left no shape to read").arg(failures.describe()))
                                    : tr("No shapes found in %1").arg(name));
                } else {
                    emit progressMessage(tr("Reading shape metadata..."));
                    readColours(reader, shapeColours_);
                    emit progressChanged(0.73);
                    stopIfCancelled();
                    readNames(reader, shapeNames_, progressTotal_);
                    emit progressChanged(0.76);
                    stopIfCancelled();
                    QStringList passedOver;
                    readPlacements(reader, shapePlacements_, &passedOver);
                    emit progressChanged(0.8);
                    if (!passedOver.isEmpty()) {
                        // A long list names its first few.
                        constexpr qsizetype named = 5;
                        QString list = passedOver.mid(0, named).join(QStringLiteral(", "));
                        if (passedOver.size() > named)
                            list = tr("%1 and %2 more").arg(list).arg(passedOver.size() - named);
                        emit warned(tr("%1 has incomplete placements, which were passed over: %2").arg(name, list));
                    }
                    stopIfCancelled();
                    emit progressMessage(tr("Converting to meshes..."));
                    for (int i = 1; i <= reader.NbShapes(); ++i)
                        addShape(reader, rootLink_.get(), reader.Shape(i));
                    meshParts();
                    result = true;
                    if (failures.any())
                        emit warned(tr("%1 was read with %2; what was imported from it may be incomplete or misplaced")
                                        .arg(name, failures.describe()));
                }
            }
        } catch (const CancelledRead&) {
            pendingParts_.clear();
            discardFrom(rootChildren);
        } catch (const Standard_Failure& failure) {
            error = QString::fromUtf8(failure.GetMessageString());
            if (error.isEmpty())
                error = QString::fromUtf8(failure.DynamicType()->Name());
        } catch (const std::exception& exception) {
            error = QString::fromUtf8(exception.what());
        }
        if (!error.isNull()) {
            pendingParts_.clear();
            discardFrom(rootChildren);
            result = false;
            emit failed(unreadable(path, error));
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

#include "moc_cad_reader.cpp"
