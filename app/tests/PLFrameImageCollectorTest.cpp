/*
 * Tests the scans collection frame. A zoom slider from 10 to 50 scales a grid of line images whose
 * row 0 is a header, so image i sits in row i + 1. The tests also cover the image actions tied to
 * the selected row, clipboard and bitmap-file transfers, loading and saving scroll files, the mark
 * drawn where a printed page cuts a line, and printing to PDF, checked with the pdfimages,
 * pdftoppm, pdfinfo and pdftotext tools. The fixture sends presented errors, yes/no questions and
 * file dialogs into vectors, so each test reads what the user would have met and answers through
 * answer and chosen. SystemPrinter lists no printer unless a test supplies page facts.
 */
#include "PLFrameImageCollector.h"

#include "PLApplication.h"
#include "PLSettings.h"
#include "QtTestSupport.h"
#include "TempDir.h"
#include "collection/PLFrameImageCollectorTestImages.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using pl::TBitmap;
using pl::TPixelFormat;
using pl::app::TDrawGrid;
using pl::app::TPLImageCollectorFrame;

using pltest::greyImage;

// Images are told apart by width, so the widths in collection order describe the order of the
// images.
std::vector<int> widthsOf(const TPLImageCollectorFrame& frame)
{
    std::vector<int> widths;
    for (int i = 0; i < frame.GetImageCount(); ++i)
        widths.push_back(frame.Images().Image(i).width);
    return widths;
}

// Separators become "-", so a whole toolbar or menu layout compares as one vector.
std::vector<std::string> captionsOf(const QList<QAction*>& actions)
{
    std::vector<std::string> captions;
    for (QAction* a : actions)
        captions.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return captions;
}

class CollectorFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pl::InitializeSettings();
        pl::app::TPLApplication::Instance()->SetErrorPresenter(
            [this](const QString& m) { shown.push_back(m.toStdString()); });
        frame = std::make_unique<TPLImageCollectorFrame>();
        // No printer is listed, so the print metrics do not depend on the machine running the
        // tests.
        frame->SystemPrinter = [] { return std::nullopt; };
        // Each question is recorded and answered with the fixture's answer, which tests switch to
        // decline.
        frame->Confirm = [this](const QString& q) {
            questions.push_back(q.toStdString());
            return answer;
        };
        // No dialog is shown: the frame gets chosen as the picked path, and the dialog's object
        // name is recorded to check which dialog was used.
        frame->RunFileDialog = [this](QFileDialog& d) {
            dialogs.push_back(d.objectName().toStdString());
            return chosen;
        };
        grid = frame->findChild<TDrawGrid*>("DrawGrid");
        slider = frame->findChild<QSlider*>("TrackBar");
    }
    void TearDown() override
    {
        frame.reset();
        pl::app::TPLApplication::Instance()->SetErrorPresenter({});
        pl::FinalizeSettings();
    }
    QAction* action(const char* name) { return frame->findChild<QAction*>(name); }

    pltest::TempHome home;
    std::unique_ptr<TPLImageCollectorFrame> frame;
    TDrawGrid* grid = nullptr;
    QSlider* slider = nullptr;
    std::vector<std::string> shown;
    std::vector<std::string> questions;
    std::vector<std::string> dialogs;
    bool answer = true;
    QString chosen;
};

