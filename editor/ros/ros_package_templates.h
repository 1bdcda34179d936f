#pragma once

#include <vector>

namespace editor {

// One file of a new catkin package, with the placeholders "%PACKAGE_NAME%",
// "%AUTHOR_NAME%", "%AUTHOR_EMAIL%" and "%ROOT_LINK%".
struct RosPackageTemplate
{
    const char* path; // inside the package
    const char* text; // UTF-8
    bool xml;         // values are escaped for XML
};

// "package.xml", "CMakeLists.txt", "launch/rviz.launch", "rviz/urdf.rviz", in that order.
const std::vector<RosPackageTemplate>& rosPackageTemplates();

} // namespace editor
