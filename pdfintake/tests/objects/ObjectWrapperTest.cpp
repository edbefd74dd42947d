// The wrappers of cos.pdf's objects against qpdf's reading of the same file,
// the array shapes, the errors, and the cache's one wrapper per object.
#include "APDFLClient.h"
#include "ObjCreator.h"
#include "ObjectTestSupport.h"
#include "PDFObjectImpl.h"
#include "PdfIntakeStatics.h"

#include "LxHost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

using LxObj::CPtr;
using LxObj::CString;
using LxObj::rational;
using namespace PdfIntake;
using nlohmann::json;

// Runs qpdf on the file, reads everything it prints from the pipe and parses it; the unique_ptr
// calls pclose on every exit path, including when parsing throws.
json QpdfObjects(const std::string& path)
{
    const std::string command = "qpdf --json=2 --json-key=qpdf '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        throw std::runtime_error("cannot run qpdf");
    std::string text;
    char buffer[4096];
    // fread returns 0 at end of output or on error, which ends the loop.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        text.append(buffer, n);
    return json::parse(text).at("qpdf").at(1);
}

// Copies a string object's bytes with an explicit size, so embedded zero bytes, as in the Zeros
// entry, are kept.
std::string Bytes(IPDFStringObject& string)
{
    LxObj::CByteArray bytes;
    string.GetBytes(bytes);
    return std::string(
        reinterpret_cast<const char*>(bytes.GetData()), static_cast<std::size_t>(bytes.GetSize()));
}

// The text qpdf shows for a string's bytes: UTF-16 after its byte-order
// mark, else the bytes themselves (the fixture's are ASCII).
std::string TextOf(const std::string& bytes)
{
    // Anything shorter than two bytes or without the FE FF mark is returned unchanged.
    if (bytes.size() < 2 || bytes[0] != '\xFE' || bytes[1] != '\xFF')
        return bytes;
    std::string text;
    // Each pair of bytes is one big-endian UTF-16 unit; the condition i + 1 < size stops before an
    // odd trailing byte, so FE FF 00 48 00 69 gives "Hi".
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const unsigned unit = (static_cast<unsigned char>(bytes[i]) << 8)
            | static_cast<unsigned char>(bytes[i + 1]);
        EXPECT_LT(unit, 0x80u) << "the fixture's UTF-16 text is ASCII";
        text += static_cast<char>(unit);
    }
    return text;
}

// Two lower-case hex digits per byte, high nibble first: a byte of value 0x4A gives "4a".
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Compares wrappers with qpdf's JSON, following references once each.
class QpdfComparison {
public:
    explicit QpdfComparison(json objects)
        : m_objects(std::move(objects))
    {
    }

    // Entry point for one value: a string ending in " R" is qpdf's form of a reference, which is
    // followed through the objects map once; anything else is a direct value and is compared where
    // it stands.
    void Compare(const CPtr<IPDFObject>& object, const json& value, const std::string& where)
    {
        ASSERT_TRUE(object) << where;
        if (value.is_string() && value.get<std::string>().ends_with(" R")) {
            const std::string reference = value.get<std::string>();
            const json& target = m_objects.at("obj:" + reference);
            // qpdf shows a reference to a missing object as a null value, and the wrapper for it
            // must have the null type.
            if (target.contains("value") && target.at("value").is_null()) {
                EXPECT_EQ(object->GetType(), IPDFNullObject::kType)
                    << where << " (a missing object)";
                return;
            }
            EXPECT_TRUE(object->GetObjectFlag()) << where;
            // std::stoi reads the leading number of "N 0 R", which must be the object number; the
            // generation must be 0.
            EXPECT_EQ(object->GetObjectValue1(), std::stoi(reference)) << where;
            EXPECT_EQ(object->GetObjectValue2(), 0) << where;
            // emplace fails for a reference already seen; a second visit must then yield the very
            // same wrapper, and returning there stops comparisons from looping on objects that
            // refer back to each other.
            auto [seen, first] = m_seen.emplace(reference, object);
            if (!first) {
                EXPECT_EQ(seen->second.get(), object.get()) << where << ": one wrapper per object";
                return;
            }
            if (target.contains("stream"))
                CompareStream(object, target.at("stream"), where);
            else
                CompareDirect(object, target.at("value"), where);
            return;
        }
        // Direct values have the object flag clear and object number 0.
        EXPECT_FALSE(object->GetObjectFlag()) << where;
        EXPECT_EQ(object->GetObjectValue1(), 0) << where;
        CompareDirect(object, value, where);
    }