// The slider runs 10 to 50 in page steps of 5 and starts at 20. The empty grid has only its header
// row, 20 high, and a first column 45 wide.
TEST_F(CollectorFrameTest, IsCreatedWithItsControlsAtZoomTwenty)
{
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(slider, nullptr);
    EXPECT_NE(frame->findChild<QWidget*>("FlowPanelZoom"), nullptr);
    EXPECT_EQ(slider->minimum(), 10);
    EXPECT_EQ(slider->maximum(), 50);
    EXPECT_EQ(slider->pageStep(), 5);
    EXPECT_EQ(slider->tickInterval(), 10);
    EXPECT_EQ(slider->value(), 20);
    EXPECT_EQ(frame->Zoom(), 20);
    EXPECT_EQ(grid->RowCount(), 1);
    EXPECT_EQ(grid->RowHeight(0), 20);
    EXPECT_EQ(grid->ColWidth(0), 45);
    EXPECT_FALSE(frame->Modified());
    // Printed sizes follow the zoom, with a printer listed or none.
    EXPECT_EQ(frame->PrintMetrics().FactorX, frame->PrintMetrics().ResolutionX / 96.0 * 0.2);

    EXPECT_EQ(captionsOf(frame->findChild<QToolBar*>("ToolBar")->actions()),
              (std::vector<std::string>{"Save &As...", "&Insert another collection...", "&Print...", "-",
                                        "Pa&ste image from file...", "Copy image to &file...", "-", "&Copy image",
                                        "C&ut image", "&Paste image", "-", "Move &down", "Move &up",
                                        "&Delete image", "Clear"}));
    EXPECT_EQ(captionsOf(frame->findChild<QMenu*>("PopupMenu")->actions()),
              (std::vector<std::string>{"C&ut image", "&Copy image", "&Paste image", "-", "Copy image to &file...",
                                        "Pa&ste an image file here..."}));
    EXPECT_EQ(captionsOf(frame->findChild<QMenu*>("MenuDocument")->actions()),
              (std::vector<std::string>{"&Insert another collection...", "Paper settings...", "Print settings...",
                                        "&Print scroll..."}));
    EXPECT_EQ(captionsOf(frame->findChild<QMenu*>("MenuView")->actions()),
              (std::vector<std::string>{"Zoom &in", "Zoom &out", "Zoom Display to 100%", "Zoom to page &width",
                                        "right to left"}));
    // These three actions stay disabled from creation.
    for (const char* name : {"ActionPrintSettings", "ActionPaperSettings", "ActionZoomPageWidth"})
        EXPECT_FALSE(action(name)->isEnabled()) << name;

    const std::map<std::string, QKeySequence> keys{
        {"ActionPasteImage", QKeySequence("Ctrl+V")}, {"ActionCopyImage", QKeySequence("Ctrl+C")},
        {"ActionCutImage", QKeySequence("Ctrl+X")},   {"ActionDeleteImage", QKeySequence("Del")},
        {"ActionZoom100", QKeySequence("F4")},        {"ActionPrintScroll", QKeySequence("Ctrl+P")}};
    // Each shortcut belongs to the frame with a widget-with-children context, so it works only
    // while the focus is inside the frame.
    for (const auto& [name, key] : keys) {
        EXPECT_EQ(action(name.c_str())->shortcut(), key) << name;
        EXPECT_EQ(action(name.c_str())->shortcutContext(), Qt::WidgetWithChildrenShortcut) << name;
        EXPECT_TRUE(frame->actions().contains(action(name.c_str()))) << name;
    }

    auto* save = frame->findChild<QFileDialog*>("SaveDialog");
    EXPECT_EQ(save->defaultSuffix(), "plscroll");
    EXPECT_EQ(save->nameFilters(), QStringList{"Penlyn scrolls (*.plscroll)"});
    EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(frame->findChild<QFileDialog*>("SavePictureDialog")->defaultSuffix(), "bmp");
    EXPECT_EQ(frame->findChild<QFileDialog*>("OpenPictureDialog")->nameFilters(), QStringList{"Bitmaps (*.bmp)"});
}

// Zoom steps by 5 and is clamped: 10 minus 5 stays 10, and 48 plus 5 gives 50. ActionZoom100 sets
// 50, so zooming out from there gives 45.
TEST_F(CollectorFrameTest, ZoomStaysWithinTenAndFifty)
{
    slider->setValue(10);
    action("ActionZoomOut")->trigger();
    EXPECT_EQ(frame->Zoom(), 10);
    slider->setValue(48);
    action("ActionZoomIn")->trigger();
    EXPECT_EQ(frame->Zoom(), 50);
    slider->setValue(15);
    action("ActionZoom100")->trigger();
    EXPECT_EQ(frame->Zoom(), 50);
    action("ActionZoomOut")->trigger();
    EXPECT_EQ(frame->Zoom(), 45);

    // The grid follows: rows and the image column at the new zoom.
    frame->InsertImage(0, greyImage(300, 60));
    // Column 0 keeps at least its 45 pixels, more where its header needs them.
    EXPECT_EQ(grid->RowHeight(1), 27);   // 60 x 0.45
    // 300 × 0.45 = 135.
    EXPECT_EQ(grid->ColWidth(1), 135);
    EXPECT_GE(grid->ColWidth(0), 45);
    // The grid's width is the two columns plus 3 pixels.
    EXPECT_EQ(grid->width(), grid->ColWidth(0) + 135 + 3);
    slider->setValue(20);
    // At zoom 20 the same image is 60 × 0.2 = 12 high and 300 × 0.2 = 60 wide.
    EXPECT_EQ(grid->RowHeight(1), 12);
    EXPECT_EQ(grid->width(), grid->ColWidth(0) + 60 + 3);
}

// The printer facts are read once for each zoom change and never by insertion or painting; two
// grabs leave the count at 2. With 600 dpi, zoom 40 gives 600 / 96 × 0.4 = 2.5 and zoom 20 gives
// 1.25.
TEST_F(CollectorFrameTest, ThePrinterIsAskedAtEveryZoomChangeAndNeverWhilePainting)
{
    int asked = 0;
    frame->SystemPrinter = [&] {
        ++asked;
        return std::optional<pl::app::TPrinterFacts>({4960, 7016, 600, 600});
    };
    ASSERT_EQ(frame->ScreenResolution(), 96);
    slider->setValue(40);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(frame->PrintMetrics().FactorX, 2.5);
    EXPECT_EQ(frame->PrintMetrics().PageWidth, 4960);
    slider->setValue(20);
    EXPECT_EQ(frame->PrintMetrics().FactorY, 1.25);
    frame->InsertImage(0, greyImage(300, 60));
    grid->grab();
    grid->grab();
    EXPECT_EQ(asked, 2);
}

