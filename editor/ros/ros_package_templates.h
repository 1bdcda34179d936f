#pragma once

#include <string>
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
// The build script's template also holds "%INSTALL_FOLDERS%": write it with rosPackageCMakeLists.
const std::vector<RosPackageTemplate>& rosPackageTemplates();

// The build script of a package that installs the folders, in their order.
std::string rosPackageCMakeLists(const std::string& name, const std::vector<std::string>& folders);
// The folders a package's build script may install, in the order it lists them.
const std::vector<std::string>& rosPackageInstallFolders();

} // namespace editor
