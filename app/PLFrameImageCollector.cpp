/*
 * Implements the image collection page: a grid widget with a header column and a column of scaled
 * grey images, and the frame around it with menus, toolbar, zoom slider and clipboard, file and
 * print actions. It also converts between QImage and the program's TBitmap. The images live in
 * images_; after each change to them SyncGrid sets the grid's row count, row heights and column
 * widths. Grid row r > 0 shows image r - 1, and row 0 is a header. Zoom passes from the slider
 * through TrackBarChange to SetZoom, which updates images_, recomputes the print metrics and lays
 * the grid out again.
 */
#include "PLFrameImageCollector.h"

#include "PLApplication.h"
#include "PLConsts.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "PLWindowPlacement.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QStandardPaths>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pl::app {

namespace {

constexpr const char* kBmpMime = "image/bmp";

QString toQ(const std::string& s)
{
    return QString::fromStdString(s);
}

// Copies Width bytes of each scan line into an 8-bit greyscale image, one byte per pixel.
QImage grayImage(const TBitmap& picture)
{
    QImage image(picture.Width(), picture.Height(), QImage::Format_Grayscale8);
    for (int y = 0; y < picture.Height(); ++y)
        std::copy_n(picture.ScanLine(y), picture.Width(), image.scanLine(y));
    return image;
}

// The text of a printed page: the painter's font at size 10.
QFont PrintFont(QFont font)
{
    font.setPointSize(10);
    return font;
}

// Draws the layout on a printer page through a painter: text size 10 in
// blue, rules in black.
class TQtPrintCanvas : public TPrintCanvas {
public:
    TQtPrintCanvas(QPainter& painter, QPrinter& printer) : painter_(painter), printer_(printer)
    {
        // Run here and again after every NewPage, so each page starts with the size-10 font and a
        // black pen for rules.
        Prepare();
    }
    int TextWidth(const std::string& text) override { return painter_.fontMetrics().horizontalAdvance(toQ(text)); }
    int TextHeight(const std::string&) override { return painter_.fontMetrics().height(); }
    void TextOut(int x, int y, const std::string& text) override
    {
        // save/restore keeps the blue pen from carrying over into later Line calls.
        painter_.save();
        painter_.setPen(Qt::blue);
        // The layout's y is the top of the text, while drawText takes a baseline; with y = 100 and
        // an ascent of 40 the text is drawn at 140.
        painter_.drawText(x, y + painter_.fontMetrics().ascent(), toQ(text));
        painter_.restore();
    }
    void Line(int x1, int y1, int x2, int y2) override { painter_.drawLine(x1, y1, x2, y2); }
    void StretchDraw(const TCellRect& rect, const TBitmap& bitmap) override
    {
        painter_.drawImage(QRect(rect.Left, rect.Top, rect.Width, rect.Height), ImageFromBitmap(bitmap));
    }
    void NewPage() override
    {
        // A failed newPage becomes an EPLError, which PrintCollection catches to abort the job.
        if (!printer_.newPage())
            throw EPLError("Printing failed: cannot start a new page");
        Prepare();
    }

private:
    void Prepare()
    {
        painter_.setFont(PrintFont(painter_.font()));
        painter_.setPen(Qt::black);
    }

    QPainter& painter_;
    QPrinter& printer_;
};

// The header of an image row: its number and, on a second line, the image's
// width; on one line where the row is too low for two.
QStringList RowHeaderLines(int row, int width, int rowHeight, const QFontMetrics& metrics)
{
    const QString number = QString::number(row);
    const QString pixels = QString("%1px").arg(width);
    // With a font height of 15, a row 30 high gets "3" over "640px", and a row 29 high gets "3 /
    // 640px".
    if (rowHeight >= 2 * metrics.height())
        return {number, pixels};
    return {number + " / " + pixels};
}

// The folder of the file last chosen in a file dialog of the program.
QString lastFileFolder;

// The page of a printer as its print job starts: the printable area, the
// resolution, and the left margin of the images in the font a painter on it
// starts with.
TPrinterFacts printerFacts(QPrinter& printer)
{
    // The printable area in device pixels at the printer's own resolution.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // The font and metrics are built for the printer device, so the left margin of five "M" widths
    // is in printer pixels.
    const QFontMetrics text(PrintFont(QFont(QFont(), &printer)), &printer);
    return TPrinterFacts { page.width(), page.height(), printer.logicalDpiX(),
        printer.logicalDpiY(), 5 * text.horizontalAdvance("M") };
}

// The page that printing starts with: that of the printer the system lists
// as its default (or first); with none listed, that of the PDF file the
// print dialog then offers, as a printer made as PrintCollection makes it
// starts.
std::optional<TPrinterFacts> startingPrintPage()
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty()) {
        // Falls back to the first listed printer when no default is set; if that is also null,
        // there is no page.
        QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull())
            info = QPrinterInfo::availablePrinters().value(0);
        if (info.isNull())
            return std::nullopt;
        QPrinter printer(info, QPrinter::HighResolution);
        return printerFacts(printer);
    }
    // With no printer listed, the page is that of a default high-resolution printer, built the way
    // PrintCollection builds its own.
    QPrinter printer(QPrinter::HighResolution);
    if (!printer.isValid())
        return std::nullopt;
    return printerFacts(printer);
}

