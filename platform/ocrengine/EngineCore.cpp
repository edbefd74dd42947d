// The engine's objects over the line recogniser: the engine, its
// page-processing and recognizer parameters, recognition results and error
// information, laid out as LXEngine.h describes.

#include "LXEngine.h"
#include "LXEngineRes.h"
#include "LanguageFiles.h"
#include "LineRecognizer.h"
#include "unicode/Unicode.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

// The process environment, passed unchanged to the spawned check program.
extern char** environ;

using namespace lxengine;

namespace {

// Every object's method table has this many entries, indexed by the slot constants.
constexpr std::size_t kTableSize = 71;
using MethodTable = std::array<void*, kTableSize>;

// ---- error information of the calling thread ---------------------------

thread_local std::u16string t_lastError;
// Per-thread error state. The entry points below clear it on entry and Fail sets it, so an
// ErrorInfo query describes the last failure on the same thread only.
thread_local bool t_hasError = false;

void ClearError()
{
    t_hasError = false;
    t_lastError.clear();
}

// Records text as the thread's error and returns status unchanged, so callers can write return
// Fail(...).
LXSTATUS Fail(LXSTATUS status, std::u16string text)
{
    t_lastError = std::move(text);
    t_hasError = true;
    return status;
}

// The engine's message text of `name` with "%0" replaced by `argument`.
std::u16string Message(const char16_t* name, const std::u16string& argument = {})
{
    // Falls back to the message name itself when no text is found. Only the first %0 is replaced,
    // so a %0 inside the argument is left as it is.
    const char16_t* text = GetMessageText(GetResourceID(name));
    std::u16string message = text ? text : name;
    const auto at = message.find(u"%0");
    if (at != std::u16string::npos)
        message.replace(at, 2, argument);
    return message;
}

// ---- object base ------------------------------------------------------------

LXSTATUS NotImplemented(LXObject*)
{
    // The answer of every table entry not given a method: fails with LX_E_NOTIMPL and sets an
    // error text.
    return Fail(LX_E_NOTIMPL, Message(u"ERR_BAD_ARGUMENT"));
}

// Placed first in every object struct. Callers hold a pointer to Face, which is therefore also a
// pointer to the header and to the whole object. Destroy frees the complete object by its real
// type.
struct ObjectHeader {
    LXObject Face;
    std::atomic<std::uint32_t> References;
    void (*Destroy)(ObjectHeader*);
};
// Standard layout puts Face at offset zero, which the cast in HeaderOf depends on.
static_assert(std::is_standard_layout_v<ObjectHeader>);

ObjectHeader* HeaderOf(LXObject* object)
{
    return reinterpret_cast<ObjectHeader*>(object);
}

std::uint32_t AddRef(LXObject* self)
{
    // An atomic increment, so references may be taken from several threads; returns the new count.
    return ++HeaderOf(self)->References;
}

// Objects handed out and not yet released: deinitialising the engine frees
// them, so that a caller that unloads the engine with objects still held
// leaves nothing behind.
struct LiveObjects {
    std::mutex Lock;
    // Every object made by New until its last Release, guarded by Lock.
    std::set<ObjectHeader*> Objects;
};

LiveObjects& Live()
{
    // Allocated and never destroyed, so releases during process exit still find it.
    static LiveObjects* live = new LiveObjects();
    return *live;
}

void Track(ObjectHeader* header)
{
    std::lock_guard lock(Live().Lock);
    Live().Objects.insert(header);
}

std::uint32_t Release(LXObject* self)
{
    ObjectHeader* header = HeaderOf(self);
    // Only the thread that brings the count to zero destroys the object. The object leaves the
    // live set, under the lock, before it is freed.
    const std::uint32_t left = --header->References;
    if (left == 0) {
        {
            std::lock_guard lock(Live().Lock);
            Live().Objects.erase(header);
        }
        header->Destroy(header);
    }
    return left;
}

// Declared ahead because QueryInterface builds error-information objects, which are defined
// further down.
LXSTATUS CreateErrorInfo(LXObject** out);

LXSTATUS QueryInterface(LXObject* self, const LXGUID* iid, LXObject** out)
{
    if (!iid || !out)
        return LX_E_POINTER;
    *out = nullptr;
    // The ErrorInfo id yields a new object that holds the thread's current error text, or
    // LX_E_NOINTERFACE when there is none.
    if (SameGuid(*iid, LX_IID_ErrorInfo))
        return CreateErrorInfo(out);
    // Every object answers for itself under any other interface id: the
    // callers of this engine reach methods by their table entries only.
    AddRef(self);
    *out = self;
    return LX_S_OK;
}

MethodTable BaseTable()
{
    // Value-initialised, then every entry is filled, so no slot is null.
    MethodTable table{};
    for (auto& entry : table)
        entry = reinterpret_cast<void*>(&NotImplemented);
    table[slot::QueryInterface] = reinterpret_cast<void*>(&QueryInterface);
    table[slot::AddRef] = reinterpret_cast<void*>(&AddRef);
    table[slot::Release] = reinterpret_cast<void*>(&Release);
    return table;
}

template <class T>
T* New(const MethodTable& table)
{
    // With nothrow, a failed allocation returns null, which each caller turns into
    // LX_E_OUTOFMEMORY instead of throwing across the C interface.
    T* object = new (std::nothrow) T();
    if (!object)
        return nullptr;
    object->Header.Face.Methods = table.data();
    object->Header.References = 1;
    // A captureless lambda converts to a plain function pointer. It deletes through T, so T's
    // members are destroyed too.
    object->Header.Destroy = [](ObjectHeader* header) { delete reinterpret_cast<T*>(header); };
    // Tracked from birth, so LXCoreDeinitializeEngine can free the object if it is never released.
    Track(&object->Header);
    return object;
}

template <class T>
T* Self(LXObject* object)
{
    // Valid because Header, and with it Face, is the first member of every object struct.
    return reinterpret_cast<T*>(object);
}

// ---- error information --------------------------------------------------------

struct ErrorInfoObject {
    ObjectHeader Header;
    std::u16string Text;
};

LXSTATUS ErrorDescription(LXObject* self, LXBSTR* out)
{
    if (!out)
        return LX_E_POINTER;
    *out = LXAllocString(Self<ErrorInfoObject>(self)->Text);
    return *out ? LX_S_OK : LX_E_OUTOFMEMORY;
}

const MethodTable& ErrorInfoTable()
{
    // Built once, on first use, from the base table; the static outlives every object that points
    // into it.
    static const MethodTable table = [] {
        MethodTable t = BaseTable();
        t[slot::ErrorDescription] = reinterpret_cast<void*>(&ErrorDescription);
        return t;
    }();
    return table;
}

LXSTATUS CreateErrorInfo(LXObject** out)
{
    if (!t_hasError)
        return LX_E_NOINTERFACE;
    auto* info = New<ErrorInfoObject>(ErrorInfoTable());
    if (!info)
        return LX_E_OUTOFMEMORY;
    // The text is copied, so later failures on this thread leave an info object already handed out
    // unchanged.
    info->Text = t_lastError;
    *out = &info->Header.Face;
    return LX_S_OK;
}

// ---- the engine -------------------------------------------------------------------

// Recognisers by data folder and language codes: initialising one takes far
// longer than recognising a line, so each is made once and kept until the
// engine is deinitialised.
struct EngineState {
    std::mutex Lock;
    // Keyed by RecognizerKey: folder, codes and whitelist joined by newlines.
    std::map<std::string, std::unique_ptr<LineRecognizer>> Recognizers;
};

EngineState& State()
{
    // Never destroyed by the exit handlers: callers may still release
    // objects while the process ends.
    static EngineState* state = new EngineState();
    return *state;
}

struct RecognizerParamsObject {
    ObjectHeader Header;
    std::string Key; // of State().Recognizers; empty: not set
};

struct ParamsObject {
    ObjectHeader Header;
    RecognizerParamsObject* Recognizer = nullptr; // one reference
};

struct ResultObject {
    ObjectHeader Header;
    RecognizedLine Line;
};

struct EngineObject {
    ObjectHeader Header;
};

std::string OwnFolder()
{
    Dl_info info{};
    // dladdr on one of this library's own functions gives the library's path. The folder is
    // returned with its trailing slash, "./" when the path has no slash, and empty when the lookup
    // fails.
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || !info.dli_fname)
        return {};
    const std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Data files (by path, size and modification time) the check program has
// accepted in this process.
std::set<std::string>& AcceptedFiles()
{
    // Never freed, like the other registries here.
    static auto* accepted = new std::set<std::string>();
    return *accepted;
}

std::string FileIdentity(const std::string& path)
{
    // The identity joins path, size and modification time to the nanosecond with newlines. A
    // rewritten file gets a new identity and is checked again; the result is empty when stat
    // fails.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return {};
    return path + '\n' + std::to_string(st.st_size) + '\n' + std::to_string(st.st_mtim.tv_sec) + '.' +
           std::to_string(st.st_mtim.tv_nsec);
}

// Runs LXEngineCheck on the data files of `codes`: false when the
// recogniser refused them or ended its process over them. Without the
// check program the structural check of CheckDataFile has to do.
bool RecogniserAccepts(const std::string& folder, const std::string& codes, const std::vector<std::string>& files)
{
    std::vector<std::string> identities;
    bool allKnown = true;
    for (const auto& file : files) {
        identities.push_back(FileIdentity(file));
        // The program is skipped only when every file is already accepted; one unknown file reruns
        // it on the whole set.
        allKnown = allKnown && AcceptedFiles().count(identities.back()) > 0;
    }
    if (allKnown)
        return true;
    const std::string program = OwnFolder() + "LXEngineCheck";
    if (access(program.c_str(), X_OK) != 0)
        return true;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard streams go to /dev/null, so its output never mixes with the host's.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string arg0 = program, arg1 = folder, arg2 = codes;
    // posix_spawn takes mutable char pointers, so string copies supply them; the array ends with
    // the required null.
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Failing to start the program is treated like its absence.
    if (spawned != 0)
        return true;
    int status = 0;
    // waitpid is retried when a signal interrupts it; any other error gives up and accepts.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return true;
    }
    // Death by a signal or a non-zero exit is refusal. Only a zero exit records the identities, so
    // refused files are checked again next time.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    for (const auto& identity : identities)
        AcceptedFiles().insert(identity);
    return true;
}

