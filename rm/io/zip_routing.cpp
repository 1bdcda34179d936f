// The zip functions of two libraries under one name. The mesh library's zip readers (3MF, zipped
// COLLADA and IFC, Quake 3 packs) call those of the system minizip; QuaZip, which the editor
// links for its archives, exports a changed copy of the same functions under the same names
// (its unzOpen takes a device, not a path). Each library calls its functions, even its own,
// through the symbol table, and the copy found first then serves both: QuaZip's, for a program
// that links it, on which the zipped IFC reader crashed at once; the system's, were minizip put
// first, in which QuaZip's archives came out empty. The dynamic linker offers nothing better
// that the sanitizers take (they refuse RTLD_DEEPBIND), so this program defines each of those
// names itself, and each call goes on to the copy of the library it comes from: calls from the
// mesh library and from minizip to minizip's, all others to QuaZip's. A call is sent on with a
// jump, its arguments and return address untouched, so that a call the library makes from
// within its own functions is known for its library too.
//
// Linked into every program that links the mesh import, with its names exported (both on the
// programs' link lines, see rm/CMakeLists.txt), or the libraries would not find them. In a
// program without QuaZip every call goes to minizip, as it would without this file.

#include "rm/io/zip_routing_p.h"

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#if !defined(__x86_64__) || !defined(__linux__)
#error "the zip functions' routing is written for x86-64 Linux"
#endif

// Every function that both libraries export, with its place in the tables. Not routed: the
// two libraries' copyright texts (data that nothing refers to) and the functions only one of
// them has (they bind to it anyway).
#define RM_ZIP_FUNCTIONS(X)                                                                                            \
    X(0, LoadCentralDirectoryRecord)                                                                                   \
    X(1, Write_EndOfCentralDirectoryRecord)                                                                            \
    X(2, Write_GlobalComment)                                                                                          \
    X(3, Write_LocalFileHeader)                                                                                        \
    X(4, Write_Zip64EndOfCentralDirectoryLocator)                                                                      \
    X(5, Write_Zip64EndOfCentralDirectoryRecord)                                                                       \
    X(6, call_zopen64)                                                                                                 \
    X(7, call_zseek64)                                                                                                 \
    X(8, call_ztell64)                                                                                                 \
    X(9, fill_zlib_filefunc64_32_def_from_filefunc32)                                                                  \
    X(10, unzClose)                                                                                                    \
    X(11, unzCloseCurrentFile)                                                                                         \
    X(12, unzGetCurrentFileInfo)                                                                                       \
    X(13, unzGetCurrentFileInfo64)                                                                                     \
    X(14, unzGetCurrentFileZStreamPos64)                                                                               \
    X(15, unzGetFilePos)                                                                                               \
    X(16, unzGetFilePos64)                                                                                             \
    X(17, unzGetGlobalComment)                                                                                         \
    X(18, unzGetGlobalInfo)                                                                                            \
    X(19, unzGetGlobalInfo64)                                                                                          \
    X(20, unzGetLocalExtrafield)                                                                                       \
    X(21, unzGetOffset)                                                                                                \
    X(22, unzGetOffset64)                                                                                              \
    X(23, unzGoToFilePos)                                                                                              \
    X(24, unzGoToFilePos64)                                                                                            \
    X(25, unzGoToFirstFile)                                                                                            \
    X(26, unzGoToNextFile)                                                                                             \
    X(27, unzLocateFile)                                                                                               \
    X(28, unzOpen)                                                                                                     \
    X(29, unzOpen2)                                                                                                    \
    X(30, unzOpen2_64)                                                                                                 \
    X(31, unzOpen64)                                                                                                   \
    X(32, unzOpenCurrentFile)                                                                                          \
    X(33, unzOpenCurrentFile2)                                                                                         \
    X(34, unzOpenCurrentFile3)                                                                                         \
    X(35, unzOpenCurrentFilePassword)                                                                                  \
    X(36, unzReadCurrentFile)                                                                                          \
    X(37, unzSetOffset)                                                                                                \
    X(38, unzSetOffset64)                                                                                              \
    X(39, unzStringFileNameCompare)                                                                                    \
    X(40, unzeof)                                                                                                      \
    X(41, unztell)                                                                                                     \
    X(42, unztell64)                                                                                                   \
    X(43, zipClose)                                                                                                    \
    X(44, zipCloseFileInZip)                                                                                           \
    X(45, zipCloseFileInZipRaw)                                                                                        \
    X(46, zipCloseFileInZipRaw64)                                                                                      \
    X(47, zipOpen)                                                                                                     \
    X(48, zipOpen2)                                                                                                    \
    X(49, zipOpen2_64)                                                                                                 \
    X(50, zipOpen3)                                                                                                    \
    X(51, zipOpen64)                                                                                                   \
    X(52, zipOpenNewFileInZip)                                                                                         \
    X(53, zipOpenNewFileInZip2)                                                                                        \
    X(54, zipOpenNewFileInZip2_64)                                                                                     \
    X(55, zipOpenNewFileInZip3)                                                                                        \
    X(56, zipOpenNewFileInZip3_64)                                                                                     \
    X(57, zipOpenNewFileInZip4)                                                                                        \
    X(58, zipOpenNewFileInZip4_64)                                                                                     \
    X(59, zipOpenNewFileInZip64)                                                                                       \
    X(60, zipRemoveExtraInfoBlock)                                                                                     \
    X(61, zipWriteInFileInZip)