    std::size_t Checked() const { return m_checked; }

private:
    // Dispatches on qpdf's JSON kind; each branch first asserts the wrapper's type, so a wrong
    // type stops that comparison before the cast.
    void CompareDirect(const CPtr<IPDFObject>& object, const json& value, const std::string& where)
    {
        ++m_checked;
        const int type = object->GetType();
        if (value.is_null()) {
            EXPECT_EQ(type, IPDFNullObject::kType) << where;
        } else if (value.is_boolean()) {
            ASSERT_EQ(type, IPDFBoolObject::kType) << where;
            EXPECT_EQ(dynamic_cast<IPDFBoolObject&>(*object).GetValue(), value.get<bool>())
                << where;
        } else if (value.is_number_integer()) {
            ASSERT_EQ(type, IPDFIntObject::kType) << where;
            EXPECT_EQ(dynamic_cast<IPDFIntObject&>(*object).GetValue(), value.get<int>()) << where;
        } else if (value.is_number_float()) {
            ASSERT_EQ(type, IPDFFixedObject::kType) << where;
            // The fixture's reals are exact in binary and in 16.16.
            EXPECT_EQ(
                dynamic_cast<IPDFFixedObject&>(*object).GetValue().toDouble(), value.get<double>())
                << where;
        } else if (value.is_string()) {
            const std::string text = value.get<std::string>();
            // qpdf writes names with a leading slash, which is stripped before comparing; other
            // strings carry a two-character prefix, "u:" marking text and any other prefix hex
            // bytes.
            if (text.starts_with("/")) {
                ASSERT_EQ(type, IPDFNameObject::kType) << where;
                EXPECT_EQ(dynamic_cast<IPDFNameObject&>(*object).GetName().str(), text.substr(1))
                    << where;
            } else {
                ASSERT_EQ(type, IPDFStringObject::kType) << where;
                auto& string = dynamic_cast<IPDFStringObject&>(*object);
                const std::string bytes = Bytes(string);
                // The string flag must be set exactly when the bytes begin with the FE FF mark.
                EXPECT_EQ(string.GetStringFlag(), bytes.starts_with("\xFE\xFF")) << where;
                if (text.starts_with("u:"))
                    EXPECT_EQ(TextOf(bytes), text.substr(2)) << where;
                else
                    EXPECT_EQ(Hex(bytes), text.substr(2)) << where;
            }
        } else if (value.is_array()) {
            ASSERT_EQ(type, IPDFArrayObject::kType) << where;
            auto& array = dynamic_cast<IPDFArrayObject&>(*object);
            // Lengths must match before items are compared, so the loop never asks for an index
            // past the end.
            ASSERT_EQ(array.GetLength(), static_cast<int>(value.size())) << where;
            for (std::size_t i = 0; i < value.size(); ++i)
                Compare(array.GetItem(static_cast<int>(i)), value[i],
                    where + "[" + std::to_string(i) + "]");
        } else {
            ASSERT_EQ(type, IPDFDictObject::kType) << where;
            CompareDict(dynamic_cast<IPDFDictObject&>(*object), value, where);
        }
    }

    void CompareDict(IPDFDictObject& dict, const json& value, const std::string& where)
    {
        // qpdf's keys keep their slash, which is dropped for the lookup but kept in the path, so
        // "/Root" grows to "/Root/Cos".
        for (const auto& [key, item] : value.items())
            Compare(dict.GetItem(CString(key.substr(1).c_str())), item, where + key);
    }

    // Streams count as one checked object; the length must equal the dictionary's /Length, and the
    // dictionary is compared with "<<>>" added to the path.
    void CompareStream(const CPtr<IPDFObject>& object, const json& stream, const std::string& where)
    {
        ++m_checked;
        ASSERT_EQ(object->GetType(), IPDFStreamObject::kType) << where;
        auto& wrapper = dynamic_cast<IPDFStreamObject&>(*object);
        EXPECT_EQ(wrapper.GetLength(), stream.at("dict").at("/Length").get<int>()) << where;
        CPtr<IPDFDictObject> dict = wrapper.GetDict();
        ASSERT_TRUE(dict);
        EXPECT_FALSE(dict->GetObjectFlag()) << where << ": the dictionary itself is direct";
        CompareDict(*dict, stream.at("dict"), where + "<<>>");
    }

