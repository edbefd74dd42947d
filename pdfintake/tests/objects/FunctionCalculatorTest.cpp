// The function calculator over the functions of functions.pdf: evaluations
// of sampled functions, the types that only initialise, and broken sampled
// functions that must not initialise.
#include "APDFLClient.h"
#include "ObjCreator.h"
#include "ObjectTestSupport.h"
#include "PDFFunctionCalculator.h"
#include "PdfIntakeStatics.h"

#include "LxHost.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using LxObj::CPtr;
using LxObj::CString;
using LxObj::rational;
using namespace PdfIntake;

// One call of Evaluate: the inputs passed and the outputs it must write, compared exactly as
// rationals.
struct Evaluation {
    std::vector<rational> inputs;
    std::vector<rational> outputs;
};

// One entry of the fixture's Functions dictionary: initialises is the result Init must return, and
// m and n are the input and output counts checked only when it does; the rows ExponentialNoRange
// and Stitching expect -1 outputs.
struct FunctionCase {
    const char* name;
    bool initialises;
    int m;
    int n;
    // Empty for a function that initialises but is not evaluated.
    std::vector<Evaluation> evaluations;
};

// Builds an exact rational, so expected values such as R(1, 4) compare by value with what the
// calculator writes; the denominator defaults to 1 for whole numbers.
rational R(std::int64_t num, std::int64_t den = 1)
{
    return rational::make(num, den);
}

class FunctionCalculatorTest : public pltest::WrapperTest {
protected:

    // Looks the name up in the Functions dictionary of the document's root; the reference
    // dynamic_cast throws std::bad_cast if that entry is not a dictionary.
    static CPtr<IPDFObject> Function(pltest::OpenPdf& pdf, const char* name)
    {
        CPtr<IPDFObject> functions = pdf.Root()->GetItem(CString("Functions"));
        return dynamic_cast<IPDFDictObject&>(*functions).GetItem(CString(name));
    }
};

TEST_F(FunctionCalculatorTest, EvaluatesSampledFunctions_InitialisesTheOthers_RefusesBrokenOnes)
{
    // Each row names a fixture entry; the rows after PostScript are all expected to refuse Init,
    // so none of them reach the count or evaluation checks.
    const FunctionCase cases[] = {
        { "OneInput", true, 1, 1,
            { { { 0 }, { 0 } }, { { 1 }, { 1 } }, { { R(1, 4) }, { 1 } }, { { -1 }, { 0 } },
                { { 7 }, { 1 } } } },
        // Sample 1 + 2 * 2 = 5 for k = (1, 2); the first input varies fastest.
        { "TwoInputs", true, 2, 1,
            { { { 1, 1 }, { 1 } }, { { 0, R(1, 2) }, { R(2, 5) } }, { { 1, R(1, 2) }, { R(3, 5) } },
                { { 0, 0 }, { 0 } } } },
        { "FourBits", true, 1, 1, { { { 0 }, { 10 } }, { { 1 }, { 11 } } } },
        { "SixteenBits", true, 1, 2,
            { { { 0 }, { 0, 65535 } }, { { 1 }, { R(32768, 65535), 4660 } } } },
        // Encode [2 0] over Domain [0 2]: the input 0 reads the last sample.
        { "Encoded", true, 1, 1, { { { 0 }, { 1 } }, { { 1 }, { R(1, 3) } }, { { 2 }, { 0 } } } },
        { "Exponential", true, 1, 1, {} },
        { "ExponentialNoRange", true, 1, -1, {} },
        { "Stitching", true, 1, -1, {} },
        { "PostScript", true, 1, 1, {} },
        { "PostScriptNoRange", false, 0, 0, {} },
        { "SizeZero", false, 0, 0, {} },
        { "HugeSize", false, 0, 0, {} },
        { "ShortData", false, 0, 0, {} },
        { "ShortTwoInputs", false, 0, 0, {} },
        { "TwelveBits", false, 0, 0, {} },
        { "ThirtyTwoBits", false, 0, 0, {} },
        { "FlatDomain", false, 0, 0, {} },
        { "FiveInputs", false, 0, 0, {} },
        { "SampledDict", false, 0, 0, {} },
        { "OddRange", false, 0, 0, {} },
        { "UnknownType", false, 0, 0, {} },
    };
    {
        // The document lives only inside this block, so every wrapper and the document itself are
        // gone before ExpectAllReleased runs.
        pltest::OpenPdf pdf(pltest::FixturePath("functions.pdf"));
        for (const FunctionCase& c : cases) {
            SCOPED_TRACE(c.name);
            // A fresh calculator per case, so nothing from an earlier Init can carry over.
            CPDFFunctionCalculator calculator;
            const CPtr<IPDFObject> function = Function(pdf, c.name);
            ASSERT_TRUE(function);
            ASSERT_EQ(calculator.Init(function.get()), c.initialises);
            if (!c.initialises) {
                // A calculator whose Init failed throws CInternalError on Evaluate, even with
                // empty vectors.
                EXPECT_THROW(calculator.Evaluate({}, {}), LxObj::CInternalError);
                continue;
            }
            EXPECT_EQ(calculator.GetInputCount(), c.m);
            EXPECT_EQ(calculator.GetOutputCount(), c.n);
            // A function that initialises but has no listed evaluations must refuse four inputs of
            // 1/2 and leave all four 9s in the outputs.
            if (c.evaluations.empty()) {
                std::vector<rational> outputs(4, R(9));
                EXPECT_FALSE(calculator.Evaluate(std::vector<rational>(4, R(1, 2)), outputs));
                EXPECT_EQ(outputs, std::vector<rational>(4, R(9))) << "outputs untouched";
            }
            for (const Evaluation& e : c.evaluations) {
                // The outputs vector is sized from the expected values, so a one-output case
                // passes a vector of one element.
                std::vector<rational> outputs(e.outputs.size());
                ASSERT_TRUE(calculator.Evaluate(e.inputs, outputs));
                EXPECT_EQ(outputs, e.outputs) << "input " << e.inputs[0].toDouble();
            }
        }
    }
    // Runs after the block closes, when the cache must be empty and the client's use count
    // restored.
    ExpectAllReleased();
}

