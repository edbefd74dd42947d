#include "keyinput/XTestKeyInjector.h"

#include "keyinput/KeyInput.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace pl::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Xlib reports protocol errors and a broken connection to handlers of the
// whole process, whose defaults end the process. While an injector talks to
// its server it takes the errors of its own connection; those of other
// connections go on to the handlers that were there before. A broken
// connection then goes on to the connection's exit handler, which marks it
// lost instead of ending the program.
std::mutex errorMutex;
Display* trappedDisplay = nullptr;
bool trappedError = false;
XErrorHandler previousHandler = nullptr;
XIOErrorHandler previousIOHandler = nullptr;

int trapHandler(Display* display, XErrorEvent* event)
{
    if (display == trappedDisplay) {
        trappedError = true;
        return 0;
    }
    return previousHandler ? previousHandler(display, event) : 0;
}

int trapIOHandler(Display* display)
{
    if (display == trappedDisplay)
        return 0;
    return previousIOHandler ? previousIOHandler(display) : 0;
}

class ErrorTrap {
public:
    ErrorTrap(Display* display, const std::atomic<bool>& lost) : lock_(errorMutex), lost_(lost)
    {
        trappedDisplay = display;
        trappedError = false;
        previousHandler = XSetErrorHandler(trapHandler);
        previousIOHandler = XSetIOErrorHandler(trapIOHandler);
    }
    ~ErrorTrap()
    {
        if (trappedDisplay && !lost_)
            XSync(trappedDisplay, False);
        XSetErrorHandler(previousHandler);
        XSetIOErrorHandler(previousIOHandler);
        trappedDisplay = nullptr;
    }
    // Closes the connection. One that broke is only let go: Xlib would wait
    // forever for it to flush.
    void close()
    {
        if (!lost_)
            XSync(trappedDisplay, False);
        if (lost_)
            ::close(ConnectionNumber(trappedDisplay));
        else
            XCloseDisplay(trappedDisplay);
        trappedDisplay = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Whether a request since the trap was set (or last asked) failed.
    bool failed()
    {
        if (!lost_)
            XSync(trappedDisplay, False);
        const bool result = trappedError || lost_;
        trappedError = false;
        return result;
    }

private:
    std::unique_lock<std::mutex> lock_;
    const std::atomic<bool>& lost_;
};

// The keyboard as the focus window will read it: the key map of the server,
// the active group and the locked modifiers.
struct Keymap {
    XkbDescPtr xkb = nullptr;
    int group = 0;
    unsigned mods = 0;

    Keymap() = default;
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;
    ~Keymap()
    {
        if (xkb)
            XkbFreeKeyboard(xkb, 0, True);
    }
};

bool isDeadKey(KeySym sym) { return sym >= XK_dead_grave && sym <= 0xfe93; }

bool isKeypad(KeySym sym) { return sym >= XK_KP_Space && sym <= XK_KP_Equal; }

// The group a key uses when `group` is active; -1 for a key without groups.
int keyGroup(XkbDescPtr xkb, int code, int group)
{
    const int groups = XkbKeyNumGroups(xkb, code);
    if (groups == 0)
        return -1;
    if (group < groups)
        return group;
    const unsigned info = XkbKeyGroupInfo(xkb, code);
    switch (XkbOutOfRangeGroupAction(info)) {
    case XkbClampIntoRange:
        return groups - 1;
    case XkbRedirectIntoRange: {
        const int target = XkbOutOfRangeGroupNumber(info);
        return target < groups ? target : 0;
    }
    default:
        return group % groups;
    }
}

// The keysym a client reads for `code` pressed with `mods` in `group`: the
// level the key's type gives those modifiers, and the capital form when Caps
// Lock is on and the type does not use it up (the rule of the XKB clients,
// Xlib and libxkbcommon alike).
KeySym keySymFor(XkbDescPtr xkb, int code, int group, unsigned mods, bool capsTransform = true)
{
    const int g = keyGroup(xkb, code, group);
    if (g < 0)
        return NoSymbol;
    const XkbKeyTypePtr type = XkbKeyKeyType(xkb, code, g);
    int level = 0;
    unsigned preserve = 0;
    for (int i = 0; i < type->map_count; ++i) {
        const XkbKTMapEntryRec& entry = type->map[i];
        if (entry.active && (mods & type->mods.mask) == entry.mods.mask) {
            level = entry.level;
            if (type->preserve)
                preserve = type->preserve[i].mask;
            break;
        }
    }
    if (level >= type->num_levels || level >= XkbKeyGroupWidth(xkb, code, g))
        return NoSymbol;
    KeySym sym = XkbKeySymEntry(xkb, code, level, g);
    const unsigned consumed = type->mods.mask & ~preserve;
    if (capsTransform && (mods & LockMask) && !(consumed & LockMask))
        sym = xkb_keysym_to_upper(static_cast<xkb_keysym_t>(sym));
    return sym;
}

// The printable character a keysym stands for, or 0.
char32_t charOf(KeySym sym)
{
    if (sym == NoSymbol || isDeadKey(sym))
        return 0;
    const char32_t c = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym));
    if (c < 0x20 || (c >= 0x7f && c < 0xa0))
        return 0;
    return c;
}