    // qpdf's map of objects, looked up by "obj:" plus the reference text.
    json m_objects;
    // Wrappers by reference text; holding them keeps each wrapper alive for the comparison's
    // lifetime, so a second visit can be checked against the same pointer.
    std::map<std::string, CPtr<IPDFObject>> m_seen;
    // Number of direct values and streams compared, reported by Checked.
    std::size_t m_checked = 0;
};

class ObjectWrapperTest : public pltest::ModuleClientTest {
protected:
    // Records the client's use count before the test opens anything, for ExpectAllReleased.
    void SetUp() override { m_uses = g_apdflClient.GetUseCount(); }

    // Once every wrapper of a test is gone, all seven maps are empty and the
    // client counts the same uses as before.
    void ExpectAllReleased()
    {
        EXPECT_EQ(g_objCreator.GetEntryCount(), 0u);
        EXPECT_EQ(g_apdflClient.GetUseCount(), m_uses);
    }

    // Returns an empty pointer if the root's Cos entry is not a dictionary.
    CPtr<IPDFDictObject> Cos(pltest::OpenPdf& pdf)
    {
        CPtr<IPDFObject> cos = pdf.Root()->GetItem(CString("Cos"));
        return CPtr<IPDFDictObject>(dynamic_cast<IPDFDictObject*>(cos.get()));
    }

    template<typename T> static CPtr<T> As(const CPtr<IPDFObject>& object)
    {
        return CPtr<T>(dynamic_cast<T*>(object.get()));
    }

    std::int32_t m_uses = 0;
};

TEST_F(ObjectWrapperTest, EveryValueAgreesWithQpdf)
{
    const std::string path = pltest::FixturePath("cos.pdf");
    const json objects = QpdfObjects(path);
    {
        pltest::OpenPdf pdf(path);
        QpdfComparison comparison(objects);
        // The trailer's /Root is a reference string, so Compare follows it and walks the whole
        // tree reachable from the root.
        comparison.Compare(CPtr<IPDFObject>(pdf.Root()),
            json(objects.at("trailer").at("value").at("/Root")), "/Root");
        // More than 40 values must have been compared, so a walk that stops early fails here.
        EXPECT_GT(comparison.Checked(), 40u);
    }
    ExpectAllReleased();
}

TEST_F(ObjectWrapperTest, StringsNamesAndNumbersOfTheFixture)
{
    {
        pltest::OpenPdf pdf(pltest::FixturePath("cos.pdf"));
        CPtr<IPDFDictObject> cos = Cos(pdf);
        ASSERT_TRUE(cos);
        struct StringCase {
            const char* key;
            std::string bytes;
            bool flag;
        };
        // The Utf16 and Zeros bytes are built with explicit lengths because a std::string made
        // from a literal alone would stop at the first zero byte.
        const StringCase strings[] = {
            { "Literal", "Hello (world)", false },
            { "Hex", "Hello", false },
            { "Utf16", std::string("\xFE\xFF\0H\0i", 6), true },
            { "Zeros", std::string("\0A\0\0B", 5), false },
        };
        for (const StringCase& c : strings) {
            CPtr<IPDFStringObject> string = As<IPDFStringObject>(cos->GetItem(CString(c.key)));
            ASSERT_TRUE(string) << c.key;
            EXPECT_EQ(Bytes(*string), c.bytes) << c.key;
            EXPECT_EQ(string->GetStringFlag(), c.flag) << c.key;
        }
        // An empty string leaves the caller's array as it was.
        LxObj::CByteArray kept(3);
        As<IPDFStringObject>(cos->GetItem(CString("Empty")))->GetBytes(kept);
        EXPECT_EQ(kept.GetSize(), 3);

        EXPECT_EQ(
            As<IPDFNameObject>(cos->GetItem(CString("Name")))->GetName().str(), "Hello World");
        EXPECT_EQ(As<IPDFNameObject>(cos->GetItem(CString("Name2")))->GetName().str(), "A#B");
        EXPECT_EQ(
            As<IPDFFixedObject>(cos->GetItem(CString("Real")))->GetValue(), rational::make(-5, 2));
        EXPECT_EQ(
            As<IPDFFixedObject>(cos->GetItem(CString("Frac")))->GetValue(), rational::make(3, 4));
        EXPECT_EQ(As<IPDFIntObject>(cos->GetItem(CString("NegInt")))->GetValue(), -17);
        // A missing key yields a wrapper of the null type, not an empty pointer.
        EXPECT_EQ(cos->GetItem(CString("NoSuchKey"))->GetType(), IPDFNullObject::kType);
        EXPECT_EQ(cos->GetStructParent().get(), nullptr) << "no StructParent entry";
    }
    ExpectAllReleased();
}

