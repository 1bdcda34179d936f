# Header-only libraries fetched from the npm registry into the build tree (never committed),
# and the system packages every target relies on.
set(RIGWRIGHT_THIRD_PARTY_DIR "${PROJECT_SOURCE_DIR}/build/third_party" CACHE PATH "Where the fetched header-only libraries live")
if(NOT EXISTS "${RIGWRIGHT_THIRD_PARTY_DIR}/exprtk.hpp" OR NOT EXISTS "${RIGWRIGHT_THIRD_PARTY_DIR}/VHACD.h")
  execute_process(
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/setup-deps.sh" --fetch-only "${RIGWRIGHT_THIRD_PARTY_DIR}"
    RESULT_VARIABLE _fetch_result)
  if(NOT _fetch_result EQUAL 0)
    message(FATAL_ERROR "Could not fetch exprtk.hpp and VHACD.h (see the message above)")
  endif()
endif()

add_library(rw_exprtk INTERFACE)
target_include_directories(rw_exprtk SYSTEM INTERFACE "${RIGWRIGHT_THIRD_PARTY_DIR}")

# The threaded implementation of this V-HACD release does not compile (its async class misses an
# override), and bodies are decomposed in parallel one per task anyway.
add_library(rw_vhacd INTERFACE)
target_include_directories(rw_vhacd SYSTEM INTERFACE "${RIGWRIGHT_THIRD_PARTY_DIR}")
target_compile_definitions(rw_vhacd INTERFACE VHACD_DISABLE_THREADING=1)

find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(Boost 1.81 REQUIRED COMPONENTS json filesystem log log_setup iostreams thread nowide date_time)
find_package(Threads REQUIRED)
find_package(assimp REQUIRED)
# Assimp's target hands its own dependencies (zlib, draco, the system minizip) to every program
# that links it. libassimp.so already names them itself; linked into a program, the system minizip
# could come before QuaZip in symbol lookup, and QuaZip's calls into its own copy of the same zip
# functions then land in the system one: archives were written empty without an error.
set_property(TARGET assimp::assimp PROPERTY INTERFACE_LINK_LIBRARIES "")
find_package(fcl REQUIRED)
find_package(octomap REQUIRED)
find_package(pugixml REQUIRED)
find_package(nanoflann REQUIRED)
find_package(Bullet REQUIRED)  # single precision build only
find_package(OpenMP)

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets OpenGL OpenGLWidgets Network Concurrent Qml Svg Test)
find_package(QuaZip-Qt6 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(OpenCASCADE REQUIRED)

# Bullet's config exports plain variables; wrap them in a target.
add_library(rw_bullet INTERFACE)
target_include_directories(rw_bullet SYSTEM INTERFACE "${BULLET_ROOT_DIR}/${BULLET_INCLUDE_DIR}")
target_link_libraries(rw_bullet INTERFACE BulletCollision LinearMath)

add_library(rw_octomap INTERFACE)
target_include_directories(rw_octomap SYSTEM INTERFACE ${OCTOMAP_INCLUDE_DIRS})
target_link_libraries(rw_octomap INTERFACE ${OCTOMAP_LIBRARIES})

add_library(rw_occt INTERFACE)
target_include_directories(rw_occt SYSTEM INTERFACE ${OpenCASCADE_INCLUDE_DIR})
target_link_libraries(rw_occt INTERFACE
  TKernel TKMath TKG2d TKG3d TKGeomBase TKBRep TKGeomAlgo TKTopAlgo TKPrim TKMesh TKShHealing
  TKService TKV3d TKOpenGl TKXSBase TKSTEP TKSTEPBase TKSTEPAttr TKSTEP209 TKXDESTEP TKLCAF TKXCAF TKCAF TKCDF TKMeshVS)