TPrintTexts settingsPrintTexts()
{
    TPrintTexts texts;
    const TSettings& settings = Settings();
    texts.PrintHeader = settings.GetPrintHeaders();
    texts.PrintFooter = settings.GetPrintFooters();
    texts.HeaderText = settings.GetPrintHeadersText();
    texts.FooterText = settings.GetPrintFootersText();
    const QLocale locale = QLocale::system();
    // The date uses the system locale's short format and the time its long format, taken when the
    // texts are built.
    texts.Date = locale.toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
    texts.Time = locale.toString(QTime::currentTime(), QLocale::LongFormat).toStdString();
    return texts;
}

} // namespace

QImage ImageFromBitmap(const TBitmap& bitmap)
{
    const std::vector<std::uint8_t> bytes = bitmap.SaveToBytes();
    // The bitmap goes through its BMP bytes, which Qt's BMP reader decodes into a QImage.
    return QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "BMP");
}

TBitmap BitmapFromImage(const QImage& image)
{
    // Larger images throw before any bitmap memory is allocated.
    if (image.width() > 65535 || image.height() > 65535)
        throw EPLError("Range check error");
    QImage flat(image.size(), QImage::Format_RGB888);
    // The image is drawn onto white, so transparent pixels end up white in the 24-bit bitmap.
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    TBitmap bitmap(flat.width(), flat.height(), TPixelFormat::pf24bit);
    for (int y = 0; y < flat.height(); ++y) {
        const uchar* from = flat.constScanLine(y);
        std::uint8_t* to = bitmap.ScanLine(y);
        for (int x = 0; x < flat.width(); ++x) {
            // RGB888 stores red, green and blue; each bitmap pixel gets these three bytes in
            // reverse order.
            to[3 * x] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x];
        }
    }
    return bitmap;
}

TBitmap LoadBitmapFile(const QString& path)
{
    try {
        return TBitmap::FromFile(path.toStdString());
    } catch (const EPLError&) {
        // If TBitmap's own reader rejects the file, Qt's BMP reader tries it as well.
        QImageReader reader(path, "bmp");
        const QImage image = reader.read();
        if (image.isNull())
            throw;
        return BitmapFromImage(image);
    }
}

// ---------------------------------------------------------------- TDrawGrid

TDrawGrid::TDrawGrid(QWidget* parent) : QWidget(parent)
{
    setObjectName("DrawGrid");
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The grid always has at least one row, the header, 20 pixels high.
    rowHeights_.push_back(20);
    Resize();
}

void TDrawGrid::SetRowCount(int count)
{
    // A count below 1 becomes 1. New rows get height 20, and a selection past the end moves to the
    // last row.
    count = std::max(count, 1);
    rowHeights_.resize(static_cast<std::size_t>(count), 20);
    if (row_ >= count)
        SetRow(count - 1);
    Resize();
}

void TDrawGrid::SetRowHeight(int row, int height)
{
    // at() throws for a row outside the grid; a negative height becomes 0.
    rowHeights_.at(static_cast<std::size_t>(row)) = std::max(height, 0);
    Resize();
}

void TDrawGrid::SetColWidth(int col, int width)
{
    colWidths_[col] = std::max(width, 0);
    Resize();
}

void TDrawGrid::SetRow(int row)
{
    // The row is clamped into the grid, and SelectCell is emitted even when the row is unchanged,
    // so listeners always resync.
    row_ = std::clamp(row, 0, RowCount() - 1);
    update();
    emit SelectCell(1, row_);
}

QRect TDrawGrid::CellRect(int col, int row) const
{
    int y = GridLineWidth;
    // With a line width of 1 and rows 20 and 30 high, row 2 starts at y = 1 + 21 + 31 = 53.
    for (int r = 0; r < row; ++r)
        y += rowHeights_[static_cast<std::size_t>(r)] + GridLineWidth;
    int x = GridLineWidth;
    for (int c = 0; c < col; ++c)
        x += colWidths_[c] + GridLineWidth;
    QRect rect(x, y, colWidths_[col], RowHeight(row));
    if (layoutDirection() == Qt::RightToLeft)
        rect.moveLeft(width() - rect.left() - rect.width());
    return rect;
}

QSize TDrawGrid::sizeHint() const
{
    int h = GridLineWidth;
    for (int height : rowHeights_)
        h += height + GridLineWidth;
    // Both column widths plus one grid line on each side of every column.
    return {colWidths_[0] + colWidths_[1] + GridLineWidth * (ColCount + 1), h};
}