TEST_F(CollectorFrameTest, ThePageWidthMarkIsDrawnWhereTheImagePassesAPrintedPage)
{
    // One inch of page at a 96-dpi screen: the mark at 96 pixels.
    frame->SystemPrinter = [] { return std::optional<pl::app::TPrinterFacts>({600, 800, 600, 600}); };
    frame->SetZoom(20);
    auto white = [](int width) {
        TBitmap bitmap(width, 40, TPixelFormat::pf8bit, pl::CreateGrayPalette());
        std::fill(bitmap.Pixels().begin(), bitmap.Pixels().end(), 255);
        return bitmap;
    };
    frame->InsertImage(0, white(1000));   // shown 200 wide: passes 96
    frame->InsertImage(1, white(480));    // shown 96 wide: does not
    // Row 0, the header, is selected, so no image row is the current one in the grab.
    grid->SetRow(0);
    const QImage shot = grid->grab().toImage();
    auto darkAt = [&](int row) {
        const QRect cell = grid->CellRect(1, row);
        std::vector<int> dark;
        for (int x = 0; x < cell.width(); ++x)
            if (qGray(shot.pixel(cell.left() + x, cell.top() + 3)) < 128)
                dark.push_back(x);
        return dark;
    };
    EXPECT_EQ(darkAt(1), (std::vector<int>{94, 95, 96}));
    EXPECT_EQ(darkAt(2), std::vector<int>{});
}

// The 92-character line of a swipe, 4,368 pixels wide, and the A4 page of
// the print dialog's PDF file at 1200 dpi (10-point margins, images 720
// printer pixels in): at zoom 20 it prints 9.1 inches wide and the page ends
// on the 720th column of its picture; at zoom 15 it prints 6.8 inches wide
// and fits. Right to left, below a wider line, its picture keeps to the
// cell's right and the mark to the picture.
TEST_F(CollectorFrameTest, TheGridMarksWhereThePrintedPageCutsALongLine)
{
    frame->SystemPrinter = [] {
        // The fifth value is the left margin in printer pixels. At zoom 20 the factor is 1200 / 96
        // × 0.2 = 2.5, so 4368 pixels print 10920 dots, 9.1 inches. At 15 it is 1.875, giving
        // 6.825 inches.
        return std::optional<pl::app::TPrinterFacts>({ 9583, 13699, 1200, 1200, 720 });
    };
    auto white = [](int width) {
        TBitmap bitmap(width, 128, TPixelFormat::pf8bit, pl::CreateGrayPalette());
        std::fill(bitmap.Pixels().begin(), bitmap.Pixels().end(), 255);
        return bitmap;
    };
    struct Case {
        int zoom;
        bool rightToLeft;
        std::vector<int> marks; // dark columns of the line's picture
    };
    for (const Case& c : { Case { 20, false, { 718, 719, 720 } }, Case { 15, false, {} },
             Case { 20, true, { 718, 719, 720 } } }) {
        SCOPED_TRACE(std::to_string(c.zoom) + (c.rightToLeft ? ", right to left" : ""));
        frame->ClearImages();
        if (frame->RightToLeft() != c.rightToLeft)
            action("ActionBiDiSwitch")->trigger();
        slider->setValue(c.zoom);
        frame->SetZoom(c.zoom); // the page above, also where the slider stood
        if (c.rightToLeft)
            frame->InsertImage(0, white(6000));
        frame->InsertImage(frame->GetImageCount(), white(4368));
        const int row = frame->GetImageCount();
        grid->SetRow(0);
        const QImage shot = grid->grab().toImage();
        const QRect cell = grid->CellRect(1, row);
        const int shown = frame->Images().DisplayWidth(row - 1);
        // Right to left the picture ends at the cell's right edge, so its left is right + 1 -
        // shown. Measured from there, both directions expect the same dark columns.
        const int left = c.rightToLeft ? cell.right() + 1 - shown : cell.left();
        std::vector<int> dark;
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (qGray(shot.pixel(x, cell.top() + 3)) < 128)
                dark.push_back(x - left);
        EXPECT_EQ(dark, c.marks);
    }
}

