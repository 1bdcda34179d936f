# rw_add_gtest(<target> SOURCES ... LIBS ... [LABELS ...] [ENV ...] [PCH qt|gl] [RUN_SERIAL])
# One GoogleTest executable, registered with ctest test by test. PCH picks the shared precompiled
# header with Qt (qt) or with Qt and OpenCASCADE's view (gl) over the plain one (GoogleTest, Eigen
# and a few of the standard library). RUN_SERIAL keeps every other test from running beside the
# program's tests (ctest -j).
include(GoogleTest)
find_package(GTest REQUIRED)

set(RW_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h> <Eigen/Core> <Eigen/Geometry> <vector> <string> <memory>)

# What every test program is compiled with, the shared precompiled header's carrier included.
function(rw_test_compile_settings target)
  target_link_libraries(${target} PRIVATE Eigen3::Eigen GTest::gmock GTest::gtest)
  target_compile_definitions(${target} PRIVATE
    RIGWRIGHT_TESTDATA_DIR="${RIGWRIGHT_TESTDATA_DIR}"
    RIGWRIGHT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # Line tables are enough for a test's backtrace; full debug information made up most of the
  # test programs' build and link time.
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  if(RIGWRIGHT_TEST_OPTIMIZATION)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:${RIGWRIGHT_TEST_OPTIMIZATION}>)
  endif()
  # The shared precompiled header needs one code model in every program: Qt makes its users
  # position-independent (-fPIC), so all are. GCC warns (-Winvalid-pch) where it cannot take it.
  target_compile_options(${target} PRIVATE -fPIC)
endfunction()

# The precompiled headers of the test programs, each built once and shared. rw_test_pch (GoogleTest,
# Eigen, a few of the standard library) is for every program; rw_test_qt_pch adds Qt, Boost.JSON and
# QtTest's signal spy for the programs on the core library and the editor, rw_test_gl_pch adds
# OpenCASCADE's view for those that render. Nothing in these headers looks at the macros that differ
# between the programs (Qt's module macros), and each is compiled as its programs are, who link what
# its carrier links: so GCC takes it for all of them (-Winvalid-pch says where it cannot).
# rw_use_test_pch(<target> plain|qt|gl) builds the carrier of that header once and lets the target
# reuse it, linking what the carrier links.
function(rw_use_test_pch target kind)
  set(headers ${RW_TEST_PCH_HEADERS})
  set(libs "")
  if(kind STREQUAL "plain")
    set(name rw_test_pch)
  elseif(kind STREQUAL "qt" OR kind STREQUAL "gl")
    set(name rw_test_${kind}_pch)
    list(APPEND headers ${RW_COMMON_PCH_HEADERS} <QTemporaryDir> <QUndoStack> <QtTest/QSignalSpy>)
    set(libs Qt6::Widgets Qt6::Test Boost::json)
    if(kind STREQUAL "gl")
      list(APPEND headers <QOpenGLWidget> <AIS_InteractiveContext.hxx> <V3d_View.hxx>)
      list(APPEND libs Qt6::OpenGLWidgets rw_occt)
    endif()
  else()
    message(FATAL_ERROR "rw_add_gtest(${target}): PCH is qt or gl, not '${kind}'")
  endif()
  if(NOT TARGET ${name})
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp")
    if(NOT EXISTS "${source}")
      file(WRITE "${source}" "// Only the precompiled header of the test programs is built from here.\nint main() { return 0; }\n")
    endif()
    add_executable(${name} "${source}")
    target_link_libraries(${name} PRIVATE ${libs})
    rw_test_compile_settings(${name})
    target_precompile_headers(${name} PRIVATE ${headers})
  endif()
  target_link_libraries(${target} PRIVATE ${libs})
  target_precompile_headers(${target} REUSE_FROM ${name})
endfunction()

