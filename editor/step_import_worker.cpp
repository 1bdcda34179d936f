// The helper program that reads STEP files for editor::CADReader in a process of its own: the CAD
// library's reader and mesher crash or run away on some bad files (see rm/util/helper_process.h).

#include "step/cad_reader.h"

int main(int argc, char** argv)
{
    return editor::CADReader::serveImports(argc, argv);
}
