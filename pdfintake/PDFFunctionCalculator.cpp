#include "PDFFunctionCalculator.h"

#include "DocContext.h"
#include "PDFObjectImpl.h"
#include "PdfIntakeStatics.h"

#include "lxobj/Errors.h"

#include <optional>

namespace PdfIntake {

using LxObj::CPtr;
using LxObj::CString;
using LxObj::rational;

namespace {

enum FunctionType : std::int32_t {
    kSampled = 0,
    kExponential = 2,
    kStitching = 3,
    kPostScript = 4,
};

// The stream mode that decodes every filter.
constexpr int kDecoded = 2;

// Sample data is read whole from a stream of at most 2^31 bytes: more
// samples than this cannot be backed by data, and stopping here keeps the
// product of the Sizes within 64 bits.
constexpr std::uint64_t kMaxSampleBits = std::uint64_t { 1 } << 36;

[[noreturn]] void RaiseInvalidFile()
{
    LxObj::GenerateCheck(ERR_PDF_INVALID_PDF_FILE, GetCurrentFileName());
}

// The integer entry `key`; anything else is a damaged object.
std::int32_t IntegerEntry(IPDFDictObject& dict, const char* key)
{
    const CPtr<IPDFObject> value = dict.GetItem(CString(key));
    if (!value || value->GetType() != IPDFIntObject::kType)
        LxObj::GenerateCheck(ERR_EN_BAD_PDF_OBJECT);
    return dynamic_cast<IPDFIntObject&>(*value).GetValue();
}

// A number array; nothing when the entry is no array (or missing). A length
// other than a non-zero `expected`, or an element that is no number, makes
// the file invalid.
std::optional<std::vector<rational>> NumberArray(
    IPDFDictObject& dict, const char* key, std::size_t expected)
{
    const CPtr<IPDFObject> value = dict.GetItem(CString(key));
    if (!value || value->GetType() != IPDFArrayObject::kType)
        return std::nullopt;
    auto& array = dynamic_cast<IPDFArrayObject&>(*value);
    const int length = array.GetLength();
    if (length < 0 || (expected != 0 && static_cast<std::size_t>(length) != expected))
        RaiseInvalidFile();
    std::vector<rational> numbers;
    numbers.reserve(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        const CPtr<IPDFObject> item = array.GetItem(i);
        switch (item->GetType()) {
        case IPDFIntObject::kType:
            numbers.emplace_back(dynamic_cast<IPDFIntObject&>(*item).GetValue());
            break;
        case IPDFFixedObject::kType:
            numbers.push_back(dynamic_cast<IPDFFixedObject&>(*item).GetValue());
            break;
        default:
            RaiseInvalidFile();
        }
    }
    return numbers;
}

rational Clip(rational value, const rational& low, const rational& high)
{
    if (value < low)
        value = low;
    if (value > high)
        value = high;
    return value;
}

// c + (x - a)(d - c)/(b - a); a = b is an internal error. The position
// within [a, b] is taken first: (x - a)(d - c) alone would leave the
// rational's 32-bit terms for a 16-bit sample decoded to [0 65535].
rational Interpolate(
    const rational& x, const rational& a, const rational& b, const rational& c, const rational& d)
{
    if (a == b)
        LX_RAISE_INTERNAL_ERROR();
    return c + (x - a) / (b - a) * (d - c);
}

// The smallest integer not below `value`.
std::int64_t Ceiling(const rational& value)
{
    const std::int64_t num = value.numerator();
    const std::int64_t den = value.denominator();
    return num >= 0 ? (num + den - 1) / den : -((-num) / den);
}

// The nearest integer, halves upward.
std::int64_t Nearest(const rational& value)
{
    const std::int64_t num = value.numerator();
    const std::int64_t den = value.denominator();
    const std::int64_t twice = 2 * num + den;
    const std::int64_t twoDen = 2 * den;
    return twice >= 0 ? twice / twoDen : -((-twice + twoDen - 1) / twoDen);
}

} // namespace

bool CPDFFunctionCalculator::Init(IPDFObject* function)
{
    Clear();
    bool read = false;
    try {
        read = Read(function);
    } catch (...) {
        Clear();
        throw;
    }
    if (!read) {
        Clear();
        return false;
    }
    m_initialised = true;
    return true;
}

void CPDFFunctionCalculator::Clear()
{
    m_initialised = false;
    m_m = -1;
    m_n = -1;
    m_range.clear();
    m_domain.clear();
    m_size.clear();
    m_encode.clear();
    m_decode.clear();
    m_samples.SetSize(0);
}

bool CPDFFunctionCalculator::Read(IPDFObject* function)
{
    if (function == nullptr) {
        LX_INTERNAL_ERROR();
        return false;
    }
    CPtr<IPDFDictObject> dict;
    CPtr<IPDFStreamObject> stream;
    switch (function->GetType()) {
    case IPDFDictObject::kType:
        dict = CPtr<IPDFDictObject>(dynamic_cast<IPDFDictObject*>(function));
        break;
    case IPDFStreamObject::kType:
        stream = CPtr<IPDFStreamObject>(dynamic_cast<IPDFStreamObject*>(function));
        dict = stream->GetDict();
        break;
    default:
        LX_INTERNAL_ERROR();
        return false;
    }

    m_functionType = IntegerEntry(*dict, "FunctionType");
    switch (m_functionType) {
    case kSampled:
        return stream && ReadSampled(*dict, *stream);
    case kExponential:
    case kStitching:
    case kPostScript: {
        const auto domain = NumberArray(*dict, "Domain", 0);
        const auto range = NumberArray(*dict, "Range", 0);
        if (!domain || domain->size() % 2 != 0)
            return false;
        // Range is optional for exponential and stitching functions: they
        // are never evaluated here, and a colour space that has one should
        // not fail its file for want of it.
        if (range ? range->size() % 2 != 0 : m_functionType == kPostScript)
            return false;
        m_domain = *domain;
        m_m = static_cast<int>(domain->size() / 2);
        if (range) {
            m_range = *range;
            m_n = static_cast<int>(range->size() / 2);
        }
        return true;
    }
    default:
        return false;
    }
}

bool CPDFFunctionCalculator::ReadSampled(IPDFDictObject& dict, IPDFStreamObject& stream)
{
    m_bitsPerSample = IntegerEntry(dict, "BitsPerSample");
    auto range = NumberArray(dict, "Range", 0);
    if (!range || range->size() % 2 != 0)
        return false;
    m_range = std::move(*range);
    m_n = static_cast<int>(m_range.size() / 2);
    auto domain = NumberArray(dict, "Domain", 0);
    if (!domain || domain->size() % 2 != 0)
        return false;
    m_domain = std::move(*domain);
    m_m = static_cast<int>(m_domain.size() / 2);
    const auto m = static_cast<std::size_t>(m_m);
    auto size = NumberArray(dict, "Size", m);
    if (!size)
        return false;
    m_size = std::move(*size);
    if (auto encode = NumberArray(dict, "Encode", 2 * m)) {
        m_encode = std::move(*encode);
    } else {
        for (std::size_t i = 0; i < m; ++i) {
            m_encode.emplace_back(0);
            m_encode.push_back(m_size[i] - rational(1));
        }
    }
    if (auto decode = NumberArray(dict, "Decode", 2 * static_cast<std::size_t>(m_n)))
        m_decode = std::move(*decode);
    else
        m_decode = m_range;
    if (!ChecksOfSampled())
        return false;

    try {
        CPtr<IPDFStream> data = stream.CreateStream(kDecoded);
        data->ReadAll(m_samples);
    } catch (const LxObj::CCheckException&) {
        return false;
    }

    // Every sample that Size addresses must lie within the data.
    std::uint64_t samples = 1;
    for (std::size_t i = 0; i < m; ++i) {
        samples *= static_cast<std::uint64_t>(Nearest(m_size[i]));
        if (samples > kMaxSampleBits)
            return false;
    }
    const std::uint64_t bits
        = samples * static_cast<std::uint64_t>(m_n) * static_cast<std::uint64_t>(m_bitsPerSample);
    return bits <= static_cast<std::uint64_t>(m_samples.GetSize()) * 8;
}

// What evaluation relies on: 1 to 4 inputs and outputs, Domain intervals of
// some width, every Size at least 1, a sample width it can read.
bool CPDFFunctionCalculator::ChecksOfSampled() const
{
    if (m_m > kMaxDimensions || m_n > kMaxDimensions)
        return false;
    switch (m_bitsPerSample) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
        break;
    default:
        return false;
    }
    for (int i = 0; i < m_m; ++i) {
        if (m_domain[2 * i] == m_domain[2 * i + 1] || m_size[i] < rational(1))
            return false;
    }
    return true;
}

