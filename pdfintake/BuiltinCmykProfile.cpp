#include "BuiltinCmykProfile.h"

// The profile's bytes, taken in whole by the assembler from the file that
// PL_CMYK_PROFILE_FILE names.
#define PL_STRINGIFY_(x) #x
#define PL_STRINGIFY(x) PL_STRINGIFY_(x)
asm(".pushsection .rodata\n"
    ".balign 16\n"
    ".hidden pl_cmyk_profile_begin\n"
    "pl_cmyk_profile_begin:\n"
    ".incbin \"" PL_STRINGIFY(PL_CMYK_PROFILE_FILE) "\"\n"
                                                    ".hidden pl_cmyk_profile_end\n"
                                                    "pl_cmyk_profile_end:\n"
                                                    ".popsection\n");

extern "C" const std::uint8_t pl_cmyk_profile_begin[];
extern "C" const std::uint8_t pl_cmyk_profile_end[];

namespace PdfIntake {

std::span<const std::uint8_t> GetBuiltinCmykProfile()
{
    return { pl_cmyk_profile_begin, pl_cmyk_profile_end };
}

} // namespace PdfIntake