void TDrawGrid::Resize()
{
    // A fixed size lets the scroll area scroll the grid instead of squeezing it.
    setFixedSize(sizeHint());
    update();
}

int TDrawGrid::RowAt(int y) const
{
    int top = GridLineWidth;
    for (int r = 0; r < RowCount(); ++r) {
        top += rowHeights_[static_cast<std::size_t>(r)] + GridLineWidth;
        // A y on the grid line below row r still counts as row r; a y below the last row gives -1.
        if (y < top)
            return r;
    }
    return -1;
}

void TDrawGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The Mid fill is left showing in the gaps between cells and forms the grid lines.
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    for (int row = 0; row < RowCount(); ++row) {
        for (int col = 0; col < ColCount; ++col) {
            const QRect cell = CellRect(col, row);
            if (!cell.intersects(event->rect()))
                continue;
            // Row 0 gets the header colour only when there are image rows below it; on its own it
            // is drawn like a plain cell.
            const bool fixed = row == 0 && RowCount() > 1;
            painter.fillRect(cell, palette().color(fixed ? QPalette::Button : QPalette::Base));
            if (!drawCell_)
                continue;
            painter.save();
            // The clip keeps the cell drawer from painting over neighbouring cells.
            painter.setClipRect(cell);
            try {
                // The selection flag is never set for row 0, so the header is never drawn
                // highlighted.
                drawCell_(painter, col, row, cell, row == row_ && row > 0);
            } catch (const std::exception& e) {
                // A drawing error is reported instead of escaping the paint event, and the
                // remaining cells are still drawn.
                ReportDrawError(Format(MsgDrawException, {e.what(), std::to_string(row)}));
            }
            painter.restore();
        }
    }
}

void TDrawGrid::ReportDrawError(const std::string& message)
{
    // Reported after the paint event, once per failing paint: a message box
    // shown from inside the paint would paint the grid again beneath it.
    if (errorPending_)
        return;
    errorPending_ = true;
    // Further failing cells in the same pass find errorPending_ set and are dropped, so one
    // message stands for the whole paint.
    QTimer::singleShot(0, this, [this, message] {
        // The flag is cleared before reporting, so a later failing paint can report again.
        errorPending_ = false;
        RunGuarded([&] { throw EPLError(message); });
    });
}

void TDrawGrid::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const int row = RowAt(event->position().toPoint().y());
    // A click below the last row gives -1 and changes no selection.
    if (row >= 0)
        RunGuarded([&] { SetRow(row); });
    QWidget::mousePressEvent(event);
}

void TDrawGrid::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        const int step = event->key() == Qt::Key_Up ? -1 : 1;
        // The lower bound is 1 when there are images, so Up from row 1 stays on row 1 and the keys
        // never select the header. Down past the end is clamped by SetRow.
        RunGuarded([&] { SetRow(std::max(row_ + step, RowCount() > 1 ? 1 : 0)); });
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------- TPLImageCollectorFrame