// Where no printer is listed, the page the grid measures is the one the
// print dialog prints on: its PDF file as offered, accepted unchanged. At
// zoom 15 the line prints as wide as the grid says, from the left margin the
// grid counts.
TEST_F(
    CollectorFrameTest, WithNoPrinterListedTheGridMeasuresThePageOfThePdfFileThePrintDialogOffers)
{
    // A listed printer would give the grid that printer's page rather than the dialog's PDF file.
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "a printer is listed here";
    // Only the line on the page.
    pl::Settings().SetPrintHeaders(false);
    pl::Settings().SetPrintFooters(false);
    TPLImageCollectorFrame page;
    page.SetZoom(15);
    // A black line, as wide as a swipe of 92 characters.
    page.InsertImage(0, TBitmap(4368, 128, TPixelFormat::pf8bit, pl::CreateGrayPalette()));
    page.RunFileDialog = [&](QFileDialog&) {
        return QString::fromStdString((home.path() / "line.plscroll").string());
    };
    // Save As runs here with the dialog answered by a path, before the grid's metrics are read.
    page.findChild<QAction*>("ActionFileSaveAs")->trigger();
    const pl::app::TPrintMetrics grid = page.PrintMetrics();

    // The dialog as the user meets it, accepted as it offers itself; only
    // the file's name is typed, which the dialog fills in on X11 alone.
    const QString named = QString::fromStdString((home.path() / "line.pdf").string());
    // The frame's own dialog runner is kept, so the replacement can still show the real dialog and
    // only adds the automatic answer.
    const auto offered = page.RunPrintDialog;
    QPageLayout layout;
    int resolution = 0;
    QPrinter::OutputFormat format = QPrinter::NativeFormat;
    QString pdf;
    page.RunPrintDialog = [&](QPrinter& printer) {
        QTimer accept;
        // The timer repeats every 20 ms while the modal dialog runs its own event loop. On each
        // tick it finds a visible print dialog, types the file name where a filename field exists,
        // and accepts.
        QObject::connect(&accept, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QPrintDialog*>(widget);
                    dialog && dialog->isVisible()) {
                    if (auto* name = dialog->findChild<QLineEdit*>("filename"))
                        name->setText(named);
                    dialog->accept();
                }
        });
        accept.start(20);
        const bool accepted = offered(printer);
        // The printer's state after acceptance is what the grid's metrics must match.
        layout = printer.pageLayout();
        resolution = printer.resolution();
        format = printer.outputFormat();
        pdf = printer.outputFileName();
        return accepted;
    };
    ASSERT_EQ(page.PrintCollection(), 1);
    ASSERT_EQ(format, QPrinter::PdfFormat);
    ASSERT_EQ(pdf, named);

    // The grid measures the paint rectangle in printer pixels, not the whole paper.
    EXPECT_EQ(grid.PageWidth, layout.paintRectPixels(resolution).width());
    EXPECT_EQ(grid.PageHeight, layout.paintRectPixels(resolution).height());
    EXPECT_EQ(grid.ResolutionX, resolution);
    // At zoom 15 the factor is resolution / 96 × 0.15.
    EXPECT_EQ(grid.FactorX, resolution / 96.0 * 0.15);

    // The printed line: its width from the picture's resolution on the page,
    // its left end from the page rendered at 100 dpi.
    QProcess list;
    // In the pdfimages -list output, rows 0 and 1 are the heading and its rule, so row 2 is the
    // first image. Field 3 is its width and field 12 its horizontal pixels per inch.
    list.start("pdfimages", { "-list", pdf });
    ASSERT_TRUE(list.waitForFinished(30000));
    const QStringList rows
        = QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(rows.size(), 3) << "no picture in the PDF file";
    const QStringList fields = rows[2].simplified().split(' ');
    ASSERT_GE(fields.size(), 14);
    ASSERT_EQ(fields[3].toInt(), 4368);
    const double printedInches = 4368 / fields[12].toDouble();
    // The grid's estimate is 4368 × FactorX / ResolutionX, which at zoom 15 is 4368 × 0.15 / 96 =
    // 6.825 inches at any resolution.
    EXPECT_NEAR(printedInches, 4368 * grid.FactorX / grid.ResolutionX, 0.01);

    const QString prefix = QString::fromStdString((home.path() / "page").string());
    QProcess render;
    // The page is rendered at 100 dpi in grey, and -singlefile writes prefix.pgm.
    render.start("pdftoppm", { "-r", "100", "-gray", "-singlefile", pdf, prefix });
    ASSERT_TRUE(render.waitForFinished(30000));
    const QImage rendered(prefix + ".pgm");
    ASSERT_FALSE(rendered.isNull());
    int top = -1, left = -1;
    // The first row with a pixel darker than 64 is the line's top edge. Five rows lower is inside
    // the line, and the leftmost dark pixel there is its left end.
    for (int y = 0; y < rendered.height() && top < 0; ++y)
        for (int x = 0; x < rendered.width() && top < 0; ++x)
            if (qGray(rendered.pixel(x, y)) < 64)
                top = y;
    ASSERT_GE(top, 0) << "nothing black on the page";
    const int middle = top + 5;
    for (int x = 0; x < rendered.width() && left < 0; ++x)
        if (qGray(rendered.pixel(x, middle)) < 64)
            left = x;
    // The expected left end in inches is the paint rectangle's left plus the grid's LeftMargin
    // converted from printer pixels. At 100 dpi the inches become pixels, within one pixel.
    const double paintLeft = layout.paintRect(QPageLayout::Inch).left();
    EXPECT_NEAR(
        left, (paintLeft + static_cast<double>(grid.LeftMargin) / grid.ResolutionX) * 100, 1.0);
}

// These actions are enabled only while an image row is selected; with just the header row, or with
// row 0 selected, they are disabled.
TEST_F(CollectorFrameTest, TheImageActionsNeedAnImageRow)
{
    const char* names[] = {"ActionCutImage", "ActionCopyImage", "ActionMoveUp", "ActionMoveDown",
                           "ActionCopyImageToFile", "ActionDeleteImage"};
    for (const char* name : names)
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    frame->InsertImage(0, greyImage(5, 5));
    grid->SetRow(1);
    for (const char* name : names)
        EXPECT_TRUE(action(name)->isEnabled()) << name;
    grid->SetRow(0);
    for (const char* name : names)
        EXPECT_FALSE(action(name)->isEnabled()) << name;
}