bool hasSymbols(XkbDescPtr xkb, int code)
{
    const int count = XkbKeyNumSyms(xkb, code);
    const KeySym* syms = XkbKeySymsPtr(xkb, code);
    for (int i = 0; i < count; ++i)
        if (syms[i] != NoSymbol)
            return true;
    return false;
}

struct KeyChoice {
    KeyCode code = 0;
    bool shift = false;
};

// One key press of a run: a key with or without Shift.
struct Stroke {
    KeyCode code;
    bool shift;
};

// Whether this thread is inside a call of the injector that holds its lock.
// Xlib ends the program with exit() when a connection breaks while it is
// being opened, so the injector may be destroyed by exit() from inside such
// a call.
thread_local bool t_insideCall = false;

struct InsideCall {
    InsideCall() { t_insideCall = true; }
    ~InsideCall() { t_insideCall = false; }
    InsideCall(const InsideCall&) = delete;
    InsideCall& operator=(const InsideCall&) = delete;
};

} // namespace

class XTestKeyInjector::Impl {
public:
    Impl(std::string display, std::chrono::milliseconds delay)
        : displayName_(std::move(display)), delay_(delay), restorer_([this] { restorerLoop(); })
    {
    }

    ~Impl()
    {
        restore(true);
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        restorer_.join();
        if (display_) {
            ErrorTrap trap(display_, lost_);
            trap.close();
        }
    }

    // Whether this thread is inside one of the injector's own calls, or is
    // its restorer: then exit() is ending the program from inside Xlib.
    bool calledFromWithin() const
    {
        return t_insideCall || std::this_thread::get_id() == restorer_.get_id();
    }

    bool hasFocusWindow()
    {
        std::lock_guard lock(mutex_);
        InsideCall inside;
        if (!connect())
            return false;
        ErrorTrap trap(display_, lost_);
        return focusWindow();
    }

    bool typeKeys(std::u32string_view run);
    bool pressPasteChord();
    void restore(bool wait);
    int changes() const { return changes_; }

private:
    // A keycode bound to two characters by this injector, and when a key
    // typed with it was last sent.
    struct Binding {
        std::array<KeySym, 2> syms{};
        Clock::time_point lastUse{};
    };

    bool connect();
    bool prepare(std::optional<ErrorTrap>& trap, Keymap& keymap);
    bool focusWindow();
    bool readKeymap(Keymap& keymap);
    void forgetReplacedBindings(const Keymap& keymap);
    std::unordered_map<char32_t, KeyChoice> layoutTable(const Keymap& keymap) const;
    KeyCode findKey(const Keymap& keymap, std::initializer_list<KeySym> syms) const;
    std::vector<int> freeKeys(const Keymap& keymap) const;
    std::vector<int> reclaimableKeys(const std::set<int>& busy, Clock::time_point now) const;
    bool applyChange(Keymap& keymap, const std::vector<std::pair<int, std::array<KeySym, 2>>>& bind,
                     const std::vector<int>& clear, ErrorTrap& trap);
    std::optional<KeyChoice> boundChoice(const Keymap& keymap, char32_t c) const;
    Clock::time_point lastUse() const;
    Clock::time_point earliestUse() const;
    void drainEvents();
    void restorerLoop();

    std::string displayName_;
    std::chrono::milliseconds delay_;
    Display* display_ = nullptr;
    std::map<int, Binding> bound_;
    std::atomic<int> changes_{0};
    std::atomic<bool> lost_{false};
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread restorer_;
};