TPLImageCollectorFrame::TPLImageCollectorFrame(QWidget* owner) : QFrame(owner)
{
    setObjectName("PLImageCollectorFrame");
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screenResolution_ = static_cast<int>(std::lround(screen->logicalDotsPerInchX()));

    // Confirm, RunFileDialog, RunPrintDialog, SystemPrinter and PrintTexts are replaceable
    // function members, and the constructor installs the interactive versions.
    Confirm = [this](const QString& question) {
        return QMessageBox::question(this, QApplication::applicationDisplayName(), question,
                                     QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes;
    };
    RunFileDialog = [](QFileDialog& dialog) {
        // A cancelled dialog gives an empty path, which every caller treats as cancel.
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    RunPrintDialog = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        // Its "Options >>" grows it downwards, below the screen where the
        // window manager placed the page's window low.
        TOnScreenKeeper keeper(dialog);
        dialog.setMinMax(1, 9999);
        dialog.setFromTo(1, 9999);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
        return dialog.exec() == QDialog::Accepted;
    };
    SystemPrinter = startingPrintPage;
    PrintTexts = settingsPrintTexts;

    auto fileDialog = [this](const char* name, QFileDialog::AcceptMode mode, const QString& filter,
                             const QString& suffix) {
        // Each dialog is parented to the frame, which owns it; all four stay alive for reuse.
        auto* dialog = new QFileDialog(this);
        dialog->setObjectName(name);
        dialog->setAcceptMode(mode);
        dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog->setNameFilter(filter);
        dialog->setDefaultSuffix(suffix);
        return dialog;
    };
    SaveDialog = fileDialog("SaveDialog", QFileDialog::AcceptSave, "Penlyn scrolls (*.plscroll)", "plscroll");
    OpenDialog = fileDialog("OpenDialog", QFileDialog::AcceptOpen, "Penlyn scrolls (*.plscroll)", "plscroll");
    OpenPictureDialog = fileDialog("OpenPictureDialog", QFileDialog::AcceptOpen, "Bitmaps (*.bmp)", "bmp");
    SavePictureDialog = fileDialog("SavePictureDialog", QFileDialog::AcceptSave, "Bitmaps (*.bmp)", "bmp");

    using F = TPLImageCollectorFrame;
    ActionFileSaveAs = MakeAction("ActionFileSaveAs", "Save &As...", &F::ActionFileSaveAsExecute);
    ActionScrollLoad = MakeAction("ActionScrollLoad", "&Insert another collection...", &F::ActionScrollLoadExecute);
    ActionPrint = MakeAction("ActionPrint", "&Print...", &F::ActionPrintExecute);
    ActionPasteImage = MakeAction("ActionPasteImage", "&Paste image", &F::ActionPasteImageExecute);
    ActionPasteImageFromFile =
        MakeAction("ActionPasteImageFromFile", "Pa&ste image from file...", &F::ActionPasteImageFromFileExecute);
    ActionCopyImage = MakeAction("ActionCopyImage", "&Copy image", &F::ActionCopyImageExecute);
    ActionCutImage = MakeAction("ActionCutImage", "C&ut image", &F::ActionCutImageExecute);
    ActionCopyImageToFile =
        MakeAction("ActionCopyImageToFile", "Copy image to &file...", &F::ActionCopyImageToFileExecute);
    ActionDeleteImage = MakeAction("ActionDeleteImage", "&Delete image", &F::ActionDeleteImageExecute);
    ActionMoveUp = MakeAction("ActionMoveUp", "Move &up", &F::ActionMoveUpExecute);
    ActionMoveDown = MakeAction("ActionMoveDown", "Move &down", &F::ActionMoveDownExecute);
    ActionClearImages = MakeAction("ActionClearImages", "Clear", &F::ActionClearImagesExecute);
    ActionBiDiSwitch = MakeAction("ActionBiDiSwitch", "right to left", &F::ActionBiDiSwitchExecute);
    ActionBiDiSwitch->setCheckable(true);
    ActionZoomIn = MakeAction("ActionZoomIn", "Zoom &in", &F::ActionZoomInExecute);
    ActionZoomOut = MakeAction("ActionZoomOut", "Zoom &out", &F::ActionZoomOutExecute);
    ActionZoom100 = MakeAction("ActionZoom100", "Zoom Display to 100%", &F::ActionZoom100Execute);
    // Actions without a handler are made disabled by MakeAction.
    ActionZoomPageWidth = MakeAction("ActionZoomPageWidth", "Zoom to page &width", nullptr);
    ActionPrintSettings = MakeAction("ActionPrintSettings", "Print settings...", nullptr);
    ActionPaperSettings = MakeAction("ActionPaperSettings", "Paper settings...", nullptr);
    // Kept in the menu with its key as the page always had it; printing is
    // ActionPrint.
    ActionPrintScroll = MakeAction("ActionPrintScroll", "&Print scroll...", nullptr);
    ActionPrintScroll->setEnabled(true);
    PopupPasteImageFromFile =
        MakeAction("PopupPasteImageFromFile", "Pa&ste an image file here...", &F::ActionPasteImageFromFileExecute);

    // With the WidgetWithChildrenShortcut context set in MakeAction, these keys work only while
    // focus is inside this frame.
    ActionPasteImage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    ActionCopyImage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    ActionCutImage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    ActionDeleteImage->setShortcut(QKeySequence(Qt::Key_Delete));
    ActionZoom100->setShortcut(QKeySequence(Qt::Key_F4));
    ActionPrintScroll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));

    // Builds ToolBar, PopupMenu and MainMenu from the actions above; it must run before the layout
    // below uses them.
    BuildMenus();

    FlowPanelZoom = new QWidget(this);
    FlowPanelZoom->setObjectName("FlowPanelZoom");
    auto* zoomLayout = new QVBoxLayout(FlowPanelZoom);
    zoomLayout->setContentsMargins(2, 2, 2, 2);
    TrackBar = new QSlider(Qt::Vertical, FlowPanelZoom);
    TrackBar->setObjectName("TrackBar");
    TrackBar->setRange(MinZoom, MaxZoom);
    // Page and single steps of 5 match the steps of the zoom-in and zoom-out actions.
    TrackBar->setPageStep(5);
    TrackBar->setSingleStep(5);
    TrackBar->setTickInterval(10);
    TrackBar->setTickPosition(QSlider::TicksLeft);
    auto button = [this, zoomLayout](const char* name, QAction* action) {
        auto* b = new QToolButton(FlowPanelZoom);
        b->setObjectName(name);
        b->setDefaultAction(action);
        zoomLayout->addWidget(b, 0, Qt::AlignHCenter);
    };
    button("ButtonZoomIn", ActionZoomIn);
    zoomLayout->addWidget(TrackBar, 1, Qt::AlignHCenter);
    button("ButtonZoomOut", ActionZoomOut);
    button("ButtonZoom100", ActionZoom100);
    button("ButtonBiDi", ActionBiDiSwitch);

    // Made without a parent; setWidget below puts the grid inside the scroll area, which takes it
    // over.
    DrawGrid = new TDrawGrid;
    DrawGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    DrawGrid->SetDrawCell([this](QPainter& p, int col, int row, const QRect& rect, bool selected) {
        DrawGridDrawCell(p, col, row, rect, selected);
    });
    ScrollBox = new QScrollArea(this);
    ScrollBox->setObjectName("ScrollBox");
    ScrollBox->setWidget(DrawGrid);
    // Not resizable, so the grid keeps the fixed size Resize gives it and the scroll bars follow
    // that size.
    ScrollBox->setWidgetResizable(false);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(FlowPanelZoom);
    body->addWidget(ScrollBox, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MainMenu);
    layout->addWidget(ToolBar);
    layout->addLayout(body, 1);

    connect(TrackBar, &QSlider::valueChanged, this, Guarded([this] { TrackBarChange(); }));
    connect(DrawGrid, &TDrawGrid::SelectCell, this, Guarded([this](int col, int row) { DrawGridSelectCell(col, row); }));
    connect(DrawGrid, &QWidget::customContextMenuRequested, this,
            Guarded([this](const QPoint& at) { PopupMenu->popup(DrawGrid->mapToGlobal(at)); }));

    // setValue emits valueChanged only when the value changes, so SetZoom is also called directly
    // to lay out the grid in any case.
    TrackBar->setValue(DefaultZoom);
    SetZoom(DefaultZoom);
    // Selecting the header row at start disables the image-only actions until an image row is
    // chosen.
    DrawGridSelectCell(1, 0);
    // Modified is cleared after the setup calls, so a new page does not count as changed.
    images_.Modified = false;
}

