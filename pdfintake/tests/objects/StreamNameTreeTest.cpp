// Stream readers against qpdf's raw and filtered data, with the reads they
// make; name trees against the keys qpdf shows in the file.
#include "APDFLClient.h"
#include "ObjCreator.h"
#include "ObjectTestSupport.h"
#include "PDFObjectImpl.h"
#include "PdfIntakeStatics.h"

#include "LxHost.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using LxObj::CPtr;
using LxObj::CString;
using namespace PdfIntake;
using nlohmann::json;

// Copies exactly GetSize() bytes into the string, so zero bytes and non-ASCII bytes stay in place
// and compare byte for byte with qpdf's output.
std::string Text(const LxObj::CByteArray& bytes)
{
    return std::string(
        reinterpret_cast<const char*>(bytes.GetData()), static_cast<std::size_t>(bytes.GetSize()));
}

LxObj::CByteArray Bytes(const std::string& text)
{
    // The array is sized to the text and then filled; an empty string gives an empty array, which
    // is what the empty-key and null-key checks below depend on.
    LxObj::CByteArray bytes(static_cast<int>(text.size()));
    std::copy(text.begin(), text.end(), bytes.GetData());
    return bytes;
}

// The reads ReadAll makes of `size` bytes, as the test bridge notes them.
std::string ReadsOf(std::size_t size)
{
    // One line is added per request of 1024 bytes, in the form the bridge's ReadStream note takes.
    std::string reads;
    for (;;) {
        // A request gets a full 1024 bytes while at least that many are left, and the remainder
        // otherwise.
        const std::size_t count = std::min<std::size_t>(size, 1024);
        reads += "ReadStream 1024 -> " + std::to_string(count) + "\n";
        size -= count;
        // The loop ends only after a short read. A size that is a multiple of 1024 therefore ends
        // with a read of 0, and size 0 gives a single read of 0. For example, 1500 gives 1024 and
        // 476, and 2048 gives 1024, 1024 and 0.
        if (count < 1024)
            return reads;
    }
}

class StreamNameTreeTest : public pltest::WrapperTest {
protected:

    // The item under `key`, converted by As to a dictionary; the callers assert or dereference the
    // result.
    static CPtr<IPDFDictObject> Entry(IPDFDictObject& dict, const char* key)
    {
        return As<IPDFDictObject>(dict.GetItem(CString(key)));
    }
};

// Each named stream is read in modes 0, 1 and 2. Mode 0 must give qpdf's raw data and the other
// modes its filtered data, in the steps that ReadsOf predicts for that length.
TEST_F(StreamNameTreeTest, ReadAllReadsInSteps_AndGivesQpdfsRawAndFilteredData)
{
    const std::string path = pltest::FixturePath("streams.pdf");
    {
        pltest::OpenPdf pdf(path);
        CPtr<IPDFDictObject> streams = Entry(*pdf.Root(), "Streams");
        ASSERT_TRUE(streams);
        const char* const names[] = { "Plain0", "Plain1500", "Plain2048", "Flate0", "Flate1500",
            "Flate2048", "TwoFilters" };
        for (const char* name : names) {
            CPtr<IPDFStreamObject> stream = As<IPDFStreamObject>(streams->GetItem(CString(name)));
            ASSERT_TRUE(stream) << name;
            // This value is what qpdf's --show-object is given to find the same stream in the
            // file.
            const std::string object = std::to_string(stream->GetObjectValue1());
            const std::string raw = pltest::CommandOutput(
                "qpdf --show-object=" + object + " --raw-stream-data '" + path + "'");
            const std::string filtered = pltest::CommandOutput(
                "qpdf --show-object=" + object + " --filtered-stream-data '" + path + "'");
            // Mode 0 is compared with the stored bytes. Modes 1 and 2 are compared with the
            // decoded bytes, since none of these streams has an image filter.
            for (int mode : { 0, 1, 2 }) {
                const std::string& expected = mode == 0 ? raw : filtered;
                CPtr<IPDFStream> reader = stream->CreateStream(mode);
                // Clearing the bridge here leaves in its details only the reads made by this
                // ReadAll.
                m_bridge.reset();
                // The array starts with 5 bytes, so an empty stream passes only if ReadAll
                // replaces the contents rather than keeping or appending to them.
                LxObj::CByteArray bytes(5);
                // ReadAll returns the number of bytes it read.
                EXPECT_EQ(reader->ReadAll(bytes), static_cast<int>(expected.size()))
                    << name << mode;
                EXPECT_EQ(Text(bytes), expected) << name << " mode " << mode;
                EXPECT_EQ(m_bridge.details(), ReadsOf(expected.size())) << name << " mode " << mode;
            }
        }

        // The edge cases spelled out: one read of nothing, two reads, three.
        const std::pair<const char*, const char*> reads[] = {
            { "Plain0", "ReadStream 1024 -> 0\n" },
            { "Plain1500", "ReadStream 1024 -> 1024\nReadStream 1024 -> 476\n" },
            { "Plain2048",
                "ReadStream 1024 -> 1024\nReadStream 1024 -> 1024\nReadStream 1024 -> 0\n" },
        };
        // Plain0 needs one read of 0, Plain1500 a full read then a short one, and Plain2048 two
        // full reads and then a 0 to learn it is at the end.
        for (const auto& [name, expected] : reads) {
            CPtr<IPDFStream> reader
                = As<IPDFStreamObject>(streams->GetItem(CString(name)))->CreateStream(0);
            m_bridge.reset();
            LxObj::CByteArray bytes;
            reader->ReadAll(bytes);
            EXPECT_EQ(m_bridge.details(), expected) << name;
        }
    }
    // By this point the document and every wrapper have gone out of scope, so nothing the test
    // made may still be held.
    ExpectAllReleased();
}