bool XTestKeyInjector::Impl::connect()
{
    if (display_ && lost_) {
        // The server went away: what was bound there went with it.
        ErrorTrap trap(display_, lost_);
        trap.close();
        display_ = nullptr;
        bound_.clear();
    }
    if (display_)
        return true;
    lost_ = false;
    display_ = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
    if (!display_)
        return false;
    // A broken connection must not end the program, as Xlib's default does:
    // the injector answers false and connects again on its next call.
    XSetIOErrorExitHandler(
        display_, [](Display*, void* self) { static_cast<Impl*>(self)->lost_ = true; }, this);
    int event = 0, error = 0, major = 0, minor = 0;
    int opcode = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)
        || !XkbQueryExtension(display_, &opcode, &event, &error, &xkbMajor, &xkbMinor)) {
        XCloseDisplay(display_);
        display_ = nullptr;
        return false;
    }
    return true;
}

bool XTestKeyInjector::Impl::focusWindow()
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return !lost_ && focus != None && focus != PointerRoot;
}

bool XTestKeyInjector::Impl::readKeymap(Keymap& keymap)
{
    keymap.xkb = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!keymap.xkb || lost_)
        return false;
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success)
        return false;
    keymap.group = state.group;
    keymap.mods = state.locked_mods;
    return true;
}

// A new keymap loaded by someone else (a layout switch) replaces the keys
// bound here: they are no longer ours to give back.
void XTestKeyInjector::Impl::forgetReplacedBindings(const Keymap& keymap)
{
    XkbDescPtr xkb = keymap.xkb;
    for (auto it = bound_.begin(); it != bound_.end();) {
        const int code = it->first;
        const bool ours = code >= xkb->min_key_code && code <= xkb->max_key_code
                          && XkbKeyNumGroups(xkb, code) == 1 && XkbKeyNumSyms(xkb, code) >= 2
                          && XkbKeySymsPtr(xkb, code)[0] == it->second.syms[0]
                          && XkbKeySymsPtr(xkb, code)[1] == it->second.syms[1];
        it = ours ? std::next(it) : bound_.erase(it);
    }
}

// Every character the layout gives at the plain or the Shift level of the
// active group (keys bound here left out), with the locked modifiers as they
// are. A key of the main block is preferred to one of the keypad, the plain
// level to the Shift level, a lower keycode to a higher one.
std::unordered_map<char32_t, KeyChoice> XTestKeyInjector::Impl::layoutTable(const Keymap& keymap) const
{
    std::unordered_map<char32_t, KeyChoice> table;
    std::unordered_map<char32_t, int> rank;
    XkbDescPtr xkb = keymap.xkb;
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        if (bound_.count(code))
            continue;
        for (const bool shift : {false, true}) {
            const KeySym sym = keySymFor(xkb, code, keymap.group, keymap.mods | (shift ? ShiftMask : 0));
            const char32_t c = charOf(sym);
            if (!c)
                continue;
            const int r = (isKeypad(sym) ? 2 : 0) + (shift ? 1 : 0);
            const auto found = rank.find(c);
            if (found == rank.end() || r < found->second) {
                rank[c] = r;
                table[c] = KeyChoice{static_cast<KeyCode>(code), shift};
            }
        }
    }
    return table;
}

// The first key whose plain level gives one of `syms` (Caps Lock aside).
KeyCode XTestKeyInjector::Impl::findKey(const Keymap& keymap, std::initializer_list<KeySym> syms) const
{
    XkbDescPtr xkb = keymap.xkb;
    for (const KeySym wanted : syms)
        for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code)
            if (keySymFor(xkb, code, keymap.group, keymap.mods & ~LockMask, false) == wanted)
                return static_cast<KeyCode>(code);
    return 0;
}

std::vector<int> XTestKeyInjector::Impl::freeKeys(const Keymap& keymap) const
{
    std::vector<int> keys;
    XkbDescPtr xkb = keymap.xkb;
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code)
        if (!bound_.count(code) && !hasSymbols(xkb, code))
            keys.push_back(code);
    return keys;
}

