/*
 * Loads the PDF library bridge with dlopen and puts a call frame around every bridge call. On
 * construction the frame saves the caller's floating-point environment and memory manager, then
 * loads the environment the bridge last left in the shared g_bridgeFpState. On exit it stores the
 * bridge's environment back into that state and restores the caller's. GetBridge loads on first
 * use: it creates the private heap, resolves the entry point, and calls Initialize with the
 * resource folders while the working directory is changed. Any failure undoes the whole load.
 * Result codes become errors through CheckBridgeResult, and ReleaseUse can unload the bridge once
 * the use count reaches 0.
 */
#include "APDFLClient.h"

#include "DocContext.h"
#include "PdfIntakeStatics.h"

#include "lxobj/FileAccess.h"
#include "lxobj/IniFile.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace PdfIntake {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// The x87 status word's exception flags and stack fault.
constexpr std::uint16_t kX87Flags = 0x7F;
// Its error summary and busy bits, set while an unmasked flag is up.
constexpr std::uint16_t kX87Summary = 0x8080;
// The x87 control word's exception masks.
constexpr std::uint16_t kX87Masks = 0x3F;

// The x87 environment as fnstenv stores it in 32-bit protected mode.
struct X87Environment {
    // The layout fnstenv stores is 28 bytes. Only the low 16 bits of control and status are
    // changed; rest is loaded back unchanged.
    std::uint32_t control;
    std::uint32_t status;
    std::uint32_t rest[5];
};

} // namespace

// The non-waiting store forms are used, so a pending x87 exception is not raised while reading.
CBridgeFpState::Words CBridgeFpState::Read() noexcept
{
    Words words;
    std::uint16_t status = 0;
    asm volatile("fnstcw %0" : "=m"(words.control));
    asm volatile("fnstsw %0" : "=m"(status));
    asm volatile("stmxcsr %0" : "=m"(words.mxcsr));
    words.flags = status & kX87Flags;
    return words;
}

void CBridgeFpState::Switch(const Words& current, const Words& wanted) noexcept
{
    // When the x87 words already match, nothing is loaded; mxcsr is compared on its own below.
    if (current.flags != wanted.flags || current.control != wanted.control) {
        if (wanted.flags == 0) {
            // Flags down first, so that no masks loaded next find one up.
            if (current.flags != 0)
                asm volatile("fnclex");
            if (current.control != wanted.control)
                asm volatile("fldcw %0" : : "m"(wanted.control));
        } else {
            // Flags can only be set through a whole x87 environment; the
            // control word goes in with them, in one load.
            X87Environment environment;
            asm volatile("fnstenv %0" : "=m"(environment));
            // The upper 16 bits of the stored dword are kept as fnstenv wrote them.
            environment.control = (environment.control & 0xFFFF0000u) | wanted.control;
            std::uint32_t status = (environment.status & ~std::uint32_t { kX87Flags | kX87Summary }) | wanted.flags;
            // The summary and busy bits go up only for a flag whose mask is off: flag 0x01 with
            // control 0x3F sets nothing, while with control 0x3E it sets them.
            if ((wanted.flags & ~wanted.control & kX87Masks) != 0)
                status |= kX87Summary;
            environment.status = status;
            asm volatile("fldenv %0" : : "m"(environment));
        }
    }
    if (current.mxcsr != wanted.mxcsr)
        asm volatile("ldmxcsr %0" : : "m"(wanted.mxcsr));
}

CBridgeFpState::CBridgeFpState() noexcept
{
    // The words of a reset, taken without leaving it on the thread.
    fenv_t own;
    fegetenv(&own);
    fesetenv(FE_DFL_ENV);
    m_words = Read();
    fesetenv(&own);
}

// m_switcher is built first, so the caller's words are read and the bridge's loaded with the
// default memory manager already current.
CBridgeCallFrame::CBridgeCallFrame() noexcept : m_switcher(), m_caller(CBridgeFpState::Read())
{
    CBridgeFpState::Switch(m_caller, g_bridgeFpState.Get());
}

CBridgeCallFrame::~CBridgeCallFrame()
{
    const CBridgeFpState::Words bridge = CBridgeFpState::Read();
    // The words the bridge left are saved for its next call, even a call made after a reload.
    g_bridgeFpState.Get() = bridge;
    CBridgeFpState::Switch(bridge, m_caller);
    // The memory manager goes back with m_switcher, after this.
}

#else

CBridgeFpState::CBridgeFpState() noexcept
{
    // The state of a reset, taken without leaving it on the thread.
    fenv_t own;
    fegetenv(&own);
    fesetenv(FE_DFL_ENV);
    fegetenv(&m_env);
    fesetenv(&own);
}

// Same frame without x87 instructions: the whole fenv_t is swapped with fegetenv and fesetenv.
CBridgeCallFrame::CBridgeCallFrame() noexcept : m_switcher()
{
    fegetenv(&m_callerEnv);
    fesetenv(&g_bridgeFpState.Env());
}

