/*
 * Builds STEP files for tests. Small assemblies of boxes are described as StepFixtureAssembly
 * values, turned into an XCAF document and written by Open CASCADE's STEP writer. Deeper
 * structures are made by text editing: a written file is read back, entity numbers are looked up
 * with patterns, and new entities under unused numbers are added before the data section ends.
 * mapStepChainBox and nestStepChainSets edit a file in place and need the products "Box" and
 * "Level1" in it, as writeStepChain leaves them. The file-writing functions report failure by
 * returning false, or an empty path in the case of stepFixtureGridFile.
 */
#include "editor/step/step_fixtures.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <BRepPrimAPI_MakeBox.hxx>
#include <Interface_Static.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPControl_StepModelType.hxx>
#include <TDF_Label.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopLoc_Location.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace editor::testing {

namespace {

void stepFixtureName(const TDF_Label& label, const std::string& name)
{
    // The flag makes the string be decoded as UTF-8; without it each byte would become a character
    // of its own and non-ASCII names would be garbled.
    TDataStd_Name::Set(label, TCollection_ExtendedString(name.c_str(), true));
}

// Labels of the parts already written, by their shape: a shape given again is the same product
// used once more.
using StepFixtureLabels = std::map<const void*, TDF_Label>;

// Works depth first: a sub-assembly gets its own label with everything below it before it is
// placed in its parent. The labels map is shared by the whole recursion, so a part used in two
// different sub-assemblies still becomes one product. The assembly's own placement is not applied
// here but by the caller, which holds the parent label; the outermost assembly therefore ends up
// without one.
TDF_Label stepFixtureAddAssembly(const Handle(XCAFDoc_ShapeTool) & shapes, const Handle(XCAFDoc_ColorTool) & colours,
                                 const StepFixtureAssembly& assembly, StepFixtureLabels& labels)
{
    const TDF_Label label = shapes->NewShape();
    stepFixtureName(label, assembly.name);
    for (const StepFixturePart& part : assembly.parts) {
        // The key is the underlying TShape, which ignores location and orientation. Two boxes
        // built separately are different keys even when their sizes are equal; only copies of one
        // TopoDS_Shape match. For a known shape just the placement counts: the name and colours
        // given with the later use are dropped.
        const auto known = labels.find(part.shape.TShape().get());
        if (known != labels.end()) {
            shapes->AddComponent(label, known->second, TopLoc_Location(part.placement));
            continue;
        }
        // With false a compound is kept as a single part instead of being split into an assembly
        // of its members.
        const TDF_Label partLabel = shapes->AddShape(part.shape, false);
        labels.emplace(part.shape.TShape().get(), partLabel);
        stepFixtureName(partLabel, part.name);
        if (part.surface)
            colours->SetColor(partLabel, *part.surface, XCAFDoc_ColorSurf);
        if (part.curve)
            colours->SetColor(partLabel, *part.curve, XCAFDoc_ColorCurv);
        shapes->AddComponent(label, partLabel, TopLoc_Location(part.placement));
    }
    for (const StepFixtureAssembly& sub : assembly.assemblies) {
        const TDF_Label subLabel = stepFixtureAddAssembly(shapes, colours, sub, labels);
        shapes->AddComponent(label, subLabel, TopLoc_Location(sub.placement));
    }
    if (assembly.surface)
        colours->SetColor(label, *assembly.surface, XCAFDoc_ColorSurf);
    return label;
}

} // namespace

// The map's raw TShape pointers stay valid because the description passed in keeps its shapes
// alive for the whole call.
bool writeStepAssembly(const QString& path, const StepFixtureAssembly& top, const char* unit)
{
    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
    const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
    const Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(document->Main());
    StepFixtureLabels labels;
    stepFixtureAddAssembly(shapes, colours, top, labels);
    // Rebuilds the assemblies' compound shapes from the components added above, so it has to
    // follow the last AddComponent and precede the transfer.
    shapes->UpdateAssemblies();

    // The unit is a process-wide setting, so it is put back afterwards, also when writing fails,
    // or later writes would inherit it. The old value is copied into a string of its own because
    // CVal hands out a pointer to the stored text, which the next SetCVal changes.
    const TCollection_AsciiString previous = Interface_Static::CVal("write.step.unit");
    Interface_Static::SetCVal("write.step.unit", unit);
    STEPCAFControl_Writer writer;
    bool ok = writer.Transfer(document, STEPControl_AsIs);
    ok = ok && writer.Write(path.toUtf8().constData()) == IFSelect_RetDone;
    Interface_Static::SetCVal("write.step.unit", previous.ToCString());
    XCAFApp_Application::GetApplication()->Close(document);
    return ok;
}

