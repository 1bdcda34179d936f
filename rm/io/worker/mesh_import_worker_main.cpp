// The helper program that imports mesh files for rm::loadMesh in a process of its own (see
// rm::MeshImportOptions and rm/util/helper_process.h).

#include "rm/io/mesh_import_helper_p.h"
#include "rm/util/helper_process.h"

int main(int argc, char** argv)
{
    return rm::serveHelperRequests(argc, argv, rm::detail::serveMeshImport);
}
