/*
 * Turns one line-image file into text through an injected recognizer. With "Enhance OCR accuracy"
 * it can triple the line around a marker picture and keep only the text after the second marker.
 * ConvertImageToText reads the setting and asks CheckEnhanceMarker whether the current language
 * reads the marker. It then saves the file's bytes, triples the image, recognises and strips it,
 * and writes the saved bytes back. If the marker check fails or the markers are not found exactly
 * twice, the line is recognised alone. The outcome is also left in Success, Text and Enhanced.
 */
#include "PLConvertToText.h"

#include "LookAlikes.h"
#include "PLFileUtils.h"
#include "PLStageFiles.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "TextManagerPictures.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace pl {

namespace {

constexpr const char* Tag = "TEXT_CONVERTER";

// Compared against text folded by FoldForMarker, so it is kept in lower case; its five code units
// are also the step by which the search resumes past a match.
const std::u16string Marker = u"c*a@b";

// The text as the marker is searched in it: ASCII letters in lower case,
// one code unit for one, so that positions match the text's.
std::u16string FoldForMarker(const std::u16string& text)
{
    std::u16string folded = text;
    for (auto& c : folded) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return folded;
}

Bytes ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads to the end of the stream; a file that cannot be opened sets failbit without eofbit, so
    // the check below throws instead of returning an empty buffer.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        throw EPLError(Format("[%s] Cannot read %s", {Tag, path}));
    return bytes;
}

void WriteWholeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // flush returns the stream, which tests false if opening or writing set failbit or badbit.
    if (!out.flush())
        throw EPLError(Format("[%s] Cannot write %s", {Tag, path}));
}

// A work file removed when its holder ends.
struct TemporaryWorkFile {
    std::string Path;
    explicit TemporaryWorkFile(std::string path) : Path(std::move(path)) {}
    ~TemporaryWorkFile() { ::unlink(Path.c_str()); }
    // Not copyable, so the file is unlinked once, by its one holder.
    TemporaryWorkFile(const TemporaryWorkFile&) = delete;
    TemporaryWorkFile& operator=(const TemporaryWorkFile&) = delete;
};

} // namespace

TConvertToText::TConvertToText(std::unique_ptr<ILineRecognizer> recognizer, TOVLogger& logger)
    : recognizer_(std::move(recognizer)), logger_(logger)
{
}

TRecognition TConvertToText::Recognize(const std::string& file, std::int32_t lineWidth, std::int32_t columnScale,
                                       std::int32_t textLeft, std::int32_t textRight)
{
    return recognizer_->RecognizeLine(file, lineWidth, columnScale, textLeft, textRight);
}

bool TConvertToText::CheckEnhanceMarker()
{
    const std::int32_t language = Settings().GetLanguage();
    // Cached per language because each check costs a full recognition of the tripled sample.
    if (const auto known = markerRead_.find(language); known != markerRead_.end())
        return known->second;
    // A file of its own: the line being converted may be in a work file
    // named by the same millisecond.
    std::string name = (std::filesystem::path(WorkFolder()) / "marker-check-XXXXXX.bmp").string();
    // The suffix length 4 keeps ".bmp" at the end while mkstemps fills the XXXXXX part and creates
    // the file; the descriptor is closed at once because the file is written by path below.
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0)
        throw EPLError(Format("[%s] Cannot create %s: %s", {Tag, name, std::strerror(errno)}));
    ::close(fd);
    // Declared before any step that can throw, so the sample is unlinked whether the check
    // succeeds or an error leaves the method.
    const TemporaryWorkFile sample(name);
    WriteWholeFile(sample.Path, InitScanPicture());
    EnhanceLineImage(sample.Path);
    TRecognition result = Recognize(sample.Path, 0, 1, 0, 0);
    const bool read = StripEnhanceMarker(result.Text);
    if (!read)
        logger_.Log(Format("[%s] The engine does not read the marker in language %s; with \"Enhance OCR accuracy\" "
                           "lines are recognised alone: \"%s\"",
                           {Tag, std::to_string(language), Utf16ToUtf8(result.Text)}),
                    TOVLogger::LevelWarning);
    // Reached only when recognition returned, so an exception leaves the language unchecked and it
    // is checked again on the next call.
    markerRead_[language] = read;
    return read;
}

std::u16string TConvertToText::ConvertImageToText(std::int32_t lineWidth, std::int32_t columnScale,
                                                  std::int32_t textLeft, std::int32_t textRight,
                                                  std::string file)
{
    logger_.Log(Format("[%s] Processing image to text", {Tag}), TOVLogger::LevelDebug);
    if (file.empty())
        file = WorkFiles().LoiToOCR;
    TRecognition result;
    bool done = false;
    if (Settings().ReadEnhanceOCRAccuracy()) {
        // The language the wrapper will read is the one checked.
        Settings().ReadLanguage();
        if (CheckEnhanceMarker()) {
            // The untouched bytes, saved before EnhanceLineImage rewrites the file in place, are
            // written back once the tripled recognition has returned.
            const Bytes line = ReadWholeFile(file);
            EnhanceLineImage(file);
            result = Recognize(file, lineWidth, columnScale, textLeft, textRight);
            done = StripEnhanceMarker(result.Text);
            if (done) {
                // The engine's Empty flag described the tripled text; after stripping it is
                // recomputed from the kept third copy, so "c*a@bc*a@b" gives an empty result.
                result.Empty = result.Text.empty();
            } else {
                logger_.Log(Format("[%s] No two markers in \"%s\": the line is recognised alone",
                                   {Tag, Utf16ToUtf8(result.Text)}),
                            TOVLogger::LevelDebug);
            }
            WriteWholeFile(file, line);
        }
    }
    // Covers the setting being off, the marker unreadable in this language and a tripled text
    // without exactly two markers; in the last case the restored original is recognised.
    if (!done)
        result = Recognize(file, lineWidth, columnScale, textLeft, textRight);
    MapLookAlikes(result.Text, Settings().GetLanguage());
    Enhanced = done;
    Success = !result.Empty;
    Text = result.Text;
    return result.Text;
}

bool StripEnhanceMarker(std::u16string& text)
{
    // Example: "ab c*a@bab c*a@bab" has markers at 3 and 11, the search resuming at 8 after the
    // first; from is 16, which is no blank, so "ab" remains.
    const std::u16string folded = FoldForMarker(text);
    std::vector<std::size_t> found;
    for (std::size_t at = folded.find(Marker); at != std::u16string::npos;
         at = folded.find(Marker, at + Marker.size()))
        found.push_back(at);
    if (found.size() != 2)
        return false;
    std::size_t from = found[1] + Marker.size();
    // Blanks after the second marker are dropped, while a marker read without its blank takes
    // nothing of the line with it.
    while (from < text.size() && text[from] == u' ')
        ++from;
    text.erase(0, from);
    return true;
}

} // namespace pl
