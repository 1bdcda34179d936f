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

} // namespace editor::urdf
