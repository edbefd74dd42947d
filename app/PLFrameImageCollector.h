#pragma once

// The scans collection page: line images gathered from scans, the clipboard
// and BMP files, shown one per grid row at a zoom, reordered, copied out,
// printed, and kept in .plscroll files. What the page decides lives in
// TPLScrollCollection and the drawing and print-layout functions; the frame
// holds the controls and the handlers.

#include "PLFrameImageCollectorFile.h"
#include "PLFrameImageCollectorPrint.h"

#include <QFrame>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QFileDialog;
class QMenu;
class QMenuBar;
class QPainter;
class QPrinter;
class QScrollArea;
class QSlider;
class QToolBar;
class QToolButton;

namespace pl::app {

// A BMP-faithful QImage of a bitmap (1, 8 or 24 bits, palette kept).
QImage ImageFromBitmap(const TBitmap& bitmap);
// A 24-bit bitmap of any picture, transparent parts on white.
TBitmap BitmapFromImage(const QImage& image);
// A BMP file as a bitmap: the product's reader first, then, for files it
// refuses (4 and 32 bits, compressed), Qt's reader into a 24-bit bitmap.
TBitmap LoadBitmapFile(const QString& path);

// Where the program's file dialogs open: the folder of the file last chosen
// in one of them while it still exists, else the user's documents folder,
// else the home folder.
QString FileDialogFolder();
// Remembers the folder of a chosen file (nothing for an empty name).
void RememberFileDialogFolder(const QString& file);

// A grid of two columns whose cells its owner draws, one fixed header row,
// one selected row, and grid lines one pixel wide. Its size is always that
// of its columns and rows.
class TDrawGrid : public QWidget {
    Q_OBJECT
public:
    using TDrawCell = std::function<void(QPainter& painter, int col, int row, const QRect& rect, bool selected)>;

    explicit TDrawGrid(QWidget* parent = nullptr);

    static constexpr int ColCount = 2;
    static constexpr int GridLineWidth = 1;

    int RowCount() const { return static_cast<int>(rowHeights_.size()); }
    void SetRowCount(int count);
    int RowHeight(int row) const { return rowHeights_.at(static_cast<std::size_t>(row)); }
    void SetRowHeight(int row, int height);
    int ColWidth(int col) const { return colWidths_[col]; }
    void SetColWidth(int col, int width);
    // The selected row; setting it selects that row (clamped to the rows
    // there are) and reports SelectCell.
    int Row() const { return row_; }
    void SetRow(int row);
    QRect CellRect(int col, int row) const;
    // Draws one cell; an error it raises is reported once through the
    // application's guard as "Exception: <message> encountered at <row>"
    // and never leaves the paint event.
    void SetDrawCell(TDrawCell draw) { drawCell_ = std::move(draw); }

    QSize sizeHint() const override;

signals:
    void SelectCell(int col, int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Resize();
    int RowAt(int y) const;
    void ReportDrawError(const std::string& message);

    std::vector<int> rowHeights_;
    int colWidths_[ColCount] = {45, 64};
    int row_ = 0;
    TDrawCell drawCell_;
    bool errorPending_ = false;
};

class TPLImageCollectorFrame : public QFrame {
    Q_OBJECT
public:
    explicit TPLImageCollectorFrame(QWidget* owner = nullptr);
    ~TPLImageCollectorFrame() override;

    int GetImageCount() const { return images_.GetImageCount(); }
    // Frees every image; modified stays as it was.
    void ClearImages();
    // Takes the bitmap as image index; "Range check error" for a side beyond
    // 65535.
    void InsertImage(int index, TBitmap bitmap);
    void UpdateLayout();
    void SetZoom(int value);
    // Asks before adding to a collection that holds images (false on No);
    // inserts the file's images before the selected one.
    bool LoadFromFile(const QString& path);
    void SaveToFile(const QString& path);
    // Prints every image after the print dialog; answers the number of
    // pages printed, 0 when the dialog was cancelled.
    int PrintCollection();

