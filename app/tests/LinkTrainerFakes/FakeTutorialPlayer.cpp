// Stands in for the tutorial player: writes its arguments, one a line, to
// the file named by PL_FAKE_PLAYER_RECORD (through a rename, so that a
// reader never sees half of it).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    const char* record = std::getenv("PL_FAKE_PLAYER_RECORD");
    if (!record)
        return 1;
    const std::string temporary = std::string(record) + ".part";
    {
        std::ofstream out(temporary, std::ios::binary);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
    }
    return std::rename(temporary.c_str(), record) == 0 ? 0 : 1;
}
