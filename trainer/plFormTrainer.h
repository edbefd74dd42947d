#pragma once

// The tutorial's window: the training movie filling a sizeable window with
// a close box only and its own taskbar entry.

#include "TrainerForm.h"

class QFrame;

namespace pl::trainer {

class TfrmTrainer : public TTrainerForm {
    Q_OBJECT
public:
    TfrmTrainer();

    QFrame* pnlFlashPlaer = nullptr;
};

} // namespace pl::trainer