namespace {

#define RM_ZIP_NAME(index, name) #name,
constexpr std::array zipNames{RM_ZIP_FUNCTIONS(RM_ZIP_NAME)};
#undef RM_ZIP_NAME

#define RM_ZIP_INDEX(index, name) index,
constexpr std::array zipIndices{RM_ZIP_FUNCTIONS(RM_ZIP_INDEX)};
#undef RM_ZIP_INDEX

constexpr bool numberedInOrder()
{
    for (std::size_t i = 0; i < zipIndices.size(); ++i)
        if (zipIndices[i] != static_cast<int>(i))
            return false;
    return true;
}
static_assert(numberedInOrder(), "the routed functions are numbered 0, 1, 2, ... in their order");

constexpr const char* minizipName = "libminizip.so.1";
constexpr const char* quazipName = "libquazip1-qt6.so.1";

// The libraries whose calls go to minizip: minizip itself and the mesh library.
bool callsMinizip(std::string_view object)
{
    const auto slash = object.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? object : object.substr(slash + 1);
    return file.rfind("libminizip.so", 0) == 0 || file.rfind("libassimp.so", 0) == 0;
}

struct Routes
{
    std::array<void*, zipNames.size()> minizip{};
    std::array<void*, zipNames.size()> quazip{};
    // The code of the libraries whose calls go to minizip.
    struct Range
    {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
    };
    std::array<Range, 16> minizipCallers{};
    std::size_t minizipCallerCount = 0;

    bool fromMinizipSide(std::uintptr_t address) const
    {
        for (std::size_t i = 0; i < minizipCallerCount; ++i)
            if (address >= minizipCallers[i].begin && address < minizipCallers[i].end)
                return true;
        return false;
    }
};

Routes findRoutes()
{
    Routes routes;
    // Both are loaded with the program when at all; neither is loaded here.
    void* minizip = ::dlopen(minizipName, RTLD_NOW | RTLD_NOLOAD);
    void* quazip = ::dlopen(quazipName, RTLD_NOW | RTLD_NOLOAD);
    for (std::size_t i = 0; i < zipNames.size(); ++i) {
        // A handle's lookup starts at its own library, not at this program's definitions.
        routes.minizip[i] = minizip ? ::dlsym(minizip, zipNames[i]) : nullptr;
        routes.quazip[i] = quazip ? ::dlsym(quazip, zipNames[i]) : nullptr;
    }
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& found = *static_cast<Routes*>(data);
            if (!info->dlpi_name || !callsMinizip(info->dlpi_name))
                return 0;
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0
                    || found.minizipCallerCount == found.minizipCallers.size())
                    continue;
                const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
                found.minizipCallers[found.minizipCallerCount++] = {begin, begin + segment.p_memsz};
            }
            return 0;
        },
        &routes);
    // The handles stay open: the libraries stay loaded with the program anyway.
    return routes;
}

const Routes& routes()
{
    static const Routes found = findRoutes();
    return found;
}

} // namespace