// Bound keys whose keys were sent long enough ago to be read, oldest first.
std::vector<int> XTestKeyInjector::Impl::reclaimableKeys(const std::set<int>& busy, Clock::time_point now) const
{
    std::vector<std::pair<Clock::time_point, int>> keys;
    for (const auto& [code, binding] : bound_)
        if (!busy.count(code) && binding.lastUse + delay_ <= now)
            keys.emplace_back(binding.lastUse, code);
    std::sort(keys.begin(), keys.end());
    std::vector<int> result;
    for (const auto& key : keys)
        result.push_back(key.second);
    return result;
}

Clock::time_point XTestKeyInjector::Impl::earliestUse() const
{
    Clock::time_point earliest = Clock::time_point::max();
    for (const auto& entry : bound_)
        earliest = std::min(earliest, entry.second.lastUse);
    return earliest;
}

Clock::time_point XTestKeyInjector::Impl::lastUse() const
{
    Clock::time_point latest{};
    for (const auto& entry : bound_)
        latest = std::max(latest, entry.second.lastUse);
    return latest;
}

// Binds and clears keys in one keymap change. A bound key gets the type
// whose two levels are chosen by Shift and Caps Lock together, so that Caps
// Lock never turns one of its characters into another one.
bool XTestKeyInjector::Impl::applyChange(Keymap& keymap,
                                         const std::vector<std::pair<int, std::array<KeySym, 2>>>& bind,
                                         const std::vector<int>& clear, ErrorTrap& trap)
{
    if (bind.empty() && clear.empty())
        return true;
    XkbDescPtr xkb = keymap.xkb;
    XkbMapChangesRec changes{};
    int low = xkb->max_key_code + 1;
    int high = xkb->min_key_code - 1;
    int types[XkbNumKbdGroups] = {XkbAlphabeticIndex, XkbAlphabeticIndex, XkbAlphabeticIndex,
                                  XkbAlphabeticIndex};
    for (const auto& [code, syms] : bind) {
        if (XkbChangeTypesOfKey(xkb, code, 1, XkbGroup1Mask, types, &changes) != Success)
            return false;
        KeySym* entry = XkbKeySymsPtr(xkb, code);
        entry[0] = syms[0];
        entry[1] = syms[1];
        low = std::min(low, code);
        high = std::max(high, code);
    }
    for (const int code : clear) {
        if (XkbChangeTypesOfKey(xkb, code, 0, XkbGroup1Mask, types, &changes) != Success)
            return false;
        low = std::min(low, code);
        high = std::max(high, code);
    }
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = static_cast<KeyCode>(low);
    changes.num_key_syms = static_cast<unsigned char>(high - low + 1);
    XkbChangeMap(display_, xkb, &changes);
    ++changes_;
    return !trap.failed();
}

// The key bound here that gives `c` with the locked modifiers of now.
std::optional<KeyChoice> XTestKeyInjector::Impl::boundChoice(const Keymap& keymap, char32_t c) const
{
    for (const auto& entry : bound_)
        for (const bool shift : {false, true})
            if (charOf(keySymFor(keymap.xkb, entry.first, 0, keymap.mods | (shift ? ShiftMask : 0))) == c)
                return KeyChoice{static_cast<KeyCode>(entry.first), shift};
    return std::nullopt;
}

// Connects, sees that a window has the focus and reads the keymap, the
// errors of the connection trapped until the caller is done.
bool XTestKeyInjector::Impl::prepare(std::optional<ErrorTrap>& trap, Keymap& keymap)
{
    if (!connect())
        return false;
    trap.emplace(display_, lost_);
    if (!focusWindow() || !readKeymap(keymap))
        return false;
    forgetReplacedBindings(keymap);
    return true;
}

void XTestKeyInjector::Impl::drainEvents()
{
    if (lost_)
        return;
    XEvent event;
    while (XPending(display_))
        XNextEvent(display_, &event);
}

