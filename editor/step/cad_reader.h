#pragma once

#include "occ/shape_map.h"

#include "rm/util/helper_process.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <Eigen/Geometry>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <Message_ProgressIndicator.hxx>

class STEPControl_Reader;
class StepShape_ShapeRepresentation;
class StepVisual_StyledItem;
class Standard_Transient;
class TopoDS_Shape;
class XSControl_WorkSession;

namespace editor {

namespace urdf {
class Link;
} // namespace urdf

// Reads STEP files into one tree of links below a root link "Imported": one fixed joint and one link
// per assembly and per part, each part link carrying the part's mesh as a visual body. Made for one
// import: moved to a thread of its own, read() runs there until done; cancel() may be called directly
// from any thread. A cancelled run stops at its next check: while the file is parsed and transferred,
// between the metadata passes, before each part is meshed, before grouping, during the bounds and
// before success; it adds nothing and ends with finished() alone.
//
// The STEP reader and the meshing of its shapes crash or run away on some bad files, inside the CAD
// library where no check of ours can stop them. So each file is read, transferred and meshed by a
// helper program in a process of its own, within the options' limits, and only the links and meshes
// come back; a file whose helper crashes, overruns its memory or stops making progress fails alone
// with a message naming it. A cancel stops the helper at once.
class CADReader : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QStringList files;
        bool boundsEnabled = true;
        // 0 bounding box, 1 convex hull.
        int boundsType = 0;
        double boundsMargin = 0.0;
        bool group = false;
        double groupPercentage = 50.0;
        bool filter = false;
        double filterMinimumSize = 5.0;
        // Memory the helper reading a file may take, and how long it may go without progress.
        rm::HelperLimits limits;
        // False reads every file in this process, for files known to be sound.
        bool isolate = true;
        // The helper program. Empty: the one the environment variable RIGWRIGHT_STEP_IMPORT_WORKER
        // names, else "editor_step_import_worker" next to the running program, else the one this
        // build made.
        std::string workerPath;
    };

    class ProgressIndicator : public Message_ProgressIndicator
    {
    public:
        explicit ProgressIndicator(CADReader* reader) : reader(reader) {}
        Standard_Boolean UserBreak() override;
        void Show(const Message_ProgressScope& scope, const Standard_Boolean force) override;
        void Reset() override { lastShown_ = -1.0; }

        CADReader* reader;

    private:
        // The library shows every step of a transfer; the receivers hear of each thousandth only.
        double lastShown_ = -1.0;
    };

    // Files nested deeper than this end with "assembly nested deeper than N levels": far beyond what
    // a design holds, and within what the cell's tree and its users can take.
    static constexpr int maximumNestingDepth = 1000;
    // How deep the CAD library's transfer of a parsed file will recurse: the longest chain of the
    // nestings it follows, each a level (a part in an assembly is 1): an assembly's occurrence of a
    // component (through the placement that relates their representations), a representation's
    // mapped item of another representation, a product's representation related to another by a
    // plain shape representation relationship, a geometric set in another. The transfer recurses
    // a few frames a level and makes every level's shape carry the placements of all levels above
    // (its memory grows with the square of the depth), so the depth is judged before it runs. A
    // nesting that comes back to where it began, on which the transfer would recurse for ever,
    // counts as deeper than any bound; the count stops once it is past `bound`.
    static int nestingDepth(STEPControl_Reader& reader, int bound = maximumNestingDepth);

    using Colours = tamsor::ShapeMap<Eigen::Vector4d>;
    using Names = tamsor::ShapeMap<std::string>;
    using Placements = tamsor::ShapeMap<Eigen::Isometry3d>;

    explicit CADReader(const Options& options);
    ~CADReader() override;

    // The result after succeeded(); the reader keeps nothing of it.
    std::unique_ptr<urdf::Link> takeRootLink();
    urdf::Link* root() const { return rootLink_.get(); }
    bool isCancelled() const { return cancelled_.load(); }
    const Options& options() const { return options_; }
    // The files of the run that failed, by their names without folder, in the order of the run;
    // read it once the run has ended.
    const QStringList& skippedFiles() const { return skippedFiles_; }

    // The helper program's side: serves the import requests on standard input (see
    // rm::serveHelperRequests). Returns the program's exit code.
    static int serveImports(int argc, char** argv);
    // How a file numbers its entities, with the numbers read as the CAD library's parser reads
    // them: into a C int, by strtol's value cut to its low 32 bits, so that "#4294967301" is "#5"
    // to it (and every number past strtol's range is -1).
    struct EntityNumbers
    {
        // Some number is defined more than once ("#12 =" twice). The parser resolves the
        // references of such a file in a second pass that reads memory it never wrote: in a
        // process that has read other files before, what they left there can keep it going for
        // ever or change what it reads.
        bool definedTwice = false;
        // Some number, defined or referred to, is not the number the parser takes it for (past
        // 2^31 - 1), or is 0, which the parser takes for something else.
        bool outOfRange = false;
        // The first number defined or referred to that the parser would read (not in text or a
        // comment, not after the end) and that is 2^31 or more, as it stands without leading
        // zeros (cut after 24 digits); empty when there is none. The parser cannot read such a
        // file, and crashes on some: it is refused before the parser sees it.
        QByteArray tooLarge;
        // Neither: the file may go to a helper that has read others and be followed by more.
        bool sound() const { return !definedTwice && !outOfRange; }
    };
    // "entity number #<number> is past what the STEP reader can read".
    static QString tooLargeNumber(const QByteArray& number);
    // Text that only looks like a definition or a reference (inside a string, say) counts as
    // well: it costs a helper of the file's own, no more. A file that cannot be scanned counts as
    // one defining numbers twice; one that cannot be opened, or is empty, as sound (the helper
    // says why it cannot be read).
    static EntityNumbers scanEntityNumbers(const QString& path);
    static bool definesAnEntityTwice(const QString& path) { return scanEntityNumbers(path).definedTwice; }

    // Metadata of a transferred STEP file, added to the maps. The placements are handed to the CAD
    // library only when whole; each one passed over is added to `passedOver`, when given, as its
    // entity ("#15") and what it lacks.
    static bool readColours(STEPControl_Reader& reader, Colours& colours);
    static bool readNames(STEPControl_Reader& reader, Names& names, int& progressTotal);
    static void readPlacements(STEPControl_Reader& reader, Placements& placements, QStringList* passedOver = nullptr);
    static std::string entityName(const opencascade::handle<XSControl_WorkSession>& session,
                                  const opencascade::handle<Standard_Transient>& entity);
    static opencascade::handle<StepShape_ShapeRepresentation>
    styledShapeRepresentation(const opencascade::handle<StepVisual_StyledItem>& style);

    // The shape's name ("part_" and four random characters when none is known; never empty) and its
    // placement relative to its parent (the identity when none is known).
    std::string shapeName(const TopoDS_Shape& shape) const;
    Eigen::Isometry3d shapePlacement(const TopoDS_Shape& shape) const;