// Widths 1, 2 and 3 sit in rows 1 to 3. Moving row 3 up swaps it with row 2, and the selection
// follows to row 2.
TEST_F(CollectorFrameTest, ImagesMoveAndAreDeletedAtTheSelectedRow)
{
    for (int w : {1, 2, 3})
        frame->InsertImage(frame->GetImageCount(), greyImage(w, 4));
    // Cleared after the insertions, so the checks see only what the moves and the deletion do to
    // the modified flag.
    frame->SetModified(false);
    grid->SetRow(3);
    action("ActionMoveUp")->trigger();
    EXPECT_EQ(widthsOf(*frame), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(grid->Row(), 2);
    action("ActionMoveDown")->trigger();
    action("ActionMoveDown")->trigger();   // at the last row: nothing
    EXPECT_EQ(widthsOf(*frame), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(grid->Row(), 3);
    grid->SetRow(1);
    action("ActionMoveUp")->trigger();     // at the first image: nothing
    EXPECT_EQ(widthsOf(*frame), (std::vector<int>{1, 2, 3}));
    // Moves at either end change nothing and do not mark the page modified.
    EXPECT_FALSE(frame->Modified());
    grid->SetRow(3);
    action("ActionDeleteImage")->trigger();
    EXPECT_EQ(widthsOf(*frame), (std::vector<int>{1, 2}));
    // The header plus two images gives 3 rows, and the selection steps back onto the new last
    // image.
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(grid->Row(), 2);
    EXPECT_TRUE(frame->Modified());
}

// The stored scroll holds widths 7, 8 and 9 at zoom 50. The page holds 4 and 5 with row 2, the 5,
// selected, so a load inserts before it.
TEST_F(CollectorFrameTest, LoadingInsertsBeforeTheSelectedImageAfterTheQuestion)
{
    pl::app::TPLScrollCollection stored;
    for (int w : {7, 8, 9})
        stored.InsertImage(stored.GetImageCount(), greyImage(w, 3));
    stored.SetZoom(50);
    stored.SaveToFile(home.path() / "three.plscroll");
    const QString path = QString::fromStdString((home.path() / "three.plscroll").string());

    frame->InsertImage(0, greyImage(4, 3));
    frame->InsertImage(1, greyImage(5, 3));
    grid->SetRow(2);
    answer = false;
    // Declining the question loads nothing and returns false.
    EXPECT_FALSE(frame->LoadFromFile(path));
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Your changes will be lost if you proceed without saving.\n\rContinue anyway?");
    EXPECT_EQ(frame->GetImageCount(), 2);

    answer = true;
    EXPECT_TRUE(frame->LoadFromFile(path));
    EXPECT_EQ(widthsOf(*frame), (std::vector<int>{4, 7, 8, 9, 5}));
    // The stored zoom was used while reading; the view keeps the slider's.
    EXPECT_EQ(frame->Zoom(), 20);
    EXPECT_EQ(grid->RowCount(), 6);
    EXPECT_TRUE(frame->Modified());

    // Into an empty collection: no question, saved state.
    auto fresh = std::make_unique<TPLImageCollectorFrame>();
    // A Confirm that throws proves that an empty page loads without asking, and the load leaves it
    // unmodified.
    fresh->Confirm = [](const QString&) -> bool { throw std::logic_error("asked"); };
    EXPECT_TRUE(fresh->LoadFromFile(path));
    EXPECT_EQ(fresh->GetImageCount(), 3);
    EXPECT_FALSE(fresh->Modified());
}

// Save As uses the SaveDialog, sets the window title to the chosen path, clears the modified flag
// and writes the file.
TEST_F(CollectorFrameTest, SaveAsSetsTheCaptionAndInsertAnotherCollectionMarksModified)
{
    frame->InsertImage(0, greyImage(4, 3));
    chosen = QString::fromStdString((home.path() / "saved.plscroll").string());
    action("ActionFileSaveAs")->trigger();
    EXPECT_EQ(dialogs, (std::vector<std::string>{"SaveDialog"}));
    EXPECT_EQ(frame->windowTitle(), chosen);
    EXPECT_FALSE(frame->Modified());
    EXPECT_TRUE(std::filesystem::exists(home.path() / "saved.plscroll"));

    // Into a fresh page: loaded as saved, then marked as an insertion.
    auto other = std::make_unique<TPLImageCollectorFrame>();
    other->RunFileDialog = [&](QFileDialog& d) {
        EXPECT_EQ(d.objectName(), "OpenDialog");
        return chosen;
    };
    other->findChild<QAction*>("ActionScrollLoad")->trigger();
    EXPECT_EQ(other->GetImageCount(), 1);
    EXPECT_TRUE(other->Modified());

    // Clearing a modified page asks first.
    answer = false;
    frame->SetModified(true);
    action("ActionClearImages")->trigger();
    EXPECT_EQ(frame->GetImageCount(), 1);
    answer = true;
    action("ActionClearImages")->trigger();
    EXPECT_EQ(frame->GetImageCount(), 0);
    EXPECT_EQ(grid->RowCount(), 1);
    EXPECT_EQ(questions.size(), 2u);
}

// The dialog hook records each dialog's starting folder, then types a name into the non-native
// dialog and accepts it, so the frame gets the path the dialog resolves. An empty name returns an
// empty path, as a cancelled dialog does.
TEST_F(CollectorFrameTest, FileDialogsOpenInTheDocumentsFolderThenWhereTheUserLastChose)
{
    // The program runs in its own folder, where a bare name must not land.
    const QString programFolder = QDir::currentPath();
    const auto documents = home.path() / "Documents";
    std::vector<QString> folders;
    QString typed = "scans";
    frame->RunFileDialog = [&](QFileDialog& d) {
        folders.push_back(d.directory().absolutePath());
        if (typed.isEmpty())
            return QString();
        d.setOption(QFileDialog::DontUseNativeDialog);
        d.selectFile(typed);
        static_cast<QDialog&>(d).accept(); // what the dialog's Save or Open button does
        return d.selectedFiles().value(0);
    };
    frame->InsertImage(0, greyImage(4, 3));
    action("ActionFileSaveAs")->trigger();
    // The bare name lands in Documents with the default suffix added, and the process's current
    // folder is left alone.
    EXPECT_TRUE(std::filesystem::exists(documents / "scans.plscroll"));
    EXPECT_EQ(QDir::currentPath(), programFolder);

    // A file chosen elsewhere moves the next dialog there, for every dialog.
    const auto elsewhere = home.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    typed = QString::fromStdString((elsewhere / "more").string());
    action("ActionFileSaveAs")->trigger();
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "more.plscroll"));
    typed = "more.plscroll";
    action("ActionScrollLoad")->trigger();
    EXPECT_EQ(frame->GetImageCount(), 2);

    // A folder that went away is not offered again.
    std::filesystem::remove_all(elsewhere);
    typed = QString();
    action("ActionScrollLoad")->trigger();
    const QString documentsPath = QString::fromStdString(documents.string());
    const QString elsewherePath = QString::fromStdString(elsewhere.string());
    // The expected folders are Documents for the first save, Documents again for the second save,
    // the other folder for the load after a file was picked there, and Documents once that folder
    // is gone.
    EXPECT_EQ(folders, (std::vector<QString>{documentsPath, documentsPath, elsewherePath, documentsPath}));
}

