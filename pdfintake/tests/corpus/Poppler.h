// What poppler-utils make of a document: pdfinfo's page count, boxes and
// encryption, pdffonts' fonts, pdftotext's text (-raw) and word boxes
// (-bbox), and pdftoppm's grey pages.
#pragma once

#include "Command.h"
#include "NormalText.h"
#include "PdfWalk.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pltest {

struct PopplerPage {
    // MediaBox, TrimBox, CropBox: x1 y1 x2 y2.
    double media[4] = {};
    double trim[4] = {};
    double crop[4] = {};
    std::vector<pdfwalk::WordBox> words;
    pdfwalk::GreyImage grey;
};

struct PopplerFont {
    std::string name;
    std::string type;
    bool embedded = false;
    bool toUnicode = false;
};

struct PopplerView {
    int pages = -1;
    bool encrypted = false;
    std::vector<PopplerPage> pageInfo;
    std::vector<PopplerFont> fonts;
    std::u32string text;
};

// Runs the tools on `file`; `password` (may be empty) is given as the user
// password, or as the owner password when `owner`; `greyDpi` 0 skips
// pdftoppm.
PopplerView ReadWithPoppler(
    const std::filesystem::path& file, const std::string& password, bool owner, int greyDpi);

} // namespace pltest