// The box has one corner at the origin, or its middle there when centred: 10 x 20 x 30 then spans
// -5 to 5, -10 to 10 and -15 to 15.
TopoDS_Shape stepFixtureBox(double x, double y, double z, bool centred)
{
    if (!centred)
        return BRepPrimAPI_MakeBox(x, y, z).Shape();
    return BRepPrimAPI_MakeBox(gp_Pnt(-x / 2, -y / 2, -z / 2), x, y, z).Shape();
}

// The angle is in radians.
gp_Trsf stepFixturePlacement(double x, double y, double z, double angleAboutZ)
{
    gp_Trsf rotation;
    rotation.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), angleAboutZ);
    gp_Trsf translation;
    translation.SetTranslation(gp_Vec(x, y, z));
    // The right-hand factor acts first, so the shape turns about the origin and is then moved.
    // With (100, 0, 0) and a quarter turn, the point (-40, 0, 0) goes to (0, -40, 0) and then to
    // (100, -40, 0); the other order would give (0, 60, 0).
    return translation * rotation;
}

// The arms differ on purpose in what they exercise: turned and unturned placements, nested
// rotations, a translucent surface colour, a part with separate surface and curve colours, and one
// with no colour at all.
StepFixtureAssembly stepFixtureTwoArms()
{
    StepFixtureAssembly armA;
    armA.name = "ArmA";
    armA.placement = stepFixturePlacement(100, 0, 0, M_PI / 2);
    armA.parts.push_back({"Bracket", stepFixtureBox(10, 20, 30), stepFixturePlacement(5, 6, 7, 0.3),
                          Quantity_ColorRGBA(1, 0, 0, 0.75), std::nullopt});
    armA.parts.push_back({"Pin", stepFixtureBox(30, 8, 8), stepFixturePlacement(-40, 0, 0),
                          Quantity_ColorRGBA(0, 1, 0, 1), Quantity_Color(0, 0, 1, Quantity_TOC_RGB)});
    StepFixtureAssembly armB;
    armB.name = "ArmB";
    armB.placement = stepFixturePlacement(0, 200, 50);
    armB.parts.push_back(
        {"Base", stepFixtureBox(50, 60, 10), stepFixturePlacement(0, 0, -20, -0.5), std::nullopt, std::nullopt});
    StepFixtureAssembly top;
    top.name = "Top";
    top.assemblies = {armA, armB};
    return top;
}

// The data section holds a lone point and no product or representation, so the file has an entity
// but no shape to read.
bool writeStepWithoutShapes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('empty'),'2;1');\n"
               "FILE_NAME('empty.step','2024-01-01T00:00:00',(''),(''),'','','');\n"
               "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n"
               "#1=CARTESIAN_POINT('',(0.,0.,0.));\nENDSEC;\nEND-ISO-10303-21;\n");
    return true;
}

// Replaces every occurrence, not just the first. When the searched bytes are absent it returns
// false before the file is reopened for writing, so a fixture whose expected text has changed is
// noticed and the file stays as it was.
bool replaceInStepFile(const QString& path, const QByteArray& from, const QByteArray& to)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = file.readAll();
    file.close();
    if (!text.contains(from))
        return false;
    text.replace(from, to);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text) == text.size();
}

namespace {

// A written STEP file whose entities a fixture looks up and adds to.
class StepFixtureText
{
public:
    bool read(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        text = file.readAll();
        // Latin-1 maps each byte to exactly one character, so no input can fail to decode.
        written_ = QString::fromLatin1(text);
        return true;
    }

