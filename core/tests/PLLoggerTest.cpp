/*
 * Tests the process-wide TOVLogger and the TSingletonList it comes from. Create points the single
 * logger at a folder, where it appends stamped lines to penlyn.log and alerts.log. A message is
 * written only when each named level bit it carries is set in LevelFlags, and flags of 0 become
 * ERROR + FATAL on first use. The tests read the files back with linesOf and split off the
 * 21-character stamp with textOf, and fork processes to show that appends from several writers
 * stay whole. The singleton tests show one instance per class, Construct rerun on each Create, and
 * teardown order on Finalize.
 */
#include "PLLogger.h"
#include "PLUtilFunctions.h"
#include "SingletonImpl.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace pl;

// Day, month, two-digit year and time to milliseconds: exactly 21 characters, which textOf relies
// on.
const std::regex kStamp(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d\.\d\d\d)");

// A file never created yields no lines instead of an error, so a filtered-out message reads as an
// empty file.
std::vector<std::string> linesOf(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    if (!std::filesystem::exists(file))
        return lines;
    std::istringstream in(pltest::readFile(file));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The text of a log line after its time stamp; fails the test when the
// stamp or the blank after it is missing.
std::string textOf(const std::string& line)
{
    std::smatch match;
    // The stamp fills characters 0 to 20 and one blank sits at 21, so the text starts at 22; a
    // line too short for that yields an empty text after the failed checks.
    const std::string head = line.substr(0, 21);
    EXPECT_TRUE(std::regex_match(head, match, kStamp)) << line;
    EXPECT_EQ(line.size() > 21 ? line[21] : '\0', ' ') << line;
    return line.size() > 22 ? line.substr(22) : "";
}

class Logger : public ::testing::Test {
protected:
    // Declared before logger so the folder exists when Create runs, since members are initialised
    // in declaration order.
    pltest::TempDir dir;
    TOVLogger& logger = TOVLogger::Create(dir.path().string());
    std::filesystem::path mainLog() const { return dir / "penlyn.log"; }
    std::filesystem::path alertsLog() const { return dir / "alerts.log"; }
};

TEST_F(Logger, FiltersByEveryBitOfTheLevel)
{
    // Levels 1, 2, 4, 8 and 16 are Debug, INFO, WARNING, ERROR and FATAL. Flags 24 hold ERROR and
    // FATAL, so level 12, carrying the WARNING and ERROR bits, is dropped; under flags 28 it is
    // written with the higher name, ERROR.
    const struct {
        std::uint8_t flags;
        std::uint8_t level;
        const char* written; // nullptr: filtered out
    } cases[] = {
        {24, 1, nullptr},
        {24, 8, "[ERROR] message"},
        {24, 16, "[FATAL] message"},
        {24, 12, nullptr},
        {28, 12, "[ERROR] message"},
        {31, 2, "[INFO] message"},
        {31, 4, "[WARNING] message"},
        {1, 1, "[Debug] message"},
        {24, 128 | 8, "[ERROR] message"}, // bit 7 is not a level
    };
    for (const auto& c : cases) {
        // Each case uses its own folder and a new Create, which resets the shared logger, so no
        // line or flag carries over.
        pltest::TempDir fresh;
        TOVLogger& log = TOVLogger::Create(fresh.path().string());
        log.LevelFlags = c.flags;
        log.Log("message", c.level);
        // Log writes to penlyn.log and Alert to alerts.log, and both filter alike, so both files
        // are checked.
        log.Alert("message", c.level);
        for (const auto& file : {fresh / "penlyn.log", fresh / "alerts.log"}) {
            const auto lines = linesOf(file);
            if (!c.written) {
                EXPECT_TRUE(lines.empty()) << int(c.flags) << "/" << int(c.level);
                continue;
            }
            ASSERT_EQ(lines.size(), 1u) << int(c.flags) << "/" << int(c.level);
            EXPECT_EQ(textOf(lines[0]), c.written);
        }
    }
}

TEST_F(Logger, UnsetFlagsAreNotedInTheAlertsLogAndBecomeErrorAndFatal)
{
    EXPECT_EQ(logger.LevelFlags, 0);
    // The first Log on flags 0 sets them to 24, notes that once in the alerts log and still writes
    // the message itself to the main log.
    logger.Log("disk full", TOVLogger::LevelError);
    EXPECT_EQ(logger.LevelFlags, 24);
    const auto alerts = linesOf(alertsLog());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(textOf(alerts[0]),
              "[Logger] Log flags property not set. Automatically setting level to ERROR + FATAL");
    const auto main = linesOf(mainLog());
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(textOf(main[0]), "[ERROR] disk full");
}

TEST_F(Logger, LineFormatIsStampBlankTextLineFeed)
{
    // The text holds % and %s and must come out as given, not read as a format.
    logger.AddLogLine("[SCAN_MANAGER] 100% %s unchanged");
    logger.AddAlertLine("alert");
    const std::string text = pltest::readFile(mainLog());
    // The whole main log must be this one line with its line feed; the alert line goes only to the
    // alerts log.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d\.\d\d\d )"
                                                  R"(\[SCAN_MANAGER\] 100% %s unchanged\n)")))
        << text;
    // The stamp is the local day, month and two-digit year.
    const std::time_t now = std::time(nullptr);
    // Only the first 8 characters, the date, are compared with the local date.
    std::tm local {};
    localtime_r(&now, &local);
    char day[16];
    std::strftime(day, sizeof day, "%d/%m/%y", &local);
    EXPECT_EQ(text.substr(0, 8), day);
    EXPECT_EQ(textOf(linesOf(alertsLog()).at(0)), "alert");
}

