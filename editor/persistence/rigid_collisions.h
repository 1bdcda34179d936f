#pragma once

#include "rm/collision/allowed_collision_matrix.h"

namespace editor::urdf {

class Preset;
class Project;

// Copies of matrix in which every two links that take part in collision
// checks (links with a collision body, and the tool-centre-point links of the
// work stations) and are joined through fixed joints only are not tested
// against each other. The pairs added here are the ones the SRDF writer marks
// as derived. Neither the matrix nor the world changes.
rm::AllowedCollisionMatrix collisionMatrixForProject(const rm::AllowedCollisionMatrix& matrix, const Project& project);
// The same for a preset: its components stand in for the cell's records.
rm::AllowedCollisionMatrix collisionMatrixForWorld(const rm::AllowedCollisionMatrix& matrix, const Preset& preset);

} // namespace editor::urdf