TPLImageCollectorFrame::~TPLImageCollectorFrame() = default;

QAction* TPLImageCollectorFrame::MakeAction(const char* name, const QString& caption,
                                            void (TPLImageCollectorFrame::*handler)())
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The handler runs through Guarded, as every slot of the page does.
    if (handler)
        connect(action, &QAction::triggered, this, Guarded([this, handler] { (this->*handler)(); }));
    else
        action->setEnabled(false);
    // Adding the action to the frame is what makes its shortcut active, even for actions that
    // appear in no menu.
    addAction(action);
    return action;
}

void TPLImageCollectorFrame::BuildMenus()
{
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName("ToolBar");
    // Null entries in this list become toolbar separators.
    for (QAction* a : {ActionFileSaveAs, ActionScrollLoad, ActionPrint, static_cast<QAction*>(nullptr),
                       ActionPasteImageFromFile, ActionCopyImageToFile, static_cast<QAction*>(nullptr),
                       ActionCopyImage, ActionCutImage, ActionPasteImage, static_cast<QAction*>(nullptr),
                       ActionMoveDown, ActionMoveUp, ActionDeleteImage, ActionClearImages}) {
        if (a)
            ToolBar->addAction(a);
        else
            ToolBar->addSeparator();
    }

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName("PopupMenu");
    PopupMenu->addActions({ActionCutImage, ActionCopyImage, ActionPasteImage});
    PopupMenu->addSeparator();
    PopupMenu->addActions({ActionCopyImageToFile, PopupPasteImageFromFile});

    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName("MainMenu");
    QMenu* document = MainMenu->addMenu("&Document");
    document->setObjectName("MenuDocument");
    document->addActions({ActionScrollLoad, ActionPaperSettings, ActionPrintSettings, ActionPrintScroll});
    QMenu* edit = MainMenu->addMenu("&Edit");
    edit->setObjectName("MenuEdit");
    edit->addActions({ActionCutImage, ActionCopyImage, ActionPasteImage, ActionCopyImageToFile,
                      ActionPasteImageFromFile, ActionDeleteImage, ActionMoveUp, ActionMoveDown});
    QMenu* view = MainMenu->addMenu("&View");
    view->setObjectName("MenuView");
    view->addActions({ActionZoomIn, ActionZoomOut, ActionZoom100, ActionZoomPageWidth, ActionBiDiSwitch});
}

int TPLImageCollectorFrame::SelectedImage() const
{
    const int row = DrawGrid->Row();
    // Grid row r selects image r - 1; the header row and rows past the image count give -1.
    return row >= 1 && row <= GetImageCount() ? row - 1 : -1;
}