TEST_F(ObjectWrapperTest, RectanglesAndMatrices)
{
    {
        pltest::OpenPdf pdf(pltest::FixturePath("cos.pdf"));
        CPtr<IPDFDictObject> cos = Cos(pdf);
        // A sentinel rectangle: each refused GetRect must leave it exactly as it was.
        const PDFRect untouched { 9, 9, 9, 9 };
        struct RectCase {
            const char* key;
            bool ok;
            PDFRect rect;
        };
        const RectCase rects[] = {
            { "Rect1", true, { 0, 0, 612, 792 } },
            { "Rect2", true, { 0, 0, 612, 792 } },
            { "Rect3", false, untouched },
            { "Rect4", false, untouched },
            { "Rect5", true, { rational::make(-9, 4), -3, rational::make(21, 2), -3 } },
            { "Matrix1", false, untouched },
        };
        for (const RectCase& c : rects) {
            PDFRect rect = untouched;
            EXPECT_EQ(As<IPDFArrayObject>(cos->GetItem(CString(c.key)))->GetRect(rect), c.ok)
                << c.key;
            EXPECT_EQ(rect, c.rect) << c.key;
        }

        PDFMatrix matrix { 9, 9, 9, 9, 9, 9 };
        ASSERT_TRUE(As<IPDFArrayObject>(cos->GetItem(CString("Matrix1")))->GetMatrix(matrix));
        EXPECT_EQ(matrix,
            (PDFMatrix {
                1, 0, rational::make(1, 2), rational::make(-5, 4), 100, rational::make(401, 2) }));
        // The whole value 100 must come back with denominator 1.
        EXPECT_EQ(matrix.e.denominator(), 1);
        // [1 2.5 /X 4 5 6]: the two values before the name are written.
        matrix = PDFMatrix { 9, 9, 9, 9, 9, 9 };
        EXPECT_FALSE(As<IPDFArrayObject>(cos->GetItem(CString("Matrix2")))->GetMatrix(matrix));
        EXPECT_EQ(matrix, (PDFMatrix { 1, rational::make(5, 2), 9, 9, 9, 9 }));
        matrix = PDFMatrix { 9, 9, 9, 9, 9, 9 };
        // Rect1, read as a rectangle above, is refused as a matrix without a single value written.
        EXPECT_FALSE(As<IPDFArrayObject>(cos->GetItem(CString("Rect1")))->GetMatrix(matrix));
        EXPECT_EQ(matrix, (PDFMatrix { 9, 9, 9, 9, 9, 9 }));
    }
    ExpectAllReleased();
}

