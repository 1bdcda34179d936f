// Linked into the test programs of sanitizer builds only.

// OpenCASCADE keeps some allocations of its geometry, visualisation and data-exchange toolkits
// for the life of the process (the STEP writer's static editors and tables among them); they are
// not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libTKGeomBase.so\n"
           "leak:libTKernel.so\n"
           "leak:libTKOpenGl.so\n"
           "leak:libTKV3d.so\n"
           "leak:libTKService.so\n"
           "leak:libTKG2d.so\n"
           "leak:libTKXSBase.so\n"
           "leak:libTKSTEP.so\n"
           "leak:libTKVCAF.so\n"
           // The xcb platform's session-bus and font look-ups keep theirs too.
           "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n";
}