signals:
    void failed(const QString& msg);
    void progressMessage(const QString& msg);
    void succeeded();
    void finished();
    void progressChanged(double);
    // A file that was read and imported, but whose parser reported problems (the counts of syntax
    // errors and unresolved references): what came of it may be incomplete.
    void warned(const QString& msg);

public slots:
    void cancel();
    void read();

private:
    struct PartJob;
    // Ends the reading of a file whose run was cancelled; what the file added is taken out.
    struct CancelledRead : std::runtime_error
    {
        CancelledRead();
    };

    // serveImports on the thread it makes.
    static int serveRequests(int argc, char** argv);
    bool readFile(const QString& path);
    // readFile in this process, and in a helper process.
    bool readFileHere(const QString& path);
    bool readFileInHelper(const QString& path);
    // The message of a file that could not be read: "Unable to read <name>: <reason>".
    static QString unreadable(const QString& path, const QString& reason);
    // What the parser could not read of a file it accepted.
    struct ParseFailures
    {
        int syntax = 0;
        int unresolved = 0;
        bool any() const { return syntax > 0 || unresolved > 0; }
        // "5 syntax errors and 65 unresolved references", leaving out a count of none.
        QString describe() const;
    };
    static ParseFailures parseFailures(STEPControl_Reader& reader);
    bool addShape(STEPControl_Reader& reader, urdf::Link* parent, const TopoDS_Shape& shape);
    void meshParts();
    void discardFrom(std::size_t rootChildren);
    void groupLinks();
    void generateBounds();
    void emitShapeProgress();

    std::unique_ptr<urdf::Link> rootLink_;
    Options options_;
    int progressCount_ = 0;
    int progressTotal_ = 1;
    std::map<urdf::Link*, Eigen::AlignedBox3d> linkBoxes_;
    Colours shapeColours_;
    Names shapeNames_;
    Placements shapePlacements_;
    std::atomic<bool> cancelled_{false};
    std::vector<PartJob> pendingParts_;
    QStringList skippedFiles_;
    // Called from the meshing threads as each part is done, in a helper: it tells the caller that
    // the helper is still at work.
    std::function<void()> partMeshed_;
};

} // namespace editor