TEST_F(StreamNameTreeTest, ModesStopAtImageFilters_ReadContinues_AndAnUnknownModeIsAnInternalError)
{
    {
        pltest::OpenPdf pdf(pltest::FixturePath("streams.pdf"));
        CPtr<IPDFDictObject> streams = Entry(*pdf.Root(), "Streams");
        // [/FlateDecode /DCTDecode]: mode 1 undoes the Flate step only,
        // with or without DecodeParms.
        std::string fakeJpeg;
        // This is 20 copies of the text that the Flate layer of both image streams is expected to
        // decode to.
        for (int i = 0; i < 20; ++i)
            fakeJpeg += "\xff\xd8 not really a JPEG ";
        // The same array is filled by three ReadAll calls in a row, and each one replaces the
        // last.
        LxObj::CByteArray bytes;
        As<IPDFStreamObject>(streams->GetItem(CString("ImageFilterNoParms")))
            ->CreateStream(1)
            ->ReadAll(bytes);
        EXPECT_EQ(Text(bytes), fakeJpeg);
        CPtr<IPDFStreamObject> image
            = As<IPDFStreamObject>(streams->GetItem(CString("ImageFilter")));
        image->CreateStream(1)->ReadAll(bytes);
        EXPECT_EQ(Text(bytes), fakeJpeg);
        // Mode 0 returns the stored bytes, so their count equals the stream's length.
        image->CreateStream(0)->ReadAll(bytes);
        EXPECT_EQ(bytes.GetSize(), image->GetLength());

        // Reads go on where the last one ended, and give 0 at the end.
        CPtr<IPDFStream> reader
            = As<IPDFStreamObject>(streams->GetItem(CString("Flate1500")))->CreateStream(2);
        // Flate1500 is read in 700-byte pieces, giving 700, 700 and 100 bytes and then 0. Each
        // read starts where the previous one ended.
        std::string pieces;
        char buffer[700];
        for (int count; (count = reader->Read(buffer, sizeof buffer)) > 0;)
            pieces.append(buffer, static_cast<std::size_t>(count));
        EXPECT_EQ(pieces.size(), 1500u);
        // A read after the end keeps giving 0.
        EXPECT_EQ(reader->Read(buffer, sizeof buffer), 0);
        LxObj::CByteArray all;
        As<IPDFStreamObject>(streams->GetItem(CString("Plain1500")))->CreateStream(0)->ReadAll(all);
        // Plain1500 holds the same 1500 bytes unencoded, so the two readings must match.
        EXPECT_EQ(pieces, Text(all));

        // The reader closes its stream when it goes.
        m_bridge.reset();
        // Dropping the only reference ends the reader, and the log must show exactly one close.
        reader = nullptr;
        EXPECT_EQ(m_bridge.log(), "CloseStream\n");

        // Mode 3 is none of the known modes, so CreateStream throws CInternalError.
        EXPECT_THROW(image->CreateStream(3), LxObj::CInternalError);
        // After that throw, no document context may be left current.
        EXPECT_EQ(PdfIntake::GetCurrentDocContext(), nullptr);
    }
    ExpectAllReleased();
}

// The keys and values of a name tree as qpdf shows them: "u:" text or "b:"
// hex keys, integer values.
void CollectNames(const json& objects, const json& node, std::map<std::string, int>& names)
{
    // A kid is given either as a reference string, which is looked up as "obj:" plus the string in
    // qpdf's object map, or as the dictionary itself.
    const json& dict
        = node.is_string() ? objects.at("obj:" + node.get<std::string>()).at("value") : node;
    if (dict.contains("/Names")) {
        const json& pairs = dict.at("/Names");
        // /Names alternates key and value, so it is read in pairs; a final key with no value is
        // skipped.
        for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
            const std::string key = pairs[i].get<std::string>();
            // For a "u:" key, the text after the prefix is the key.
            std::string bytes = key.substr(2);
            // A "b:" key is decoded two hex digits at a time; for example, "b:e9ff" gives the two
            // bytes 0xE9 and 0xFF.
            if (key.starts_with("b:")) {
                bytes.clear();
                for (std::size_t j = 2; j + 1 < key.size(); j += 2)
                    bytes += static_cast<char>(std::stoi(key.substr(j, 2), nullptr, 16));
            }
            // If the same key occurs more than once, the value seen last is kept.
            names[bytes] = pairs[i + 1].get<int>();
        }
    }
    // Every kid is followed, so leaves at any depth are collected.
    if (dict.contains("/Kids")) {
        for (const json& kid : dict.at("/Kids"))
            CollectNames(objects, kid, names);
    }
}

