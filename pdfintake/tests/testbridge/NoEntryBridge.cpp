// A library named like the bridge that lacks its entry point.
extern "C" __attribute__((visibility("default"))) int NotTheBridgeEntry()
{
    return 0;
}
