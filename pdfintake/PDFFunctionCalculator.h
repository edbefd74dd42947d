// PDF functions (m inputs to n outputs) for the tint transforms of colour
// spaces: all four types are read and checked, sampled functions (type 0)
// are evaluated in exact rational arithmetic, the others answer that they
// cannot be evaluated.
#pragma once

#include "IPDFObject.h"

#include "lxobj/Rational.h"
#include "lxobj/Strings.h"

#include <cstdint>
#include <span>
#include <vector>

namespace PdfIntake {

class CPDFFunctionCalculator {
public:
    // Most inputs and outputs a sampled function may have.
    static constexpr int kMaxDimensions = 4;

    // Reads and checks a function (a dictionary, or a stream with its
    // dictionary); on false the calculator is empty and unusable. A wrong
    // FunctionType or BitsPerSample entry raises ERR_EN_BAD_PDF_OBJECT, a
    // malformed number array ERR_PDF_INVALID_PDF_FILE.
    bool Init(IPDFObject* function);
    // Computes n outputs from m inputs; false when the function's type is
    // not evaluated (2, 3, 4), outputs untouched. Evaluating a calculator
    // that Init did not fill is an internal error.
    bool Evaluate(std::span<const LxObj::rational> inputs, std::span<LxObj::rational> outputs);

    // The numbers of inputs and outputs; -1 until Init succeeds, and n
    // stays -1 for an exponential or stitching function without Range.
    int GetInputCount() const { return m_m; }
    int GetOutputCount() const { return m_n; }

private:
    using Numbers = std::vector<LxObj::rational>;

    bool Read(IPDFObject* function);
    bool ReadSampled(IPDFDictObject& dict, IPDFStreamObject& stream);
    bool ChecksOfSampled() const;
    void Clear();
    void EvaluateSampled(
        std::span<const LxObj::rational> inputs, std::span<LxObj::rational> outputs) const;
    // The sample's bits at `bit`, BitsPerSample of them.
    std::uint32_t SampleAt(std::uint64_t bit) const;

    bool m_initialised = false;
    std::int32_t m_functionType = 0;
    int m_m = -1;
    int m_n = -1;
    std::int32_t m_bitsPerSample = 0;
    Numbers m_range;
    Numbers m_domain;
    Numbers m_size;
    Numbers m_encode;
    Numbers m_decode;
    LxObj::CByteArray m_samples;
};

} // namespace PdfIntake