TEST_F(CollectorFrameTest, CopyThenPasteGivesTheSameBitmapAndEmptiesTheClipboard)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    frame->InsertImage(0, greyImage(6, 3, 9));
    TBitmap mono(9, 2, TPixelFormat::pf1bit, pl::CreateMonochromePalette());
    // A 9-pixel-wide 1-bit line is not a whole number of bytes, and a nonzero byte makes the copy
    // carry pixel data, not only the size.
    mono.ScanLine(1)[0] = 0xA5;
    frame->InsertImage(1, mono);
    grid->SetRow(2);
    action("ActionCopyImage")->trigger();
    ASSERT_TRUE(clipboard->mimeData() && clipboard->mimeData()->hasImage());
    grid->SetRow(1);
    // With row 1 selected the paste goes in after the first image, at index 1, and row 2, the
    // pasted image, becomes selected.
    action("ActionPasteImage")->trigger();

    ASSERT_EQ(frame->GetImageCount(), 3);
    EXPECT_EQ(frame->Images().Image(1).bitmap.SaveToBytes(), mono.SaveToBytes());
    EXPECT_EQ(grid->Row(), 2);
    // The paste empties the clipboard.
    EXPECT_TRUE(!clipboard->mimeData() || clipboard->mimeData()->formats().isEmpty());

    // Any other picture enters as 24 bits, transparency on white; pasted
    // with the header row selected, it goes to the top.
    QImage picture(2, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(255, 0, 0, 255));
    picture.setPixel(1, 0, qRgba(0, 0, 0, 0));
    clipboard->setImage(picture);
    grid->SetRow(0);
    action("ActionPasteImage")->trigger();
    ASSERT_EQ(frame->GetImageCount(), 4);
    const TBitmap& pasted = frame->Images().Image(0).bitmap;
    EXPECT_EQ(pasted.PixelFormat(), TPixelFormat::pf24bit);
    // Bytes run blue, green, red, so the opaque red pixel reads 0, 0, 255 and the transparent one
    // becomes white, 255, 255, 255.
    EXPECT_EQ(std::vector<int>(pasted.ScanLine(0), pasted.ScanLine(0) + 6), (std::vector<int>{0, 0, 255, 255, 255, 255}));
    EXPECT_EQ(grid->Row(), 1);

    // Cut: copied, then gone.
    grid->SetRow(2);
    // Cut puts the image on the clipboard and removes it from the page.
    action("ActionCutImage")->trigger();
    EXPECT_EQ(frame->GetImageCount(), 3);
    EXPECT_TRUE(clipboard->mimeData() && clipboard->mimeData()->hasImage());
}

