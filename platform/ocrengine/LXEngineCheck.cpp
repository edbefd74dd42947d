// LXEngineCheck <data folder> <codes>: initialises the line recogniser with
// the data files of `codes` ("deu+eng") and exits 0 when it accepts them, 1
// when it refuses them. The recogniser ends the process on a damaged data
// file, so the engine runs this check in a process of its own before it
// initialises a recogniser in the process that loaded it.
#include <tesseract/baseapi.h>

#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    // Ending over a damaged file is an expected outcome here, not a crash
    // worth a core file.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
#if !defined(__SANITIZE_ADDRESS__)
    // A damaged model can ask for gigabytes before the recogniser notices;
    // a sound one, even of many languages, needs far less. (The address
    // sanitizer reserves its shadow memory up front, so it runs unbounded.)
    constexpr rlim_t limit = rlim_t{768} << 20;
    const rlimit memory{limit, limit};
    setrlimit(RLIMIT_AS, &memory);
#endif
    tesseract::TessBaseAPI api;
    api.SetVariable("debug_file", "/dev/null");
    const int result = api.Init(argv[1], argv[2], tesseract::OEM_LSTM_ONLY);
    api.End();
    return result == 0 ? 0 : 1;
}
