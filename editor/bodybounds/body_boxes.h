#pragma once

#include <Eigen/Geometry>

#include <memory>
#include <vector>

namespace editor::urdf {
class Body;
class Element;
} // namespace editor::urdf

// Boxes around bodies of the element tree. Boxes are carried up through joint
// origins only, so they hold for every joint at zero; each pose re-boxes.
namespace editor::bounds {

// A new collision box body around every body below the element (or around the
// bodies given), grown by margin on every side, in the frame of the bodies'
// nearest common link; null when there is no body.
std::unique_ptr<urdf::Body> boundingBoxBody(const urdf::Element& element, double margin);
std::unique_ptr<urdf::Body> boundingBoxBody(const std::vector<urdf::Body*>& bodies, double margin);
// Around one body, in that body's link frame.
std::unique_ptr<urdf::Body> boundingBoxBody(const urdf::Body& body, double margin);

// The box of the bodies in the frame of the link that carries them.
Eigen::AlignedBox3d alignedBoxOfBodies(std::vector<urdf::Body*> bodies, double margin);
// The box of the bodies in the world frame.
Eigen::AlignedBox3d worldBoxOfBodies(const std::vector<urdf::Body*>& bodies, double margin);

} // namespace editor::bounds