void TPLImageCollectorFrame::SyncGrid()
{
    // One header row plus one row per image; the header row is always 20 high.
    DrawGrid->SetRowCount(GetImageCount() + 1);
    DrawGrid->SetRowHeight(0, 20);
    for (int i = 0; i < GetImageCount(); ++i)
        DrawGrid->SetRowHeight(i + 1, images_.RowHeight(i));
    // Column 0 is 45 pixels, or as wide as its widest row header: that of
    // the last row number with the widest image, on one line where some row
    // is too low for two.
    const QFontMetrics metrics = DrawGrid->fontMetrics();
    int widest = 0;
    int lowest = std::numeric_limits<int>::max();
    for (int i = 0; i < GetImageCount(); ++i) {
        // Only the widest image and the lowest row are needed to find the widest header, because
        // the last row number has the most digits.
        widest = std::max<int>(widest, images_.Image(i).width);
        lowest = std::min(lowest, images_.RowHeight(i));
    }
    int headers = 45;
    if (GetImageCount() > 0)
        for (const QString& line : RowHeaderLines(GetImageCount(), widest, lowest, metrics))
            headers = std::max(headers, metrics.horizontalAdvance(line) + 6);
    DrawGrid->SetColWidth(0, headers);
    // The header "[n]" stays readable over an empty or narrow column.
    const int header = DrawGrid->fontMetrics().horizontalAdvance(QString("[%1]").arg(GetImageCount())) + 8;
    // Column 1 is as wide as the widest displayed image, or as the "[n]" header when that is
    // wider.
    DrawGrid->SetColWidth(1, std::max(images_.Widest(), header));
    DrawGrid->update();
}

void TPLImageCollectorFrame::ClearImages()
{
    images_.ClearImages();
    SyncGrid();
}

void TPLImageCollectorFrame::InsertImage(int index, TBitmap bitmap)
{
    images_.InsertImage(index, std::move(bitmap));
    SyncGrid();
}

void TPLImageCollectorFrame::UpdateLayout()
{
    images_.UpdateLayout();
    SyncGrid();
}

void TPLImageCollectorFrame::SetZoom(int value)
{
    if (zooming_)
        return;
    // This guard stops SetZoom from running inside itself; a nested call returns at once.
    zooming_ = true;
    struct Reset {
        bool& flag;
        // The destructor clears the flag even when a step below throws, so later zooms are not
        // blocked.
        ~Reset() { flag = false; }
    } reset{zooming_};
    images_.SetZoom(value);
    // With no SystemPrinter set, or no page found, the print metrics are computed without printer
    // facts.
    printMetrics_ = ComputePrintMetrics(SystemPrinter ? SystemPrinter() : std::nullopt, screenResolution_, value);
    UpdateLayout();
}

bool TPLImageCollectorFrame::LoadFromFile(const QString& path)
{
    // The question is asked only when images are present; declining loads nothing and returns
    // false.
    if (GetImageCount() > 0 && !Confirm(toQ(MsgUnsavedChanges)))
        return false;
    // Loaded images go before the selected image, or to the front when the header is selected.
    const int insertAt = std::max(DrawGrid->Row() - 1, 0);
    struct Restore {
        TPLImageCollectorFrame& frame;
        // The view keeps the user's zoom, whatever the file stored, also
        // when the file breaks off.
        ~Restore() { RunGuarded([&] { frame.SetZoom(frame.TrackBar->value()); }); }
    } restore{*this};
    // images_ may call back with a zoom stored in the file, which goes through SetZoom.
    images_.LoadFromFile(path.toStdString(), insertAt, [this](int zoom) { SetZoom(zoom); });
    return true;
}

void TPLImageCollectorFrame::SaveToFile(const QString& path)
{
    images_.SaveToFile(path.toStdString());
    // The window title shows the full path last saved.
    setWindowTitle(path);
}

int TPLImageCollectorFrame::PrintCollection()
{
    QPrinter printer(QPrinter::HighResolution);
    // No valid printer is an EPLError before any dialog is shown.
    if (!printer.isValid())
        throw EPLError(MsgNoPrinter);
    // The job is named by the saved file's name; the print dialog makes its
    // PDF file's name of it, in the current folder (when that lies in the
    // home folder), so the dialog runs in the folder of the file dialogs.
    if (!saveFileName_.isEmpty())
        printer.setDocName(QFileInfo(saveFileName_).fileName());
    const QString current = QDir::currentPath();
    // The current folder is restored on both the normal path and the exception path, so only the
    // dialog runs in the file dialog folder.
    QDir::setCurrent(FileDialogFolder());
    bool accepted = false;
    try {
        accepted = RunPrintDialog(printer);
    } catch (...) {
        QDir::setCurrent(current);
        throw;
    }
    QDir::setCurrent(current);
    // A cancelled dialog prints nothing and reports 0 pages.
    if (!accepted)
        return 0;
    QPainter painter;
    if (!painter.begin(&printer))
        throw EPLError(MsgNoPrinter);
    try {
        // The pages are those of the printer the dialog left chosen.
        const TPrintMetrics metrics
            = ComputePrintMetrics(printerFacts(printer), screenResolution_, Zoom());
        TQtPrintCanvas canvas(painter, printer);
        const int pages = PrintCollectionLayout(canvas, metrics, images_, PrintTexts());
        // A failed end counts as a failed print and goes through the abort path below.
        if (!painter.end())
            throw EPLError("Printing failed");
        return pages;
    } catch (const std::exception& e) {
        // The job is aborted and the painter ended before the error is rethrown as an EPLError
        // with the same message.
        printer.abort();
        if (painter.isActive())
            painter.end();
        throw EPLError(e.what());
    }
}

