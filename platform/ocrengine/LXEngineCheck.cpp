// LXEngineCheck <data folder> <codes>: initialises the line recogniser with
// the data files of `codes` ("deu+eng") and exits 0 when it accepts them, 1
// when it refuses them. The recogniser ends the process on a damaged data
// file, so the engine runs this check in a process of its own before it
// initialises a recogniser in the process that loaded it.
#include <tesseract/baseapi.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    tesseract::TessBaseAPI api;
    api.SetVariable("debug_file", "/dev/null");
    const int result = api.Init(argv[1], argv[2], tesseract::OEM_LSTM_ONLY);
    api.End();
    return result == 0 ? 0 : 1;
}
