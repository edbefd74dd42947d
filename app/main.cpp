// penlyn, the tray program.
#include "PLApplication.h"
#include "PLSettings.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    try {
        pl::InitializeSettings();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "penlyn: %s\n", e.what());
        return 1;
    }
    int result = 0;
    {
        pl::app::TPLApplication application(argc, argv);
        if (!application.TerminateRequested())
            result = application.exec();
    }
    pl::FinalizeSettings();
    return result;
}
