#pragma once

// Reading penlyn's main log from outside the program: the texts it accepted
// from the pen, one "Accepted text" line per swipe.

#include <string>
#include <vector>

namespace pltest {

// The texts of the log's "Accepted text" lines, in order; a line still being
// written is left out.
inline std::vector<std::string> AcceptedTexts(const std::string& log)
{
    const std::string marker = "Accepted text: \"";
    std::vector<std::string> texts;
    std::size_t at = 0;
    while ((at = log.find(marker, at)) != std::string::npos) {
        const std::size_t start = at + marker.size();
        const std::size_t end = log.find('\n', start);
        if (end == std::string::npos)
            break;
        std::string line = log.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.back() != '"')
            break;
        line.pop_back();
        texts.push_back(line);
        at = end;
    }
    return texts;
}

} // namespace pltest