TEST_F(CollectorFrameTest, BitmapFilesEnterBeforeTheSelectedImageAndLeaveAsBmp)
{
    frame->InsertImage(0, greyImage(4, 3));
    frame->InsertImage(1, greyImage(5, 3));
    const TBitmap fromFile = greyImage(11, 2, 3);
    fromFile.SaveToFile(home.path() / "eight.bmp");
    // A 32-bit file, which the product's reader refuses: 2 x 1, blue then
    // white.
    std::string bmp32 = std::string("BM") + std::string(52, '\0') + std::string("\xff\x00\x00\x00\xff\xff\xff\x00", 8);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp32[at + i] = static_cast<char>(v >> (8 * i));
    };
    // The headers are written field by field in little-endian order: file size 62, pixel data at
    // 54, a 40-byte info header, width 2, height 1, one plane and 32 bits per pixel. The 54 header
    // bytes and 8 pixel bytes make the 62.
    put32(2, 62);
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 1);
    bmp32[26] = 1;
    bmp32[28] = 32;
    pltest::writeFile(home.path() / "thirtytwo.bmp", bmp32);

    // With row 2 selected the file goes before its image, giving 4, 11, 5.
    grid->SetRow(2);
    chosen = QString::fromStdString((home.path() / "eight.bmp").string());
    action("ActionPasteImageFromFile")->trigger();
    EXPECT_EQ(widthsOf(*frame), (std::vector<int>{4, 11, 5}));
    EXPECT_EQ(frame->Images().Image(1).bitmap, fromFile);

    chosen = QString::fromStdString((home.path() / "thirtytwo.bmp").string());
    grid->SetRow(0);
    frame->findChild<QAction*>("PopupPasteImageFromFile")->trigger();
    ASSERT_EQ(frame->GetImageCount(), 4);
    // Even though the product's reader refuses it, the 32-bit file still enters as 24 bits, and
    // with the header row selected it enters at the top.
    const TBitmap& wide = frame->Images().Image(0).bitmap;
    EXPECT_EQ(wide.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(std::vector<int>(wide.ScanLine(0), wide.ScanLine(0) + 6), (std::vector<int>{255, 0, 0, 255, 255, 255}));

    chosen = QString::fromStdString((home.path() / "absent.bmp").string());
    // A path with no file inserts nothing.
    action("ActionPasteImageFromFile")->trigger();
    EXPECT_EQ(frame->GetImageCount(), 4);

    // Row 3 now holds the 11-wide image, which is saved through the picture dialog and reads back
    // equal to the source.
    grid->SetRow(3);
    chosen = QString::fromStdString((home.path() / "out.bmp").string());
    action("ActionCopyImageToFile")->trigger();
    EXPECT_EQ(dialogs.back(), "SavePictureDialog");
    EXPECT_EQ(TBitmap::FromFile(home.path() / "out.bmp"), fromFile);
}

// At zoom 20 a 200 × 40 image gives a 40 × 8 cell, whose top-left pixel is black.
TEST_F(CollectorFrameTest, CellsShowTheImageAndADrawingErrorIsReportedWithItsRow)
{
    TBitmap black(200, 40, TPixelFormat::pf8bit, pl::CreateGrayPalette());
    frame->InsertImage(0, std::move(black));
    grid->SetRow(0);
    const QImage shot = grid->grab().toImage();
    const QRect cell = grid->CellRect(1, 1);
    EXPECT_EQ(cell.width(), 40);
    EXPECT_EQ(cell.height(), 8);
    EXPECT_EQ(qGray(shot.pixel(cell.left(), cell.top())), 0);
    EXPECT_EQ(qGray(shot.pixel(cell.right(), cell.bottom())), 255);   // last column and row stay white

    // Right to left: the direction goes to the file, the grid mirrors and
    // the zoom panel moves to the right.
    frame->resize(500, 300);
    auto* panel = frame->findChild<QWidget*>("FlowPanelZoom");
    frame->layout()->activate();
    // In the 500-wide frame the zoom panel starts near the left and ends beyond 300 once the
    // direction is switched.
    EXPECT_LT(panel->x(), 100);
    action("ActionBiDiSwitch")->trigger();
    frame->layout()->activate();
    EXPECT_GT(panel->x(), 300);
    EXPECT_TRUE(frame->RightToLeft());
    EXPECT_EQ(grid->layoutDirection(), Qt::RightToLeft);
    // Mirrored, the image column lies left of the header column.
    EXPECT_LT(grid->CellRect(1, 1).left(), grid->CellRect(0, 1).left());
    frame->Images().Clock = [] { return 2.0; };
    // Byte 16 of the saved scroll holds 1 after the switch to right to left.
    EXPECT_EQ(frame->Images().SaveToBytes()[16], 1);

    // A drawing hook that throws for row 1 is presented as an exception that names the row.
    grid->SetDrawCell([](QPainter&, int, int row, const QRect&, bool) {
        if (row == 1)
            throw pl::EPLError("boom");
    });
    grid->repaint();
    grid->grab();
    ASSERT_TRUE(pltest::waitUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown[0], "Exception: boom encountered at 1");
}

TEST_F(CollectorFrameTest, RowHeadersFitTheirColumnAtEveryZoom)
{
    // A long swipe's line image, drawn 26 pixels high at zoom 20 and 64 at 50.
    frame->InsertImage(0, greyImage(16000, 128));
    const QFontMetrics metrics = grid->fontMetrics();
    struct Case {
        int zoom;
        QString widestLine;
    };
    for (const Case& c : {Case{20, "1 / 16000px"}, Case{50, "16000px"}}) {
        frame->SetZoom(c.zoom);
        const int rowHeight = grid->RowHeight(1);
        // The header text needs one line when two lines of the font do not fit the row, so the
        // expected widest text depends on the row height. Either way, column 0 must be at least
        // that wide.
        if (rowHeight < 2 * metrics.height())
            EXPECT_EQ(c.widestLine, "1 / 16000px") << "two lines fit " << rowHeight << " pixels";
        else
            EXPECT_EQ(c.widestLine, "16000px") << "two lines do not fit " << rowHeight << " pixels";
        EXPECT_GE(grid->ColWidth(0), metrics.horizontalAdvance(c.widestLine)) << c.zoom;
    }
    // An empty collection keeps the 45 pixels.
    action("ActionClearImages")->trigger();
    // With no images, column 0 returns to its 45-pixel minimum.
    EXPECT_EQ(grid->ColWidth(0), 45);
}

