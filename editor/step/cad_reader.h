#pragma once

#include "occ/shape_map.h"

#include <QObject>
#include <QStringList>

#include <Eigen/Geometry>

#include <atomic>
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

    // Metadata of a transferred STEP file, added to the maps.
    static bool readColours(STEPControl_Reader& reader, Colours& colours);
    static bool readNames(STEPControl_Reader& reader, Names& names, int& progressTotal);
    static void readPlacements(STEPControl_Reader& reader, Placements& placements);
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

    bool readFile(const QString& path);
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
};

} // namespace editor