QString FileDialogFolder()
{
    // Uses the last chosen folder if it still exists, then the Documents folder, then the home
    // folder.
    if (!lastFileFolder.isEmpty() && QFileInfo(lastFileFolder).isDir())
        return lastFileFolder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void RememberFileDialogFolder(const QString& file)
{
    // An empty path, from a cancelled dialog, keeps the folder remembered before.
    if (!file.isEmpty())
        lastFileFolder = QFileInfo(file).absolutePath();
}

QString TPLImageCollectorFrame::AskForFile(QFileDialog& dialog)
{
    // The program's current folder is its own, where the user may not
    // write: a bare name would be saved there.
    dialog.setDirectory(FileDialogFolder());
    const QString path = RunFileDialog(dialog);
    RememberFileDialogFolder(path);
    return path;
}

// ----------------------------------------------------------------- handlers

void TPLImageCollectorFrame::ActionFileSaveAsExecute()
{
    const QString path = AskForFile(*SaveDialog);
    if (path.isEmpty())
        return;
    // The name is stored before saving; PrintCollection uses it to name the print job.
    saveFileName_ = path;
    SaveToFile(path);
}

void TPLImageCollectorFrame::ActionScrollLoadExecute()
{
    const QString path = AskForFile(*OpenDialog);
    if (path.isEmpty())
        return;
    // Images added by loading count as a change, so Clear will ask first.
    if (LoadFromFile(path))
        images_.Modified = true;
}

void TPLImageCollectorFrame::ActionPrintExecute()
{
    PrintCollection();
}

void TPLImageCollectorFrame::ActionPasteImageExecute()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData();
    if (!data)
        return;
    std::optional<TBitmap> bitmap;
    // A bitmap this page copied keeps its pixel format and palette; other
    // pictures enter as 24-bit bitmaps.
    if (data->hasFormat(kBmpMime)) {
        const QByteArray bytes = data->data(kBmpMime);
        try {
            bitmap = TBitmap::FromBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                  static_cast<std::size_t>(bytes.size())));
        } catch (const EPLError&) {
        }
    }
    if (!bitmap && data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull())
            bitmap = BitmapFromImage(image);
    }
    if (!bitmap)
        return;
    // Inserts after the selected image, since row r shows image r - 1; with the header selected
    // the new image goes first. The row after it then shows the new image.
    const int index = std::min(DrawGrid->Row(), GetImageCount());
    InsertImage(index, std::move(*bitmap));
    DrawGrid->SetRow(index + 1);
    // Emptying the clipboard makes a second paste find nothing.
    clipboard->clear();
}

void TPLImageCollectorFrame::ActionPasteImageFromFileExecute()
{
    const QString path = AskForFile(*OpenPictureDialog);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // Unlike pasting, this inserts before the selected image: row 3 gives index 2. The header row
    // clamps to 0.
    InsertImage(std::clamp(DrawGrid->Row() - 1, 0, GetImageCount()), LoadBitmapFile(path));
}

