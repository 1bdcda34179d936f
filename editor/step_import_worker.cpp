// The helper program that reads STEP files for editor::CADReader in a process of its own: the CAD
// library's reader and mesher crash or run away on some bad files (see rm/util/helper_process.h).

#include "step/cad_reader.h"

// A crash of the CAD library must end this process by its signal, for the caller to report. The
// library is not instrumented: what the sanitizer notices of its faults goes to files of its own,
// not into the caller's output.
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:detect_leaks=0:"
           "log_path=/tmp/editor_step_import_worker.asan";
}

extern "C" const char* __tsan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}

int main(int argc, char** argv)
{
    return editor::CADReader::serveImports(argc, argv);
}
