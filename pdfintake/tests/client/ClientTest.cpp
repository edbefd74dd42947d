// The PDF library client over the test bridge: loading, the resource
// folders, errors of loading, result codes, the floating-point frame, the
// unload rule and the password adapter.
#include "APDFLClient.h"
#include "BridgeFolder.h"
#include "DocContext.h"
#include "LxHost.h"
#include "PasswordCallback.h"
#include "PdfIntakeImpl.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fenv.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>

namespace {

using PdfIntake::APDFLClient;
using pltest::BridgeFolder;
using pltest::TestBridgeLink;
using namespace PdfBridge;

// Converts through the file-system-path conversion so that error names and parameters compare as
// std::string.
std::string Utf8(const LxObj::CUnicodeString& text)
{
    return LxObj::ToFileSystemPath(text);
}

// A client over the test bridge in a folder of its own; the test bridge
// answers every slot itself unless told to forward.
class ClientTest : public ::testing::Test {
protected:
    // Member order matters: the folder exists before the link opens its bridge file, and the link
    // is opened, and so reset, before the client can load that file. useRealBridge(false) makes
    // every slot answer from the test's instructions.
    explicit ClientTest(std::optional<std::string> ini = std::nullopt)
        : m_folder(BridgeFolder::Bridge::Test, std::move(ini)), m_bridge(m_folder.bridgeFile()),
          m_client(m_folder.folder())
    {
        m_bridge.useRealBridge(false);
    }

