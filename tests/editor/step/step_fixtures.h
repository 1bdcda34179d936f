#pragma once

// STEP files written by OpenCASCADE's XCAF writer for the import tests and benchmarks.

#include <QString>

#include <Quantity_Color.hxx>
#include <Quantity_ColorRGBA.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Trsf.hxx>

#include <optional>
#include <string>
#include <vector>

namespace editor::testing {

struct StepFixturePart
{
    std::string name;
    TopoDS_Shape shape;
    gp_Trsf placement;
    std::optional<Quantity_ColorRGBA> surface;
    std::optional<Quantity_Color> curve;
};

struct StepFixtureAssembly
{
    std::string name;
    gp_Trsf placement;
    std::vector<StepFixturePart> parts;
    std::vector<StepFixtureAssembly> assemblies;
    std::optional<Quantity_Color> surface;
};

// Writes the assembly as the file's one root; unit "MM" or "M". False when writing failed. Parts
// given the same shape are one product placed more than once (its first part names and colours it).
bool writeStepAssembly(const QString& path, const StepFixtureAssembly& top, const char* unit = "MM");

// A box of the sizes with its lower corner at the origin, or centred on it.
TopoDS_Shape stepFixtureBox(double x, double y, double z, bool centred = false);
gp_Trsf stepFixturePlacement(double x, double y, double z, double angleAboutZ = 0.0);

// The test assembly: "Top" with the sub-assemblies "ArmA" and "ArmB", each holding named parts at
// non-identity placements, a red part with a transparency of 0.25 and a part with surface and
// curve colours.
StepFixtureAssembly stepFixtureTwoArms();

// A STEP file that reads but has no shape to transfer.
bool writeStepWithoutShapes(const QString& path);

// Replaces text in a written file; false when the text was not found.
bool replaceInStepFile(const QString& path, const QByteArray& from, const QByteArray& to);

// A chain of `levels` assemblies, "Level<levels>" the root, each holding the next at the identity,
// and a box "Box" of 10 x 20 x 30 mm in the innermost one, "Level1". The levels above the first are
// written as text: the library's writer walks a document by recursion.
bool writeStepChain(const QString& path, int levels);

// Places the box of a file that writeStepChain wrote through `levels` mapped items: its
// representation maps another, which maps another, and so on down to the one of its solid, each
// map moving what it holds 1 mm along x, so that the box ends `levels` mm further along x. With
// `copies` above 1 the outermost representation maps the next one that many times, each copy 50 mm
// further along x than the one before: one part shaped by several copies of another.
bool mapStepChainBox(const QString& path, int levels, int copies = 1);

// Adds to the representation of the innermost assembly of a file that writeStepChain wrote a
// chain of `levels` geometric sets, each holding the next, the last of them a point.
bool nestStepChainSets(const QString& path, int levels);

// A grid of n boxes of 10 mm, 20 mm apart, in one assembly.
StepFixtureAssembly stepFixtureGrid(int count);

// The grid written once per test program (a few megabytes for 400 parts), for tests that need a
// read that takes a while; empty when writing failed.
QString stepFixtureGridFile(int count);

} // namespace editor::testing
