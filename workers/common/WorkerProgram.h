#pragma once

// The main block of a hidden worker program: the settings start-up, one
// instance per class, and a message loop that ends on a quit request to the
// class or on SIGTERM.

#include "eventloop/EventLoop.h"

#include <functional>
#include <memory>
#include <string>

namespace pl::workers {

// The never-shown form of a worker: it lives from its creation, after the
// class is taken, until the loop ends, and adds its timers to the loop.
class THiddenForm {
public:
    virtual ~THiddenForm() = default;
};

using FormFactory = std::function<std::unique_ptr<THiddenForm>(platform::EventLoop&)>;

// Runs the settings start-up, takes the class `className` (captioned
// `caption`) and, when no other process holds it, creates the form and runs
// the loop until a quit request or SIGTERM. Returns the exit status: 0 after
// a normal end and when another instance already runs, 1 when the settings
// or the class could not be set up.
int RunHiddenProgram(const std::string& className, const std::string& caption,
                     const FormFactory& createForm);

} // namespace pl::workers
