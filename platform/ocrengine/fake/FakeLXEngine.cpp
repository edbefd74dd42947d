/*
 * A scripted engine that runs in-process. Each object handed out is a FakeObject whose first field
 * is the method-table pointer the caller sees, so a call through a slot reaches a plain function
 * that casts the object back with Self. Each scripted method returns the status the script sets
 * for it, and several also append their inputs to the record. Scripted keeps the error text per
 * thread, so a later QueryInterface for error information can return it. Parameters, recognizer
 * parameters, results and error objects live on the heap, are tracked in g_live and counted in
 * LiveObjects until Release reaches zero or DeinitializeEngine frees them.
 */
#include "FakeLXEngine.h"

#include <array>
#include <set>

using namespace lxengine;
using namespace lxengine::fake;

namespace {

// Shared by every thread and every object; tests reach it through FakeEngineControl and must set
// the script before the call it governs.
Control g_control;

using MethodTable = std::array<void*, 71>;

// Self turns a pointer to Face back into the whole object, which relies on Face being the first
// field.
struct FakeObject {
    LXObject Face;
    // Objects made with NewObject start at 1 for their first holder; the static engine starts at 0
    // and gains its references through GetEngineObject.
    int References = 1;
    bool IsEngine = false;
    LXObject* Child = nullptr; // the recognizer parameters of a parameters object
    std::u16string Text;       // of an error-information object
};

// Objects handed out and not yet released; deinitialising frees them.
std::set<FakeObject*> g_live;

// Scripted is only reached on failing paths, so a successful call leaves the text of an earlier
// failure on this thread in place.
thread_local std::u16string t_error;
thread_local bool t_hasError = false;

LXSTATUS Scripted(LXSTATUS status)
{
    // A failure with an empty ErrorText clears the flag, and QueryInterface for error information
    // then answers LX_E_NOINTERFACE.
    t_hasError = Failed(status) && !g_control.script.ErrorText.empty();
    t_error = t_hasError ? g_control.script.ErrorText : std::u16string();
    return status;
}

FakeObject* Self(LXObject* object)
{
    return reinterpret_cast<FakeObject*>(object);
}

// References to the engine are also tallied in the record, so tests can check that each one they
// took was released.
std::uint32_t AddRef(LXObject* self)
{
    if (Self(self)->IsEngine)
        ++g_control.record.EngineReferences;
    return static_cast<std::uint32_t>(++Self(self)->References);
}

// The static engine is never deleted, even when its count reaches zero. Any other object is
// deleted at zero, after it releases its child, and so leaves the live set.
std::uint32_t Release(LXObject* self)
{
    FakeObject* me = Self(self);
    if (me->IsEngine) {
        --g_control.record.EngineReferences;
        return static_cast<std::uint32_t>(--me->References);
    }
    const int left = --me->References;
    if (left == 0) {
        if (me->Child)
            Release(me->Child);
        --g_control.record.LiveObjects;
        g_live.erase(me);
        delete me;
    }
    return static_cast<std::uint32_t>(left);
}

// Fills each slot of the table that a kind of object does not implement.
LXSTATUS NotImplemented(LXObject*)
{
    return LX_E_NOTIMPL;
}

const MethodTable& ErrorInfoTable();

// Any interface other than error information gives back the same object with one more reference.
LXSTATUS QueryInterface(LXObject* self, const LXGUID* iid, LXObject** out)
{
    *out = nullptr;
    if (SameGuid(*iid, LX_IID_ErrorInfo)) {
        if (!t_hasError)
            return LX_E_NOINTERFACE;
        // Each request makes a new object holding a copy of this thread's error text, and the
        // caller must release it.
        auto* info = new FakeObject{{ErrorInfoTable().data()}, 1, false, nullptr, t_error};
        ++g_control.record.LiveObjects;
        g_live.insert(info);
        *out = &info->Face;
        return LX_S_OK;
    }
    AddRef(self);
    *out = self;
    return LX_S_OK;
}

MethodTable Base()
{
    MethodTable table{};
    for (auto& entry : table)
        entry = reinterpret_cast<void*>(&NotImplemented);
    table[slot::QueryInterface] = reinterpret_cast<void*>(&QueryInterface);
    table[slot::AddRef] = reinterpret_cast<void*>(&AddRef);
    table[slot::Release] = reinterpret_cast<void*>(&Release);
    return table;
}

LXObject* NewObject(const MethodTable& table)
{
    ++g_control.record.LiveObjects;
    auto* object = new FakeObject{{table.data()}, 1, false, nullptr, {}};
    g_live.insert(object);
    return &object->Face;
}

// The string comes from LXAllocString and belongs to the caller.
LXSTATUS Description(LXObject* self, LXBSTR* out)
{
    *out = LXAllocString(Self(self)->Text);
    return LX_S_OK;
}

const MethodTable& ErrorInfoTable()
{
    // Built once, on first use, from the base table with one slot replaced.
    static const MethodTable table = [] {
        MethodTable t = Base();
        t[slot::ErrorDescription] = reinterpret_cast<void*>(&Description);
        return t;
    }();
    return table;
}

// The list is recorded even when the script makes the call fail.
LXSTATUS SetLanguages(LXObject*, const char16_t* list)
{
    g_control.record.Languages.emplace_back(list, LXStringLength(list));
    return Scripted(g_control.script.SetLanguages);
}

const MethodTable& RecognizerTable()
{
    static const MethodTable table = [] {
        MethodTable t = Base();
        t[slot::RecognizerSetLanguages] = reinterpret_cast<void*>(&SetLanguages);
        return t;
    }();
    return table;
}

// Hands out the child with an added reference, so it lives until both the caller and its
// parameters object have released it.
LXSTATUS GetRecognizer(LXObject* self, LXObject** out)
{
    *out = nullptr;
    if (Failed(g_control.script.RecognizerParams))
        return Scripted(g_control.script.RecognizerParams);
    AddRef(Self(self)->Child);
    *out = Self(self)->Child;
    return LX_S_OK;
}

const MethodTable& ParamsTable()
{
    static const MethodTable table = [] {
        MethodTable t = Base();
        t[slot::ParamsRecognizerParams] = reinterpret_cast<void*>(&GetRecognizer);
        return t;
    }();
    return table;
}

LXSTATUS PlainText(LXObject*, LXBSTR* out)
{
    *out = nullptr;
    if (Failed(g_control.script.PlainText))
        return Scripted(g_control.script.PlainText);
    *out = LXAllocString(g_control.script.Text);
    return LX_S_OK;
}

LXSTATUS CharCount(LXObject*, std::int32_t* out)
{
    *out = 0;
    if (Failed(g_control.script.CharCount))
        return Scripted(g_control.script.CharCount);
    *out = g_control.script.Count >= 0 ? g_control.script.Count : static_cast<std::int32_t>(g_control.script.Text.size());
    return LX_S_OK;
}

// The index is recorded even when the call is scripted to fail. Positions are counted from 1: with
// Positions {5, 9}, index 2 gives 9, while 0 or 3 give 0 and still succeed.
LXSTATUS CharPosition(LXObject*, std::int32_t index, std::int32_t* out)
{
    g_control.record.PositionQueries.push_back(index);
    *out = 0;
    if (Failed(g_control.script.CharPosition))
        return Scripted(g_control.script.CharPosition);
    const auto& positions = g_control.script.Positions;
    if (index >= 1 && static_cast<std::size_t>(index) <= positions.size())
        *out = positions[static_cast<std::size_t>(index) - 1];
    return LX_S_OK;
}

const MethodTable& ResultTable()
{
    static const MethodTable table = [] {
        MethodTable t = Base();
        t[slot::ResultPlainText] = reinterpret_cast<void*>(&PlainText);
        t[slot::ResultCharCount] = reinterpret_cast<void*>(&CharCount);
        t[slot::ResultCharPosition] = reinterpret_cast<void*>(&CharPosition);
        return t;
    }();
    return table;
}

// On success it adds two live objects, the parameters and their child.
LXSTATUS CreateParams(LXObject*, LXObject** out)
{
    *out = nullptr;
    if (Failed(g_control.script.CreateParams))
        return Scripted(g_control.script.CreateParams);
    LXObject* params = NewObject(ParamsTable());
    Self(params)->Child = NewObject(RecognizerTable());
    *out = params;
    return LX_S_OK;
}

// The file name is recorded before the scripted status is checked, and the parameters are not
// looked at.
LXSTATUS Recognize(LXObject*, const char16_t* file, LXObject*, LXObject*, LXObject** out)
{
    g_control.record.Files.emplace_back(file, LXStringLength(file));
    *out = nullptr;
    if (Failed(g_control.script.Recognize))
        return Scripted(g_control.script.Recognize);
    *out = NewObject(ResultTable());
    return LX_S_OK;
}

const MethodTable& EngineTable()
{
    static const MethodTable table = [] {
        MethodTable t = Base();
        t[slot::EngineCreatePageProcessingParams] = reinterpret_cast<void*>(&CreateParams);
        t[slot::EngineRecognizeImageFile] = reinterpret_cast<void*>(&Recognize);
        return t;
    }();
    return table;
}

// Static and outside the live set, so DeinitializeEngine leaves it in place.
FakeObject g_engine{{EngineTable().data()}, 0, true, nullptr, {}};

} // namespace

extern "C" LXENGINE_EXPORT Control* FakeEngineControl()
{
    return &g_control;
}

#ifndef FAKE_WITHOUT_GETENGINE
// The version argument is ignored. With YieldNoEngine the call succeeds and still hands out null.
extern "C" LXSTATUS GetEngineObject(std::uint32_t, LXObject** engine)
{
    ++g_control.record.GetEngineObjectCalls;
    *engine = nullptr;
    if (Failed(g_control.script.GetEngineObject))
        return Scripted(g_control.script.GetEngineObject);
    if (g_control.script.YieldNoEngine)
        return LX_S_OK;
    AddRef(&g_engine.Face);
    *engine = &g_engine.Face;
    return LX_S_OK;
}
#endif

#ifndef FAKE_WITHOUT_DEINIT
// Deletes every live object whatever its reference count, so any pointer a test still holds to one
// becomes invalid.
extern "C" LXSTATUS DeinitializeEngine()
{
    ++g_control.record.DeinitializeCalls;
    for (FakeObject* object : g_live)
        delete object;
    g_live.clear();
    g_control.record.LiveObjects = 0;
    return LX_S_OK;
}
#endif
