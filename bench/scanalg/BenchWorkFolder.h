// A temporary folder with a tmp/ below it as the current directory while a
// scan-line benchmark runs, for the files the library leaves (./tmp/arh.ov,
// raw.bmp, loi.bmp); removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class BenchWorkFolder {
public:
    explicit BenchWorkFolder(const char* prefix)
    {
        std::string name = std::string("/tmp/") + prefix + "-XXXXXX";
        if (::mkdtemp(name.data()) == nullptr)
            return;
        folder_ = name;
        old_ = std::filesystem::current_path();
        std::filesystem::create_directory(folder_ / "tmp");
        std::filesystem::current_path(folder_);
    }
    ~BenchWorkFolder()
    {
        if (folder_.empty())
            return;
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
        std::filesystem::remove_all(folder_, ignored);
    }
    BenchWorkFolder(const BenchWorkFolder&) = delete;
    BenchWorkFolder& operator=(const BenchWorkFolder&) = delete;
    bool ok() const { return !folder_.empty(); }

private:
    std::filesystem::path folder_;
    std::filesystem::path old_;
};