    // Gives the first match in file order, so a pattern has to be specific enough to single out
    // its entity.
    QRegularExpressionMatch match(const QString& pattern) const
    {
        return QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption).match(written_);
    }
    // The number the pattern's group captures, 0 when the pattern is not found.
    int number(const QString& pattern, int group = 1) const
    {
        const QRegularExpressionMatch found = match(pattern);
        // Zero can stand for "not found" because entity numbers in these files start above it.
        return found.hasMatch() ? found.captured(group).toInt() : 0;
    }
    // The representation that the shape definition of the named product uses.
    int productShape(const char* product) const
    {
        const int named = number(QStringLiteral(R"(#(\d+) = PRODUCT\('%1')").arg(QString::fromLatin1(product)));
        const int formation =
            number(QStringLiteral(R"(#(\d+) = PRODUCT_DEFINITION_FORMATION\('[^']*','[^']*',#%1\))").arg(named));
        const int definition =
            number(QStringLiteral(R"(#(\d+) = PRODUCT_DEFINITION\('[^']*','[^']*',#%1,)").arg(formation));
        const int definitionShape =
            number(QStringLiteral(R"(#(\d+) = PRODUCT_DEFINITION_SHAPE\('[^']*','[^']*',#%1\);)").arg(definition));
        return named && formation && definition && definitionShape
                   ? number(QStringLiteral(R"(SHAPE_DEFINITION_REPRESENTATION\(#%1,#(\d+)\);)").arg(definitionShape))
                   : 0;
    }
    // The lowest number above every entity's of the file as it was read.
    int unusedNumber() const
    {
        int highest = 0;
        for (const QRegularExpressionMatch& found :
             QRegularExpression(QStringLiteral(R"(#(\d+) =)")).globalMatch(written_))
            highest = std::max(highest, found.captured(1).toInt());
        return highest + 1;
    }
    // Writes the text with the entities added at the end of its data.
    bool write(const QString& path, const QByteArray& entities)
    {
        // The header section ends with the same keyword, hence the search from the back.
        const qsizetype end = text.lastIndexOf("ENDSEC;");
        if (end < 0)
            return false;
        // The insertion stays in the text, so a second call would write the first call's entities
        // as well.
        text.insert(end, entities);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        return file.write(text) == text.size();
    }

    // The bytes that will be written; callers may edit them before calling write.
    QByteArray text;

private:
    // The file as it was read. Lookups and unusedNumber use this copy, so edits to the text do not
    // change their results.
    QString written_;
};

} // namespace

