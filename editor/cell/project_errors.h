#pragma once

#include <stdexcept>

namespace editor::urdf {

// A cell or preset that could not be loaded; the text is shown to the user.
class ProjectLoadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A cell that could not be saved; the text is shown to the user.
class ProjectSaveError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A load the user stopped; nothing of it is kept.
class ProjectLoadCancelled : public std::runtime_error
{
public:
    ProjectLoadCancelled() : std::runtime_error("The load was cancelled") {}
};

// A save the user stopped before its commit point: the cell stands as it was and nothing of the
// save is left behind.
class ProjectSaveCancelled : public std::runtime_error
{
public:
    ProjectSaveCancelled() : std::runtime_error("The save was cancelled") {}
};

} // namespace editor::urdf
