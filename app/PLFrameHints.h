#pragma once

// The tips ribbon at the bottom of the main window: one usage tip at a time
// from "hints.txt" in the program folder, buttons to page through them and a
// check box that hides the ribbon for good ("ShowHints" false).

#include <QFrame>
#include <QStringList>

class QCheckBox;
class QLabel;
class QToolButton;

namespace pl::app {

class TFrameHints : public QFrame {
    Q_OBJECT
public:
    static constexpr int RibbonHeight = 17;

    explicit TFrameHints(QWidget* parent = nullptr);

    // Reads the tips, one per line, and shows the first. A file that cannot
    // be read leaves the ribbon as it was.
    void LoadHints();
    // Shows tip i when there is one; the buttons follow.
    void ShowTip(int i);

    const QStringList& Tips() const { return tips_; }
    int Current() const { return current_; }

    // The tips of a file's bytes: UTF-8, every line in order (empty ones
    // too), a CR before the line end dropped, no line after a final line end.
    static QStringList ParseHints(const QByteArray& bytes);

private:
    void SpeedButtonBackClick();
    void SpeedButtonForwardClick();
    void CheckBoxRibbonCloseClick();

    QCheckBox* checkBoxRibbonClose_;
    QLabel* labelTip_;
    QToolButton* speedButtonBack_;
    QToolButton* speedButtonForward_;
    QStringList tips_;
    int current_ = 0;
};

} // namespace pl::app
