#pragma once

// The key injector of an X11 session: key presses sent through the XTest
// extension on a connection of its own.
//
// A character is typed with the key that gives it in the active group of the
// keyboard layout, at the plain or the Shift level, as the focus window will
// see it with the modifiers locked at the time (Caps Lock is taken into
// account and never touched). Dead keys are never pressed for a character.
// Every other character goes through spare keycodes (those without symbols):
// the ones a call needs are bound in one keymap change, two characters per
// keycode, and given back after `restoreDelay`. A keycode is never rebound
// while keys typed with it may still be unread, because the receiving
// program turns a key into a character with the keymap it holds when it
// reads the key, not the one of the moment it was pressed; a call needing
// more characters than the spare keycodes hold is therefore typed in parts,
// with a pause of `restoreDelay` before keycodes are reused.

#include "keyinput/KeyInjectorBackend.h"

#include <chrono>
#include <memory>
#include <string>

namespace pl::platform {

class XTestKeyInjector : public KeyInjectorBackend {
public:
    // `display` empty: $DISPLAY. The connection is opened on first use and
    // again after a failure, so a display that appears later is used.
    explicit XTestKeyInjector(std::string display = {},
                              std::chrono::milliseconds restoreDelay = std::chrono::milliseconds(500));
    // Gives back the bound keycodes (waiting out the delay first).
    ~XTestKeyInjector() override;
    XTestKeyInjector(const XTestKeyInjector&) = delete;
    XTestKeyInjector& operator=(const XTestKeyInjector&) = delete;

    bool HasFocusWindow() override;
    bool TypeKeys(std::u32string_view run) override;
    bool PressPasteChord() override;

    // How many keymap changes this injector has made (bindings and
    // restores), for tests and the benchmark.
    int KeymapChanges() const;
    // Gives back the bound keycodes now, after waiting out the delay.
    void RestoreKeymap();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace pl::platform
