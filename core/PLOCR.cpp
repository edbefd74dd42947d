#include "PLOCR.h"

#include "PLConsts.h"
#include "PLSettings.h"
#include "PLStageFiles.h"
#include "PLUtilFunctions.h"
#include "ocrengine/LXEngine.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace pl {

using namespace lxengine;

namespace {

constexpr int RowCannotLoadLibrary = 12;
constexpr int RowNoDeinitialization = 10;

struct EngineModule {
    std::string Folder = ProgramFolder() + "Kestrom8/";
    void* Library = nullptr;
    LXObject* Engine = nullptr;
    // Counts the unloads: objects of an earlier load must not be touched.
    std::uint64_t Generation = 0;

    std::string LibraryPath() const { return Folder + LibraryFileName; }

    // The engine is released when the process ends; the library stays
    // loaded (its own exit handlers run after this one).
    ~EngineModule()
    {
        if (Engine)
            LXMethod<RefCountFn>(Engine, slot::Release)(Engine);
    }
};

EngineModule& Module()
{
    static EngineModule module;
    return module;
}

// Owns one reference to an engine object.
struct ObjectRef {
    LXObject* Object = nullptr;
    ObjectRef() = default;
    explicit ObjectRef(LXObject* object) : Object(object) {}
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    ~ObjectRef() { reset(); }
    void reset()
    {
        if (Object)
            LXMethod<RefCountFn>(Object, slot::Release)(Object);
        Object = nullptr;
    }
    LXObject** out()
    {
        reset();
        return &Object;
    }
};

// Owns a string handed out by the engine.
struct StringRef {
    LXBSTR Text = nullptr;
    ~StringRef() { LXFreeString(Text); }
};

// The description the engine left for this thread after a failure on
// `object`, empty when it left none.
std::string EngineDescription(LXObject* object)
{
    std::string description;
    if (!object)
        return description;
    ObjectRef info;
    if (!Failed(LXMethod<QueryInterfaceFn>(object, slot::QueryInterface)(object, &LX_IID_ErrorInfo, info.out())) &&
        info.Object) {
        StringRef text;
        if (!Failed(LXMethod<GetStringFn>(info.Object, slot::ErrorDescription)(info.Object, &text.Text)) && text.Text)
            description = Utf16ToUtf8(std::u16string(text.Text, LXStringLength(text.Text)));
    }
    return description;
}

// The error of a failing engine call: the description the engine left for
// this thread, else the status in figures.
[[noreturn]] void ThrowEngineError(LXObject* object, LXSTATUS status)
{
    std::string description = EngineDescription(object);
    if (description.empty()) {
        char figures[32];
        std::snprintf(figures, sizeof figures, "%08X", static_cast<unsigned>(status));
        description = std::string("OCR engine error ") + figures;
    }
    throw EPLError(description);
}

void Check(LXObject* object, LXSTATUS status)
{
    if (Failed(status))
        ThrowEngineError(object, status);
}

constexpr std::string_view ReportSeparator = " | ";
constexpr std::string_view LanguageErrorPrefix = "Language: ";

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::string LanguageErrorReport(const EOCRLanguageError& error)
{
    std::string notice = error.Notice();
    // One line: the report is read up to its first line end.
    for (auto& c : notice) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return notice.empty() ? std::string(error.what()) : error.what() + std::string(ReportSeparator) + notice;
}

std::optional<std::string> LanguageErrorNotice(std::string_view report)
{
    if (report.substr(0, LanguageErrorPrefix.size()) != LanguageErrorPrefix)
        return std::nullopt;
    const auto at = report.find(ReportSeparator);
    if (at == std::string_view::npos || at + ReportSeparator.size() >= report.size())
        return std::nullopt;
    return std::string(report.substr(at + ReportSeparator.size()));
}

const std::string& OCREngineFolder()
{
    return Module().Folder;
}

void SetOCREngineFolder(const std::string& folder)
{
    EngineModule& module = Module();
    if (module.Library && !module.Engine) {
        // A library kept without an engine (it could not be deinitialised)
        // is let go, so that the next load uses the new folder.
        dlclose(module.Library);
        module.Library = nullptr;
        ++module.Generation;
    }
    module.Folder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

void LoadOCREngine()
{
    EngineModule& module = Module();
    if (module.Engine)
        return;
    const std::string path = module.LibraryPath();
    if (!module.Library) {
        // The engine finds the libraries of its own folder through its
        // run path.
        module.Library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module.Library)
            throw EPLError(Format(PLErrorType[RowCannotLoadLibrary].Message, {path}));
    }
    auto getEngineObject = reinterpret_cast<LXGetEngineObjectFn>(dlsym(module.Library, "GetEngineObject"));
    LXObject* engine = nullptr;
    if (!getEngineObject || Failed(getEngineObject(LX_INTERFACE_VERSION, &engine)) || !engine) {
        if (engine)
            LXMethod<RefCountFn>(engine, slot::Release)(engine);
        try {
            UnloadOCREngine();
        } catch (const EPLError&) {
            // A library that hands out no engine and cannot be deinitialised
            // stays loaded; the caller learns of the missing engine.
        }
        throw EPLError(MsgEngineObjectsMissing);
    }
    module.Engine = engine;
}

void UnloadOCREngine()
{
    EngineModule& module = Module();
    if (!module.Library)
        return;
    if (module.Engine) {
        LXMethod<RefCountFn>(module.Engine, slot::Release)(module.Engine);
        module.Engine = nullptr;
    }
    auto deinitialize = reinterpret_cast<LXDeinitializeEngineFn>(dlsym(module.Library, "DeinitializeEngine"));
    if (!deinitialize)
        throw EPLError(PLErrorType[RowNoDeinitialization].Message);
    deinitialize();
    dlclose(module.Library);
    module.Library = nullptr;
    ++module.Generation;
}

TOVOCR::TOVOCR()
{
    if (!Module().Engine)
        LoadOCREngine();
    Flags = Module().Engine ? EngineAvailable : 0;
    Generation = Module().Generation;
    try {
        SetupLanguages();
    } catch (...) {
        if (Parameters)
            LXMethod<RefCountFn>(Parameters, slot::Release)(Parameters);
        throw;
    }
}

TOVOCR::~TOVOCR()
{
    if (Parameters && Module().Library && Generation == Module().Generation)
        LXMethod<RefCountFn>(Parameters, slot::Release)(Parameters);
}

void TOVOCR::SetupLanguages()
{
    LXObject* engine = Module().Engine;
    if (!Parameters) {
        LXObject* created = nullptr;
        Check(engine, LXMethod<GetObjectFn>(engine, slot::EngineCreatePageProcessingParams)(engine, &created));
        if (!created)
            ThrowEngineError(nullptr, LX_E_POINTER);
        Parameters = created;
    }

    TSettings& settings = Settings();
    const std::int32_t language = settings.ReadLanguage();
    const std::int32_t minor = settings.GetMinorLanguage();
    const auto& rows = TLanguageDefinition;
    const auto inTable = [&](std::int32_t row) { return row >= 0 && row < static_cast<std::int32_t>(rows.size()); };
    const auto rejected = [](const std::string& list, std::string notice = {}) {
        return EOCRLanguageError(std::string(LanguageErrorPrefix) + Format(PLErrorType[RowCannotLoadLibrary].Message, {list}),
                                 std::move(notice));
    };
    // A value outside the table (the registry may hold anything) names no
    // language: it is reported like a language the engine rejected.
    if (!inTable(language))
        throw rejected(std::to_string(language));
    std::string list = rows[static_cast<std::size_t>(language)].OCRLanguage;
    if (minor != settings.GetLanguage() && Lower(list) != "digits") {
        if (!inTable(minor))
            throw rejected(list + "," + std::to_string(minor));
        list += "," + rows[static_cast<std::size_t>(minor)].OCRLanguage;
    }

    ObjectRef recognizer;
    LXSTATUS status = LXMethod<GetObjectFn>(Parameters, slot::ParamsRecognizerParams)(Parameters, recognizer.out());
    if (!Failed(status) && !recognizer.Object)
        status = LX_E_POINTER;
    std::string notice;
    if (!Failed(status)) {
        LXBSTR text = LXAllocString(Utf8ToUtf16(list));
        status = text ? LXMethod<SetStringFn>(recognizer.Object, slot::RecognizerSetLanguages)(recognizer.Object, text)
                      : LX_E_OUTOFMEMORY;
        LXFreeString(text);
        if (Failed(status))
            notice = EngineDescription(recognizer.Object);
    }
    if (Failed(status))
        throw rejected(list, notice);
}

void TOVOCR::RecognizeLine(const std::string& fileName, std::int32_t LineWidth, std::int32_t ColumnScale,
                           std::int32_t TextLeft, std::int32_t TextRight)
{
    static_cast<void>(LineWidth);
    static_cast<void>(ColumnScale);
    LXObject* engine = Module().Engine;
    if (engine && Generation != Module().Generation) {
        // The engine was unloaded and loaded again since this object set
        // up its languages: its parameters belong to the old engine.
        Parameters = nullptr;
        Generation = Module().Generation;
        SetupLanguages();
    }
    Flags = static_cast<std::uint8_t>(engine ? Flags | EngineAvailable : Flags & ~EngineAvailable);
    if (!engine)
        return;

    ObjectRef result;
    {
        LXBSTR file = LXAllocString(Utf8ToUtf16(fileName));
        if (!file)
            ThrowEngineError(nullptr, LX_E_OUTOFMEMORY);
        const LXSTATUS status = LXMethod<RecognizeImageFileFn>(engine, slot::EngineRecognizeImageFile)(
            engine, file, Parameters, nullptr, result.out());
        LXFreeString(file);
        Check(engine, status);
        if (!result.Object)
            ThrowEngineError(nullptr, LX_E_POINTER);
    }
    LXObject* res = result.Object;
    StringRef whole;
    Check(res, LXMethod<GetStringFn>(res, slot::ResultPlainText)(res, &whole.Text));
    Check(res, LXMethod<GetInt32Fn>(res, slot::ResultCharCount)(res, &CharCount));
    Text.clear();

    // The engine's text ends with the line end, which is never taken. A
    // count larger than the text is held to the text's own length.
    const std::int32_t length = static_cast<std::int32_t>(std::min<std::size_t>(LXStringLength(whole.Text), 0x7FFFFFFF));
    const std::int32_t last = std::min(CharCount, length);
    for (std::int32_t i = 1; i < last; ++i) {
        if (TextLeft > 0) {
            std::int32_t position = 0;
            Check(res, LXMethod<GetIndexedInt32Fn>(res, slot::ResultCharPosition)(res, i, &position));
            if (position < TextLeft || position > TextRight)
                continue;
        }
        Text += whole.Text[i - 1];
    }
    Flags = static_cast<std::uint8_t>(Text.empty() ? Flags | EmptyResult : Flags & ~EmptyResult);
    Flags |= Recognized;
}

} // namespace pl
