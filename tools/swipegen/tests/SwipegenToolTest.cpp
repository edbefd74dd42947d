/*
 * Runs the built swipegen binary through the shell and checks it end to end. Most tests mirror
 * each command-line option into swipegen::SwipeOptions by hand, call swipegen::generate
 * in-process, and require the files the tool wrote to match its bytes exactly, so the tool and the
 * library must produce the same output for the same options and seed. Other tests check the
 * ground-truth JSON fields and that refused arguments exit with status 1 and leave the temporary
 * folder as they found it.
 */
#include "swipegen/SwipeGen.h"

#include "Command.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Runs the tool with the arguments (already quoted for the shell); standard
// error is kept with the output.
pltest::CommandResult runTool(const std::string& args)
{
    // PL_BIN_DIR points at the folder with the built tool; 2>&1 puts the tool's error messages
    // into output, where the refusal test looks for them.
    return pltest::RunCommand(std::string("'") + PL_BIN_DIR + "/swipegen' " + args + " 2>&1");
}

// Single quotes keep spaces in temporary paths from splitting the shell command.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

TEST(SwipegenTool, HelpNamesEveryOption)
{
    const pltest::CommandResult r = runTool("--help");
    EXPECT_EQ(r.status, 0);
    // Only looks for each name somewhere in the help text, not for its description.
    for (const char* option : {"--output", "--truth", "--library-input", "--text", "--font", "--height", "--speed",
                               "--profile", "--jitter", "--stall", "--jerk", "--direction", "--lead", "--trail",
                               "--drift", "--slant", "--top", "--noise", "--speckle", "--pen", "--status", "--seed",
                               "--strip", "--swing", "--swing-knots", "--flips"})
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
}

TEST(SwipegenTool, WritesWhatTheLibraryGenerates)
{
    pltest::TempDir dir;
    // --speed and --profile are both given, and both are set the same way below; the usage text
    // says the profile replaces the speed.
    const pltest::CommandResult r = runTool("-o " + quoted(dir / "x.swipe") + " --library-input " + quoted(dir / "x.lib")
                          + " --text 'Pen 1' --height 24 --speed 2.5 --stall 10:30 --jerk 20:10:0.5 --direction rtl"
                            " --lead 70 --trail 20 --drift 4 --slant 5 --noise 0.01 --speckle 0.004 --pen 0012 --status 12"
                            " --seed 9 --profile 2,3 --jitter 0.1 --top 40 --swing 0.4 --swing-knots 30 --flips 0.006");
    ASSERT_EQ(r.status, 0) << r.output;

    // Every option of the command line must be mirrored here with the same value; one that differs
    // makes the byte comparisons fail.
    swipegen::SwipeOptions o;
    o.text = "Pen 1";
    o.charHeightPx = 24;
    o.linesPerPixel = 2.5;
    o.stalls = {{10, 30}};
    o.jerks = {{20, 10, 0.5}};
    o.direction = swipegen::Direction::RightToLeft;
    o.leadLines = 70;
    o.trailLines = 20;
    o.driftRows = 4;
    o.slantDegrees = 5;
    o.noise = 0.01;
    o.speckle = 0.004;
    o.pen = swipegen::PenType::P0012;
    o.statusNibble = 12;
    o.seed = 9;
    o.speedProfile = {2, 3};
    o.speedJitter = 0.1;
    o.topRow = 40;
    o.speedSwing = 0.4;
    o.swingKnotPixels = 30;
    o.flips = 0.006;
    const auto swipe = swipegen::generate(o);
    EXPECT_EQ(pltest::readFile(dir / "x.swipe"), std::string(swipe.usbBytes.begin(), swipe.usbBytes.end()));
    EXPECT_EQ(pltest::readFile(dir / "x.lib"),
              std::string(swipe.libraryInput.begin(), swipe.libraryInput.end()));
    // The ground truth lands beside the swipe by default.
    const auto truth = nlohmann::json::parse(pltest::readFile(dir / "x.json"));
    EXPECT_EQ(truth["text"], "Pen 1");
    EXPECT_EQ(truth["direction"], "right-to-left");
    EXPECT_EQ(truth["pen"], "0012");
    EXPECT_EQ(truth["lines"], swipe.truth.lines);
    // The truth holds one linesPerPixel entry per sensor line.
    EXPECT_EQ(truth["linesPerPixel"].size(), swipe.truth.lines);
}

TEST(SwipegenTool, OffTheLineTheTextMayLeaveTheWindow)
{
    pltest::TempDir dir;
    // A drift of 90 rows would move ink out of rows 8..119, so the run is refused and no swipe
    // file is written.
    EXPECT_NE(runTool("-o " + quoted(dir / "d.swipe") + " --text 'Pen 1' --drift 90").status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "d.swipe"));

    const pltest::CommandResult r = runTool("-o " + quoted(dir / "x.swipe") + " --text 'Pen 1' --off-line -90");
    ASSERT_EQ(r.status, 0) << r.output;
    swipegen::SwipeOptions o;
    o.text = "Pen 1";
    o.offLineRows = -90;
    const auto swipe = swipegen::generate(o);
    EXPECT_EQ(pltest::readFile(dir / "x.swipe"), std::string(swipe.usbBytes.begin(), swipe.usbBytes.end()));
    // Drifting off the line by -90 rows is allowed; the test expects inkTopRow at 4, the first row
    // the usage text says is seen.
    EXPECT_EQ(swipe.truth.inkTopRow, 4);
}

