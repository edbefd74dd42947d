// An analyser library that has SetSrcFileName but no Run.
extern "C" __attribute__((visibility("default"))) void SetSrcFileName(const char*) {}
