// The exports: each runs the library's trainer and turns any failure into
// a result and a text for TrainerLastError; nothing is thrown to the caller.
#include "PLTrainer.h"

#include "PLTrainerCore.h"

#include <QString>

#include <exception>
#include <string>

namespace {

std::u16string& LastError()
{
    static std::u16string text;
    return text;
}

template <class F>
bool Guard(F&& body) noexcept
{
    try {
        LastError().clear();
        body();
        return true;
    } catch (const std::exception& e) {
        try {
            LastError() = QString::fromUtf8(e.what()).toStdU16String();
        } catch (...) {
        }
    } catch (...) {
        try {
            LastError() = u"Unknown error";
        } catch (...) {
        }
    }
    return false;
}

} // namespace

extern "C" {

int32_t ShowTrainer(int32_t topmost)
{
    return Guard([&] { pl::trainer::LibraryTrainer().ShowTrainer(topmost); }) ? 1 : 0;
}

int32_t ShowWarning(int32_t code, const char16_t* message)
{
    bool checked = true;
    const bool shown = Guard([&] {
        const QString text = message ? QString::fromUtf16(message) : QString();
        checked = pl::trainer::LibraryTrainer().ShowWarning(code, text);
    });
    if (!shown)
        return -1;
    return checked ? 1 : 0;
}

void TerminateTrainer(void)
{
    Guard([] { pl::trainer::LibraryTrainer().TerminateTrainer(true); });
}

const char16_t* TrainerLastError(void) { return LastError().c_str(); }

} // extern "C"
