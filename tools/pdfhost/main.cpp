// pdfhost: the PDF plug-in driven as the OCR engine drives it.
#include "PdfHost.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// The table is searched by name, and the usage text is printed from it in this order.
const pdfhost::Command kCommands[] = {
    {"info", "info FILE", &pdfhost::InfoCommand},
    {"render", "render FILE DPI grey|colour OUT-PREFIX [PAGE]", &pdfhost::RenderCommand},
    {"text", "text FILE [PAGE]", &pdfhost::TextCommand},
};

int usage(const char* message)
{
    if (message != nullptr)
        std::fprintf(stderr, "pdfhost: %s\n", message);
    std::fprintf(stderr, "usage:\n");
    for (const pdfhost::Command& command : kCommands)
        std::fprintf(stderr, "  pdfhost %s\n", command.usage);
    // Status 2 marks a wrong command line, kept apart from 1, which marks a failure while running.
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage(nullptr);
    for (const pdfhost::Command& command : kCommands) {
        if (std::strcmp(argv[1], command.name) != 0)
            continue;
        // A usage error prints its message and the whole usage list; any other std::exception
        // prints only its message and exits with 1.
        try {
            return command.run(std::vector<std::string>(argv + 2, argv + argc));
        } catch (const pdfhost::UsageError& error) {
            return usage(error.message.c_str());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "pdfhost: %s\n", error.what());
            return 1;
        }
    }
    // Reached only when no command name matched argv[1].
    return usage((std::string("unknown command ") + argv[1]).c_str());
}