// Where the call of routed function `index` made from `returnAddress` goes on to.
extern "C" __attribute__((visibility("hidden"))) void* rm_zip_route(unsigned index, const void* returnAddress)
{
    const Routes& found = routes();
    if (index < zipNames.size()) {
        void* minizip = found.minizip[index];
        void* quazip = found.quazip[index];
        const bool toMinizip = found.fromMinizipSide(reinterpret_cast<std::uintptr_t>(returnAddress));
        if (void* target = toMinizip ? (minizip ? minizip : quazip) : (quazip ? quazip : minizip))
            return target;
    }
    // Called by a library that is not loaded: nothing sensible can follow.
    std::fprintf(stderr, "rigwright: no zip library defines %s\n", index < zipNames.size() ? zipNames[index] : "?");
    std::abort();
}

// Each routed name: the function's place in the tables, then the common part, which keeps the
// arguments (six in registers, the rest on the stack, none of them floating-point) and the
// return address, asks rm_zip_route and jumps on.
#define RM_ZIP_STUB(index, name) "rm_zip_stub " #name ", " #index "\n"
asm(R"(
    .pushsection .text
    .p2align 4
    .type rm_zip_dispatch, @function
rm_zip_dispatch:
    .cfi_startproc
    push %rdi
    .cfi_adjust_cfa_offset 8
    push %rsi
    .cfi_adjust_cfa_offset 8
    push %rdx
    .cfi_adjust_cfa_offset 8
    push %rcx
    .cfi_adjust_cfa_offset 8
    push %r8
    .cfi_adjust_cfa_offset 8
    push %r9
    .cfi_adjust_cfa_offset 8
    sub $8, %rsp
    .cfi_adjust_cfa_offset 8
    mov %eax, %edi
    mov 56(%rsp), %rsi
    call rm_zip_route
    add $8, %rsp
    .cfi_adjust_cfa_offset -8
    pop %r9
    .cfi_adjust_cfa_offset -8
    pop %r8
    .cfi_adjust_cfa_offset -8
    pop %rcx
    .cfi_adjust_cfa_offset -8
    pop %rdx
    .cfi_adjust_cfa_offset -8
    pop %rsi
    .cfi_adjust_cfa_offset -8
    pop %rdi
    .cfi_adjust_cfa_offset -8
    jmp *%rax
    .cfi_endproc
    .size rm_zip_dispatch, .-rm_zip_dispatch

    .macro rm_zip_stub name, index
    .globl \name
    .type \name, @function
    .p2align 4
\name:
    .cfi_startproc
    endbr64
    mov $\index, %eax
    jmp rm_zip_dispatch
    .cfi_endproc
    .size \name, .-\name
    .endm
)" RM_ZIP_FUNCTIONS(RM_ZIP_STUB) R"(
    .purgem rm_zip_stub
    .popsection
)");
#undef RM_ZIP_STUB

namespace rm::detail {

const std::vector<std::string>& routedZipFunctions()
{
    static const std::vector<std::string> names(zipNames.begin(), zipNames.end());
    return names;
}

ZipRoute zipRoute(const std::string& function)
{
    ZipRoute route;
    const auto library = [](const void* target) {
        Dl_info info{};
        if (!target || ::dladdr(target, &info) == 0 || !info.dli_fname)
            return std::string();
        const std::string_view path(info.dli_fname);
        const auto slash = path.rfind('/');
        return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    };
    // A call from within the mesh library, and one from here.
    void* meshLibrary = ::dlopen("libassimp.so.5", RTLD_NOW | RTLD_NOLOAD);
    const void* inMeshLibrary = meshLibrary ? ::dlsym(meshLibrary, "aiGetErrorString") : nullptr;
    for (std::size_t i = 0; i < zipNames.size(); ++i) {
        if (function != zipNames[i])
            continue;
        const Routes& found = routes();
        if (!found.minizip[i] && !found.quazip[i])
            break;
        if (inMeshLibrary)
            route.forMeshLibrary = library(rm_zip_route(static_cast<unsigned>(i), inMeshLibrary));
        route.forOthers = library(rm_zip_route(static_cast<unsigned>(i), reinterpret_cast<const void*>(&zipRoute)));
    }
    if (meshLibrary)
        ::dlclose(meshLibrary);
    return route;
}

void* minizipFunction(const char* name)
{
    for (std::size_t i = 0; i < zipNames.size(); ++i)
        if (std::strcmp(name, zipNames[i]) == 0)
            return routes().minizip[i];
    return nullptr;
}

} // namespace rm::detail
