#pragma once
// Computations that may keep threads for long (collision bodies, decompositions, collision
// analysis, the cell's checks, meshing an import, exporting a save's meshes) run on a thread pool
// of their own, never on Qt's global one. Qt's raster engine hands parts of large fills to the
// global pool and waits for them on the GUI thread: with every thread of that pool taken by a
// long job, the window stops painting until a thread comes free. Short work that only computes may
// stay on the global pool; reads and writes of the user's files have a pool of their own
// (userFilePool).

#include <QThreadPool>

namespace tamsor {

// The pool of the program's computations, made on first use with a thread for each processor.
// Once the application exists, its end waits for the jobs still running, as it does for Qt's
// global pool.
QThreadPool* computationPool();

} // namespace tamsor