CBridgeCallFrame::~CBridgeCallFrame()
{
    // Stores the bridge's environment before the caller's is loaded, since fesetenv replaces it.
    fegetenv(&g_bridgeFpState.Env());
    fesetenv(&m_callerEnv);
    // The memory manager goes back with m_switcher, after this.
}

#endif

// Under Mapping::File every nonzero code is reported as an invalid PDF file; otherwise each code
// chooses its own error.
void CheckBridgeResult(std::int32_t code, PdfBridge::Mapping mapping)
{
    using namespace PdfBridge;
    if (code == kOk)
        return;
    const LxObj::CUnicodeString file = GetCurrentFileName();
    if (mapping == Mapping::File)
        LxObj::GenerateCheck(ERR_PDF_INVALID_PDF_FILE, file);
    switch (code) {
    case kCannotInitialize:
        LxObj::GenerateCheck(ERR_PDF2BMP_CANNOT_INIT_APDFL);
    case kBadArgument:
    case kUnknownFailure:
        LxObj::GenerateCheck(ERR_PDF_UNKNOWN_ERROR, file);
    case kFileError:
        throw LxObj::CFileException(LxObj::CFileException::fileNotFound, file);
    case kInvalidPdf:
    case kBadContent:
        LxObj::GenerateCheck(ERR_PDF_INVALID_PDF_FILE, file);
    case kEncrypted:
        LxObj::GenerateCheck(ERR_PDF_ENCRYPTED, file);
    case kOutOfMemory:
        throw LxObj::CMemoryException();
    case kNotPermitted:
    case kNotPermitted2:
        LxObj::GenerateCheck(ERR_PDF_OPERATION_NOT_PERMITTED, file);
    case kBadObject:
        LxObj::GenerateCheck(ERR_EN_BAD_PDF_OBJECT);
    default:
        // The call's outputs mean nothing: going on is not possible.
        LX_RAISE_INTERNAL_ERROR();
    }
}

namespace {

// The folders handed to Initialize, and the current directory while it
// runs: the resource root when that is a folder, the old one again after.
class CResourceFolders {
public:
    // m_list keeps c_str pointers into m_cmap and m_font and ends with null, so copying is deleted
    // and the object must outlive Initialize.
    CResourceFolders(const LxObj::CUnicodeString& root)
        : m_cmap(LxObj::FileSystem::JoinPath(root, u"Cmap")), m_font(LxObj::FileSystem::JoinPath(root, u"Font"))
    {
        // getcwd with a null buffer allocates the result, which is freed here. When it fails the
        // directory is never changed, so there is always a way back.
        if (char* current = getcwd(nullptr, 0)) {
            m_savedDirectory = current;
            std::free(current);
        }
        m_list = {m_cmap.c_str(), m_font.c_str(), nullptr};
        if (!m_savedDirectory.empty() && LxObj::FileSystem::IsDirectory(root))
            m_changed = chdir(LxObj::ToFileSystemPath(root).c_str()) == 0;
    }

    ~CResourceFolders()
    {
        if (m_changed && chdir(m_savedDirectory.c_str()) != 0) {
            // The saved directory went away meanwhile; nothing better to
            // return to.
        }
    }

    CResourceFolders(const CResourceFolders&) = delete;
    CResourceFolders& operator=(const CResourceFolders&) = delete;

    PdfBridge::FolderList List() const { return m_list.data(); }

private:
    std::string m_savedDirectory;
    bool m_changed = false;
    LxObj::CUnicodeString m_cmap;
    LxObj::CUnicodeString m_font;
    std::vector<const char16_t*> m_list;
};

const LxObj::CUnicodeString kSharedFilesIni(u"SharedFiles.ini");
const LxObj::CUnicodeString kFoldersSection(u"Folders");
constexpr const char* kEntryName = "GetPdfLibBridge";

} // namespace

APDFLClient::APDFLClient(LxObj::CUnicodeString pluginFolder) : m_pluginFolder(std::move(pluginFolder)) {}

APDFLClient::~APDFLClient()
{
    UnloadNow();
}

LxObj::CUnicodeString APDFLClient::GetPluginFolder() const
{
    // Without an override set by SetPluginFolder or the test constructor, the module's folder is
    // used.
    return m_pluginFolder ? *m_pluginFolder : PdfIntake::GetPluginFolder();
}

void APDFLClient::SetPluginFolder(std::optional<LxObj::CUnicodeString> folder)
{
    // The loaded library came from the current folder, so the folder is not changed while it is
    // loaded.
    if (m_module.library) {
        LX_INTERNAL_ERROR();
        return;
    }
    m_pluginFolder = std::move(folder);
}

bool APDFLClient::HasSharedFolder(const LxObj::CUnicodeString& key) const
{
    const LxObj::CIniFile ini(LxObj::FileSystem::JoinPath(GetPluginFolder(), kSharedFilesIni));
    return !ini.GetString(kFoldersSection, key).IsEmpty();
}

