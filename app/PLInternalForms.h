#pragma once

// The base of the program's own forms.

#include "PLUtilFunctions.h"

#include <QMainWindow>

namespace pl::app {

class TPLBasicForm : public QMainWindow {
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;

    // An operation the form family reserves; no form implements it and
    // nothing calls it, so a call is an error.
    virtual void Reserved() { throw EPLError("Abstract Error"); }
};

} // namespace pl::app
