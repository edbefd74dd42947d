// A library that exports something, but not the plug-in marker.
extern "C" __attribute__((visibility("default"))) int NotAPlugin()
{
    return 1;
}