LxObj::CUnicodeString APDFLClient::GetSharedFolder(const LxObj::CUnicodeString& key) const
{
    const LxObj::CUnicodeString folder = GetPluginFolder();
    const LxObj::CIniFile ini(LxObj::FileSystem::JoinPath(folder, kSharedFilesIni));
    const LxObj::CUnicodeString value = ini.GetString(kFoldersSection, key);
    // An empty value gives the plug-in folder itself; otherwise the value is resolved against it.
    return value.IsEmpty() ? folder : LxObj::FileSystem::ResolvePath(folder, value);
}

bool APDFLClient::IsLibraryPresent()
{
    return LxObj::FileSystem::AccessFile(
        LxObj::FileSystem::JoinPath(GetPluginFolder(), kBridgeFileName), LxObj::FileSystem::kAccessExists);
}

void APDFLClient::EnsureLoaded()
{
    if (!IsLibraryPresent())
        LX_INTERNAL_ERROR();
    GetBridge();
}

PdfBridge::IPdfLibBridge& APDFLClient::GetBridge()
{
    if (!m_module.library) {
        // The frame runs Initialize with the bridge's environment and the default memory manager,
        // and it is restored even when Load throws.
        CBridgeCallFrame frame;
        Load();
    }
    return *m_module.bridge;
}

void APDFLClient::Load()
{
    if (m_heap)
        LX_INTERNAL_ERROR();
    // The heap exists before the library and is handed to Initialize; UnloadNow frees it last.
    m_heap = std::make_unique<CMemoryManager>();
    if (m_module.library)
        LX_INTERNAL_ERROR();
    try {
        const LxObj::CUnicodeString folder = GetPluginFolder();
        const LxObj::CUnicodeString path = LxObj::FileSystem::JoinPath(folder, kBridgeFileName);
        if (!LxObj::FileSystem::AccessFile(path, LxObj::FileSystem::kAccessExists))
            LxObj::GenerateCheck(ERR_PDFINTAKE_NO_APDFL);
        // Clears any earlier message, so the dlerror text read after a failure belongs to this
        // dlopen.
        dlerror();
        // RTLD_NOW resolves every symbol at load time, so a missing symbol fails here rather than
        // during a call; RTLD_LOCAL keeps the symbols out of the global namespace.
        m_module.library = dlopen(LxObj::ToFileSystemPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_module.library) {
            const char* text = dlerror();
            throw LxObj::CSystemException(LxObj::FromFileSystemPath(text ? text : ""));
        }
        auto entry = reinterpret_cast<GetPdfLibBridgeFn>(dlsym(m_module.library, kEntryName));
        if (!entry)
            LxObj::GenerateCheck(LxObj::ErrCantLoadDll(), path + LxObj::CUnicodeString(u" (GetPdfLibBridge)"));
        m_module.bridge = entry();
        if (!m_module.bridge)
            LxObj::GenerateCheck(ERR_PDF2BMP_CANNOT_INIT_APDFL);

        const LxObj::CUnicodeString root = HasSharedFolder(g_sharedFolderKey)
            ? GetSharedFolder(g_sharedFolderKey)
            : LxObj::FileSystem::JoinPath(folder, u"Resource");
        // The working directory stays on the resource root until folders goes out of scope at the
        // end of the try block, after Initialize returns or throws.
        CResourceFolders folders(root);
        CheckBridgeResult(m_module.bridge->Initialize(folders.List(), m_heap.get()), PdfBridge::Mapping::Codes);
    } catch (...) {
        // Drops the partial load, heap included, so the next GetBridge starts a fresh Load.
        UnloadNow();
        throw;
    }
}

// std::exchange nulls each member before it is released, so a second call does nothing.
void APDFLClient::UnloadNow() noexcept
{
    // A bridge whose Initialize failed is released too: nothing else would
    // end its interface.
    if (auto* bridge = std::exchange(m_module.bridge, nullptr))
        bridge->Release();
    if (void* library = std::exchange(m_module.library, nullptr))
        dlclose(library);
    m_heap.reset();
}

void APDFLClient::Unload()
{
    if (!m_module.library)
        return;
    // Release runs inside a frame; the destructor calls UnloadNow without one.
    CBridgeCallFrame frame;
    UnloadNow();
}

void APDFLClient::AddUse()
{
    if (m_useCount < 0)
        LX_INTERNAL_ERROR();
    ++m_useCount;
}

bool APDFLClient::ReleaseUse()
{
    // Giving back more uses than were counted is an internal error and does not touch the bridge.
    if (m_useCount <= 0) {
        LX_INTERNAL_ERROR();
        return m_useCount == 0;
    }
    if (--m_useCount != 0)
        return false;
    if (m_module.library) {
        // 0xA00000 bytes is 10 MiB. Either that much heap in use or ShouldUnload being true
        // unloads the bridge; either way the count is 0, so true is returned.
        if (m_heap && m_heap->GetBytesInUse() > kUnloadThreshold)
            Unload();
        else if (ShouldUnload())
            Unload();
    }
    return true;
}

} // namespace PdfIntake