TEST_F(Logger, LevelsWithoutAName)
{
    // With every bit set, only the level itself decides: levels with no named bit throw EPLError
    // with these texts and write nothing.
    logger.LevelFlags = 255;
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0, "Invalid input to logarithm function."},
        {128, "Invalid input to logarithm function."},
        {32, "Range check error"},
        {64, "Range check error"},
    };
    for (const auto& [level, message] : cases) {
        try {
            logger.Log("x", level);
            ADD_FAILURE() << int(level);
        } catch (const EPLError& e) {
            EXPECT_STREQ(e.what(), message) << int(level);
        }
    }
    EXPECT_TRUE(linesOf(mainLog()).empty());
}

TEST_F(Logger, IsOnePerProcessAndReinitialisedByEachCreation)
{
    logger.LevelFlags = 31;
    logger.Name = "PENLYN_APPLICATION";
    pltest::TempDir other;
    // Create returns the same object, resets LevelFlags to 0 and moves the logs to the new folder.
    TOVLogger& again = TOVLogger::Create(other.path().string());
    EXPECT_EQ(&again, &logger);
    EXPECT_EQ(again.LevelFlags, 0);
    EXPECT_EQ(again.MainLogPath(), (other / "penlyn.log").string());
    // A folder given with its separator keeps working.
    TOVLogger::Create(other.path().string() + "/").AddLogLine("x");
    EXPECT_EQ(linesOf(other / "penlyn.log").size(), 1u);
}

TEST_F(Logger, ALogFileThatCannotBeOpenedLosesOnlyItsOwnLines)
{
    // A folder at the log file's path makes appends to it fail; the failure is swallowed and the
    // alerts log still gets its line.
    std::filesystem::create_directory(mainLog()); // cannot be opened for appending
    logger.LevelFlags = 24;
    EXPECT_NO_THROW(logger.Log("lost", TOVLogger::LevelError));
    EXPECT_NO_THROW(logger.AddLogLine("lost too"));
    logger.Alert("kept", TOVLogger::LevelError);
    ASSERT_EQ(linesOf(alertsLog()).size(), 1u);

    // In a folder that does not exist both logs fail, and neither call throws.
    TOVLogger& nowhere = TOVLogger::Create((dir / "missing/folder").string());
    nowhere.LevelFlags = 24;
    EXPECT_NO_THROW(nowhere.Log("nowhere", TOVLogger::LevelFatal));
    EXPECT_NO_THROW(nowhere.Alert("nowhere", TOVLogger::LevelFatal));
}

