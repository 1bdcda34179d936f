# The components the program ships, one row each: the name the licences dialog lists, the
# resource name, and where the licence text comes from ("debian <package>": the package's
# copyright file; "header <file>": the leading comment of a fetched header; "file <path>").
# The dialog sorts the rows itself; keep this table in step with ThirdParty.cmake.
set(RIGWRIGHT_LICENSES
  "Boost|boost|file ${PROJECT_SOURCE_DIR}/resources/licenses/boost-license.txt"
  "Breeze Icons|breeze-icons|debian breeze-icon-theme"
  "Bullet Physics SDK (bullet)|bullet|debian libbullet3.24"
  "C++ Mathematical Expression Toolkit Library (ExprTk)|exprtk|header exprtk.hpp"
  "Eigen|eigen|debian libeigen3-dev"
  "Flexible Collision Library (FCL)|fcl|debian libfcl0.7"
  "FreeType|freetype|debian libfreetype6"
  "LibCCD|libccd|debian libccd2"
  "OctoMap|octomap|debian liboctomap1.9"
  "Open Asset Import Library (Assimp)|assimp|debian libassimp5"
  "OpenCASCADE Technology (OCCT)|opencascade|debian libocct-foundation-7.6"
  "OpenSSL|openssl|debian libssl3"
  "Qt|qt|debian libqt6core6"
  "QtKeychain|qtkeychain|debian libqt6keychain1"
  "V-HACD|vhacd|header VHACD.h"
  "nanoflann|nanoflann|debian libnanoflann-dev"
  "pugixml|pugixml|debian libpugixml1v5"
  "quazip|quazip|debian libquazip1-qt6-1"
  "zlib|zlib|debian zlib1g")