    BridgeFolder m_folder;
    TestBridgeLink m_bridge;
    APDFLClient m_client;
};

TEST_F(ClientTest, TheFirstOperationLoadsAndInitializesTheSecondDoesNot)
{
    // GetPageCount reaches slot 11, as the log shows; it is answered with a success code and the
    // value 42.
    m_bridge.answerCode(11, kOk);
    m_bridge.answerValue(11, 42);
    EXPECT_FALSE(m_client.IsLoaded());
    EXPECT_TRUE(m_client.IsLibraryPresent());
    EXPECT_FALSE(m_client.IsLoaded()) << "the presence test loads nothing";
    // The first operation loads the bridge and runs Initialize; the second reuses it, so the log
    // holds one Initialize.
    EXPECT_EQ(m_client.GetPageCount(7), 42);
    EXPECT_TRUE(m_client.IsLoaded());
    ASSERT_NE(m_client.GetPrivateHeap(), nullptr);
    EXPECT_EQ(m_client.GetPageCount(7), 42);
    EXPECT_EQ(m_bridge.log(), "Initialize\nGetPageCount\nGetPageCount\n");

    m_client.Unload();
    EXPECT_FALSE(m_client.IsLoaded());
    EXPECT_EQ(m_client.GetPrivateHeap(), nullptr);
    // Unload calls Release on the bridge once and drops the private heap.
    EXPECT_EQ(m_bridge.log(), "Initialize\nGetPageCount\nGetPageCount\nRelease\n");
}

// One SharedFiles.ini variant and the resource root the client is expected to derive from it.
struct FoldersCase {
    const char* name;
    std::optional<std::string> ini;
    // The resource root relative to the plug-in folder ("" for none), or an
    // absolute one.
    std::string root;
    // When true, the test appends an absolute path inside another temporary folder to the ini,
    // because that path is only known at run time.
    bool absolute;
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const FoldersCase& c, std::ostream* out)
{
    *out << c.name;
}

class ResourceFoldersTest : public ::testing::TestWithParam<FoldersCase> {};

TEST_P(ResourceFoldersTest, InitializeReceivesCmapAndFontOfTheRoot)
{
    const FoldersCase& c = GetParam();
    pltest::TempDir elsewhere;
    std::optional<std::string> ini = c.ini;
    // Only the "Absolute" case, whose ini ends with "APDFLResources=", is completed here with the
    // run-time path.
    if (ini && c.absolute)
        *ini += (elsewhere.path() / "res").string() + "\n";
    BridgeFolder folder(BridgeFolder::Bridge::Test, ini);
    TestBridgeLink bridge(folder.bridgeFile());
    bridge.useRealBridge(false);
    // Expected root: the outside folder, or the relative root joined to the plug-in folder.
    // "Resource" is used when the ini gives no key, no value or no file at all.
    const std::filesystem::path root = c.absolute ? elsewhere.path() / "res" : folder.path() / c.root;
    const std::string before = pltest::currentDirectory();

    // Without the root folder, Initialize runs in the current directory.
    {
        APDFLClient client(folder.folder());
        client.EnsureLoaded();
        // Cmap and Font of the root, each followed by a newline, are passed whether or not the
        // root exists.
        EXPECT_EQ(bridge.initializeFolders(), (root / "Cmap").string() + "\n" + (root / "Font").string() + "\n");
        EXPECT_EQ(bridge.initializeDirectory(), before);
    }
    // With it, in the root; and afterwards where it was before.
    std::filesystem::create_directories(root);
    APDFLClient client(folder.folder());
    client.EnsureLoaded();
    // canonical resolves the path as the working directory reports it, so symbolic links in the
    // temporary path do not break the comparison.
    EXPECT_EQ(bridge.initializeDirectory(), std::filesystem::canonical(root).string());
    // The client restores the previous working directory after Initialize.
    EXPECT_EQ(pltest::currentDirectory(), before);
}

// The Relative case uses a lower-case section and key with spaces around "=", and still expects
// "shared/res"; the section, key and value are therefore matched without case and trimmed.
INSTANTIATE_TEST_SUITE_P(SharedFilesIni, ResourceFoldersTest,
    ::testing::Values(FoldersCase{"Absent", std::nullopt, "Resource", false},
        FoldersCase{"NoKey", "[Folders]\nOther=x\n", "Resource", false},
        FoldersCase{"EmptyValue", "[Folders]\nAPDFLResources=\n", "Resource", false},
        FoldersCase{"Relative", "[folders]\napdflresources = shared/res\n", "shared/res", false},
        FoldersCase{"Absolute", "[Folders]\nAPDFLResources=", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTest, AFailedInitializeHoldsNothingAndTheNextCallTriesAgain)
{
    // Creating the root makes Initialize run inside it, so the test can check that the directory
    // is restored on failure too.
    std::filesystem::create_directories(m_folder.path() / "Resource");
    const std::string before = pltest::currentDirectory();
    // Slot 0 is Initialize; a failing code there must raise CANNOT_INIT.
    m_bridge.answerCode(0, kCannotInitialize);
    try {
        m_client.EnsureLoaded();
        ADD_FAILURE() << "loaded";
    } catch (const LxObj::CCheckException& e) {
        EXPECT_EQ(Utf8(e.GetName()), "ERR_PDF2BMP_CANNOT_INIT_APDFL");
    }
    EXPECT_EQ(pltest::currentDirectory(), before);
    EXPECT_FALSE(m_client.IsLoaded());
    EXPECT_EQ(m_client.GetPrivateHeap(), nullptr);
    // Release follows the failed Initialize at once, so nothing stays loaded.
    EXPECT_EQ(m_bridge.log(), "Initialize\nRelease\n");

    // The second attempt loads normally: no error state is kept from the first.
    m_bridge.answerCode(0, kOk);
    EXPECT_NO_THROW(m_client.EnsureLoaded());
    EXPECT_TRUE(m_client.IsLoaded());
    EXPECT_EQ(m_bridge.log(), "Initialize\nRelease\nInitialize\n");
}

TEST(ClientLoading, WithoutABridgeFile)
{
    BridgeFolder folder(BridgeFolder::Bridge::None);
    APDFLClient client(folder.folder());
    EXPECT_FALSE(client.IsLibraryPresent());
    try {
        client.GetPageCount(1);
        ADD_FAILURE() << "no error";
    } catch (const LxObj::CCheckException& e) {
        EXPECT_EQ(Utf8(e.GetName()), "ERR_PDFINTAKE_NO_APDFL");
    }
    EXPECT_FALSE(client.IsLoaded());
    EXPECT_EQ(client.GetPrivateHeap(), nullptr);

    // The recorder counts only reports made from here on, so the GetPageCount above is not
    // counted. EnsureLoaded without the file both throws and reports one internal error.
    pltest::InternalErrorRecorder internalErrors;
    EXPECT_THROW(client.EnsureLoaded(), LxObj::CCheckException);
    EXPECT_EQ(internalErrors.reports().size(), 1u) << "EnsureLoaded without the file";
}

TEST(ClientLoading, AFileThatIsNoLibraryGivesTheLoadersText)
{
    BridgeFolder folder(BridgeFolder::Bridge::NotALibrary);
    // The test opens the file itself to capture the dynamic loader's message; dlerror returns the
    // text of the latest failure, and the client's exception must carry it as its first parameter.
    void* own = dlopen(folder.bridgeFile().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_EQ(own, nullptr);
    const std::string loaderText = dlerror();
    APDFLClient client(folder.folder());
    try {
        client.EnsureLoaded();
        ADD_FAILURE() << "loaded";
    } catch (const LxObj::CSystemException& e) {
        EXPECT_EQ(Utf8(e.GetParameter(0)), loaderText);
    }
    EXPECT_FALSE(client.IsLoaded());
    EXPECT_EQ(client.GetPrivateHeap(), nullptr);
}

TEST(ClientLoading, ALibraryWithoutTheEntryPoint)
{
    BridgeFolder folder(BridgeFolder::Bridge::NoEntry);
    APDFLClient client(folder.folder());
    try {
        client.EnsureLoaded();
        ADD_FAILURE() << "loaded";
    } catch (const LxObj::CCheckException& e) {
        EXPECT_EQ(Utf8(e.GetName()), "ERR_CANT_LOAD_DLL");
        EXPECT_EQ(Utf8(e.GetParameter(0)), folder.bridgeFile().string() + " (GetPdfLibBridge)");
    }
    EXPECT_FALSE(client.IsLoaded());
    // The bridge file must no longer be loaded in the process, so a library without
    // GetPdfLibBridge is closed again after the lookup fails.
    EXPECT_FALSE(pltest::isLoaded(folder.bridgeFile())) << "the library was freed";
}

// What a result code raises: the error's name and its "%0", or the kind of
// exception for those without a name of their own.
TEST_F(ClientTest, ResultCodesAsErrors)
{
    struct Case {
        std::int32_t code;
        const char* error; // "" for none
        const char* parameter;
    };
    // Each code the bridge may return and what it must become: 3 a file-not-found exception, 7 a
    // memory exception, and 12 or -1, outside the known codes, an internal error.
    const Case cases[] = {
        {0, "", ""},
        {1, "ERR_PDF2BMP_CANNOT_INIT_APDFL", ""},
        {2, "ERR_PDF_UNKNOWN_ERROR", "docs/a b.pdf"},
        {3, "file", "docs/a b.pdf"},
        {4, "ERR_PDF_INVALID_PDF_FILE", "docs/a b.pdf"},
        {5, "ERR_PDF_INVALID_PDF_FILE", "docs/a b.pdf"},
        {6, "ERR_PDF_ENCRYPTED", "docs/a b.pdf"},
        {7, "memory", ""},
        {8, "ERR_PDF_OPERATION_NOT_PERMITTED", "docs/a b.pdf"},
        {9, "ERR_PDF_OPERATION_NOT_PERMITTED", "docs/a b.pdf"},
        {10, "ERR_EN_BAD_PDF_OBJECT", ""},
        {11, "ERR_PDF_UNKNOWN_ERROR", "docs/a b.pdf"},
        {12, "internal", ""},
        {-1, "internal", ""},
    };
    // The current document context supplies "docs/a b.pdf" as the error parameter; the space
    // checks that the path is passed whole.
    LxObj::CPtr<PdfIntake::CFakeDocContext> context(new PdfIntake::CFakeDocContext(u"docs/a b.pdf"));
    PdfIntake::CDocContextScope scope(context.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        m_bridge.answerCode(11, c.code);
        std::string raised;
        std::string parameter;
        try {
            m_client.GetPageCount(1);
        } catch (const LxObj::CCheckException& e) {
            raised = Utf8(e.GetName());
            parameter = Utf8(e.GetParameter(0));
            if (raised == "ERR_PDF_ENCRYPTED") {
                EXPECT_EQ(Utf8(e.GetMessage()),
                    "File docs/a b.pdf is password-protected and cannot be added to the batch.");
            }
        } catch (const LxObj::CFileException& e) {
            raised = "file";
            parameter = Utf8(e.GetPath());
            EXPECT_EQ(e.GetKind(), LxObj::CFileException::fileNotFound);
        } catch (const LxObj::CMemoryException&) {
            raised = "memory";
        } catch (const LxObj::CInternalError&) {
            raised = "internal";
        }
        // For code 0 nothing is caught, so both strings stay empty and match the first case.
        EXPECT_EQ(raised, c.error);
        EXPECT_EQ(parameter, c.parameter);

        // The colour slots know one error for every failure.
        m_bridge.answerCode(112, c.code);
        if (c.code == 0) {
            EXPECT_NO_THROW(m_client.ConvertColor(1, nullptr, 0));
            continue;
        }
        try {
            m_client.ConvertColor(1, nullptr, 0);
            ADD_FAILURE() << "no error";
        } catch (const LxObj::CCheckException& e) {
            EXPECT_EQ(Utf8(e.GetName()), "ERR_PDF_INVALID_PDF_FILE");
            EXPECT_EQ(Utf8(e.GetParameter(0)), "docs/a b.pdf");
        }
    }
}

// The bridge's floating-point environment is its own: the caller's is the
// same after a call, also one that raises, and the bridge finds what it left.
TEST_F(ClientTest, FloatingPointEnvironmentsStayApart)
{
    // Restores the thread's default floating-point environment and the saved bridge state even
    // when an assertion ends the test early, so later tests start from defaults.
    struct RestoreAll {
        ~RestoreAll()
        {
            fesetenv(FE_DFL_ENV);
            PdfIntake::g_bridgeFpState = PdfIntake::CBridgeFpState();
        }
    } restore;
    // g_bridgeFpState holds the environment the bridge left after its last call; resetting it
    // gives the bridge a known starting point.
    PdfIntake::g_bridgeFpState = PdfIntake::CBridgeFpState();

    fesetround(FE_TOWARDZERO);
    feenableexcept(FE_DIVBYZERO);
    m_bridge.answerCode(11, kOk);
    // During this call the bridge switches to upward rounding with no traps.
    m_bridge.answerFpMode(11, FE_UPWARD, 0);
    m_client.GetPageCount(1);
    EXPECT_EQ(fegetround(), FE_TOWARDZERO);
    EXPECT_EQ(fegetexcept(), FE_DIVBYZERO);

    m_bridge.answerCode(10, kOk);
    // Slot 10, answered by GetCosDocument, is used only to read what the bridge finds on entry:
    // the upward rounding it left, and none of the caller's traps.
    m_client.GetCosDocument(1);
    EXPECT_EQ(m_bridge.entryRounding(), FE_UPWARD) << "the bridge's own mode";
    EXPECT_EQ(m_bridge.entryTraps(), 0) << "not the caller's traps";

    // A call that raises, and changes the traps too.
    m_bridge.answerCode(11, kEncrypted);
    // The mode set by a call that raises must still be kept for the bridge's next call.
    m_bridge.answerFpMode(11, FE_DOWNWARD, FE_INVALID);
    EXPECT_THROW(m_client.GetPageCount(1), LxObj::CCheckException);
    EXPECT_EQ(fegetround(), FE_TOWARDZERO);
    EXPECT_EQ(fegetexcept(), FE_DIVBYZERO);
    m_client.GetCosDocument(1);
    EXPECT_EQ(m_bridge.entryRounding(), FE_DOWNWARD);
    EXPECT_EQ(m_bridge.entryTraps(), FE_INVALID);
}

// The x87 control word, the x87 exception flags and the SSE register, as
// the test bridge reports them.
struct FpWords {
    unsigned control;
    unsigned flags;
    unsigned mxcsr;
    bool operator==(const FpWords&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FpWords& words)
{
    return out << std::hex << "control " << words.control << " flags " << words.flags << " mxcsr " << words.mxcsr;
}

// Keeps only the low six status bits, the x87 exception flags, and drops the condition codes and
// stack top, which change with any x87 use.
FpWords Words(const std::array<unsigned, 3>& raw)
{
    return {raw[0], raw[1] & 0x3Fu, raw[2]};
}

// Reads this thread's x87 control word, x87 status word and MXCSR directly, so each unit is seen
// on its own instead of through fenv's combined view.
FpWords ThreadWords()
{
    std::uint16_t control = 0;
    std::uint16_t status = 0;
    std::uint32_t mxcsr = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    asm volatile("fnstsw %0" : "=m"(status));
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    return Words({control, status, mxcsr});
}

// Rounding mode, exception masks and exception flags, in the x87 unit and
// the SSE unit each: what one side sets the other never sees, and what the
// bridge leaves it finds on its next call.
TEST_F(ClientTest, RoundingMasksAndFlagsOfEachSideStayOnThatSide)
{
    struct RestoreAll {
        ~RestoreAll()
        {
            fesetenv(FE_DFL_ENV);
            PdfIntake::g_bridgeFpState = PdfIntake::CBridgeFpState();
        }
    } restore;
    fesetenv(FE_DFL_ENV);
    // The words after FE_DFL_ENV are what the bridge is expected to find on its first call.
    const FpWords reset = ThreadWords();
    PdfIntake::g_bridgeFpState = PdfIntake::CBridgeFpState();

    // The caller: rounding toward zero, division by zero trapped, an
    // inexact result in both units. The bridge, in its first call: rounding
    // upward, underflow trapped, invalid (SSE) and overflow (x87) raised.
    fesetround(FE_TOWARDZERO);
    feenableexcept(FE_DIVBYZERO);
    // The division through a volatile and feraiseexcept leave an inexact flag set; the two ASSERTs
    // check that both units hold a flag.
    volatile double third = 1.0;
    third = third / 3.0;
    feraiseexcept(FE_INEXACT);
    const FpWords caller = ThreadWords();
    ASSERT_NE(caller.flags, 0u);
    ASSERT_NE(caller.mxcsr & 0x3Fu, 0u);

    struct Step {
        const char* what;
        bool clearCallersFlags;
        bool bridgeSetsMode;
        bool raises;
    };
    const Step steps[] = {
        {"first call: the bridge starts as after a reset", false, true, false},
        {"second call: the bridge finds what it left", false, false, false},
        {"the caller clears its flags: the bridge keeps its own", true, false, false},
        {"a call that raises", false, false, true},
    };
    // What the bridge should find on entry: the reset words at first, then what its first call
    // set.
    FpWords bridgeLeft = reset;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.clearCallersFlags)
            feclearexcept(FE_ALL_EXCEPT);
        const FpWords before = ThreadWords();
        m_bridge.answerCode(11, step.raises ? kEncrypted : kOk);
        if (step.bridgeSetsMode) {
            m_bridge.answerFpMode(11, FE_UPWARD, FE_UNDERFLOW);
            m_bridge.answerFpFlags(11, FE_INVALID | FE_OVERFLOW);
        } else {
            // These answers must leave the bridge's words as they were, since bridgeLeft is not
            // updated for the later steps.
            m_bridge.answerFpMode(11, -1, 0);
            m_bridge.answerFpFlags(11, 0);
        }
        if (step.raises)
            EXPECT_THROW(m_client.GetPageCount(1), LxObj::CCheckException);
        else
            m_client.GetPageCount(1);
        // The caller's words, its flags included, are unchanged by each call, even by the third
        // step's cleared flags or the fourth step's exception.
        EXPECT_EQ(ThreadWords(), before) << "the caller's words after the call";
        EXPECT_EQ(Words(m_bridge.entryFpWords()), bridgeLeft) << "the bridge's words on entry";

        if (step.bridgeSetsMode) {
            // The x87 rounding field is bits 10 to 11 (0xC00), where FE_UPWARD (0x800 on x86) fits
            // directly; a set mask bit disables a trap, so trapping underflow clears its mask bit.
            // In MXCSR the rounding field is bits 13 to 14 (0x6000), reached by FE_UPWARD << 3 =
            // 0x4000, and the masks start at bit 7. Raised overflow shows in the x87 flags, raised
            // invalid in MXCSR's low flag bits.
            bridgeLeft.control = (bridgeLeft.control & ~0xC00u & ~unsigned {FE_UNDERFLOW}) | FE_UPWARD;
            bridgeLeft.mxcsr = (bridgeLeft.mxcsr & ~0x6000u & ~(unsigned {FE_UNDERFLOW} << 7)) | (FE_UPWARD << 3);
            bridgeLeft.flags |= FE_OVERFLOW;
            bridgeLeft.mxcsr |= FE_INVALID;
        }
    }
    // Checks that the tracked control word really ends with upward rounding.
    EXPECT_EQ(bridgeLeft.control & 0xC00u, unsigned {FE_UPWARD});
}

TEST_F(ClientTest, TheCallersMemoryManagerComesBack)
{
    LxObj::CMemoryManagerSwitcher callers(nullptr);
    // A manager that allocates nothing; it serves only as an identity to compare with after the
    // call.
    class Marker final : public LxObj::IMemoryManager {
        void* Alloc(std::size_t) override { return nullptr; }
        void* Realloc(void*, std::size_t) override { return nullptr; }
        void Free(void*) override {}
        std::int64_t GetAvailableMemory() override { return 0; }
    } marker;
    LxObj::CMemoryManagerSwitcher toMarker(&marker);
    m_bridge.answerCode(11, kEncrypted);
    EXPECT_THROW(m_client.GetPageCount(1), LxObj::CCheckException);
    // Even when the call throws, the current manager is the one in force before the call, not the
    // bridge's private heap.
    EXPECT_EQ(&LxObj::CMemoryManagerSwitcher::CurrentManager(), &marker);
}

// The unload rule, with the test bridge alone holding the private heap.
TEST_F(ClientTest, ReleasingTheLastUseUnloadsABridgeHoldingMoreThanTenMegabytes)
{
    struct Case {
        std::size_t held;
        bool shouldUnload;
        bool unloads;
        const char* log;
    };
    // 0xA00000 is exactly ten megabytes (10 × 1,048,576) and is not more than ten, so ShouldUnload
    // is asked and answers no. One byte more unloads without asking. A small heap still unloads
    // when ShouldUnload (slot 2) answers 1.
    const Case cases[] = {
        {0xA00000, false, false, "Initialize\nShouldUnload\n"},
        {0xA00001, false, true, "Initialize\nRelease\n"},
        {0x1000, true, true, "Initialize\nShouldUnload\nRelease\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        // A new link for each case resets the bridge's answers and log before each client is
        // built.
        TestBridgeLink bridge(m_folder.bridgeFile());
        bridge.useRealBridge(false);
        // Initialize (slot 0) allocates the given bytes from the private heap, and the ASSERT
        // reads them back.
        bridge.answerAllocation(0, c.held);
        if (c.shouldUnload)
            bridge.answerValue(2, 1);
        APDFLClient client(m_folder.folder());
        client.AddUse();
        client.AddUse();
        client.EnsureLoaded();
        ASSERT_EQ(client.GetPrivateHeap()->GetBytesInUse(), static_cast<std::int64_t>(c.held));
        // ReleaseUse returns true only when the last use goes.
        EXPECT_FALSE(client.ReleaseUse());
        EXPECT_TRUE(client.IsLoaded()) << "one use remains";
        EXPECT_TRUE(client.ReleaseUse());
        EXPECT_EQ(client.IsLoaded(), !c.unloads);
        EXPECT_EQ(bridge.log(), c.log);
    }
}

TEST_F(ClientTest, ANegativeUseCountIsAnInternalError)
{
    // With no use held, releasing throws an internal error. With the recorder installed, the same
    // call reports it instead, returns true and leaves the count at 0.
    EXPECT_THROW(m_client.ReleaseUse(), LxObj::CInternalError);
    pltest::InternalErrorRecorder internalErrors;
    EXPECT_TRUE(m_client.ReleaseUse());
    EXPECT_EQ(m_client.GetUseCount(), 0);
    EXPECT_EQ(internalErrors.reports().size(), 1u);
    EXPECT_EQ(m_bridge.log(), "") << "nothing was loaded";
}

// Calls `call` with a value-initialised argument of each parameter type.
template <typename Call, typename R, typename C, typename... Args>
void InvokeWithDefaults(const Call& call, R (C::*)(Args...) const)
{
    // Expands the parameter pack into value-initialised arguments; remove_cvref_t lets const and
    // reference parameters take a temporary.
    call(std::remove_cvref_t<Args>{}...);
}

// Every wrapper the slot list generates reaches its slot of the bridge, and
// maps the bridge's refusal by the slot's table.
TEST_F(ClientTest, EveryGeneratedWrapperReachesItsSlot)
{
    m_client.EnsureLoaded();
    std::string expectedLog = "Initialize\n";
    int checked = 0;
    // Invokes one wrapper with default arguments, expects the check error of its mapping (File
    // gives INVALID_PDF_FILE, the others UNKNOWN_ERROR) and appends its name to the expected log.
    auto expectError = [&](const char* name, PdfBridge::Mapping mapping, auto&& call) {
        SCOPED_TRACE(name);
        try {
            // Passing the lambda's operator() lets InvokeWithDefaults deduce the wrapper's
            // parameter types.
            InvokeWithDefaults(call, &std::remove_cvref_t<decltype(call)>::operator());
            ADD_FAILURE() << "no error";
        } catch (const LxObj::CCheckException& e) {
            EXPECT_EQ(Utf8(e.GetName()),
                mapping == PdfBridge::Mapping::File ? "ERR_PDF_INVALID_PDF_FILE" : "ERR_PDF_UNKNOWN_ERROR");
        }
        expectedLog += std::string(name) + "\n";
        ++checked;
    };
    // Initialize and Release have no wrapper: their branch is discarded.
#define PL_CHECK_OUT(slot, mapping, name, OutT, params, args) \
    [&]<int Slot>(std::integral_constant<int, Slot>) { \
        if constexpr (Slot > 1) \
            expectError(#name, PdfBridge::Mapping::mapping, \
                [&](PL_BRIDGE_UNPAREN params) { m_client.template name<Slot>(PL_BRIDGE_UNPAREN args); }); \
    }(std::integral_constant<int, slot>{});
#define PL_CHECK_NOOUT(slot, mapping, name, params, args) PL_CHECK_OUT(slot, mapping, name, void, params, args)
// Direct slots return their value with no code, so they are checked by hand below; reserved slots
// have nothing to call.
#define PL_CHECK_DIRECT(slot, name, RetT, params, args)
#define PL_CHECK_RESERVED(slot)
    // The slot list expands once per slot in list order, so expectedLog follows the order in which
    // the bridge logs the calls.
    PL_PDFLIB_BRIDGE_SLOTS(PL_CHECK_OUT, PL_CHECK_NOOUT, PL_CHECK_DIRECT, PL_CHECK_RESERVED)
#undef PL_CHECK_OUT
#undef PL_CHECK_NOOUT
#undef PL_CHECK_DIRECT
#undef PL_CHECK_RESERVED
    // The slots that return their value directly, and no code.
    EXPECT_FALSE(m_client.ShouldUnload());
    EXPECT_EQ(m_client.IntToFixed(3), 0);
    EXPECT_EQ(m_client.RationalToFixed(1, 2), 0);
    expectedLog += "ShouldUnload\nIntToFixed\nRationalToFixed\n";
    EXPECT_EQ(checked, PdfBridge::kSlotCount - 2 - 3 - 9) << "all but Initialize, Release, the direct ones and "
                                                             "the placeholders";
    EXPECT_EQ(m_bridge.log(), expectedLog);
}

// Engine that counts its calls and cancels by throwing CUserException.
class CancellingEngine final : public PdfIntake::IPdfPasswordCallback {
public:
    bool GetPassword(std::uint32_t, std::uint32_t, LxObj::CString&) override
    {
        ++calls;
        throw LxObj::CUserException();
    }
    int calls = 0;
};

TEST_F(ClientTest, ACancelReachesTheCallerAfterTheBridgeReturned)
{
    // Slot 8 answers OpenDocument with 77, and the bridge is told to ask for a password once
    // (attempt 1, kind 0).
    m_bridge.answerCode(8, kOk);
    m_bridge.answerValue(8, 77);
    m_bridge.answerAskPassword(1, 0);
    CancellingEngine engine;
    PdfIntake::CPasswordCallback passwords(&engine);
    BridgeHandle document = 0;
    // The cancel does not pass through the bridge: OpenDocument returns normally.
    EXPECT_NO_THROW(document = m_client.OpenDocument("a.pdf", &passwords, ""));
    EXPECT_EQ(document, 77u) << "the bridge went on with no password";
    EXPECT_EQ(engine.calls, 1);
    // The bridge received no password, logged as "(null)".
    EXPECT_EQ(m_bridge.passwordAnswers(), "(null)\n");
    // The captured cancel is thrown only here.
    EXPECT_THROW(passwords.RethrowCaptured(), LxObj::CUserException);
}

} // namespace