TEST_F(Logger, FourProcessesShareTheLogsWithoutLosingOrBreakingALine)
{
    constexpr int kProcesses = 4;
    constexpr int kLines = 1000;
    // Long lines make a torn write likely if appends were not whole.
    const std::string padding(300, 'x');
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // Each child creates its own logger over the shared folder and writes 1000 lines to each
        // log.
        const pid_t pid = fork();
        if (pid == 0) {
            TOVLogger& own = TOVLogger::Create(dir.path().string());
            own.LevelFlags = 24;
            for (int i = 0; i < kLines; ++i) {
                const std::string text = "p" + std::to_string(p) + " l" + std::to_string(i) + " " + padding;
                own.Log(text, TOVLogger::LevelError);
                own.AddAlertLine(text);
            }
            // _exit ends the child without running the parent's test teardown and destructors
            // copied into it.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Main-log lines carry [ERROR] and alert lines do not, so that part is optional; a torn or
    // interleaved write breaks the stamp or the 300-character tail and fails the match.
    const std::regex line(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d\.\d\d\d (\[ERROR\] )?p(\d) l(\d+) x{300})");
    for (const auto& file : {mainLog(), alertsLog()}) {
        const auto lines = linesOf(file);
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(kProcesses * kLines)) << file;
        std::set<std::pair<int, int>> seen;
        std::map<int, int> lastOfProcess;
        for (const std::string& text : lines) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(text, match, line)) << text.substr(0, 80);
            const int p = std::stoi(match[2]);
            const int i = std::stoi(match[3]);
            // A repeated (process, line) pair would mean a line was written twice.
            EXPECT_TRUE(seen.insert({p, i}).second);
            // Each process's lines stay in the order it wrote them.
            const auto last = lastOfProcess.find(p);
            EXPECT_TRUE(last == lastOfProcess.end() || last->second < i);
            lastOfProcess[p] = i;
        }
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kLines));
    }
}

// Records the order in which test singletons go.
std::vector<std::string>& destroyed()
{
    // A function-local static, built on first use, so it exists whenever a singleton destructor
    // runs and outlives Finalize.
    static std::vector<std::string> names;
    return names;
}

// Only TSingletonList can build it, as its friend; Construct receives the arguments given to
// Create and counts its calls.
class SingletonA : public TSingletonName {
public:
    ~SingletonA() override { destroyed().push_back("A"); }
    int constructions = 0;

private:
    friend class pl::TSingletonList;
    SingletonA() = default;
    void Construct(int) { ++constructions; }
};

class SingletonB : public TSingleton {
public:
    ~SingletonB() override { destroyed().push_back("B"); }

private:
    friend class pl::TSingletonList;
    SingletonB() = default;
    void Construct() {}
};

TEST(Singleton, OneInstancePerClassUntilFinalised)
{
    TSingletonList& list = TSingletonList::Instance();
    SingletonA& a = list.Create<SingletonA>(1);
    a.Name = "SCAN_MANAGER";
    // A second Create returns the same object and runs Construct again with the new argument,
    // keeping fields such as Name.
    SingletonA& again = list.Create<SingletonA>(2);
    EXPECT_EQ(&a, &again);
    EXPECT_EQ(again.constructions, 2);
    EXPECT_EQ(again.Name, "SCAN_MANAGER");
    list.Create<SingletonB>();

    destroyed().clear();
    // Finalize destroys every instance and empties the list.
    list.Finalize();
    EXPECT_EQ(list.Count(), 0u);
    // The last entry in name order goes first.
    const std::string nameA = typeid(SingletonA).name();
    const std::string nameB = typeid(SingletonB).name();
    // typeid names differ between compilers, so the expected order is worked out at run time.
    EXPECT_EQ(destroyed(), (nameA < nameB ? std::vector<std::string>{"B", "A"}
                                          : std::vector<std::string>{"A", "B"}));
    // After Finalize, Create builds a new instance whose Construct has run once.
    EXPECT_EQ(list.Create<SingletonA>(3).constructions, 1);
    list.Finalize();
}

} // namespace
