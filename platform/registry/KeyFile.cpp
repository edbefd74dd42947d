/*
 * Converts a key's values to and from a line-based text form. format writes a header line and then
 * one line per value, and parse reads such text back, line by line, into values in file order.
 * Names and string values leave through appendQuoted and come back through LineParser::quoted,
 * which undo each other: printable ASCII and well-formed UTF-8 stay raw, and everything else
 * becomes a backslash escape. Each data line gets a fresh LineParser whose cursor moves left to
 * right. At the first mismatch it throws ParseError tagged with the line number, so one bad line
 * rejects the whole text.
 */
#include "KeyFile.h"

#include <set>

namespace pl::platform::keyfile {

namespace {

constexpr std::string_view kHeader = "PLREG 1";

// Length of the well-formed UTF-8 sequence at text[i], or 0 when the bytes
// there are not one (overlong forms and surrogates included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    std::uint32_t code;
    // Lead bytes 0xC0, 0xC1 and any above 0xF4 fall to the last branch. The lead byte alone
    // therefore refuses two-byte overlong forms and code points past 0x10FFFF, and the three- and
    // four-byte overlong forms are caught after decoding.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text, such as a lone trailing C3, is refused rather
    // than read past the end.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Example: E2 82 AC starts with code 0x2, then becomes 0x82, then 0x20AC, which is at least
    // 0x800, so 3 is returned. ED A0 80 decodes to 0xD800, which the surrogate check below
    // refuses.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
        return 0;
    if (code >= 0xD800 && code <= 0xDFFF)
        return 0;
    return length;
}

// Quotes text so that LineParser::quoted returns the same bytes and the result holds no raw
// newline, which keeps one value per line. Bytes of 0x80 and above are copied only as part of a
// well-formed UTF-8 sequence. Any other such byte falls through to the switch and, being 0x7F or
// more, becomes \xHH, as do NUL and the other control bytes below 0x20. Example: the bytes FF 41
// become \xff followed by A.
void appendQuoted(std::string& out, std::string_view text)
{
    static const char* digits = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (const std::size_t n = utf8SequenceLength(text, i)) {
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
        }
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                out += "\\x";
                out += digits[c >> 4];
                out += digits[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
}

// Accepts both letter cases, so hand-written upper-case digits parse even though format emits only
// lower case. Any other character gives -1.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A cursor over one line of a key file. number_ is the line's 1-based position and goes into every
// ParseError thrown here. Readers advance pos_ past what they consumed, and dword and hexBytes
// take the whole rest of the line.
class LineParser {
public:
    LineParser(std::string_view line, int number) : line_(line), number_(number) {}

    [[noreturn]] void fail(const std::string& what) const { throw ParseError(number_, what); }

    bool atEnd() const { return pos_ >= line_.size(); }

    void expect(std::string_view text)
    {
        // A line that ends too early makes substr return a shorter view, so it also counts as a
        // mismatch.
        if (line_.substr(pos_, text.size()) != text)
            fail("expected '" + std::string(text) + "'");
        pos_ += text.size();
    }

    bool consume(std::string_view text)
    {
        // On a mismatch pos_ is left unchanged, so the caller can try another prefix.
        if (line_.substr(pos_, text.size()) != text)
            return false;
        pos_ += text.size();
        return true;
    }

    // Undoes the escapes of appendQuoted. Any byte other than a backslash or the closing quote is
    // taken as is, so hand-edited files may hold raw bytes. Example: the text "Ann \x41" yields
    // Ann A, with pos_ left just past the closing quote.
    std::string quoted()
    {
        expect("\"");
        std::string out;
        while (true) {
            if (atEnd())
                fail("unterminated text");
            const char c = line_[pos_++];
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (atEnd())
                fail("unterminated escape");
            const char e = line_[pos_++];
            switch (e) {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            // \x needs exactly two hex digits. hi * 16 + lo lies in 0 to 255, so any byte, NUL
            // included, can be written.
            case 'x': {
                if (pos_ + 2 > line_.size())
                    fail("short \\x escape");
                const int hi = hexDigit(line_[pos_]);
                const int lo = hexDigit(line_[pos_ + 1]);
                if (hi < 0 || lo < 0)
                    fail("bad \\x escape");
                out += static_cast<char>(hi * 16 + lo);
                pos_ += 2;
                break;
            }
            default:
                fail(std::string("unknown escape \\") + e);
            }
        }
    }

    // Requires exactly eight hex digits and nothing after them. For example, 0000000A gives 10,
    // while 1 or nine digits fail. Eight digits cannot exceed 0xFFFFFFFF, so value * 16 never
    // wraps.
    std::uint32_t dword()
    {
        const std::string_view rest = line_.substr(pos_);
        if (rest.size() != 8)
            fail("a dword needs exactly 8 hexadecimal digits");
        std::uint32_t value = 0;
        for (char c : rest) {
            const int d = hexDigit(c);
            if (d < 0)
                fail("bad hexadecimal digit in dword");
            value = value * 16 + static_cast<std::uint32_t>(d);
        }
        pos_ = line_.size();
        return value;
    }

    // An empty rest is a value with no bytes. Otherwise each byte is exactly two digits, and bytes
    // are separated by single commas with none after the last. For example, 0a,ff gives two bytes,
    // while 0, 0a;0b or a trailing comma fail.
    std::string hexBytes()
    {
        std::string out;
        const std::string_view rest = line_.substr(pos_);
        pos_ = line_.size();
        if (rest.empty())
            return out;
        std::size_t i = 0;
        while (true) {
            if (i + 2 > rest.size())
                fail("bad byte in hex list");
            const int hi = hexDigit(rest[i]);
            const int lo = hexDigit(rest[i + 1]);
            if (hi < 0 || lo < 0)
                fail("bad byte in hex list");
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            if (i == rest.size())
                return out;
            if (rest[i] != ',')
                fail("bytes must be separated by ','");
            ++i;
        }
    }

private:
    std::string_view line_;
    int number_;
    std::size_t pos_ = 0;
};

} // namespace

std::vector<Value> parse(std::string_view text)
{
    std::vector<Value> values;
    std::set<std::string> names;
    int number = 0;
    bool sawHeader = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The very first line must be the header, even if it is blank or a comment.
        if (!sawHeader) {
            if (line != kHeader)
                throw ParseError(number, "the first line is not \"" + std::string(kHeader) + "\"");
            sawHeader = true;
            continue;
        }
        // A line of spaces is not empty and does not start with a quote, so it fails in quoted
        // rather than being skipped.
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        LineParser p(line, number);
        Value value;
        value.name = p.quoted();
        p.expect("=");
        if (p.consume("dword:")) {
            value.type = RegistryValueType::DWord;
            value.dword = p.dword();
        } else if (p.consume("hex:")) {
            value.type = RegistryValueType::Binary;
            value.bytes = p.hexBytes();
        } else {
            value.type = RegistryValueType::String;
            value.bytes = p.quoted();
            if (!p.atEnd())
                p.fail("text after the value");
        }
        if (!names.insert(value.name).second)
            p.fail("the value name occurs twice");
        values.push_back(std::move(value));
    }
    if (!sawHeader)
        throw ParseError(1, "the file is empty");
    return values;
}

