/*
 * Runs poppler-utils through the shell with every argument single-quoted and parses each tool's
 * text output into one PopplerView. pdfinfo runs first because its page count sizes pageInfo, and
 * every later reader drops anything for pages beyond that size. pdftoppm writes one PGM per page
 * into a temporary folder, and the files are matched to pages in sorted name order.
 */
#include "Poppler.h"

#include "TempDir.h"


#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace pltest {

namespace {

// Closes the quote, adds an escaped quote and reopens it, so "it's" becomes 'it'\''s' and reaches
// the tool as one argument.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string PasswordOption(const std::string& password, bool owner)
{
    // With no password no option is added, and the tools open the file as they can.
    if (password.empty())
        return "";
    return (owner ? " -opw " : " -upw ") + Quote(password);
}

void ParseBox(const std::string& line, double (&box)[4])
{
    // The four numbers after the first colon; a line without a colon gives npos + 1 = 0, and the
    // whole line is read.
    std::istringstream in(line.substr(line.find(':') + 1));
    in >> box[0] >> box[1] >> box[2] >> box[3];
}

void ReadInfo(PopplerView& view, const std::string& info)
{
    std::istringstream in(info);
    // Only the second pdfinfo run (-box with a page range) prints these per-page lines; both runs
    // print "Pages:" and "Encrypted:".
    static const std::regex pageLine(R"(^Page +(\d+) (MediaBox|CropBox|TrimBox):.*)");
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (line.rfind("Pages:", 0) == 0) {
            view.pages = std::stoi(line.substr(6));
            // A negative count leaves pageInfo empty.
            view.pageInfo.resize(static_cast<std::size_t>(std::max(view.pages, 0)));
        } else if (line.rfind("Encrypted:", 0) == 0) {
            view.encrypted = line.find("yes") != std::string::npos;
        } else if (std::regex_match(line, match, pageLine)) {
            // Page numbers are 1-based; page 0 wraps to the largest size_t and is skipped like any
            // page beyond the count.
            const std::size_t index = std::stoul(match[1]) - 1;
            if (index >= view.pageInfo.size())
                continue;
            PopplerPage& page = view.pageInfo[index];
            // Any name other than MediaBox and CropBox is TrimBox, the only third name the regex
            // allows.
            ParseBox(line, match[2] == "MediaBox" ? page.media : match[2] == "CropBox" ? page.crop : page.trim);
        }
    }
}

void ReadFonts(PopplerView& view, const std::string& listing)
{
    std::istringstream in(listing);
    std::string header, rule;
    std::getline(in, header);
    std::getline(in, rule);
    // Columns are as wide as the rule's dashes.
    std::vector<std::pair<std::size_t, std::size_t>> columns;
    // A rule "----- ---- ---" gives the columns (0,5), (6,4) and (11,3): each run of dashes is one
    // column, and the space after it is skipped.
    for (std::size_t at = 0; at < rule.size();) {
        const std::size_t end = rule.find(' ', at);
        columns.emplace_back(at, (end == std::string::npos ? rule.size() : end) - at);
        at = end == std::string::npos ? rule.size() : end + 1;
    }
    auto field = [&](const std::string& line, std::size_t column) {
        // A line shorter than a column's start gives an empty field.
        if (column >= columns.size() || columns[column].first >= line.size())
            return std::string();
        std::string value = line.substr(columns[column].first, columns[column].second);
        // On an all-space value, find_last_not_of gives npos and npos + 1 = 0 clears it.
        value.erase(value.find_last_not_of(' ') + 1);
        return value;
    };
    for (std::string line; std::getline(in, line);) {
        // Fields 0, 1, 3 and 5 are name, type, emb and uni; a listing with fewer than six columns
        // adds no fonts.
        if (columns.size() < 6 || line.empty())
            continue;
        view.fonts.push_back({ field(line, 0), field(line, 1), field(line, 3) == "yes", field(line, 5) == "yes" });
    }
}

std::string Unescape(std::string text)
{
    static const std::pair<const char*, const char*> entities[]
        = { { "&lt;", "<" }, { "&gt;", ">" }, { "&quot;", "\"" }, { "&apos;", "'" }, { "&amp;", "&" } };
    for (const auto& [entity, plain] : entities)
        for (std::size_t at; (at = text.find(entity)) != std::string::npos;)
            text.replace(at, std::strlen(entity), plain);
    return text;
}

void ReadWords(PopplerView& view, const std::string& html)
{
    static const std::regex word(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    std::size_t page = 0;
    std::istringstream in(html);
    bool seenPage = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("<page ") != std::string::npos) {
            // Each page tag after the first moves to the next page, so words belong to the page
            // tag before them.
            if (seenPage)
                ++page;
            seenPage = true;
            continue;
        }
        std::smatch match;
        // Words of pages beyond pdfinfo's count are dropped.
        if (page < view.pageInfo.size() && std::regex_search(line, match, word)) {
            view.pageInfo[page].words.push_back({ Utf8To32(Unescape(match[5])), std::stod(match[1]),
                std::stod(match[2]), std::stod(match[3]), std::stod(match[4]) });
        }
    }
}

pdfwalk::GreyImage ReadPgm(const std::filesystem::path& file)
{
    pdfwalk::GreyImage image;
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> image.width >> image.height >> maxValue;
    // Skips the one white-space byte after the maximum value, where the binary pixels start.
    in.get();
    // Anything but an 8-bit P5 image with a positive size gives an empty image, which the block
    // comparison skips.
    if (magic != "P5" || maxValue != 255 || image.width <= 0 || image.height <= 0)
        return {};
    image.stride = image.width;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    return image;
}

} // namespace

PopplerView ReadWithPoppler(
    const std::filesystem::path& file, const std::string& password, bool owner, int greyDpi)
{
    PopplerView view;
    const std::string quoted = Quote(file.string());
    const std::string pw = PasswordOption(password, owner);
    ReadInfo(view, CommandOutput("pdfinfo" + pw + " " + quoted + " 2>/dev/null"));
    if (view.pages > 0)
        ReadInfo(view, CommandOutput("pdfinfo -box -f 1 -l " + std::to_string(view.pages) + pw + " " + quoted
            + " 2>/dev/null"));
    ReadFonts(view, CommandOutput("pdffonts" + pw + " " + quoted + " 2>/dev/null"));
    view.text = Utf8To32(CommandOutput("pdftotext -raw -enc UTF-8" + pw + " " + quoted + " - 2>/dev/null"));
    ReadWords(view, CommandOutput("pdftotext -bbox -enc UTF-8" + pw + " " + quoted + " - 2>/dev/null"));
    if (greyDpi > 0) {
        TempDir dir;
        const std::string prefix = (dir.path() / "page").string();
        CommandOutput("pdftoppm -gray -r " + std::to_string(greyDpi) + pw + " " + quoted + " " + Quote(prefix)
            + " 2>/dev/null");
        std::vector<std::filesystem::path> images;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            images.push_back(entry.path());
        // directory_iterator gives no order, so the files are sorted to lay them over the pages in
        // name order.
        std::sort(images.begin(), images.end());
        for (std::size_t index = 0; index < images.size() && index < view.pageInfo.size(); ++index)
            view.pageInfo[index].grey = ReadPgm(images[index]);
    }
    return view;
}

} // namespace pltest
