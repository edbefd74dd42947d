// Strings of the object library: UTF-16 text (CUnicodeString), 8-bit text
// (CString), bytes (CByteArray), and the conversions between them.
#pragma once

#include "lxobj/LxObjApi.h"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace LxObj {

namespace detail {
// Index checks of the string classes; an index out of range is an internal
// error of the caller.
[[noreturn]] LXOBJ_API void RaiseIndexError(const char* file, int line);
} // namespace detail

// The common part of CUnicodeString and CString: an ordinal string of code
// units that can lend out a buffer to be filled in place.
template<typename Char, typename Derived> class CStringBase {
public:
    using View = std::basic_string_view<Char>;

    CStringBase() = default;
    CStringBase(const Char* text)
        : m_text(text != nullptr ? View(text) : View())
    {
    }
    CStringBase(View text)
        : m_text(text)
    {
    }
    CStringBase(std::basic_string<Char> text)
        : m_text(std::move(text))
    {
    }
    CStringBase(const Char* text, int length)
        : m_text(text, checkedLength(length))
    {
    }

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    const Char* c_str() const { return m_text.c_str(); }
    View view() const { return m_text; }
    const std::basic_string<Char>& str() const { return m_text; }

    Char operator[](int index) const
    {
        if (index < 0 || index >= GetLength())
            detail::RaiseIndexError(__FILE__, __LINE__);
        return m_text[static_cast<std::size_t>(index)];
    }

    // Room for `length` units and a terminator, the current text kept in
    // front. The string's own length is undefined until ReleaseBuffer.
    Char* GetBuffer(int length)
    {
        const std::size_t room = std::max(m_text.size(), checkedLength(length));
        m_text.resize(room + 1, Char());
        m_text[room] = Char();
        return m_text.data();
    }

    // Ends the string at its first terminator within the lent buffer, or at
    // `length` when given (which must lie within the buffer).
    void ReleaseBuffer(int length = -1)
    {
        const std::size_t room = m_text.empty() ? 0 : m_text.size() - 1;
        if (length < 0) {
            const std::size_t end = m_text.find(Char());
            m_text.resize(std::min(end, room));
        } else {
            if (static_cast<std::size_t>(length) > room)
                detail::RaiseIndexError(__FILE__, __LINE__);
            m_text.resize(static_cast<std::size_t>(length));
        }
    }

    // Position of the first `c` at or after `start`, or -1.
    int Find(Char c, int start = 0) const
    {
        if (start < 0 || start > GetLength())
            return -1;
        const auto at = m_text.find(c, static_cast<std::size_t>(start));
        return at == std::basic_string<Char>::npos ? -1 : static_cast<int>(at);
    }
    // Position of the last `c`, or -1.
    int ReverseFind(Char c) const
    {
        const auto at = m_text.rfind(c);
        return at == std::basic_string<Char>::npos ? -1 : static_cast<int>(at);
    }
    // `count` units from `first` (to the end when count < 0), clipped.
    Derived Mid(int first, int count = -1) const
    {
        const auto length = static_cast<std::size_t>(GetLength());
        const std::size_t from = std::min(static_cast<std::size_t>(std::max(first, 0)), length);
        const std::size_t n = count < 0 ? length - from : static_cast<std::size_t>(count);
        return Derived(m_text.substr(from, n));
    }
    Derived Left(int count) const { return Mid(0, std::max(count, 0)); }
    Derived Right(int count) const
    {
        const int n = std::min(std::max(count, 0), GetLength());
        return Mid(GetLength() - n);
    }

    Derived& operator+=(const CStringBase& other)
    {
        m_text += other.m_text;
        return static_cast<Derived&>(*this);
    }
    Derived& operator+=(Char c)
    {
        m_text += c;
        return static_cast<Derived&>(*this);
    }
    friend Derived operator+(const Derived& a, const Derived& b)
    {
        Derived result(a);
        result += b;
        return result;
    }

    // Ordinal: code unit by code unit, as unsigned numbers.
    friend bool operator==(const CStringBase& a, const CStringBase& b)
    {
        return a.m_text == b.m_text;
    }
    friend std::strong_ordering operator<=>(const CStringBase& a, const CStringBase& b)
    {
        const int order = a.m_text.compare(b.m_text);
        return order < 0 ? std::strong_ordering::less
            : order > 0  ? std::strong_ordering::greater
                         : std::strong_ordering::equal;
    }

private:
    static std::size_t checkedLength(int length)
    {
        if (length < 0)
            detail::RaiseIndexError(__FILE__, __LINE__);
        return static_cast<std::size_t>(length);
    }

    std::basic_string<Char> m_text;
};

class CUnicodeString : public CStringBase<char16_t, CUnicodeString> {
public:
    using CStringBase::CStringBase;
};

class CString : public CStringBase<char, CString> {
public:
    using CStringBase::CStringBase;
};

// Bytes with checked indexing.
class CByteArray {
public:
    CByteArray() = default;
    explicit CByteArray(int size) { SetSize(size); }

    int GetSize() const { return static_cast<int>(m_bytes.size()); }
    void SetSize(int size)
    {
        if (size < 0)
            detail::RaiseIndexError(__FILE__, __LINE__);
        m_bytes.resize(static_cast<std::size_t>(size));
    }
    std::uint8_t* GetData() { return m_bytes.data(); }
    const std::uint8_t* GetData() const { return m_bytes.data(); }
    std::uint8_t& operator[](int index)
    {
        check(index);
        return m_bytes[static_cast<std::size_t>(index)];
    }
    std::uint8_t operator[](int index) const
    {
        check(index);
        return m_bytes[static_cast<std::size_t>(index)];
    }
    friend bool operator==(const CByteArray&, const CByteArray&) = default;

private:
    void check(int index) const
    {
        if (index < 0 || index >= GetSize())
            detail::RaiseIndexError(__FILE__, __LINE__);
    }
    std::vector<std::uint8_t> m_bytes;
};

// Code pages of the 8-bit conversions. Code page 0 is the "ANSI" code page:
// UTF-8, unless a test has chosen ISO-8859-1 to stand for a narrower one.
inline constexpr std::uint32_t CP_ACP = 0;
inline constexpr std::uint32_t CP_LATIN1 = 28591;
inline constexpr std::uint32_t CP_UTF8 = 65001;

// UTF-16 to 8 bits. A character the code page cannot hold becomes "?"
// (a lone surrogate too), so a round trip shows whether the text survived.
// An unknown code page is an internal error.
LXOBJ_API CString UnicodeToMultiByte(const CUnicodeString& text, std::uint32_t codePage = CP_ACP);
// 8 bits to UTF-16; malformed UTF-8 becomes U+FFFD.
LXOBJ_API CUnicodeString MultiByteToUnicode(const CString& text, std::uint32_t codePage = CP_ACP);

// The code page that code page 0 stands for: CP_UTF8 (the default) or
// CP_LATIN1. Only tests change it.
LXOBJ_API std::uint32_t GetAnsiCodePage();
LXOBJ_API void SetAnsiCodePageForTest(std::uint32_t codePage);

// File names travel as UTF-8 whatever the ANSI setting is.
LXOBJ_API std::string ToFileSystemPath(const CUnicodeString& path);
LXOBJ_API CUnicodeString FromFileSystemPath(std::string_view path);

// A decimal number as C reads it ("1.5", "-2e3", leading blanks skipped),
// whatever the process locale says about the decimal point. `used` receives
// the number of characters read (0 when there is no number, giving 0.0).
LXOBJ_API double TextToDouble(const CString& text, int* used = nullptr);

} // namespace LxObj