bool XTestKeyInjector::Impl::typeKeys(std::u32string_view run)
{
    std::unique_lock lock(mutex_);
    InsideCall inside;
    std::optional<ErrorTrap> watch;
    Keymap keymap;
    if (!prepare(watch, keymap))
        return false;
    ErrorTrap& trap = *watch;
    const auto layout = layoutTable(keymap);
    const KeyCode shiftKey = findKey(keymap, {XK_Shift_L, XK_Shift_R});
    const KeyCode backSpace = findKey(keymap, {XK_BackSpace});
    const KeyCode tab = findKey(keymap, {XK_Tab});
    const KeyCode ret = findKey(keymap, {XK_Return, XK_KP_Enter});

    const auto boundCode = [this](char32_t c) -> int {
        const KeySym sym = xkb_utf32_to_keysym(c);
        for (const auto& [code, binding] : bound_)
            if (binding.syms[0] == sym || binding.syms[1] == sym)
                return code;
        return 0;
    };
    const auto isKey = [](char32_t c) { return c == KeyBackSpace || c == KeyTab || c == KeyReturn; };
    const auto isSkipped = [&](char32_t c) {
        return !isKey(c) && (c < 0x20 || c == 0x7f || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000));
    };

    bool complete = true;
    std::size_t pos = 0;
    while (pos < run.size()) {
        // Plan a part: as far as the characters missing from the layout fit
        // into free keycodes and bound ones that may be rebound.
        const auto now = Clock::now();
        const auto free = freeKeys(keymap);
        std::set<int> busy;
        std::vector<char32_t> missing;
        std::size_t end = pos;
        for (; end < run.size(); ++end) {
            const char32_t c = run[end];
            if (isKey(c) || isSkipped(c) || layout.count(c)
                || std::find(missing.begin(), missing.end(), c) != missing.end())
                continue;
            if (const int code = boundCode(c)) {
                busy.insert(code);
                // Using a bound key may take away a key counted on below.
                if ((missing.size() + 1) / 2 > free.size() + reclaimableKeys(busy, now).size()) {
                    busy.erase(code);
                    break;
                }
                continue;
            }
            if ((missing.size() + 2) / 2 > free.size() + reclaimableKeys(busy, now).size())
                break;
            missing.push_back(c);
        }
        if (end == pos) {
            // The next character needs a keycode and none may be rebound yet.
            if (bound_.empty() && free.empty()) {
                complete = false; // nowhere to bind it at all
                ++pos;
                continue;
            }
            // The lock stays held: the keymap read above must stay the
            // server's, so the restorer may not give keys back meanwhile.
            std::this_thread::sleep_until(earliestUse() + delay_);
            continue;
        }

        std::vector<std::pair<int, std::array<KeySym, 2>>> bind;
        std::vector<int> keys = free;
        for (const int code : reclaimableKeys(busy, now))
            keys.push_back(code);
        for (std::size_t i = 0; i < missing.size(); i += 2) {
            const KeySym first = xkb_utf32_to_keysym(missing[i]);
            const KeySym second = i + 1 < missing.size() ? xkb_utf32_to_keysym(missing[i + 1]) : first;
            bind.emplace_back(keys[i / 2], std::array<KeySym, 2>{first, second});
        }
        if (!applyChange(keymap, bind, {}, trap)) {
            complete = false;
            bind.clear();
        }
        for (const auto& [code, syms] : bind)
            bound_[code] = Binding{syms, now};

        std::vector<Stroke> strokes;
        for (std::size_t i = pos; i < end; ++i) {
            const char32_t c = run[i];
            if (isSkipped(c))
                continue;
            if (isKey(c)) {
                const KeyCode code = c == KeyBackSpace ? backSpace : c == KeyTab ? tab : ret;
                if (code)
                    strokes.push_back({code, false});
                else
                    complete = false;
                continue;
            }
            std::optional<KeyChoice> choice;
            if (const auto found = layout.find(c); found != layout.end())
                choice = found->second;
            else
                choice = boundChoice(keymap, c);
            if (!choice || (choice->shift && !shiftKey)) {
                complete = false;
                continue;
            }
            strokes.push_back({choice->code, choice->shift});
        }
        bool shiftDown = false;
        for (const Stroke& stroke : strokes) {
            if (stroke.shift != shiftDown) {
                XTestFakeKeyEvent(display_, shiftKey, stroke.shift, CurrentTime);
                shiftDown = stroke.shift;
            }
            XTestFakeKeyEvent(display_, stroke.code, True, CurrentTime);
            XTestFakeKeyEvent(display_, stroke.code, False, CurrentTime);
        }
        if (shiftDown)
            XTestFakeKeyEvent(display_, shiftKey, False, CurrentTime);
        if (trap.failed())
            complete = false;
        const auto sent = Clock::now();
        for (const Stroke& stroke : strokes)
            if (auto found = bound_.find(stroke.code); found != bound_.end())
                found->second.lastUse = sent;
        pos = end;
    }
    drainEvents();
    lock.unlock();
    wake_.notify_all();
    return complete;
}