// Output parses back to the same values as long as the names are unique, which the registry keeps.
std::string format(const std::vector<Value>& values)
{
    static const char* digits = "0123456789abcdef";
    std::string out(kHeader);
    out += '\n';
    for (const Value& value : values) {
        appendQuoted(out, value.name);
        out += '=';
        switch (value.type) {
        // Eight lower-case digits, most significant nibble first. For example, 10 becomes 0000000a
        // and 0xFFFFFFFF becomes ffffffff.
        case RegistryValueType::DWord: {
            char buffer[9];
            for (int k = 0; k < 8; ++k)
                buffer[k] = digits[(value.dword >> (28 - 4 * k)) & 0xF];
            buffer[8] = '\0';
            out += "dword:";
            out += buffer;
            break;
        }
        case RegistryValueType::String:
            appendQuoted(out, value.bytes);
            break;
        case RegistryValueType::Binary:
            // Each byte is two lower-case digits, with a comma before every byte but the first. No
            // bytes give hex: with nothing after it.
            out += "hex:";
            for (std::size_t i = 0; i < value.bytes.size(); ++i) {
                const unsigned char c = static_cast<unsigned char>(value.bytes[i]);
                if (i)
                    out += ',';
                out += digits[c >> 4];
                out += digits[c & 0xF];
            }
            break;
        }
        out += '\n';
    }
    return out;
}

} // namespace pl::platform::keyfile
