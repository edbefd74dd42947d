#pragma once

// The about box: the product's picture, the program's version, the
// acknowledgements of the components the product is built with and a link
// to the product's web site (the setting "Web site address").

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace pl::app {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 597;
    static constexpr int ClientHeight = 403;

    explicit TAboutBox(QWidget* parent = nullptr);

    // The acknowledgements shown in the box.
    static QString Copyrights();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void lblURLClick();
    void OKButtonClick();

    QLabel* imageLogo_;
    QLabel* labelVersion_;
    QPlainTextEdit* memoCopyrights_;
    QLabel* lblURL_;
    QPushButton* okButton_;
};

} // namespace pl::app