bool CPDFFunctionCalculator::Evaluate(std::span<const rational> inputs, std::span<rational> outputs)
{
    if (!m_initialised) {
        LX_RAISE_INTERNAL_ERROR();
    }
    if (m_functionType != kSampled)
        return false;
    if (m_m > kMaxDimensions || m_n > kMaxDimensions
        || inputs.size() < static_cast<std::size_t>(m_m)
        || outputs.size() < static_cast<std::size_t>(m_n))
        LX_RAISE_INTERNAL_ERROR();
    EvaluateSampled(inputs, outputs);
    return true;
}

void CPDFFunctionCalculator::EvaluateSampled(
    std::span<const rational> inputs, std::span<rational> outputs) const
{
    std::int64_t k[kMaxDimensions] = {};
    std::int64_t strides[kMaxDimensions] = {};
    for (int i = 0; i < m_m; ++i) {
        const rational x = Clip(inputs[i], m_domain[2 * i], m_domain[2 * i + 1]);
        const rational last = m_size[i] - rational(1);
        rational e = Interpolate(
            x, m_domain[2 * i], m_domain[2 * i + 1], m_encode[2 * i], m_encode[2 * i + 1]);
        e = Clip(e, 0, last);
        strides[i] = Nearest(m_size[i]);
        // A Size that is no integer could round below the last position.
        k[i] = std::min(Ceiling(e), strides[i] - 1);
    }
    // The first input varies fastest.
    std::uint64_t sample = 0;
    for (int i = m_m - 1; i >= 0; --i)
        sample = static_cast<std::uint64_t>(k[i]) + static_cast<std::uint64_t>(strides[i]) * sample;

    const auto bps = static_cast<std::uint64_t>(m_bitsPerSample);
    const rational maximum((std::int32_t { 1 } << m_bitsPerSample) - 1);
    for (int j = 0; j < m_n; ++j) {
        const std::uint64_t bit = (sample * static_cast<std::uint64_t>(m_n) + j) * bps;
        const rational value(static_cast<std::int32_t>(SampleAt(bit)));
        const rational out = Interpolate(value, 0, maximum, m_decode[2 * j], m_decode[2 * j + 1]);
        outputs[j] = Clip(out, m_range[2 * j], m_range[2 * j + 1]);
    }
}

std::uint32_t CPDFFunctionCalculator::SampleAt(std::uint64_t bit) const
{
    const std::uint8_t* data = m_samples.GetData();
    const std::uint64_t byte = bit / 8;
    if (m_bitsPerSample >= 8) {
        std::uint32_t value = 0;
        for (int i = 0; i < m_bitsPerSample / 8; ++i)
            value = (value << 8) | data[byte + static_cast<std::uint64_t>(i)];
        return value;
    }
    // Within one byte, high-order bits first.
    const int shift = 8 - static_cast<int>(bit % 8) - m_bitsPerSample;
    return (data[byte] >> shift) & ((1u << m_bitsPerSample) - 1);
}

} // namespace PdfIntake
