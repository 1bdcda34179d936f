#include "rm/io/archive_formats_p.h"

#include <array>
#include <string_view>

namespace rm::detail {

bool readerOpensArchive(const std::string& filename)
{
    const auto dot = filename.rfind('.');
    const auto slash = filename.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string extension = filename.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    static constexpr std::array<std::string_view, 4> archives{"ifczip", "3mf", "zae", "pk3"};
    for (const std::string_view archive : archives)
        if (extension == archive)
            return true;
    return false;
}

} // namespace rm::detail
