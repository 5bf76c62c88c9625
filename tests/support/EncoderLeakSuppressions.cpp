// The HEVC encoder behind libheif (x265), which the tests use to make HEIF
// samples, keeps a few small blocks for the life of the process. They are
// the encoder's, not ours: LeakSanitizer is told to pass over them in the
// programs that encode samples. The runtime looks this function up itself.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265\n";
}
