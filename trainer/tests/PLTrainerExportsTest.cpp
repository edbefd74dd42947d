// The built library through its exports, loaded as the tray program loads
// it; the library's windows live in this test's application.
#include "PLTrainer.h"

#include "QtTestSupport.h"
#include "TempDir.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <set>
#include <sstream>
#include <string>

namespace {

// The four exports typed from the header's own declarations. Each is looked up by name with dlsym,
// which gives null for a name the library does not export.
struct Exports {
    decltype(&::ShowTrainer) showTrainer;
    decltype(&::ShowWarning) showWarning;
    decltype(&::TerminateTrainer) terminateTrainer;
    decltype(&::TrainerLastError) lastError;
};

const Exports& library()
{
    // Loaded once per test process. RTLD_NOW makes unresolved symbols fail the load instead of the
    // first call, and the handle is never closed, so every test uses the same loaded library.
    static const Exports exports = [] {
        void* handle = ::dlopen(PL_TRAINER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        // A throw leaves the static uninitialised, so the next call to library() tries the load
        // again.
        if (!handle)
            throw std::runtime_error(::dlerror());
        return Exports{reinterpret_cast<decltype(&::ShowTrainer)>(::dlsym(handle, "ShowTrainer")),
                       reinterpret_cast<decltype(&::ShowWarning)>(::dlsym(handle, "ShowWarning")),
                       reinterpret_cast<decltype(&::TerminateTrainer)>(::dlsym(handle, "TerminateTrainer")),
                       reinterpret_cast<decltype(&::TrainerLastError)>(::dlsym(handle, "TrainerLastError"))};
    }();
    return exports;
}

// Deferred deletions are flushed first, so that a window already scheduled for deletion no longer
// counts.
int openWindows(const char* name)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        count += w->objectName() == name && w->isVisible();
    return count;
}

TEST(TrainerExports, OnlyTheFourFunctionsAreExported)
{
    // The linker leaves a few standard-library template statics in the
    // dynamic symbol table as local symbols, which nothing can bind to;
    // the exports are the global ones.
    FILE* pipe = ::popen("nm -D --defined-only --extern-only " PL_TRAINER_LIBRARY, "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::istringstream line(buffer);
        std::string address, type, name;
        // Each nm line holds an address, a type letter and a name, and only the name is kept.
        line >> address >> type >> name;
        names.insert(name);
    }
    // A status other than 0 means nm itself failed, for example on a missing library, and the name
    // set is not trusted.
    ASSERT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(names, (std::set<std::string>{"ShowTrainer", "ShowWarning", "TerminateTrainer", "TrainerLastError"}));
}

TEST(TrainerExports, ShowAndCloseThroughTheExports)
{
    pltest::TempHome home;
    const Exports& lib = library();
    ASSERT_EQ(lib.showTrainer(0), 1);
    EXPECT_EQ(std::u16string(lib.lastError()), u"");
    EXPECT_EQ(lib.showTrainer(0), 1); // already open
    EXPECT_EQ(openWindows("frmTrainer"), 1);

    // The warning takes the trainer window's place instead of opening beside it.
    EXPECT_EQ(lib.showWarning(16, u"Scan was too slow"), 1);
    EXPECT_EQ(openWindows("frmTrainer"), 0);
    EXPECT_EQ(openWindows("frmWarning"), 1);
    // A second warning, here with a null text, replaces the first rather than adding a window.
    EXPECT_EQ(lib.showWarning(19, nullptr), 1);
    EXPECT_EQ(openWindows("frmWarning"), 1);

    lib.terminateTrainer();
    EXPECT_EQ(openWindows("frmWarning"), 0);
    // A second terminate, with nothing left open, must also pass without trouble.
    lib.terminateTrainer();
}

TEST(TrainerExports, FailuresAreResultsWithATextUntilTheNextCall)
{
    pltest::TempHome home;
    const Exports& lib = library();
    // Codes 0, 1 and 20 are each refused with -1 and the same error text, and no warning window
    // opens.
    for (int code : {0, 1, 20}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(lib.showWarning(code, u"x"), -1);
        EXPECT_EQ(std::u16string(lib.lastError()), u"Failed to load ");
        EXPECT_EQ(openWindows("frmWarning"), 0);
    }
    lib.terminateTrainer();
    // The next call to an export clears the text, here a terminate.
    EXPECT_EQ(std::u16string(lib.lastError()), u"");
}

} // namespace