TEST_F(ObjectWrapperTest, OneWrapperPerObjectWhileHeld)
{
    {
        pltest::OpenPdf pdf(pltest::FixturePath("cos.pdf"));
        CPtr<IPDFDictObject> cos = Cos(pdf);
        // A newly made ObjCreator reports 31 buckets; the counts below are taken from the global
        // g_objCreator.
        EXPECT_EQ(ObjCreator().GetObjectBucketCount(), 31u) << "a new cache";
        const std::size_t base = g_objCreator.GetEntryCount();
        {
            CPtr<IPDFObject> first = cos->GetItem(CString("Int"));
            CPtr<IPDFObject> second = cos->GetItem(CString("Int"));
            EXPECT_EQ(first.get(), second.get());
            // Both pointers hold the one cached wrapper, which adds a single entry and has a
            // reference count of 2.
            EXPECT_EQ(first->GetRefCount(), 2);
            EXPECT_EQ(g_objCreator.GetEntryCount(), base + 1);
        }
        // Dropping the last reference removes the entry, so the next lookup builds a new wrapper
        // with a count of 1.
        EXPECT_EQ(g_objCreator.GetEntryCount(), base) << "gone with its last reference";
        CPtr<IPDFObject> third = cos->GetItem(CString("Int"));
        EXPECT_EQ(third->GetRefCount(), 1) << "a new wrapper";
        EXPECT_EQ(g_objCreator.GetEntryCount(), base + 1);

        // The object referenced from the dictionary and from the array.
        CPtr<IPDFObject> shared = cos->GetItem(CString("Shared"));
        CPtr<IPDFObject> fromArray
            = As<IPDFArrayObject>(cos->GetItem(CString("Array")))->GetItem(4);
        EXPECT_EQ(shared.get(), fromArray.get());
        EXPECT_EQ(shared->GetObjectValue1(), 5);

        // Many objects at once, of two documents: the map grows beyond its
        // first 31 buckets and still finds every wrapper.
        pltest::OpenPdf again(pltest::FixturePath("cos.pdf"));
        CPtr<IPDFDictObject> cosAgain = Cos(again);
        const char* const keys[] = { "Null", "Int", "NegInt", "Real", "Frac", "True", "False",
            "Name", "Name2", "Literal", "Hex", "Utf16", "Zeros", "Empty", "Rect1", "Rect2", "Rect3",
            "Rect4", "Rect5", "Matrix1", "Matrix2", "Shared", "Array", "Missing", "Stream" };
        // Each array paired with each of its items in order, and every top-level value of both
        // documents kept in held, so all of them stay in the cache while it grows.
        std::vector<std::pair<IPDFArrayObject*, CPtr<IPDFObject>>> items;
        std::vector<CPtr<IPDFObject>> held;
        for (IPDFDictObject* dict : { cos.get(), cosAgain.get() }) {
            for (const char* key : keys) {
                CPtr<IPDFArrayObject> array
                    = As<IPDFArrayObject>(held.emplace_back(dict->GetItem(CString(key))));
                for (int i = 0; array && i < array->GetLength(); ++i)
                    items.emplace_back(array.get(), array->GetItem(i));
            }
        }
        EXPECT_GT(g_objCreator.GetEntryCount(), 100u);
        EXPECT_GT(g_objCreator.GetObjectBucketCount(), 31u);
        // Each live wrapper accounts for one use of the client, so the growth in uses equals the
        // number of entries.
        EXPECT_EQ(static_cast<std::size_t>(g_apdflClient.GetUseCount() - m_uses),
            g_objCreator.GetEntryCount())
            << "each live wrapper holds one use";
        for (std::size_t i = 0; i < held.size(); ++i) {
            // held was filled with every key of cos and then every key of cosAgain, so index i
            // belongs to keys[i % size] of the first or the second dictionary.
            IPDFDictObject* dict = i < std::size(keys) ? cos.get() : cosAgain.get();
            EXPECT_EQ(dict->GetItem(CString(keys[i % std::size(keys)])).get(), held[i].get()) << i;
        }
        // A counter per array, so each array's items are asked for again in the order they were
        // stored.
        std::map<IPDFArrayObject*, int> next;
        for (const auto& [array, item] : items)
            EXPECT_EQ(array->GetItem(next[array]++).get(), item.get());
    }
    ExpectAllReleased();
}

