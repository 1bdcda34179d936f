#pragma once

#include <clocale>
#include <locale.h>

namespace rm::detail {

// Switches the calling thread to the "C" locale for as long as it lives, so that the mesh
// library's readers and writers that go through printf and strtod use a decimal point whatever
// the user's locale is. Per thread: other threads keep formatting numbers as before.
class ScopedClassicLocale
{
public:
    ScopedClassicLocale()
        : classic_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))),
          previous_(classic_ ? uselocale(classic_) : static_cast<locale_t>(nullptr))
    {}

    ~ScopedClassicLocale()
    {
        if (classic_) {
            uselocale(previous_);
            freelocale(classic_);
        }
    }

    ScopedClassicLocale(const ScopedClassicLocale&) = delete;
    ScopedClassicLocale& operator=(const ScopedClassicLocale&) = delete;

private:
    locale_t classic_;
    locale_t previous_;
};

} // namespace rm::detail
