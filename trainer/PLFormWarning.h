#pragma once

// The warning's window: the message above the warning movie, and the check
// box that turns the animations on or off for later warnings.

#include "TrainerForm.h"

#include <memory>

class QCheckBox;
class QFrame;
class QLabel;

namespace pl {
class TSettings;
}

namespace pl::trainer {

class TfrmWarning : public TTrainerForm {
    Q_OBJECT
public:
    TfrmWarning();
    ~TfrmWarning() override;

    QFrame* pnlMessage = nullptr;
    QLabel* lblWarning = nullptr;
    QFrame* pnlPlayer = nullptr;
    QFrame* pnlBottom = nullptr;
    QCheckBox* cbShowAsBaloon = nullptr;

    // The window's own settings, made when the warning is shown.
    std::unique_ptr<TSettings> settings;

    void cbShowAsBaloonClick();
};

} // namespace pl::trainer