TEST_F(StreamNameTreeTest, LookupAgreesWithQpdf_AbsentKeysGiveNull)
{
    const std::string path = pltest::FixturePath("names.pdf");
    const json objects = pltest::QpdfObjects(path);
    // The catalogue is reached through the trailer's /Root reference.
    const json& root
        = objects.at("obj:" + objects.at("trailer").at("value").at("/Root").get<std::string>());
    std::map<std::string, int> names;
    CollectNames(objects, root.at("value").at("/Names").at("/Dests"), names);
    // The tree holds eight keys, including the empty key and one made of two non-ASCII bytes, so
    // every lookup below is checked against keys qpdf itself found.
    ASSERT_EQ(names.size(), 8u);
    ASSERT_TRUE(names.contains("")) << "the empty key";
    ASSERT_TRUE(names.contains("\xE9\xFF"));
    {
        pltest::OpenPdf pdf(path);
        // The catalogue's tree by name, and the same dictionary as a tree.
        PdfBridge::PdfObj byName;
        {
            // GetNameTree runs while the scope keeps the document's context current, and the scope
            // ends before the handle is wrapped.
            CDocContextScope scope(pdf.Context());
            byName = g_apdflClient.GetNameTree(pdf.Document(), "Dests");
        }
        CPtr<IPDFNameTree> tree = g_objCreator.GetNameTreeWrapper(byName, pdf.Context());
        CPtr<IPDFNameTree> fromDict = Entry(*Entry(*pdf.Root(), "Names"), "Dests")->AsNameTree();
        // The wrapper made from the handle and the one from the /Dests dictionary must be the same
        // object.
        EXPECT_EQ(tree.get(), fromDict.get()) << "one wrapper per tree";

        for (const auto& [key, value] : names) {
            CPtr<IPDFIntObject> found = As<IPDFIntObject>(tree->Lookup(Bytes(key)));
            ASSERT_TRUE(found) << "key '" << key << "'";
            EXPECT_EQ(found->GetValue(), value) << "key '" << key << "'";
        }
        // These absent keys are near misses of the real ones: prefixes, neighbours, and each byte
        // of the two-byte key taken alone.
        for (const char* absent : { "0", "b0", "bb", "d", "m\x01", "zzz", "\xE9", "\xFF" })
            EXPECT_FALSE(tree->Lookup(Bytes(absent))) << "key '" << absent << "'";

        m_bridge.reset();
        tree->Lookup(LxObj::CByteArray());
        tree->Lookup(Bytes("ca"));
        // An empty array reaches the bridge as a null key of length 0, and "ca" as two bytes.
        EXPECT_EQ(m_bridge.details(), "LookupNameTree null 0\nLookupNameTree ca 2\n");

        // No such tree in the catalogue: a tree without keys.
        PdfBridge::PdfObj none;
        {
            CDocContextScope scope(pdf.Context());
            none = g_apdflClient.GetNameTree(pdf.Document(), "EmbeddedFiles");
        }
        // With no such tree, the handle's wrapper finds nothing, even for a key such as "a".
        EXPECT_FALSE(g_objCreator.GetNameTreeWrapper(none, pdf.Context())->Lookup(Bytes("a")));

        // A kid that leads back to the root ends the walk.
        CPtr<IPDFNameTree> loop = Entry(*pdf.Root(), "Loop")->AsNameTree();
        // The /Loop tree holds "x" but not "y", and a lookup of "y" must end even though a kid
        // leads back to the root.
        EXPECT_EQ(As<IPDFIntObject>(loop->Lookup(Bytes("x")))->GetValue(), 1);
        EXPECT_FALSE(loop->Lookup(Bytes("y")));

        // Only a dictionary is a tree.
        CPtr<IPDFObject> integer = tree->Lookup(Bytes("a"));
        // The value found under "a" is an integer. Wrapping its handle as a tree gives a wrapper
        // whose lookup throws CCheckException.
        EXPECT_THROW(
            g_objCreator.GetNameTreeWrapper(pltest::HandleOf(integer.get()), pdf.Context())
                ->Lookup(Bytes("a")),
            LxObj::CCheckException);
    }
    ExpectAllReleased();
}

} // namespace
