#include "WorkerProgram.h"

#include "PLSettings.h"
#include "instances/Instances.h"

#include <cstdio>
#include <exception>

namespace pl::workers {

int RunHiddenProgram(const std::string& className, const std::string& caption,
                     const FormFactory& createForm)
{
    try {
        // First, so that SIGTERM is taken (and waits for the loop) from the
        // start, also while the form's start-up runs.
        platform::EventLoop loop;
        InitializeSettings();
        const auto instance = platform::InstanceLock::acquire(className, caption);
        if (!instance) {
            FinalizeSettings();
            return 0;
        }
        loop.quitOn(*instance);
        auto form = createForm(loop);
        loop.run();
        form.reset();
        FinalizeSettings();
        return 0;
    } catch (const std::exception& e) {
        // Nothing else can report it: there is no log without settings.
        std::fprintf(stderr, "%s: %s\n", className.c_str(), e.what());
        return 1;
    }
}

} // namespace pl::workers