function(rw_add_gtest target)
  cmake_parse_arguments(ARG "RUN_SERIAL" "PCH" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  if(RIGWRIGHT_SANITIZE)
    target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/sanitizer_defaults.cpp")
    set_source_files_properties("${PROJECT_SOURCE_DIR}/tests/support/sanitizer_defaults.cpp"
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  rw_test_compile_settings(${target})
  # Test files share most of what they include and instantiate; compiled in batches they build in
  # less than half the time. A test file's own helpers live in its anonymous namespace under names
  # that are unique within the program. A batch of sixteen takes about 1.8 GB to compile.
  if(RIGWRIGHT_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
  if(NOT ARG_PCH)
    set(ARG_PCH plain)
  endif()
  rw_use_test_pch(${target} ${ARG_PCH})
  # A hang fails its own test, not the whole run; sanitizer builds run several times slower.
  if(RIGWRIGHT_SANITIZE)
    set(props TIMEOUT 1800)
  else()
    set(props TIMEOUT 300)
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  # gtest_discover_tests flattens its property list into name/value pairs, so a list value (two
  # variables of ENV) would split into a stray pair and take every property after it along. The
  # environment and RUN_SERIAL are set by a script that ctest reads after the discovered tests.
  if(ARG_ENV OR ARG_RUN_SERIAL)
    set(late "ENVIRONMENT [==[${ARG_ENV}]==]")
    if(ARG_RUN_SERIAL)
      string(APPEND late " RUN_SERIAL TRUE")
    endif()
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake")
    file(WRITE "${script}"
      "if(${target}_TESTS)\n"
      "  set_tests_properties(\${${target}_TESTS} PROPERTIES ${late})\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()

# rw_set_discovered_test_properties(<program> <regex> PROPERTIES <name> <value> ...)
# Sets properties on those of the program's tests whose names match <regex>. The tests are known
# only when ctest discovers them, so the properties are set by a script that ctest reads after.
function(rw_set_discovered_test_properties program regex)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
  string(MD5 key "${regex}")
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${program}_properties_${key}.cmake")
  file(WRITE "${script}"
    "foreach(test IN LISTS ${program}_TESTS)\n"
    "  if(test MATCHES [==[${regex}]==])\n"
    "    set_tests_properties(\${test} PROPERTIES ${ARG_PROPERTIES})\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# rw_add_layer(<target> FOLDER <dir> INCLUDE_ROOT <root> [PCH_FROM <target>] [PUBLIC ...] [PRIVATE ...])
# One folder as one library: every source below <dir> builds into <target>, whose headers are
# reached as "<folder name>/..." through an include root of its own (<root>/<name>/<name> links to
# the folder). A library therefore sees only the headers of the layers it links, and an include
# against the layers fails to compile. A folder without sources gives an interface library.
function(rw_add_layer target)
  cmake_parse_arguments(ARG "" "FOLDER;INCLUDE_ROOT;PCH_FROM" "PUBLIC;PRIVATE" ${ARGN})
  get_filename_component(name "${ARG_FOLDER}" NAME)
  set(root "${ARG_INCLUDE_ROOT}/${name}")
  if(NOT EXISTS "${root}/${name}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${ARG_FOLDER}" "${root}/${name}" SYMBOLIC)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_FOLDER}/*.cpp")
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${ARG_FOLDER}/*.h")
  file(GLOB_RECURSE forms CONFIGURE_DEPENDS "${ARG_FOLDER}/*.ui")

  # Include roots of different libraries share one search path, so one "<name>/<file>" must not
  # be offered twice (the core library and the editor may both have a folder of one name).
  get_property(known GLOBAL PROPERTY RW_LAYER_HEADERS)
  foreach(header ${headers})
    file(RELATIVE_PATH relative "${ARG_FOLDER}" "${header}")
    if("${name}/${relative}" IN_LIST known)
      message(FATAL_ERROR "Two layers offer the header \"${name}/${relative}\"; rename one of them")
    endif()
    list(APPEND known "${name}/${relative}")
  endforeach()
  set_property(GLOBAL PROPERTY RW_LAYER_HEADERS "${known}")

  if(sources)
    add_library(${target} STATIC ${sources} ${headers} ${forms})
    rw_batch_sources(${target})
    target_include_directories(${target} PUBLIC "${root}")
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
    if(ARG_PCH_FROM)
      # GCC takes a precompiled header only where every macro it depends on is defined as it was,
      # and code generation matches (Qt makes its users position-independent).
      target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${ARG_PCH_FROM},COMPILE_DEFINITIONS>)
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      target_precompile_headers(${target} REUSE_FROM ${ARG_PCH_FROM})
    endif()
  else()
    add_library(${target} INTERFACE ${headers})
    target_include_directories(${target} INTERFACE "${root}")
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC})
  endif()
endfunction()

# rw_batch_sources(<target>)
# A library's files compiled in batches of eight: most of a file's compile time goes to the headers
# it shares with its neighbours. Names at file scope (anonymous namespaces included) are therefore
# unique within a library; a file that must stand alone says so with SKIP_UNITY_BUILD_INCLUSION.
function(rw_batch_sources target)
  if(RIGWRIGHT_UNITY_LIBRARIES)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# rw_add_pch(<target> LIBS ... HEADERS ...)
# A library that only carries a precompiled header for the layers that reuse it (PCH_FROM). The
# reusing layers must be compiled with the same flags, so the libraries here are the ones whose
# definitions they all share or whose headers they include.
function(rw_add_pch target)
  cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "// Only the precompiled header of ${target} is built from here.\n")
  endif()
  add_library(${target} OBJECT "${source}")
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_precompile_headers(${target} PRIVATE ${ARG_HEADERS})
endfunction()

# rw_lean_moc()
# Every target that runs moc runs it through a wrapper that hands moc only our own and Qt's include
# folders (cmake/moc_own_headers.sh.in says why). Called once all targets exist.
function(rw_lean_moc)
  get_target_property(real_moc Qt6::moc LOCATION)
  get_target_property(qt_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  if(TARGET Qt6::Platform)
    get_target_property(platform_includes Qt6::Platform INTERFACE_INCLUDE_DIRECTORIES)
    list(APPEND qt_includes ${platform_includes})
  endif()
  set(RW_QT_HEADERS "")
  set(RW_QT_MKSPECS "")
  foreach(dir IN LISTS qt_includes)
    if(dir MATCHES "/QtCore$")
      get_filename_component(RW_QT_HEADERS "${dir}" DIRECTORY)
    elseif(dir MATCHES "/mkspecs/")
      set(RW_QT_MKSPECS "${dir}")
    endif()
  endforeach()
  if(NOT real_moc OR NOT RW_QT_HEADERS OR NOT RW_QT_MKSPECS)
    message(STATUS "moc runs on the full include path (Qt's include folders not found)")
    return()
  endif()
  set(RW_REAL_MOC "${real_moc}")
  set(wrapper "${PROJECT_BINARY_DIR}/moc_own_headers.sh")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/moc_own_headers.sh.in" "${wrapper}" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(dirs "${PROJECT_SOURCE_DIR}")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE "${wrapper}")
        # A class's moc output is included by its source file, so it compiles in that file's batch;
        # what is left to the target's own moc unit (a header without a source) is small, and
        # loading the precompiled header took longer than compiling it.
        get_target_property(binary_dir ${target} BINARY_DIR)
        set_source_files_properties("${binary_dir}/${target}_autogen/mocs_compilation.cpp"
          TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endwhile()
endfunction()

# rw_write_if_changed(<path> <content>)
# Writes `content` to `path` only when it differs, so that a new configure rebuilds nothing.
function(rw_write_if_changed path content)
  file(WRITE "${path}.tmp" "${content}")
  configure_file("${path}.tmp" "${path}" COPYONLY)
  file(REMOVE "${path}.tmp")
endfunction()