// Only Level1 and its box go through the STEP writer; each further level is appended as text and
// uses the one below it once. For levels = 3 the file holds Level3 using Level2 using Level1, with
// Level3 outermost. With levels = 1 the loop adds nothing.
bool writeStepChain(const QString& path, int levels)
{
    StepFixtureAssembly innermost;
    innermost.name = "Level1";
    innermost.parts.push_back({"Box", stepFixtureBox(10, 20, 30), gp_Trsf(), std::nullopt, std::nullopt});
    StepFixtureText written;
    if (levels < 1 || !writeStepAssembly(path, innermost) || !written.read(path))
        return false;
    // The written assembly becomes the innermost level; the contexts and the axis placement of its
    // representation serve every level.
    int child = written.number(QStringLiteral(R"(NEXT_ASSEMBLY_USAGE_OCCURRENCE\([^#]*#(\d+),#\d+)"));
    // The number found just before is the using side of the only usage in the file, which is
    // Level1's product definition.
    const int childDefinitionShape =
        written.number(QStringLiteral(R"(#(\d+) = PRODUCT_DEFINITION_SHAPE\('[^']*','[^']*',#%1\);)").arg(child));
    int childShape =
        written.number(QStringLiteral(R"(SHAPE_DEFINITION_REPRESENTATION\(#%1,#(\d+)\);)").arg(childDefinitionShape));
    const int productContext = written.number(QStringLiteral(R"(#(\d+) = PRODUCT_CONTEXT\()"));
    const int definitionContext = written.number(QStringLiteral(R"(#(\d+) = PRODUCT_DEFINITION_CONTEXT\()"));
    // Group 1 is the representation's first item, taken as the axis placement, and group 2 the
    // context after the item list.
    const QString representation = QStringLiteral(R"(#%1 = SHAPE_REPRESENTATION\('[^']*',\(#(\d+)[^;]*,#(\d+)\);)");
    const int axis = written.number(representation.arg(childShape), 1);
    const int context = written.number(representation.arg(childShape), 2);
    // A zero here means the writer's output did not have the expected form; going on would write
    // references to #0.
    if (!child || !childDefinitionShape || !childShape || !productContext || !definitionContext || !axis || !context)
        return false;
    int next = written.unusedNumber();

    QString levelsText;
    for (int level = 2; level <= levels; ++level) {
        // Each level takes eleven numbers in a row. If the first unused number is 200, Level2 gets
        // 200 to 210 and Level3 gets 211 to 221.
        const int product = next++, formation = next++, definition = next++, definitionShape = next++;
        const int shape = next++, shapeDefinition = next++, usage = next++, usageShape = next++;
        const int relation = next++, transformation = next++, placement = next++;
        levelsText += QStringLiteral("#%1 = PRODUCT('Level%2','Level%2','',(#%3));\n"
                                     "#%4 = PRODUCT_DEFINITION_FORMATION('','',#%1);\n"
                                     "#%5 = PRODUCT_DEFINITION('design','',#%4,#%6);\n"
                                     "#%7 = PRODUCT_DEFINITION_SHAPE('','',#%5);\n")
                          .arg(product)
                          .arg(level)
                          .arg(productContext)
                          .arg(formation)
                          .arg(definition)
                          .arg(definitionContext)
                          .arg(definitionShape);
        levelsText += QStringLiteral("#%1 = SHAPE_REPRESENTATION('',(#%2),#%3);\n"
                                     "#%4 = SHAPE_DEFINITION_REPRESENTATION(#%5,#%1);\n"
                                     "#%6 = NEXT_ASSEMBLY_USAGE_OCCURRENCE('%7','','',#%8,#%9,$);\n")
                          .arg(shape)
                          .arg(axis)
                          .arg(context)
                          .arg(shapeDefinition)
                          .arg(definitionShape)
                          .arg(usage)
                          .arg(level)
                          .arg(definition)
                          .arg(child);
        // The transformation goes from the axis placement to the same one, so each level sits
        // unmoved in the next. The relationship names the child's representation first and the
        // parent's second.
        levelsText += QStringLiteral("#%1 = PRODUCT_DEFINITION_SHAPE('','',#%2);\n"
                                     "#%3 = ( REPRESENTATION_RELATIONSHIP('','',#%4,#%5) "
                                     "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#%6) "
                                     "SHAPE_REPRESENTATION_RELATIONSHIP() );\n"
                                     "#%6 = ITEM_DEFINED_TRANSFORMATION('','',#%7,#%7);\n"
                                     "#%8 = CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#%3,#%1);\n")
                          .arg(usageShape)
                          .arg(usage)
                          .arg(relation)
                          .arg(childShape)
                          .arg(shape)
                          .arg(transformation)
                          .arg(axis)
                          .arg(placement);
        // The level just written is what the next one uses.
        child = definition;
        childShape = shape;
    }
    return written.write(path, levelsText.toLatin1());
}

// Puts the box's solid behind a number of nested mappings, with several copies in the outermost
// one only. The file must hold a product named "Box" whose representation lists exactly an axis
// placement and one more item.
bool mapStepChainBox(const QString& path, int levels, int copies)
{
    StepFixtureText written;
    if (levels < 1 || copies < 1 || !written.read(path))
        return false;
    const int shape = written.productShape("Box");
    const QRegularExpressionMatch representation =
        written.match(QStringLiteral(R"(#%1 = \w+\('[^']*',\(#(\d+),#\d+\),#(\d+)\);)").arg(shape));
    if (!shape || !representation.hasMatch())
        return false;
    const int axis = representation.captured(1).toInt();
    const int context = representation.captured(2).toInt();
    // The new placements reuse the directions of the box's own axis placement, so the copies are
    // shifted but not turned.
    const QRegularExpressionMatch directions =
        written.match(QStringLiteral(R"(#%1 = AXIS2_PLACEMENT_3D\('[^']*',#\d+,#(\d+),#(\d+)\);)").arg(axis));
    if (!directions.hasMatch())
        return false;
    int next = written.unusedNumber();

    // The box's own representation keeps its solid under a new number; its number becomes the
    // outermost mapping's, which the box's shape definition and placement go on naming.
    const int solid = next++;
    const QByteArray own = "#" + QByteArray::number(shape) + " = ";
    // The line break ties the match to an entity's definition at the start of a line; it is left
    // in place by replacing from at + 1.
    const qsizetype at = written.text.indexOf("\n" + own);
    if (at < 0)
        return false;
    written.text.replace(at + 1, own.size(), "#" + QByteArray::number(solid) + " = ");

    QString mapped;
    std::vector<int> targets;
    for (int copy = 0; copy < copies; ++copy) {
        const int point = next++, target = next++;
        // Targets lie at x = 1, 51, 101 and so on. The offset of 1 keeps the first target off the
        // origin too. Inner levels use the first target, so with an unturned axis placement at the
        // origin, three levels put the second copy at 1 + 1 + 51 = 53.
        mapped += QStringLiteral("#%1 = CARTESIAN_POINT('',(%2,0.,0.));\n#%3 = AXIS2_PLACEMENT_3D('',#%1,#%4,#%5);\n")
                      .arg(point)
                      .arg(1 + 50 * copy)
                      .arg(target)
                      .arg(directions.captured(1), directions.captured(2));
        targets.push_back(target);
    }
    int inner = solid;
    for (int level = 1; level <= levels; ++level) {
        const bool outermost = level == levels;
        const int map = next++;
        // The last level takes over the box's former number, so existing references reach the
        // mapped version without being edited.
        const int representationNumber = outermost ? shape : next++;
        mapped += QStringLiteral("#%1 = REPRESENTATION_MAP(#%2,#%3);\n").arg(map).arg(axis).arg(inner);
        QStringList items;
        // One item per inner level keeps the total equal to copies: 3 levels with 4 copies show 4
        // boxes, not 64.
        for (int copy = 0; copy < (outermost ? copies : 1); ++copy) {
            const int item = next++;
            mapped += QStringLiteral("#%1 = MAPPED_ITEM('',#%2,#%3);\n").arg(item).arg(map).arg(targets[copy]);
            items.append(QStringLiteral("#%1").arg(item));
        }
        mapped += QStringLiteral("#%1 = SHAPE_REPRESENTATION('',(%2),#%3);\n")
                      .arg(representationNumber)
                      .arg(items.join(QLatin1Char(',')))
                      .arg(context);
        inner = representationNumber;
    }
    return written.write(path, mapped.toLatin1());
}

