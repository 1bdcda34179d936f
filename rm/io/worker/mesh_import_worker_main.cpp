// The helper program that imports mesh files for rm::loadMesh in a process of its own (see
// rm::MeshImportOptions and rm/util/helper_process.h).

#include "rm/io/mesh_import_helper_p.h"
#include "rm/util/helper_process.h"

// A crash of the mesh library must end this process by its signal, for the caller to report,
// and what the library leaks ends with the process. The library is not instrumented: what the
// sanitizer notices of its faults (a corrupted heap) goes to files of its own, not into the
// caller's output.
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:detect_leaks=0:"
           "log_path=/tmp/rm_mesh_import_worker.asan";
}

extern "C" const char* __tsan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}

int main(int argc, char** argv)
{
    return rm::serveHelperRequests(argc, argv, rm::detail::serveMeshImport);
}