TEST_F(CollectorFrameTest, TheFirstPrintedLineStartsBelowTheHeaderRule)
{
    pl::Settings().SetPrintHeaders(true);
    pl::Settings().SetPrintFooters(false);
    pl::Settings().SetPrintHeadersText("H");
    // A black line image, as a swipe over dark print gives it.
    frame->InsertImage(0, TBitmap(800, 128, TPixelFormat::pf8bit, pl::CreateGrayPalette()));
    const QString pdf = QString::fromStdString((home.path() / "line.pdf").string());
    // The dialog is skipped and the job goes to a 600-dpi A4 PDF file.
    frame->RunPrintDialog = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setResolution(600);
        printer.setPageSize(QPageSize(QPageSize::A4));
        return true;
    };
    ASSERT_EQ(frame->PrintCollection(), 1);

    // The page as a reader shows it, at 150 dpi.
    const QString prefix = QString::fromStdString((home.path() / "page").string());
    QProcess render;
    render.start("pdftoppm", {"-r", "150", "-gray", "-f", "1", "-l", "1", "-singlefile", pdf, prefix});
    ASSERT_TRUE(render.waitForFinished(30000));
    const QImage page(prefix + ".pgm");
    ASSERT_FALSE(page.isNull());
    // Printed is anything but white paper: the thin rule renders grey.
    auto dark = [&](int x, int y) { return qGray(page.pixel(x, y)) < 240; };

    // The header rule runs across the printable width: its row three
    // quarters across, where nothing else is printed.
    const int edge = page.width() * 3 / 4;
    int rule = -1;
    for (int y = 0; y < page.height() / 4 && rule < 0; ++y)
        if (dark(edge, y))
            rule = y;
    ASSERT_GE(rule, 0) << "no header rule";
    int below = rule;
    while (below < page.height() && dark(edge, below))
        ++below;
    // The image's middle column, found well inside it.
    const int inside = below + 20;
    int left = -1;
    for (int x = 0; x < page.width() && left < 0; ++x)
        if (dark(x, inside))
            left = x;
    ASSERT_GE(left, 0) << "no image below the rule";
    const int column = left + 20;
    // Down that column from the rule: white paper, then the image.
    int firstWhite = -1;
    // Walking down from the rule, a white row must come before the image, which shows that the
    // image does not touch the rule.
    for (int y = rule; y < inside && firstWhite < 0; ++y)
        if (!dark(column, y))
            firstWhite = y;
    EXPECT_GE(firstWhite, 0) << "the image touches the header rule at row " << rule;
}

TEST_F(CollectorFrameTest, PrintsHeadersAndFootersOnEveryPageOfAPdf)
{
    pl::Settings().SetPrintHeaders(true);
    pl::Settings().SetPrintFooters(true);
    pl::Settings().SetPrintHeadersText("Page -[page]-");
    pl::Settings().SetPrintFootersText("Printed [date]");
    // At 600 dpi, a 96-dpi screen and zoom 20, each 2400-pixel line prints
    // 3000 pixels high: two on an A4 page, the third on the next.
    for (int i = 0; i < 3; ++i)
        frame->InsertImage(i, TBitmap(800, 2400, TPixelFormat::pf1bit, pl::CreateMonochromePalette()));
    // Saving first gives the collection a file name, which becomes the print job's docName.
    chosen = QString::fromStdString((home.path() / "lines.plscroll").string());
    action("ActionFileSaveAs")->trigger();

    const QString pdf = QString::fromStdString((home.path() / "lines.pdf").string());
    QString title;
    frame->RunPrintDialog = [&](QPrinter& printer) {
        title = printer.docName();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setResolution(600);
        printer.setPageSize(QPageSize(QPageSize::A4));
        return true;
    };
    ASSERT_EQ(frame->ScreenResolution(), 96);
    const int pages = frame->PrintCollection();
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(title, "lines.plscroll");

    QProcess info;
    info.start("pdfinfo", {pdf});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QByteArray facts = info.readAllStandardOutput();
    const QRegularExpressionMatch count = QRegularExpression(R"(Pages:\s+(\d+))").match(QString::fromUtf8(facts));
    ASSERT_TRUE(count.hasMatch()) << facts.toStdString();
    // The page count PrintCollection returns must match the pages in the file.
    EXPECT_EQ(count.captured(1).toInt(), pages);
    QProcess text;
    text.start("pdftotext", {pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QByteArray words = text.readAllStandardOutput();
    // [page] is replaced by each page's number and [date] by a date, on every page.
    EXPECT_TRUE(words.contains("Page -1-")) << words.toStdString();
    EXPECT_TRUE(words.contains("Page -2-")) << words.toStdString();
    EXPECT_TRUE(words.contains("Printed ")) << words.toStdString();
    EXPECT_FALSE(words.contains("[date]"));

    // A cancelled dialog prints nothing.
    frame->RunPrintDialog = [](QPrinter&) { return false; };
    // A cancelled dialog prints nothing and returns 0 pages.
    EXPECT_EQ(frame->PrintCollection(), 0);
}

} // namespace