// Adds a point wrapped in nested geometric sets to Level1's representation, ahead of its existing
// items.
bool nestStepChainSets(const QString& path, int levels)
{
    StepFixtureText written;
    if (levels < 1 || !written.read(path))
        return false;
    const int shape = written.productShape("Level1");
    const QByteArray items = "#" + QByteArray::number(shape) + " = SHAPE_REPRESENTATION('',(";
    const qsizetype at = written.text.indexOf(items);
    if (!shape || at < 0)
        return false;
    int next = written.unusedNumber();
    QByteArray sets = "#" + QByteArray::number(next) + " = CARTESIAN_POINT('',(0.,0.,0.));\n";
    int inner = next++;
    // After each pass inner is the set just written. Starting at 100 with two levels: #100 is the
    // point, #101 holds #100, #102 holds #101, and #102 goes into the item list.
    for (int level = 0; level < levels; ++level, inner = next++)
        sets += "#" + QByteArray::number(next) + " = GEOMETRIC_SET('',(#" + QByteArray::number(inner) + "));\n";
    written.text.insert(at + items.size(), "#" + QByteArray::number(inner) + ",");
    return written.write(path, sets);
}

// Every cell is a newly built box, so each becomes a product of its own instead of a repeated use
// of one.
StepFixtureAssembly stepFixtureGrid(int count)
{
    StepFixtureAssembly grid;
    grid.name = "Grid";
    // The smallest square that holds all cells. For 10 cells the side is 4, and cell 9 lands in
    // column 1, row 2, at (20, 40). A count of 0 gives a side of 0, but the loop that divides by
    // it does not run.
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    for (int i = 0; i < count; ++i)
        grid.parts.push_back({"Cell" + std::to_string(i), stepFixtureBox(10, 10, 10),
                              stepFixturePlacement(20.0 * (i % side), 20.0 * (i / side), 0), std::nullopt,
                              std::nullopt});
    return grid;
}

// Writes each size once per process and hands the same file to later callers, so they must not
// modify it. The folder is removed when the process ends. A failed write is not remembered, so the
// next call tries again.
QString stepFixtureGridFile(int count)
{
    static QTemporaryDir folder;
    static std::map<int, QString> written;
    const auto known = written.find(count);
    if (known != written.end())
        return known->second;
    const QString path = folder.filePath(QStringLiteral("grid_%1.step").arg(count));
    if (!folder.isValid() || !writeStepAssembly(path, stepFixtureGrid(count)))
        return {};
    written.emplace(count, path);
    return path;
}

} // namespace editor::testing
