/*
 * Shows a ribbon frame, filled with the desktop's highlight colours, that displays one tip at a
 * time from a text file in the program folder. LoadHints reads the file and ParseHints splits its
 * bytes into lines. ShowTip puts one line in the label and enables the back and forward buttons
 * from its index. The button handlers move current_ by one through ShowTip, which ignores any
 * index outside the list. Clicking the tick box hides the frame and stores the setting as off.
 */
#include "PLFrameHints.h"

#include "PLApplication.h"
#include "PLConsts.h"
#include "PLSettings.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>

namespace pl::app {

TFrameHints::TFrameHints(QWidget* parent)
    : QFrame(parent),
      checkBoxRibbonClose_(new QCheckBox(QStringLiteral("Hide tips  |"), this)),
      labelTip_(new QLabel(QStringLiteral("For best results, please scan in one smooth motion, starting "
                                          "just before the beginning of the line"),
                           this)),
      speedButtonBack_(new QToolButton(this)),
      speedButtonForward_(new QToolButton(this))
{
    setObjectName(QStringLiteral("FrameHints"));
    setFixedHeight(RibbonHeight);
    // Qt's palette has no caption colours; the highlight is the desktop's
    // colour for an active title.
    QPalette colours = palette();
    // The Window role with setAutoFillBackground below is what fills the whole ribbon with the
    // highlight colour.
    colours.setColor(QPalette::Window, colours.color(QPalette::Active, QPalette::Highlight));
    colours.setColor(QPalette::WindowText, colours.color(QPalette::Active, QPalette::HighlightedText));
    colours.setColor(QPalette::ButtonText, colours.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(colours);
    setAutoFillBackground(true);

    checkBoxRibbonClose_->setObjectName(QStringLiteral("CheckBoxRibbonClose"));
    // The box starts ticked, so a click unticks it and fires the close handler, which ticks it
    // again.
    checkBoxRibbonClose_->setChecked(true);
    checkBoxRibbonClose_->setToolTip(QStringLiteral("Click here to close Tips ribbon"));
    labelTip_->setObjectName(QStringLiteral("LabelTip"));
    labelTip_->setTextFormat(Qt::PlainText);
    // The label is translucent so that the frame's highlight fill shows behind the tip text.
    labelTip_->setAttribute(Qt::WA_TranslucentBackground);
    speedButtonBack_->setObjectName(QStringLiteral("SpeedButtonBack"));
    speedButtonBack_->setText(QStringLiteral("<"));
    speedButtonBack_->setToolTip(QStringLiteral("Previous tip"));
    speedButtonBack_->setAutoRaise(true);
    speedButtonForward_->setObjectName(QStringLiteral("SpeedButtonForward"));
    speedButtonForward_->setText(QStringLiteral(">"));
    speedButtonForward_->setToolTip(QStringLiteral("Next tip"));
    speedButtonForward_->setAutoRaise(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(4);
    layout->addWidget(checkBoxRibbonClose_);
    layout->addWidget(labelTip_, 1);
    layout->addWidget(speedButtonBack_);
    layout->addWidget(speedButtonForward_);

    connect(speedButtonBack_, &QToolButton::clicked, this, Guarded([this] { SpeedButtonBackClick(); }));
    connect(speedButtonForward_, &QToolButton::clicked, this,
            Guarded([this] { SpeedButtonForwardClick(); }));
    connect(checkBoxRibbonClose_, &QCheckBox::clicked, this,
            Guarded([this] { CheckBoxRibbonCloseClick(); }));
}

QStringList TFrameHints::ParseHints(const QByteArray& bytes)
{
    QByteArray text = bytes;
    // A leading byte order mark is dropped, so the first tip does not start with it.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    QStringList tips;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        // A last line with no line end runs to the end of the bytes.
        if (end < 0)
            end = text.size();
        qsizetype lineEnd = end;
        // The lineEnd > start check keeps an empty line from reading a byte before it;
        // "a\r\n\r\nb" gives "a", "" and "b".
        if (lineEnd > start && text[lineEnd - 1] == '\r')
            --lineEnd;
        tips.append(QString::fromUtf8(text.constData() + start, lineEnd - start));
        // After a final line end, start equals the size and the loop stops, so no empty tip is
        // added after it.
        start = end + 1;
    }
    return tips;
}

void TFrameHints::LoadHints()
{
    QFile file(QString::fromStdString(ProgramFolder()) + QStringLiteral("hints.txt"));
    // If the file cannot be opened or read, tips_, the label and the buttons stay as they were.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return;
    tips_ = ParseHints(bytes);
    // An empty file leaves tips_ empty but keeps the old label text and button states, because
    // ShowTip is not called.
    if (!tips_.isEmpty())
        ShowTip(0);
}

void TFrameHints::ShowTip(int i)
{
    // An index outside the list is ignored, so Back on the first tip or Forward on the last does
    // nothing.
    if (i < 0 || i >= tips_.size())
        return;
    current_ = i;
    labelTip_->setText(tips_[i]);
    // With 3 tips, showing index 2 disables Forward and enables Back; a single tip disables both.
    speedButtonForward_->setEnabled(i < tips_.size() - 1);
    speedButtonBack_->setEnabled(i > 0);
}

void TFrameHints::SpeedButtonBackClick()
{
    ShowTip(current_ - 1);
}

void TFrameHints::SpeedButtonForwardClick()
{
    ShowTip(current_ + 1);
}

void TFrameHints::CheckBoxRibbonCloseClick()
{
    hide();
    // The box stays ticked, as the form has it, for when the ribbon is
    // shown again.
    const QSignalBlocker blocker(checkBoxRibbonClose_);
    checkBoxRibbonClose_->setChecked(true);
    // Stores ShowHints as false, so the ribbon stays off after this run too.
    Settings().SetShowHints(false);
}

} // namespace pl::app