bool XTestKeyInjector::Impl::pressPasteChord()
{
    std::unique_lock lock(mutex_);
    InsideCall inside;
    std::optional<ErrorTrap> watch;
    Keymap keymap;
    if (!prepare(watch, keymap))
        return false;
    ErrorTrap& trap = *watch;
    const KeyCode control = findKey(keymap, {XK_Control_L, XK_Control_R});
    if (!control)
        return false;
    KeyCode key = 0;
    // A layout key that gives "v" (Caps Lock aside: the chord is the same).
    XkbDescPtr xkb = keymap.xkb;
    for (int code = xkb->min_key_code; code <= xkb->max_key_code && !key; ++code)
        if (!bound_.count(code) && keySymFor(xkb, code, keymap.group, keymap.mods & ~LockMask, false) == XK_v)
            key = static_cast<KeyCode>(code);
    for (const auto& [code, binding] : bound_)
        if (!key && binding.syms[0] == XK_v)
            key = static_cast<KeyCode>(code);
    while (!key) {
        const auto now = Clock::now();
        auto keys = freeKeys(keymap);
        for (const int code : reclaimableKeys({}, now))
            keys.push_back(code);
        if (keys.empty()) {
            if (bound_.empty())
                return false;
            std::this_thread::sleep_until(earliestUse() + delay_);
            continue;
        }
        const std::array<KeySym, 2> syms{XK_v, XK_V};
        if (!applyChange(keymap, {{keys.front(), syms}}, {}, trap))
            return false;
        bound_[keys.front()] = Binding{syms, now};
        key = static_cast<KeyCode>(keys.front());
    }
    XTestFakeKeyEvent(display_, control, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    XTestFakeKeyEvent(display_, control, False, CurrentTime);
    const bool ok = !trap.failed();
    if (auto found = bound_.find(key); found != bound_.end())
        found->second.lastUse = Clock::now();
    drainEvents();
    lock.unlock();
    wake_.notify_all();
    return ok;
}

// Gives back every bound keycode in one change, once its keys may have been
// read; with `wait` false only when that time has come.
void XTestKeyInjector::Impl::restore(bool wait)
{
    std::unique_lock lock(mutex_);
    InsideCall inside;
    while (!bound_.empty()) {
        const auto ready = lastUse() + delay_;
        if (Clock::now() >= ready)
            break;
        if (!wait)
            return;
        lock.unlock();
        std::this_thread::sleep_until(ready);
        lock.lock();
    }
    if (bound_.empty() || !display_ || lost_)
        return;
    ErrorTrap trap(display_, lost_);
    Keymap keymap;
    if (readKeymap(keymap)) {
        forgetReplacedBindings(keymap);
        std::vector<int> clear;
        for (const auto& entry : bound_)
            clear.push_back(entry.first);
        applyChange(keymap, {}, clear, trap);
    }
    bound_.clear();
    drainEvents();
}

void XTestKeyInjector::Impl::restorerLoop()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (bound_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto ready = lastUse() + delay_;
        if (Clock::now() < ready) {
            wake_.wait_until(lock, ready);
            continue;
        }
        lock.unlock();
        restore(false);
        lock.lock();
    }
}

XTestKeyInjector::XTestKeyInjector(std::string display, std::chrono::milliseconds restoreDelay)
    : impl_(std::make_unique<Impl>(std::move(display), restoreDelay))
{
}

XTestKeyInjector::~XTestKeyInjector()
{
    if (impl_->calledFromWithin()) {
        // Destroyed by exit() from inside one of its own calls (Xlib ends
        // the program when a connection breaks while it is being opened):
        // this thread holds the lock and the restorer may wait on the
        // condition, so none of it can be destroyed; the server is gone
        // with what was bound there. It all ends with the process.
        (void)impl_.release();
    }
}

bool XTestKeyInjector::HasFocusWindow() { return impl_->hasFocusWindow(); }

bool XTestKeyInjector::TypeKeys(std::u32string_view run) { return impl_->typeKeys(run); }

bool XTestKeyInjector::PressPasteChord() { return impl_->pressPasteChord(); }

int XTestKeyInjector::KeymapChanges() const { return impl_->changes(); }

void XTestKeyInjector::RestoreKeymap() { impl_->restore(true); }

} // namespace pl::platform
