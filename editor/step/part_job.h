#pragma once

#include "step/cad_reader.h"

#include <TopoDS_Shape.hxx>

#include <string>

namespace editor {

// A part whose link is in the tree and whose mesh is still to be made.
struct CADReader::PartJob
{
    TopoDS_Shape shape;
    urdf::Link* link = nullptr;
    std::string name;
    // The link's placement in the root link's frame.
    Eigen::Isometry3d placement = Eigen::Isometry3d::Identity();
};

} // namespace editor