TEST(SwipegenTool, WritesBarcodeSwipes)
{
    const pltest::CommandResult help = runTool("--help");
    for (const char* option : {"--barcode", "--data", "--module", "--ratio", "--bar-height", "--quiet", "--swipe"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;

    pltest::TempDir dir;
    const pltest::CommandResult r = runTool("-o " + quoted(dir / "b.swipe") + " --library-input " + quoted(dir / "b.lib")
                          + " --barcode code93 --data 'AB 12' --module 4 --quiet 12 --swipe along --speed 2"
                            " --direction rtl --jitter 0.1");
    ASSERT_EQ(r.status, 0) << r.output;

    swipegen::SwipeOptions o;
    o.barcode = swipegen::BarcodeOptions{};
    o.barcode->symbology = swipegen::Symbology::Code93;
    o.barcode->data = "AB 12";
    o.barcode->modulePx = 4;
    o.barcode->quietModules = 12;
    o.barcode->way = swipegen::SwipeWay::AlongBars;
    // 0 mirrors the default run() picks for an along swipe without --bar-height.
    o.barcode->barHeightPx = 0;
    o.linesPerPixel = 2;
    o.direction = swipegen::Direction::RightToLeft;
    o.speedJitter = 0.1;
    const auto swipe = swipegen::generate(o);
    // Only the library input is compared byte for byte here, not the .swipe file.
    EXPECT_EQ(pltest::readFile(dir / "b.lib"),
              std::string(swipe.libraryInput.begin(), swipe.libraryInput.end()));
    const auto truth = nlohmann::json::parse(pltest::readFile(dir / "b.json"));
    EXPECT_EQ(truth["text"], "AB 12");
    EXPECT_EQ(truth["barcodeCharacters"], swipe.truth.barcodeCharacters);
    EXPECT_EQ(truth["barcodeModules"].size(), swipe.truth.barcodeModules.size());

    // Refused in turn: an unknown symbology, lowercase data for Code 39, an unknown way of
    // swiping, and a ratio above the 3.5 limit.
    for (const std::string& args : {std::string(" --barcode code128"), std::string(" --barcode code39 --data abc"),
                                   std::string(" --swipe sideways"), std::string(" --ratio 9")}) {
        const pltest::CommandResult bad = runTool("-o " + quoted(dir / "c.swipe") + args);
        EXPECT_EQ(bad.status, 1) << args;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "c.swipe"));
}

TEST(SwipegenTool, SwipesAGreyStrip)
{
    pltest::TempDir dir;
    // A strip with a dark block in rows 40..79 of columns 3..8.
    swipegen::GreyStrip strip;
    // Row-major, 128 rows of 12 pixels: index r * 12 + x is row r, column x; 230 is light paper
    // and 20 is ink, either side of mid-grey.
    strip.width = 12;
    strip.grey.assign(128 * 12, 230);
    for (int r = 40; r < 80; ++r)
        for (int x = 3; x < 9; ++x)
            strip.grey[static_cast<size_t>(r * 12 + x)] = 20;
    // The same pixels go into a binary PGM (P5, 12 wide, 128 high, maxval 255) so the tool reads
    // exactly what o.strip holds.
    std::ofstream(dir / "line.pgm", std::ios::binary)
        << "P5\n12 128\n255\n" << std::string(strip.grey.begin(), strip.grey.end());
    const pltest::CommandResult r = runTool("-o " + quoted(dir / "s.swipe") + " --strip " + quoted(dir / "line.pgm")
                                            + " --text 'a line' --speed 2.5 --stall 4:70");
    ASSERT_EQ(r.status, 0) << r.output;

    swipegen::SwipeOptions o;
    o.text = "a line";
    o.strip = strip;
    o.linesPerPixel = 2.5;
    o.stalls = {{4, 70}};
    const auto swipe = swipegen::generate(o);
    EXPECT_EQ(pltest::readFile(dir / "s.swipe"), std::string(swipe.usbBytes.begin(), swipe.usbBytes.end()));
    const auto truth = nlohmann::json::parse(pltest::readFile(dir / "s.json"));
    EXPECT_EQ(truth["text"], "a line");
    // Strip row r is sensor row r, so the block's rows 40..79 come back unchanged as the ink rows.
    EXPECT_EQ(truth["inkTopRow"], 40);
    EXPECT_EQ(truth["inkBottomRow"], 79);
}

TEST(SwipegenTool, RefusesBadArgumentsWithoutWriting)
{
    pltest::TempDir dir;
    const std::string out = "-o " + quoted(dir / "y.swipe");
    // The first case lacks -o, "--height" has no value, and the others carry values the parser or
    // the generator refuses.
    for (const std::string& args : {std::string("--text x"), out + " --speed fast", out + " --stall 3",
                                   out + " --direction up", out + " --pen 0013", out + " --lead 10",
                                   out + " --bogus 1", out + " --height", out + " --height 100 --text lg",
                                   out + " --speckle 0.5", out + " --flips 0.6", out + " --swing 1",
                                   out + " --swing-knots 0", out + " --strip " + quoted(dir / "none.pgm"),
                                   out + " --text 'ab \xE6\xBC\xA2'"}) {
        SCOPED_TRACE(args);
        const pltest::CommandResult r = runTool(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find("swipegen: "), std::string::npos) << r.output;
    }
    // No refused run may leave any file behind, not even the default ground-truth JSON.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