TEST_F(FunctionCalculatorTest, WrongTypesOfEntriesRaiseTheirErrors)
{
    {
        pltest::OpenPdf pdf(pltest::FixturePath("functions.pdf"));
        // Each pair names a fixture entry and the error Init must raise for it, matched by the
        // error's name.
        const std::pair<const char*, const LxObj::CError*> cases[] = {
            { "NameType", &ERR_EN_BAD_PDF_OBJECT },
            { "WrongSizeLength", &ERR_PDF_INVALID_PDF_FILE },
            { "NameInDomain", &ERR_PDF_INVALID_PDF_FILE },
        };
        for (const auto& [name, error] : cases) {
            CPDFFunctionCalculator calculator;
            try {
                calculator.Init(Function(pdf, name).get());
                // Reached only if Init returns without throwing.
                ADD_FAILURE() << name << ": no error";
            } catch (const LxObj::CCheckException& e) {
                EXPECT_EQ(e.GetName(), error->GetName()) << name;
            }
            // A calculator whose Init threw is left uninitialised, so Evaluate throws just as
            // after a refused Init.
            EXPECT_THROW(calculator.Evaluate({}, {}), LxObj::CInternalError) << name;
        }

        // Neither a dictionary nor a stream.
        CPDFFunctionCalculator calculator;
        // The root's Type entry is neither a dictionary nor a stream, and for such an object Init
        // throws CInternalError instead of returning false.
        CPtr<IPDFObject> notAFunction = pdf.Root()->GetItem(CString("Type"));
        EXPECT_THROW(calculator.Init(notAFunction.get()), LxObj::CInternalError);

        // A stream that does not decode is a function that does not
        // initialise.
        CPDFFunctionCalculator broken;
        // The bridge answers with kBadContent, so OneInput, which initialises in the first test,
        // now refuses; the reset comes before the document closes at the end of the block.
        m_bridge.answerCode(103, PdfBridge::kBadContent);
        EXPECT_FALSE(broken.Init(Function(pdf, "OneInput").get()));
        m_bridge.reset();
    }
    ExpectAllReleased();
}

} // namespace