TEST_F(ObjectWrapperTest, TwoOpeningsOfOneFileShareNothingAndNameTheirOwnFile)
{
    pltest::TempDir dir;
    // A copy under a different name, with a space in it, so the two openings name different files.
    const std::string copy = (dir.path() / "other name.pdf").string();
    std::filesystem::copy_file(pltest::FixturePath("cos.pdf"), copy);
    {
        pltest::OpenPdf first(pltest::FixturePath("cos.pdf"));
        pltest::OpenPdf second(copy);
        CPtr<IPDFDictObject> firstCos = Cos(first);
        CPtr<IPDFDictObject> secondCos = Cos(second);
        EXPECT_NE(firstCos.get(), secondCos.get());
        EXPECT_NE(
            firstCos->GetItem(CString("Int")).get(), secondCos->GetItem(CString("Int")).get());
        EXPECT_NE(first.Root().get(), second.Root().get());

        CPtr<IPDFArrayObject> firstArray = As<IPDFArrayObject>(firstCos->GetItem(CString("Array")));
        CPtr<IPDFArrayObject> secondArray
            = As<IPDFArrayObject>(secondCos->GetItem(CString("Array")));
        // From here the bridge answers with kBadContent, so GetLength raises
        // ERR_PDF_INVALID_PDF_FILE, whose first parameter must name the file of the wrapper's own
        // document.
        m_bridge.answerCode(97, PdfBridge::kBadContent);
        const auto fileOfError = [](IPDFArrayObject& array) {
            try {
                array.GetLength();
            } catch (const LxObj::CCheckException& e) {
                EXPECT_EQ(e.GetName(), ERR_PDF_INVALID_PDF_FILE.GetName());
                return LxObj::ToFileSystemPath(e.GetParameter(0));
            }
            // Returned when nothing is thrown, so the comparison with a path fails.
            return std::string("no error");
        };
        EXPECT_EQ(fileOfError(*firstArray), pltest::FixturePath("cos.pdf"));
        EXPECT_EQ(fileOfError(*secondArray), copy);
        // After the error the current document context is back to none.
        EXPECT_EQ(PdfIntake::GetCurrentDocContext(), nullptr) << "the context is put back";
        m_bridge.reset();
    }
    ExpectAllReleased();
}

TEST_F(ObjectWrapperTest, DamagedObjectsRaiseBadPdfObject)
{
    {
        pltest::OpenPdf pdf(pltest::FixturePath("cos.pdf"));
        CPtr<IPDFDictObject> cos = Cos(pdf);
        CPtr<IPDFStreamObject> stream = As<IPDFStreamObject>(cos->GetItem(CString("Stream")));
        ASSERT_TRUE(stream);
        const auto isBadObject = [](const LxObj::CCheckException& e) {
            return e.GetName() == ERR_EN_BAD_PDF_OBJECT.GetName();
        };

        // A stream whose dictionary is an integer.
        CPtr<IPDFObject> integer = cos->GetItem(CString("Int"));
        // The integer's handle, its two 32-bit words packed with word2 in the high half, is given
        // to the bridge as an answer so the stream's dictionary comes back as this integer.
        const PdfBridge::PdfObj handle = pltest::HandleOf(integer.get());
        m_bridge.answerValue(99,
            static_cast<std::int64_t>(handle.word1)
                | static_cast<std::int64_t>(handle.word2) << 32);
        try {
            stream->GetDict();
            ADD_FAILURE() << "no error";
        } catch (const LxObj::CCheckException& e) {
            EXPECT_TRUE(isBadObject(e));
        }

        // An object of no known type.
        m_bridge.answerValue(83, 9);
        try {
            cos->GetItem(CString("Hex"));
            ADD_FAILURE() << "no error";
        } catch (const LxObj::CCheckException& e) {
            EXPECT_TRUE(isBadObject(e));
        }
        // Reset before the checked conversions, which must run against the real answers.
        m_bridge.reset();

        // The checked conversions.
        EXPECT_THROW(ToStreamObject(integer.get()), LxObj::CCheckException);
        EXPECT_THROW(ToNameObject(integer.get()), LxObj::CCheckException);
        EXPECT_EQ(ToIntObject(integer.get()).get(), dynamic_cast<IPDFIntObject*>(integer.get()));
        EXPECT_THROW(ToArrayObject(integer.get()), LxObj::CInternalError);
        pltest::InternalErrorRecorder recorder;
        EXPECT_EQ(ToFixedObject(integer.get()).get(), nullptr);
        EXPECT_EQ(recorder.reports().size(), 1u);
    }
    ExpectAllReleased();
}

TEST_F(ObjectWrapperTest, AWrapperThatOutlivesItsDocumentStillLeavesTheCache)
{
    // Declared outside the block so it outlives the document opened inside it.
    CPtr<IPDFObject> survivor;
    {
        pltest::OpenPdf pdf(pltest::FixturePath("cos.pdf"));
        survivor = Cos(pdf)->GetItem(CString("Int"));
    }
    // Its handle is gone with the document: the library can no longer hash
    // it, and the entry leaves the cache by its value.
    EXPECT_EQ(g_objCreator.GetEntryCount(), 1u);
    // Dropping the last reference must remove the one remaining entry, after which the cache is
    // empty and the use count restored.
    survivor = nullptr;
    ExpectAllReleased();
}

} // namespace