void TPLImageCollectorFrame::ActionCopyImageExecute()
{
    const int index = SelectedImage();
    if (index < 0)
        return;
    const TBitmap& bitmap = images_.Image(index).bitmap;
    const std::vector<std::uint8_t> bytes = bitmap.SaveToBytes();
    auto* data = new QMimeData;
    // Both the raw BMP bytes and a QImage are offered, so this page gets the bitmap back unchanged
    // and other programs get a picture. The clipboard takes ownership of the QMimeData.
    data->setData(kBmpMime, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    data->setImageData(ImageFromBitmap(bitmap));
    QGuiApplication::clipboard()->setMimeData(data);
}

void TPLImageCollectorFrame::ActionCutImageExecute()
{
    if (SelectedImage() < 0)
        return;
    // Cut is copy followed by delete, and runs only when an image is selected.
    ActionCopyImageExecute();
    ActionDeleteImageExecute();
}

void TPLImageCollectorFrame::ActionCopyImageToFileExecute()
{
    const int index = SelectedImage();
    if (index < 0)
        return;
    const QString path = AskForFile(*SavePictureDialog);
    if (path.isEmpty())
        return;
    images_.Image(index).bitmap.SaveToFile(path.toStdString());
}

void TPLImageCollectorFrame::ActionDeleteImageExecute()
{
    const int index = SelectedImage();
    if (index < 0)
        return;
    images_.DeleteImage(index);
    SyncGrid();
    // SetRow with the current row clamps it into the smaller grid and emits SelectCell. Deleting
    // the only image leaves the header selected, and that disables the image actions.
    DrawGrid->SetRow(DrawGrid->Row());
    DrawGrid->update();
}

void TPLImageCollectorFrame::ActionMoveUpExecute()
{
    const int row = DrawGrid->Row();
    // Only rows 2 to count can move up; the image swaps with the one above, and the selection
    // follows it.
    if (row < 2 || row > GetImageCount())
        return;
    images_.ExchangeImages(row - 1, row - 2);
    SyncGrid();
    DrawGrid->SetRow(row - 1);
}

void TPLImageCollectorFrame::ActionMoveDownExecute()
{
    const int row = DrawGrid->Row();
    // Only rows 1 to count - 1 can move down, because the last image has nothing below it.
    if (row < 1 || row >= GetImageCount())
        return;
    images_.ExchangeImages(row - 1, row);
    SyncGrid();
    DrawGrid->SetRow(row + 1);
}

void TPLImageCollectorFrame::ActionClearImagesExecute()
{
    // Clearing asks only when the collection is marked modified.
    if (images_.Modified && !Confirm(toQ(MsgUnsavedChanges)))
        return;
    ClearImages();
}

void TPLImageCollectorFrame::ActionBiDiSwitchExecute()
{
    images_.RightToLeft = !images_.RightToLeft;
    const Qt::LayoutDirection direction = images_.RightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    // The frame and the grid both take the new direction; CellRect mirrors the cells from the
    // grid's direction.
    setLayoutDirection(direction);
    DrawGrid->setLayoutDirection(direction);
    TrackBar->setTickPosition(images_.RightToLeft ? QSlider::TicksBelow : QSlider::TicksAbove);
    ActionBiDiSwitch->setChecked(images_.RightToLeft);
    DrawGrid->update();
}

void TPLImageCollectorFrame::ActionZoomInExecute()
{
    // Steps of 5 go up to the slider's maximum; setting the slider triggers SetZoom through
    // valueChanged.
    if (Zoom() < TrackBar->maximum())
        TrackBar->setValue(Zoom() + 5);
}

void TPLImageCollectorFrame::ActionZoomOutExecute()
{
    // Zoom out stops once the zoom is 5 or less.
    if (Zoom() > 5)
        TrackBar->setValue(Zoom() - 5);
}

void TPLImageCollectorFrame::ActionZoom100Execute()
{
    // Sets the slider to its maximum, MaxZoom, through the same valueChanged path.
    TrackBar->setValue(TrackBar->maximum());
}

void TPLImageCollectorFrame::TrackBarChange()
{
    SetZoom(TrackBar->value());
}

void TPLImageCollectorFrame::DrawGridSelectCell(int, int row)
{
    // Any row other than the header enables the image actions; paste and the file actions are left
    // as they are.
    const bool image = row > 0;
    for (QAction* a : {ActionCutImage, ActionCopyImage, ActionMoveUp, ActionMoveDown, ActionCopyImageToFile,
                       ActionDeleteImage})
        a->setEnabled(image);
}

void TPLImageCollectorFrame::DrawGridDrawCell(QPainter& painter, int col, int row, const QRect& rect, bool selected)
{
    painter.setFont(DrawGrid->font());
    if (row == 0) {
        // In the header row only column 1 has text, the image count as "[n]"; column 0 stays
        // blank.
        if (col == 1)
            painter.drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                             QString("[%1]").arg(GetImageCount()));
        return;
    }
    if (row > GetImageCount())
        return;
    const TPLScrollImage& image = images_.Image(row - 1);
    // The highlight is drawn only while the grid has focus, so an unfocused selection looks like
    // any other row.
    const bool focused = selected && DrawGrid->hasFocus();
    if (focused)
        painter.fillRect(rect, DrawGrid->palette().color(QPalette::Highlight));
    painter.setPen(DrawGrid->palette().color(focused ? QPalette::HighlightedText : QPalette::WindowText));
    if (col == 0) {
        painter.drawText(rect, Qt::AlignCenter,
                         RowHeaderLines(row, image.width, rect.height(), painter.fontMetrics()).join(u'\n'));
        return;
    }
    // The image rectangle is placed inside the cell from the image's display width and the
    // direction of the collection.
    const TCellRect target = ImageRectInCell({rect.left(), rect.top(), rect.width(), rect.height()},
                                             images_.DisplayWidth(row - 1), images_.RightToLeft);
    // The bitmap is scaled to the target size first, then shown through grayImage as an 8-bit grey
    // image.
    const TBitmap picture = DrawScaledImage(image.bitmap, target.Width, target.Height);
    painter.drawImage(target.Left, target.Top, grayImage(picture));
    // PageWidthMark gives an optional offset into the drawn image; when one is present, a line
    // three pixels wide ending at that offset is drawn down the image's full height.
    if (const auto b
        = PageWidthMark(printMetrics_, image.width, image.height, target.Width, target.Height)) {
        const int x = target.Left + *b;
        for (int dx = -2; dx <= 0; ++dx)
            painter.drawLine(x + dx, target.Top, x + dx, target.Top + target.Height - 1);
    }
}

} // namespace pl::app