    bool Modified() const { return images_.Modified; }
    void SetModified(bool modified) { images_.Modified = modified; }
    int Zoom() const { return images_.Zoom(); }
    bool RightToLeft() const { return images_.RightToLeft; }
    int ScreenResolution() const { return screenResolution_; }
    const TPrintMetrics& PrintMetrics() const { return printMetrics_; }
    const TPLScrollCollection& Images() const { return images_; }
    TPLScrollCollection& Images() { return images_; }

    // Steps that wait for the user or ask the system; tests replace them.
    // The unsaved-changes question: true for Yes.
    std::function<bool(const QString& question)> Confirm;
    // Runs a file dialog; answers the chosen file, empty when cancelled.
    std::function<QString(QFileDialog& dialog)> RunFileDialog;
    // Runs the print dialog on the printer; false when cancelled.
    std::function<bool(QPrinter& printer)> RunPrintDialog;
    // The page printing starts with: the printer the system lists as its
    // default, else, with no printer listed, the PDF file the print dialog
    // offers; nothing when not even that can be had.
    std::function<std::optional<TPrinterFacts>()> SystemPrinter;
    // Texts of the header and footer in the user's formats.
    std::function<TPrintTexts()> PrintTexts;

    // Runs a file dialog opened in FileDialogFolder(); remembers the folder
    // of the chosen file.
    QString AskForFile(QFileDialog& dialog);

    // The handlers of the actions.
    void ActionFileSaveAsExecute();
    void ActionScrollLoadExecute();
    void ActionPrintExecute();
    void ActionPasteImageExecute();
    void ActionPasteImageFromFileExecute();
    void ActionCopyImageExecute();
    void ActionCutImageExecute();
    void ActionCopyImageToFileExecute();
    void ActionDeleteImageExecute();
    void ActionMoveUpExecute();
    void ActionMoveDownExecute();
    void ActionClearImagesExecute();
    void ActionBiDiSwitchExecute();
    void ActionZoomInExecute();
    void ActionZoomOutExecute();
    void ActionZoom100Execute();
    void TrackBarChange();
    void DrawGridSelectCell(int col, int row);
    void DrawGridDrawCell(QPainter& painter, int col, int row, const QRect& rect, bool selected);

private:
    QAction* MakeAction(const char* name, const QString& caption, void (TPLImageCollectorFrame::*handler)());
    void BuildMenus();
    void SyncGrid();
    int SelectedImage() const;   // -1 for the header row

    TPLScrollCollection images_;
    int screenResolution_ = 96;
    TPrintMetrics printMetrics_;
    bool zooming_ = false;
    QString saveFileName_;

    QMenuBar* MainMenu = nullptr;
    QToolBar* ToolBar = nullptr;
    QWidget* FlowPanelZoom = nullptr;
    QSlider* TrackBar = nullptr;
    QScrollArea* ScrollBox = nullptr;
    TDrawGrid* DrawGrid = nullptr;
    QMenu* PopupMenu = nullptr;
    QFileDialog* SaveDialog = nullptr;
    QFileDialog* OpenDialog = nullptr;
    QFileDialog* OpenPictureDialog = nullptr;
    QFileDialog* SavePictureDialog = nullptr;

    QAction* ActionFileSaveAs = nullptr;
    QAction* ActionScrollLoad = nullptr;
    QAction* ActionPrint = nullptr;
    QAction* ActionPasteImage = nullptr;
    QAction* ActionPasteImageFromFile = nullptr;
    QAction* ActionCopyImage = nullptr;
    QAction* ActionCutImage = nullptr;
    QAction* ActionCopyImageToFile = nullptr;
    QAction* ActionDeleteImage = nullptr;
    QAction* ActionMoveUp = nullptr;
    QAction* ActionMoveDown = nullptr;
    QAction* ActionClearImages = nullptr;
    QAction* ActionBiDiSwitch = nullptr;
    QAction* ActionZoomIn = nullptr;
    QAction* ActionZoomOut = nullptr;
    QAction* ActionZoom100 = nullptr;
    QAction* ActionZoomPageWidth = nullptr;
    QAction* ActionPrintSettings = nullptr;
    QAction* ActionPaperSettings = nullptr;
    QAction* ActionPrintScroll = nullptr;
    QAction* PopupPasteImageFromFile = nullptr;
};

} // namespace pl::app