// What the user is told of a missing or damaged data file: the language,
// the file, and the package to install.
std::u16string DataNotice(const std::string& code, const std::string& file, bool damaged)
{
    // Builds the notice in UTF-8, naming the language, the file and the package, then converts it
    // to UTF-16.
    const std::string text = "The OCR data for " + LanguageNameOfCode(code) + (damaged ? " is damaged (" : " is missing (") +
                             file + "): " + (damaged ? "reinstall" : "install") + " the package " + DataPackage(code) + ".";
    return pl::platform::Utf8ToUtf16(text);
}

std::string RecognizerKey(const std::string& folder, const LanguageSelection& selection)
{
    return folder + '\n' + selection.Codes + '\n' + selection.Whitelist;
}

// Finds or makes the recogniser of a language list; on failure sets the
// error information and returns a failure status.
LXSTATUS PrepareRecognizer(const std::u16string& list, std::string& key)
{
    LanguageSelection selection;
    std::string badName;
    // An unknown language name fails, and the message carries the offending name.
    if (!SelectLanguages(pl::platform::Utf16ToUtf8(list), selection, badName))
        return Fail(LX_E_INVALIDARG, Message(u"ERR_EN_LANGUAGE_NOT_FOUND", pl::platform::Utf8ToUtf16(badName)));
    const std::string folder = DataFolder();
    key = RecognizerKey(folder, selection);

    EngineState& state = State();
    std::lock_guard lock(state.Lock);
    // The lock is held through checking and construction, so two threads asking for the same key
    // build one recogniser.
    if (state.Recognizers.count(key))
        return LX_S_OK;
    // The data files of the codes, each checked: a missing or damaged one
    // is reported by its language and the package that brings it.
    std::vector<std::string> codes;
    // Splits Codes at each '+': "a+b" gives a and b. An empty string gives one empty code, since
    // start 0 <= size 0 enters the loop once.
    for (std::size_t start = 0; start <= selection.Codes.size();) {
        const std::size_t plus = selection.Codes.find('+', start);
        codes.push_back(selection.Codes.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    std::vector<std::string> files;
    for (const auto& code : codes) {
        const std::string file = DataFile(folder, code);
        // Each file gets the structural check first; the first missing or damaged one ends the
        // call.
        switch (CheckDataFile(file)) {
        case DataFileState::Good:
            break;
        case DataFileState::Missing:
            return Fail(LX_E_FAIL, DataNotice(code, file, false));
        case DataFileState::Damaged:
            return Fail(LX_E_FAIL, DataNotice(code, file, true));
        }
        files.push_back(file);
    }
    if (!RecogniserAccepts(folder, selection.Codes, files)) {
        // The recogniser refused the set: each file alone tells which.
        for (std::size_t i = 0; i < codes.size(); ++i) {
            // With a single code, the refusal of the set already names its file. Otherwise each
            // file is tried alone and the first refused one is reported. If each passes alone,
            // only their combination fails, and that is reported as a damaged installation.
            if (codes.size() == 1 || !RecogniserAccepts(folder, codes[i], {files[i]}))
                return Fail(LX_E_FAIL, DataNotice(codes[i], files[i], true));
        }
        return Fail(LX_E_FAIL, Message(u"ERR_DAMAGED_INSTALLATION") + u" (" + pl::platform::Utf8ToUtf16(selection.Codes) + u")");
    }
    try {
        // No entry is added when construction throws. bad_alloc is reported as out of memory and
        // any other exception as a data failure.
        state.Recognizers.emplace(key, std::make_unique<LineRecognizer>(folder, selection));
    } catch (const std::bad_alloc&) {
        return Fail(LX_E_OUTOFMEMORY, Message(u"ERR_EN_CANT_OPEN_LANGUAGE_DATABASE", pl::platform::Utf8ToUtf16(selection.Codes)));
    } catch (const std::exception&) {
        return Fail(LX_E_FAIL, Message(u"ERR_EN_CANT_OPEN_LANGUAGE_DATABASE", pl::platform::Utf8ToUtf16(selection.Codes)));
    }
    return LX_S_OK;
}

// recognizer parameters, entry 43
LXSTATUS SetLanguages(LXObject* self, const char16_t* list)
{
    ClearError();
    if (!list)
        return Fail(LX_E_POINTER, Message(u"ERR_BAD_POINTER"));
    std::string key;
    // LXStringLength bounds the copy of the caller's list.
    const LXSTATUS status = PrepareRecognizer(std::u16string(list, LXStringLength(list)), key);
    if (Failed(status))
        return status;
    // The key is stored only on success, so a failed call keeps the previous languages.
    Self<RecognizerParamsObject>(self)->Key = key;
    return LX_S_OK;
}

const MethodTable& RecognizerParamsTable()
{
    static const MethodTable table = [] {
        MethodTable t = BaseTable();
        t[slot::RecognizerSetLanguages] = reinterpret_cast<void*>(&SetLanguages);
        return t;
    }();
    return table;
}

// page-processing parameters, entry 12
LXSTATUS GetRecognizerParams(LXObject* self, LXObject** out)
{
    ClearError();
    if (!out)
        return Fail(LX_E_POINTER, Message(u"ERR_BAD_POINTER"));
    auto* recognizer = Self<ParamsObject>(self)->Recognizer;
    // Adds a reference for the caller; the params object keeps its own.
    AddRef(&recognizer->Header.Face);
    *out = &recognizer->Header.Face;
    return LX_S_OK;
}

const MethodTable& ParamsTable()
{
    static const MethodTable table = [] {
        MethodTable t = BaseTable();
        t[slot::ParamsRecognizerParams] = reinterpret_cast<void*>(&GetRecognizerParams);
        return t;
    }();
    return table;
}

// result, entries 8 to 10
LXSTATUS ResultText(LXObject* self, LXBSTR* out)
{
    ClearError();
    if (!out)
        return Fail(LX_E_POINTER, Message(u"ERR_BAD_POINTER"));
    *out = LXAllocString(Self<ResultObject>(self)->Line.Text);
    return *out ? LX_S_OK : LX_E_OUTOFMEMORY;
}

LXSTATUS ResultCharCount(LXObject* self, std::int32_t* out)
{
    ClearError();
    if (!out)
        return Fail(LX_E_POINTER, Message(u"ERR_BAD_POINTER"));
    *out = static_cast<std::int32_t>(Self<ResultObject>(self)->Line.Text.size());
    return LX_S_OK;
}

LXSTATUS ResultCharPosition(LXObject* self, std::int32_t index, std::int32_t* out)
{
    ClearError();
    if (!out)
        return Fail(LX_E_POINTER, Message(u"ERR_BAD_POINTER"));
    const auto& positions = Self<ResultObject>(self)->Line.Positions;
    // The index is 1-based: 1 reads Positions[0], and the largest allowed is the number of
    // positions. 0, negatives and larger values fail with LX_E_INVALIDARG.
    if (index < 1 || static_cast<std::size_t>(index) > positions.size())
        return Fail(LX_E_INVALIDARG, Message(u"ERR_BAD_ARGUMENT"));
    *out = positions[static_cast<std::size_t>(index) - 1];
    return LX_S_OK;
}

const MethodTable& ResultTable()
{
    static const MethodTable table = [] {
        MethodTable t = BaseTable();
        t[slot::ResultPlainText] = reinterpret_cast<void*>(&ResultText);
        t[slot::ResultCharCount] = reinterpret_cast<void*>(&ResultCharCount);
        t[slot::ResultCharPosition] = reinterpret_cast<void*>(&ResultCharPosition);
        return t;
    }();
    return table;
}

// engine, entry 22
LXSTATUS CreatePageProcessingParams(LXObject*, LXObject** out)
{
    ClearError();
    if (!out)
        return Fail(LX_E_POINTER, Message(u"ERR_BAD_POINTER"));
    *out = nullptr;
    auto* params = New<ParamsObject>(ParamsTable());
    auto* recognizer = New<RecognizerParamsObject>(RecognizerParamsTable());
    // Either allocation may fail. The object that was made is released, which also removes it from
    // the live set.
    if (!params || !recognizer) {
        if (params)
            Release(&params->Header.Face);
        if (recognizer)
            Release(&recognizer->Header.Face);
        return Fail(LX_E_OUTOFMEMORY, Message(u"ERR_BAD_POINTER"));
    }
    // The params object takes over the recognizer's initial reference. Its Destroy is replaced so
    // that freeing params releases that reference first.
    params->Recognizer = recognizer;
    params->Header.Destroy = [](ObjectHeader* header) {
        auto* me = reinterpret_cast<ParamsObject*>(header);
        if (me->Recognizer)
            Release(&me->Recognizer->Header.Face);
        delete me;
    };
    *out = &params->Header.Face;
    return LX_S_OK;
}

// engine, entry 70
LXSTATUS RecognizeImageFile(LXObject*, const char16_t* file, LXObject* parameters, LXObject*, LXObject** out)
{
    ClearError();
    if (!out)
        return Fail(LX_E_POINTER, Message(u"ERR_BAD_POINTER"));
    *out = nullptr;
    if (!file || !parameters)
        return Fail(LX_E_POINTER, Message(u"ERR_BAD_POINTER"));
    const std::u16string fileName(file, LXStringLength(file));

    // Parameters never given languages fall back to English, prepared on demand. The key is local,
    // so the parameters stay unset.
    std::string key = Self<ParamsObject>(parameters)->Recognizer->Key;
    if (key.empty()) {
        const LXSTATUS status = PrepareRecognizer(u"English", key);
        if (Failed(status))
            return status;
    }
    auto* result = New<ResultObject>(ResultTable());
    if (!result)
        return Fail(LX_E_OUTOFMEMORY, Message(u"ERR_BAD_POINTER"));
    bool read = false;
    {
        EngineState& state = State();
        // The lock is held across recognition, so recognitions run one at a time.
        std::lock_guard lock(state.Lock);
        const auto found = state.Recognizers.find(key);
        // The entry can be missing if deinitialisation cleared the map after the key was prepared.
        if (found == state.Recognizers.end()) {
            Release(&result->Header.Face);
            return Fail(LX_E_FAIL, Message(u"ERR_EN_CANT_OPEN_LANGUAGE_DATABASE", pl::platform::Utf8ToUtf16(key)));
        }
        try {
            read = found->second->Recognize(pl::platform::Utf16ToUtf8(fileName), result->Line);
        } catch (const std::exception&) {
            read = false;
        }
    }
    if (!read) {
        Release(&result->Header.Face);
        return Fail(LX_E_FAIL, Message(u"ERR_IMG_IMAGE_IS_NOT_SUPPORTED_BY_SYSTEM") + u" (" + fileName + u")");
    }
    *out = &result->Header.Face;
    return LX_S_OK;
}

const MethodTable& EngineTable()
{
    static const MethodTable table = [] {
        MethodTable t = BaseTable();
        t[slot::EngineCreatePageProcessingParams] = reinterpret_cast<void*>(&CreatePageProcessingParams);
        t[slot::EngineRecognizeImageFile] = reinterpret_cast<void*>(&RecognizeImageFile);
        // The engine lives as long as the library: releasing it never frees it.
        t[slot::Release] = reinterpret_cast<void*>(+[](LXObject* self) -> std::uint32_t {
            // Counts down but never below 1 and never calls Destroy: a count of 3 becomes 2, and a
            // count of 1 stays 1.
            auto& references = HeaderOf(self)->References;
            return references > 1 ? --references : 1;
        });
        return t;
    }();
    return table;
}

EngineObject& Engine()
{
    // Made on first use without New, so it is not tracked and deinitialisation never frees it; its
    // Destroy does nothing.
    static EngineObject* engine = [] {
        auto* e = new EngineObject();
        e->Header.Face.Methods = EngineTable().data();
        e->Header.References = 1;
        e->Header.Destroy = [](ObjectHeader*) {};
        return e;
    }();
    return *engine;
}

} // namespace

extern "C" LXENGINE_EXPORT LXSTATUS LXCoreGetEngineObject(std::uint32_t interfaceVersion, LXObject** engine)
{
    ClearError();
    if (!engine)
        return LX_E_POINTER;
    *engine = nullptr;
    // Only the exact interface version the header defines is accepted.
    if (interfaceVersion != LX_INTERFACE_VERSION)
        return Fail(LX_E_INVALIDARG, Message(u"ERR_BAD_ARGUMENT"));
    // Engine() allocates on its first call. An exception there is reported as out of memory with
    // no error text.
    try {
        EngineObject& e = Engine();
        AddRef(&e.Header.Face);
        *engine = &e.Header.Face;
    } catch (const std::exception&) {
        return LX_E_OUTOFMEMORY;
    }
    return LX_S_OK;
}

extern "C" LXENGINE_EXPORT LXSTATUS LXCoreDeinitializeEngine()
{
    std::set<ObjectHeader*> left;
    {
        std::lock_guard lock(Live().Lock);
        // The set is swapped out under the lock and freed outside it, because a Destroy function
        // can call Release, which takes the same lock.
        left.swap(Live().Objects);
    }
    // Parameters hold their recognizer parameters, which are in the set
    // themselves: the holds are cut before anything is freed.
    for (ObjectHeader* header : left) {
        // Params objects are recognised by the address of their method table. Without clearing the
        // link, a recognizer object in the set would be released again by its holder's Destroy
        // after being freed by the loop.
        if (header->Face.Methods == ParamsTable().data())
            reinterpret_cast<ParamsObject*>(header)->Recognizer = nullptr;
    }
    for (ObjectHeader* header : left)
        header->Destroy(header);
    EngineState& state = State();
    std::lock_guard lock(state.Lock);
    // All cached recognisers are dropped and later calls rebuild them on demand. Accepted file
    // identities are kept.
    state.Recognizers.clear();
    return LX_S_OK;
}
