/*
 * Turns UTF-16 text into a sequence of keys and characters and types it into the focus window
 * through the platform layer. SendTextWide checks for a focus window first. PostWideChars converts
 * the text and types it, answering true without typing when nothing is left. SendTextToApplication
 * drops the answer.
 */
#include "LinkSendKeys.h"

#include "keyinput/KeyInput.h"

namespace pl::app {

std::u32string WideCharsToKeys(std::u16string_view text)
{
    std::u32string keys;
    keys.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == 8 || unit == 9 || unit == 13) {
            keys.push_back(unit);
        } else if (unit == 10) {
            // CR LF types one Return, because the CR has already pushed 13.
            if (i == 0 || text[i - 1] != 13)
                keys.push_back(platform::KeyReturn);
        } else if (unit < 0x20 || unit == 0x7f) {
            // Other controls have no key to type them with.
        } else if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00
                   && text[i + 1] < 0xE000) {
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            keys.push_back(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            keys.push_back(0xFFFD);
        } else {
            keys.push_back(unit);
        }
    }
    return keys;
}

bool SendTextWide(const std::u16string& text)
{
    if (!platform::HasFocusWindow())
        return false;
    return PostWideChars(text);
}

bool PostWideChars(const std::u16string& text)
{
    const auto keys = WideCharsToKeys(text);
    if (keys.empty())
        return true;
    return platform::TypeKeys(keys);
}

void SendTextToApplication(const std::u16string& text)
{
    SendTextWide(text);
}

} // namespace pl::app
